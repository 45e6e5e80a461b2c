#include "corvane/log.h"

#include "corvane/utils.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Holds an object that exit never destroys: threads that outlive main (a
// reader the stuck file system of a network share holds) may still log.
template <class T>
union never_destroyed {
    template <class... Args>
    explicit never_destroyed(Args&&... args) : value(std::forward<Args>(args)...) {}
    ~never_destroyed() {}
    T value;
};

// The stream the trace level writes to. The level objects only keep its
// address, so they are constant-initialised and usable whatever the order of
// static initialisation across units.
never_destroyed<boost::iostreams::stream<boost::iostreams::null_sink>> discard_holder(
    boost::iostreams::null_sink(), 4096);
auto& discard_stream = discard_holder.value;

// The one instance the Part asks for; nothing writes to it.
CustomLogger custom_logger;

struct media_log_record {
    std::string path;
    boost::shared_ptr<std::ofstream> stream;
};
// Every line is flushed as it is written, so the file loses nothing at exit
// by staying open.
never_destroyed<boost::shared_ptr<media_log_record>> current_holder;
auto& current_media_log = current_holder.value;

}  // namespace

CustomLogger::CustomLogger()
    : boost::iostreams::stream<boost::iostreams::null_sink>(boost::iostreams::null_sink(), 4096) {}

level_stream log_error("error", &std::cout);
level_stream log_warning("warning", &std::cout);
level_stream log_info("info", &std::cout);
level_stream log_trace("trace", &discard_holder.value);

void level_stream::write_prefix() const {
    if (!stream_) return;
    // boost::thread::id prints the thread handle in hexadecimal (restoring
    // the stream's flags), or "{Not-any-thread}" when there is none.
    *stream_ << "[corvane][" << name_ << "][" << current_time_text() << "]["
             << boost::this_thread::get_id() << "]";
}

bool level_stream::is_null() const {
    return !stream_ || stream_ == &discard_stream;
}

std::mutex& level_stream::write_mutex() {
    static never_destroyed<std::mutex> mutex;
    return mutex.value;
}

void level_stream::printf(const char* format, ...) const {
    if (is_null()) return;
    // 1024 bytes with room for 1021 characters: the line feed and the
    // terminating zero always fit behind the message.
    constexpr std::size_t fixed_size = 1024, fixed_room = 1021, growable_start = 2048;
    thread_local char fixed[fixed_size];
    thread_local std::vector<char> growable;

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(fixed, fixed_room + 1, format, args);
    va_end(args);

    const char* text = fixed;
    if (n > static_cast<int>(fixed_room)) {
        const std::size_t needed = static_cast<std::size_t>(n) + 2;
        std::size_t size = growable.empty() ? growable_start : growable.size();
        while (size < needed) size *= 2;
        if (growable.size() < size) growable.resize(size);
        std::vsnprintf(growable.data(), growable.size(), format, again);
        text = growable.data();
    }
    va_end(again);

    std::lock_guard<std::mutex> lock(write_mutex());
    write_prefix();
    if (n < 0)  // the formatter itself failed: keep at least the format
        *stream_ << format;
    else
        stream_->write(text, n);
    *stream_ << '\n';
    end_line();
    stream_->flush();
}

void init_media_log(const std::string& directory) {
    current_media_log = boost::make_shared<media_log_record>();
    current_media_log->path = directory + "/corvane_" + utc_time_stamp() + ".log";
    current_media_log->stream = boost::make_shared<std::ofstream>(
        current_media_log->path, std::ios::out | std::ios::trunc | std::ios::ate);
    std::ostream* stream = current_media_log->stream.get();
    log_error.set_stream(stream);
    log_warning.set_stream(stream);
    log_info.set_stream(stream);
}

std::string media_log_path() {
    return current_media_log ? current_media_log->path : std::string();
}

std::string utc_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = {};
    if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y%m%d_%H-%M-%SUTC", &utc);
    return text;
}

}  // namespace corvane
