/*
 * Sets up Boost.Log with three sinks, one for a file, one for the standard output and one for the
 * standard error, and takes them down again. A record passes the core-wide channel_filter, then
 * its sink's own filter, and waits in that sink's queue until the feeding thread formats it with
 * format_record. Two tables, each with its own mutex, hold the shared state: the channel levels,
 * and the file paths with the sinks to stop. The levels also set the severity floor, by which the
 * log functions drop a record before they open it.
 */
#include "corvane/log_setup.h"
#include "corvane/log_sources.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/core/null_deleter.hpp>
#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/current_process_id.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane {

namespace logging = boost::log;
namespace pt = boost::posix_time;

namespace {

typedef logging::sinks::asynchronous_sink<logging::sinks::text_ostream_backend> text_sink;
typedef logging::trivial::severity_level severity_level;

// channel_filter reads this under a shared lock, changes take the lock exclusively. levels maps a
// channel name to the lowest level that passes on it.
struct channel_levels {
    boost::shared_mutex mutex;
    std::unordered_map<std::string, int> levels;
    // The default level of the filter init_file_log installed, if any.
    boost::optional<int> default_level;
};

// Under the table's exclusive lock: the floor is the lowest level that the
// filter passes on any channel.
void update_floor(const channel_levels& table) {
    // Without a default no channel_filter is in force, so levels set before init_file_log are just
    // stored and count once it runs.
    if (!table.default_level) return;
    int floor = *table.default_level;
    // With a default of 2 and channels at 4 and 1 the floor becomes 1. Any higher floor would drop
    // records that channel_filter still lets through.
    for (const auto& entry : table.levels) floor = std::min(floor, entry.second);
    set_log_severity_floor(floor);
}

channel_levels& the_channel_levels() {
    static channel_levels table;
    return table;
}

// paths maps a base name to the file of the latest init_file_log call with that base.
struct log_files {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> paths;
    // The sinks made by init_file_log, stopped by shutdown_log.
    std::vector<boost::shared_ptr<text_sink>> sinks;
};
log_files& the_log_files() {
    static log_files table;
    return table;
}

// "%Y-%m-%d %H:%M:%S.%f " of a local time stamp.
void write_time_stamp(logging::formatting_ostream& os, const pt::ptime& t) {
    // to_tm throws for special values such as not-a-date-time, so these are written as their own
    // text.
    if (t.is_special()) {
        os << pt::to_simple_string(t) << ' ';
        return;
    }
    const std::tm fields = pt::to_tm(t);
    char text[64];
    // Scales ticks to microseconds whatever the resolution of the time type: 250000000 of
    // 1000000000 ticks a second gives 250000. Multiplying before dividing keeps the digits, and
    // the product of at most about 10^15 fits 64 bits.
    const long long micro = static_cast<long long>(t.time_of_day().fractional_seconds()) * 1000000 /
                            pt::time_duration::ticks_per_second();
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  micro);
    os << text;
}

// Runs on the sink's feeding thread, so the time and the thread id must come from the record and
// not from the current thread. After the time stamp a line reads like +0200 (id) [warning] [net]
// text. An absent thread id or severity leaves empty brackets, an absent channel or class leaves
// out its whole part.
void format_record(const std::string& offset, const logging::record_view& rec,
                   logging::formatting_ostream& os) {
    if (auto stamp = logging::extract<pt::ptime>("TimeStamp", rec)) write_time_stamp(os, *stamp);
    os << offset;
    os << " (";
    if (auto thread =
            logging::extract<logging::attributes::current_thread_id::value_type>("ThreadID", rec))
        os << *thread;  // "0x" and the id's hexadecimal digits, zero-padded
    os << ")";
    os << " [";
    if (auto severity = logging::extract<severity_level>("Severity", rec))
        os << severity_name(static_cast<int>(*severity));
    os << "] ";
    if (auto channel = logging::extract<std::string>("Channel", rec)) os << "[" << *channel << "] ";
    if (auto class_name = logging::extract<std::string>("Class", rec)) {
        os << "[" << *class_name;
        // A tag is written only along with a class: class reader with tag 0x1a2b gives
        // [reader_0x00001a2b]. Longer addresses keep all their digits.
        if (auto tag = logging::extract<const void*>("Tag", rec)) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%08llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(*tag)));
            os << "_" << text;
        }
        os << "] ";
    }
    if (auto message = logging::extract<std::string>("Message", rec))
        os << boost::algorithm::replace_all_copy(*message, "\r\n", "\n");
}

