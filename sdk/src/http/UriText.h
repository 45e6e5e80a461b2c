// The text a uriparser range points at; empty for a part the URI lacks.
#pragma once

#include <uriparser/Uri.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {
namespace http {

inline std::string_view uriText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

inline std::string uriString(const UriTextRangeA& range) {
    return std::string(uriText(range));
}

}  // namespace http
}  // namespace corvane
