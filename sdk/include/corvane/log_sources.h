// Log sources of the application's Boost.Log records.
//
// Three kinds of source feed the core that log_setup.h configures:
//   - log_trivial: Boost.Log's process-wide trivial logger (severity only),
//     for library code without a channel;
//   - global_logger: one process-wide severity-and-channel logger, which
//     names the channel per record (log_channel writes through it);
//   - logger_t<B>: a logger embedded in a class, carrying that class's
//     "Channel", "Class" and optionally "Tag" (the object's address).
// Severities are Boost.Log's trivial levels as ints: 0 trace, 1 debug,
// 2 info, 3 warning, 4 error, 5 fatal. Records carry them in the "Severity"
// attribute as boost::log::trivial::severity_level.
//
// All shared sources lock internally and may be used from any thread; a
// logger_t<true> has no lock and belongs to one thread at a time.
#pragma once

#include <boost/format.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>

#include <string>
#include <type_traits>

namespace corvane {

typedef boost::log::trivial::severity_level log_severity;

inline log_severity to_log_severity(int severity) {
    return static_cast<log_severity>(severity);
}

// The lowest severity that the core's filter can pass: records below it
// are dropped before any of their attributes is gathered. 0 (every record
// goes to the filter) until init_file_log sets it from its levels;
// set_channel_level lowers it when a channel asks for less, shutdown_log
// sets it back to 0.
int log_severity_floor();
void set_log_severity_floor(int floor);

// Writes `message` through the trivial logger at `severity` when the core
// has logging enabled and the record passes the filters.
void log_trivial(int severity, const std::string& message);
void log_trivial(int severity, const char* message);
// The text of `message` at info (2).
void log_trivial(const boost::format& message);
void log_trivial(int severity, const boost::format& message);
// Through the channel logger, with `channel` as the record's "Channel".
void log_trivial(int severity, const std::string& channel, const boost::format& message);

// The process-wide severity-and-channel logger, made by its first caller.
// Its "Channel" is mutable: each write sets it under the logger's exclusive
// lock while the record is opened, and it stays set until the next write.
typedef boost::log::sources::severity_channel_logger_mt<log_severity, std::string>
    global_logger_type;
global_logger_type& global_logger();

// One record through global_logger with `channel` as its "Channel".
void log_channel(int severity, const std::string& channel, const std::string& message);

// The process-wide severity logger for records that name their class. It
// has no "Channel"; log_class gives each record its own "Class" value, set on
// the record after it was opened, so writers on different threads never share
// a mutable attribute.
typedef boost::log::sources::severity_logger_mt<log_severity> global_class_logger_type;
global_class_logger_type& global_class_logger();

// One record through global_class_logger with `class_name` as its "Class",
// when the core has logging enabled and the record passes the filter.
void log_class(int severity, const std::string& class_name, const std::string& message);

// "Class" text of a demangled class name: cut at the first "<" with "<...>"
// put in place of the rest, then the text after the last "::" (the empty
// text when there is none). Gui::Translator gives Translator, a::b<c::d>
// gives b<...>, Translator gives "".
std::string short_class_name(const std::string& name);

// A logger embedded in a class. B false: thread-safe (records opened under a
// shared lock, attributes added under the exclusive one). B true: no lock.
template <bool B>
class logger_t
    : public std::conditional<B, boost::log::sources::severity_logger<log_severity>,
                              boost::log::sources::severity_logger_mt<log_severity>>::type {
    typedef typename std::conditional<B, boost::log::sources::severity_logger<log_severity>,
                                      boost::log::sources::severity_logger_mt<log_severity>>::type
        base_type;

public:
    explicit logger_t(const std::string& channel) { add("Channel", channel); }
    logger_t(const std::string& channel, const std::string& class_name) {
        add("Channel", channel);
        add("Class", class_name);
    }
    logger_t(const std::string& channel, const std::string& class_name, const void* tag) {
        add("Channel", channel);
        add("Class", class_name);
        add("Tag", tag);
    }
    virtual ~logger_t() = default;

    // False when a record of `severity` would be dropped anyway; costs far
    // less than opening the record, which gathers every attribute first.
    bool accepts(int severity) const {
        return severity >= log_severity_floor() && boost::log::core::get()->get_logging_enabled();
    }

    // One record at `severity`, when the core has logging enabled.
    void write(int severity, const std::string& message) {
        if (!accepts(severity)) return;
        BOOST_LOG_SEV(*this, to_log_severity(severity)) << message;
    }

private:
    template <class T>
    void add(const char* name, const T& value) {
        // add_attribute takes the exclusive lock of a thread-safe source.
        this->add_attribute(name, boost::log::attributes::constant<T>(value));
    }
};

}  // namespace corvane
