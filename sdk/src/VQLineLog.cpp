/*
 * Writes log lines to the standard output and, if one could be opened, to a file. The
 * write_message and write_format overloads all end in write, which builds the whole record before
 * it takes the mutex, so the lock covers just the output and the records of one Log do not mix.
 */
#include "corvane/line_log.h"

#include "corvane/log.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace corvane {

Log::Log(const std::wstring& path) {
    if (path.empty()) return;
    file_ = vq_fopen(path, "a");
    if (!file_ || !file_.get()) file_ = vq_fopen(path, "w");
    // From here on a set file_ holds a non-null stream, which lets write test file_ alone. If both
    // modes failed, records go to the standard output only.
    if (file_ && !file_.get()) file_.reset();
}

std::string Log::line_prefix() {
    std::ostringstream out;
    // boost::thread::id prints its handle in hex, or "{Not-any-thread}".
    out << utc_time_stamp() << " (" << boost::this_thread::get_id() << ") ";
    return out.str();
}

void Log::write(int level, const std::string& channel, const std::string& message) {
    std::ostringstream record;
    record << line_prefix() << " [" << level << "] ";
    if (!channel.empty()) record << " [" << channel << "] ";
    record << message << '\n';
    const std::string text = record.str();

    boost::lock_guard<boost::mutex> lock(mutex_);
    std::cout << text << std::flush;
    if (file_) {
        std::fwrite(text.data(), text.size(), 1, file_.get());
        // Hands the record to the system at once instead of leaving it in the stdio buffer.
        std::fflush(file_.get());
    }
}

void Log::write_message(int level, const std::string& message) {
    write(level, std::string(), message);
}

void Log::write_message(const std::string& message) {
    write_message(4, message);
}

void Log::write_format(int level, const boost::format& message) {
    write(level, std::string(), message.str());
}

void Log::write_format(const boost::format& message) {
    write_format(4, message);
}

void Log::write_format(int level, const std::string& channel, const boost::format& message) {
    write(level, channel, message.str());
}

}  // namespace corvane
