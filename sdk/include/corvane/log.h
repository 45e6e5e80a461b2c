// The media library's level log.
//
// Four process-wide level objects write the library's own progress and error
// lines. Each line starts with the prefix
//   [corvane][<level>][<local time %Y%m%d_%H%M%S>][<thread id in hex>]
// and no blank follows it unless the text begins with one. Until
// init_media_log is called, error, warning and info write to standard output;
// afterwards they write to "corvane_<utc_time_stamp()>.log" in the given
// directory. Trace always discards its output.
//
// A line is written as
//   corvane::log_info.write_prefix();
//   *corvane::log_info.stream() << "text " << 42;
//   corvane::log_info.end_line();
//   *corvane::log_info.stream() << std::endl;
// or in one call with log_info.line("text ", 42) or log_info.printf(...).
//
// Nothing here is locked: lines from different threads may interleave, and
// init_media_log must run before other threads log (the application calls it
// once at start-up). The levels' streams are never destroyed, so a thread
// that outlives main may still log while and after the process exits.
#pragma once

#include <boost/iostreams/device/null.hpp>
#include <boost/iostreams/stream.hpp>

#include <mutex>
#include <ostream>
#include <string>

namespace corvane {

class level_stream {
public:
    constexpr level_stream(const char* name, std::ostream* stream) : stream_(stream), name_(name) {}
    level_stream(const level_stream&) = delete;
    level_stream& operator=(const level_stream&) = delete;

    // "[corvane][" name "][" current_time_text() "][" thread id "]", when the
    // level has a stream; "{Not-any-thread}" stands for a missing thread id.
    void write_prefix() const;
    // Called after the message text; does nothing (callers end the line).
    void end_line() const {}
    // True without stream or on the discard stream: no need to build a text.
    bool is_null() const;
    void set_stream(std::ostream* stream) { stream_ = stream; }
    // The level's stream; may be null.
    std::ostream* stream() const { return stream_; }
    const char* name() const { return name_; }

    // Formats with the printf rules, then writes the prefix, the message and
    // one line feed, and flushes. Messages up to 1021 characters use a
    // per-thread fixed buffer, longer ones a per-thread growable buffer. When
    // the formatting itself fails, the prefix and the format text are written.
    void printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // The prefix, every argument streamed in turn, a line feed and a flush.
    // Nothing is written, and no argument is formatted, on a null level. The
    // line is written under a process-wide lock so that threads sharing the
    // media-log file never write into the stream at the same time.
    template <class... Args>
    void line(const Args&... args) const {
        if (is_null()) return;
        std::lock_guard<std::mutex> lock(write_mutex());
        write_prefix();
        using expand = int[];
        (void)expand{0, ((*stream_ << args), 0)...};
        end_line();
        *stream_ << std::endl;
    }

    // The lock taken by `line` and `printf` around one whole line.
    static std::mutex& write_mutex();

private:
    std::ostream* stream_;
    const char* name_;
};

// An output stream over a device that drops every byte (4096-byte buffer).
class CustomLogger : public boost::iostreams::stream<boost::iostreams::null_sink> {
public:
    CustomLogger();
};

extern level_stream log_error;
extern level_stream log_warning;
extern level_stream log_info;
extern level_stream log_trace;

// Opens "<directory>/corvane_<utc_time_stamp()>.log" (created or emptied) and
// points error, warning and info at it; trace keeps discarding. The previous
// media-log file, if any, is closed. A file that cannot be opened leaves the
// levels on the failed stream: their lines are dropped silently, and
// media_log_path still reports the path. `directory` is UTF-8.
void init_media_log(const std::string& directory);

// The current media-log file path; empty before init_media_log.
std::string media_log_path();

// The current UTC time as "%Y%m%d_%H-%M-%SUTC", e.g. 20261212_02-18-30UTC.
std::string utc_time_stamp();

}  // namespace corvane
