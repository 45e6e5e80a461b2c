// Logging shared by the transport coroutines and streams: every record on
// channel "http" with the coroutine's "Class" and the stream's "Tag".
#pragma once

#include "corvane/log_sources.h"

#include <boost/format.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace corvane {
namespace http {
namespace detail {

typedef logger_t<false> CoroLogger;

// A coroutine's logger: the tag, or the owner's address when the tag is
// null.
CoroLogger makeCoroLogger(const char* class_name, const void* tag, const void* owner);

// Fills the narrow-character cache of the global locale's ctype facet once.
// Formatting fills it lazily from every thread otherwise, which is harmless
// (the same bytes) but shows as a data race under ThreadSanitizer.
void prepareFormatting();

// Writes `format` filled with `args`; when the arguments do not fit the
// format, the format text itself.
template <class Logger, class... Args>
void logFormatted(Logger& logger, int severity, const char* format, const Args&... args) {
    if (!logger.accepts(severity)) return;
    prepareFormatting();
    std::string text;
    try {
        boost::format f(format);
        (void)std::initializer_list<int>{(f % args, 0)...};
        text = f.str();
    } catch (...) {
        text = format;
    }
    logger.write(severity, text);
}

// "coro finished with ec = <cat:value>, <message>" and the extra values.
template <class Logger, class... Args>
void logFinished(Logger& logger, const char* format, const boost::system::error_code& ec,
                 const Args&... args) {
    logFormatted(logger, 3, format, ec, ec.message(), args...);
}

// Writes the text that `make()` gives only when a record of `severity`
// would be accepted, so dumps cost nothing while tracing is off.
template <class Logger, class Make>
void logLazily(Logger& logger, int severity, Make make) {
    if (!logger.accepts(severity)) return;
    auto record = logger.open_record(boost::log::keywords::severity = to_log_severity(severity));
    if (!record) return;
    boost::log::record_ostream stream(record);
    stream << make();
    stream.flush();
    logger.push_record(std::move(record));
}

// "calling wrong overload <step>(<types>)" at fatal.
void logWrongOverload(CoroLogger& logger, const char* step, const char* arguments);

// Placeholder for values that must not reach a log.
extern const char* const hiddenValue;

}  // namespace detail
}  // namespace http
}  // namespace corvane
