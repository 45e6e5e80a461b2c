// URL pieces the download stream needs for redirects.
#pragma once

#include <optional>
#include <string>

namespace corvane {
namespace http {
namespace detail {

// `reference` resolved against the absolute URL `base` (RFC 3986); nothing
// when either does not parse.
std::optional<std::string> resolveReference(const std::string& base, const std::string& reference);

// Scheme and host in lower case and the port (the scheme's default port
// when the URL names none); nothing for a URL that does not parse.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};
std::optional<Origin> urlOrigin(const std::string& url);

// The scheme of an absolute URL in lower case, or the empty text.
std::string urlScheme(const std::string& url);

}  // namespace detail
}  // namespace http
}  // namespace corvane