boost::shared_ptr<text_sink> make_sink(const boost::shared_ptr<std::ostream>& stream,
                                       const std::string& offset) {
    auto backend = boost::make_shared<logging::sinks::text_ostream_backend>();
    backend->add_stream(stream);
    backend->auto_flush(true);
    // The asynchronous front end starts its own feeding thread over an
    // unbounded first-in-first-out queue.
    auto sink = boost::make_shared<text_sink>(backend);
    // The formatter holds its own copy of offset, because it is called long after this function
    // has returned.
    sink->set_formatter([offset](const logging::record_view& rec, logging::formatting_ostream& os) {
        format_record(offset, rec, os);
    });
    return sink;
}

// Splits the records with warning_or_above at level 3, so that each one goes to exactly one of the
// two console streams. A record without a severity goes to neither.
bool below_warning(const logging::attribute_value_set& values) {
    auto severity = logging::extract<severity_level>("Severity", values);
    return severity && static_cast<int>(*severity) < 3;
}

bool warning_or_above(const logging::attribute_value_set& values) {
    auto severity = logging::extract<severity_level>("Severity", values);
    return severity && static_cast<int>(*severity) >= 3;
}

// A channel's own level replaces the default in both directions. With a default of 2 and net at 4,
// a level 3 record is dropped on net but passes on a channel not in the table. A record without a
// severity is refused.
bool channel_filter(int default_level, const logging::attribute_value_set& values) {
    channel_levels& table = the_channel_levels();
    boost::shared_lock<boost::shared_mutex> lock(table.mutex);
    auto severity = logging::extract<severity_level>("Severity", values);
    if (!severity) return false;
    const int level = static_cast<int>(*severity);
    if (auto channel = logging::extract<std::string>("Channel", values)) {
        auto it = table.levels.find(*channel);
        if (it != table.levels.end()) return level >= it->second;
    }
    return level >= default_level;
}

}  // namespace

std::string severity_name(int severity) {
    static const char* const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    if (severity >= 0 && severity <= 5) return names[severity];
    return std::to_string(severity);
}

// Takes the sign off first, because hours() and minutes() of a negative duration are both
// negative. Minus 3 h 30 min thus gives -0330, and 5 h 30 min gives +0530.
std::string format_utc_offset(const pt::time_duration& offset) {
    const bool negative = offset.is_negative();
    const pt::time_duration magnitude = negative ? offset.invert_sign() : offset;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld%02ld", negative ? '-' : '+',
                  static_cast<long>(magnitude.hours()), static_cast<long>(magnitude.minutes()));
    return text;
}

// Computed by the first caller and kept for the life of the process, so file names and log lines
// carry the same offset.
std::string utc_offset_text() {
    static const std::string text = [] {
        // One instant, seen in UTC and in local time, so the difference is
        // exactly the zone's offset at that moment.
        const pt::ptime utc = pt::second_clock::universal_time();
        const pt::ptime local = boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(utc);
        return format_utc_offset(local - utc);
    }();
    return text;
}

std::string log_file_name(const std::string& base, const pt::ptime& local_time,
                          const std::string& offset) {
    const std::tm fields = pt::to_tm(local_time);
    char text[64];
    std::strftime(text, sizeof text, "_%m_%d_%Y__%H_%M_%S", &fields);
    return base + text + offset + ".log";
}

