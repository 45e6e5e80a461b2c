// The photo import's line log: one-line records with a UTC stamp, the
// writing thread, a level and an optional channel, written to standard
// output and, when a file was given, appended to that file and flushed.
//
// Any thread may write; a mutex keeps whole records together in this log's
// outputs. Hold it through boost::shared_ptr (boost::make_shared).
#pragma once

#include "corvane/file_utils.h"

#include <boost/format.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace corvane {

class Log {
public:
    // An empty path logs to standard output only. Otherwise the file is
    // opened for appending (created with its directories when missing), then
    // for writing; when both fail the log has no file and no error is raised.
    // Throws boost::thread_resource_error when the mutex cannot be made.
    explicit Log(const std::wstring& path);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // utc_time_stamp(), " (", the calling thread's id in hex, ") ".
    static std::string line_prefix();

    // "<prefix> [<level>] " then " [<channel>] " when the channel is not
    // empty, the message and a line feed. Write errors are ignored.
    void write(int level, const std::string& channel, const std::string& message);
    void write_message(int level, const std::string& message);
    void write_message(const std::string& message);  // level 4
    void write_format(int level, const boost::format& message);
    void write_format(const boost::format& message);  // level 4
    void write_format(int level, const std::string& channel, const boost::format& message);

private:
    FILEPtr file_;
    boost::mutex mutex_;
};

}  // namespace corvane
