#include "corvane/log_sources.h"

#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/keywords/channel.hpp>
#include <boost/log/keywords/severity.hpp>

#include <atomic>
#include <utility>

namespace corvane {

namespace {
std::atomic<int> severity_floor{0};
}  // namespace

int log_severity_floor() {
    return severity_floor.load(std::memory_order_relaxed);
}

void set_log_severity_floor(int floor) {
    severity_floor.store(floor, std::memory_order_relaxed);
}

void log_trivial(int severity, const std::string& message) {
    if (severity < log_severity_floor()) return;
    boost::shared_ptr<boost::log::core> core = boost::log::core::get();
    if (!core->get_logging_enabled()) return;
    // Opens the record under the trivial logger's shared lock; the stream
    // exists only when the record passed the filters.
    BOOST_LOG_SEV(boost::log::trivial::logger::get(), to_log_severity(severity)) << message;
}

void log_trivial(int severity, const char* message) {
    log_trivial(severity, std::string(message ? message : ""));
}

void log_trivial(const boost::format& message) {
    log_trivial(2, message.str());
}

void log_trivial(int severity, const boost::format& message) {
    log_trivial(severity, message.str());
}

void log_trivial(int severity, const std::string& channel, const boost::format& message) {
    log_channel(severity, channel, message.str());
}

global_logger_type& global_logger() {
    // Made by the first caller (thread-safe local static), lives to exit.
    static global_logger_type logger(boost::log::keywords::channel = std::string());
    return logger;
}

void log_channel(int severity, const std::string& channel, const std::string& message) {
    if (severity < log_severity_floor()) return;
    if (!boost::log::core::get()->get_logging_enabled()) return;
    // open_record with a channel sets the logger's "Channel" and opens the
    // record under one exclusive lock, so concurrent writers each get their
    // own channel on their record.
    BOOST_LOG_CHANNEL_SEV(global_logger(), channel, to_log_severity(severity)) << message;
}

global_class_logger_type& global_class_logger() {
    static global_class_logger_type logger;
    return logger;
}

void log_class(int severity, const std::string& class_name, const std::string& message) {
    if (severity < log_severity_floor()) return;
    if (!boost::log::core::get()->get_logging_enabled()) return;
    global_class_logger_type& logger = global_class_logger();
    boost::log::record record =
        logger.open_record(boost::log::keywords::severity = to_log_severity(severity));
    if (!record) return;
    record.attribute_values().insert("Class",
                                     boost::log::attributes::make_attribute_value(class_name));
    {
        boost::log::record_ostream stream(record);
        stream << message;
        stream.flush();
    }
    logger.push_record(std::move(record));
}

std::string short_class_name(const std::string& name) {
    std::string shortened = name;
    const std::string::size_type angle = shortened.find('<');
    if (angle != std::string::npos) shortened = shortened.substr(0, angle) + "<...>";
    const std::string::size_type colons = shortened.rfind("::");
    if (colons == std::string::npos) return std::string();
    return shortened.substr(colons + 2);
}

}  // namespace corvane