// Each call adds three more sinks and replaces the core-wide filter and the default level, so the
// sinks of earlier calls follow the new default too.
void init_file_log(const std::string& directory, const std::string& base, int default_level) {
    boost::shared_ptr<logging::core> core = logging::core::get();
    // add_global_attribute keeps an attribute that already has the name, so a repeated call does
    // not restart the count.
    core->add_global_attribute("LineID", logging::attributes::counter<unsigned int>(1));
    core->add_global_attribute("TimeStamp", logging::attributes::local_clock());
    core->add_global_attribute("ProcessID", logging::attributes::current_process_id());
    core->add_global_attribute("ThreadID", logging::attributes::current_thread_id());

    const std::string offset = utc_offset_text();
    const std::string name = log_file_name(base, pt::second_clock::local_time(), offset);
    // On this platform the native path is the UTF-8 text itself; joining the
    // narrow forms keeps it byte for byte.
    const std::string path = (boost::filesystem::path(directory) / name).native();

    log_files& files = the_log_files();
    boost::shared_ptr<text_sink> file_sink =
        make_sink(boost::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc), offset);
    // The null deleter keeps the shared pointer from destroying std::cout, which it does not own;
    // the same holds for std::cerr below.
    boost::shared_ptr<text_sink> console_sink =
        make_sink(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()), offset);
    console_sink->set_filter(&below_warning);
    boost::shared_ptr<text_sink> error_sink =
        make_sink(boost::shared_ptr<std::ostream>(&std::cerr, boost::null_deleter()), offset);
    error_sink->set_filter(&warning_or_above);
    {
        // These references outlive the core's own, because shutdown_log still has to stop the
        // sinks after the core has dropped them.
        std::lock_guard<std::mutex> lock(files.mutex);
        files.paths[base] = path;
        files.sinks.push_back(file_sink);
        files.sinks.push_back(console_sink);
        files.sinks.push_back(error_sink);
    }
    core->add_sink(file_sink);
    core->add_sink(console_sink);
    core->add_sink(error_sink);

    core->set_filter([default_level](const logging::attribute_value_set& values) {
        return channel_filter(default_level, values);
    });
    channel_levels& table = the_channel_levels();
    boost::unique_lock<boost::shared_mutex> lock(table.mutex);
    table.default_level = default_level;
    update_floor(table);
}

void set_channel_level(const std::string& channel, int level) {
    channel_levels& table = the_channel_levels();
    boost::unique_lock<boost::shared_mutex> lock(table.mutex);
    table.levels[channel] = level;
    update_floor(table);
}

// An unknown base gives an empty string. The lookup also adds an empty entry for it, so even this
// read changes the table and needs the lock.
std::string log_file_path(const std::string& base) {
    log_files& files = the_log_files();
    std::lock_guard<std::mutex> lock(files.mutex);
    return files.paths[base];
}

// Logging goes off first, so that no new records arrive while the queues are emptied. It stays off
// afterwards, as init_file_log does not turn it on again.
void shutdown_log() {
    boost::shared_ptr<logging::core> core = logging::core::get();
    core->set_logging_enabled(false);
    {
        channel_levels& table = the_channel_levels();
        boost::unique_lock<boost::shared_mutex> lock(table.mutex);
        // With no default left, update_floor returns early and a later set_channel_level cannot
        // raise the floor from 0.
        table.default_level.reset();
        set_log_severity_floor(0);
    }
    core->flush();
    core->remove_all_sinks();

    std::vector<boost::shared_ptr<text_sink>> sinks;
    {
        log_files& files = the_log_files();
        std::lock_guard<std::mutex> lock(files.mutex);
        // Taking the list out lets stop, which waits for the feeding thread, run without the lock.
        // A second call finds an empty list.
        sinks.swap(files.sinks);
    }
    // Ends the feeding threads; each writes out what is still queued first.
    for (auto& sink : sinks) {
        sink->stop();
        // The feeding thread has ended by now, so flush handles anything left in the queue on the
        // calling thread.
        sink->flush();
    }
}

}  // namespace corvane
