// Log texts of the downloaders: boost::format texts that fall back to the
// format itself when the arguments do not fit it, and the Tag attribute of a
// downloader's number.
#pragma once

#include <boost/format.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace http {
namespace detail {

inline void formatInto(boost::format&) {}

template <class First, class... Rest>
void formatInto(boost::format& format, const First& first, const Rest&... rest) {
    format % first;
    formatInto(format, rest...);
}

template <class... Args>
std::string logText(const char* format, const Args&... args) {
    try {
        boost::format message(format);
        formatInto(message, args...);
        return message.str();
    } catch (...) {
        return format;
    }
}

inline const void* tagPointer(std::uint64_t tag) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(tag));
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
