/*
 * Resolves redirect targets and takes URLs apart for comparison, using uriparser. Each function
 * parses its text into a ParsedUri, which frees the library's memory on every way out, and a
 * failed parse ends the work early. Results are copied into strings of their own before the parsed
 * data goes away.
 */
#include "UrlReference.h"

#include "../UriText.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <memory>
#include <vector>

namespace corvane {
namespace http {
namespace detail {

namespace {

// Owns one parse result. The library's ranges point into the source text, so that text must
// outlive this object. Copying is off because two copies would free the same members.
struct ParsedUri {
    UriUriA uri;
    bool parsed = false;
    explicit ParsedUri(const std::string& text) {
        const char* error_at = nullptr;
        parsed = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_at) ==
                 URI_SUCCESS;
    }
    ~ParsedUri() {
        if (parsed) uriFreeUriMembersA(&uri);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
};

}  // namespace

std::optional<std::string> resolveReference(const std::string& base, const std::string& reference) {
    ParsedUri base_uri(base), reference_uri(reference);
    if (!base_uri.parsed || !reference_uri.parsed) return std::nullopt;
    UriUriA resolved;
    // The library frees what it built when it fails.
    if (uriAddBaseUriA(&resolved, &reference_uri.uri, &base_uri.uri) != URI_SUCCESS)
        return std::nullopt;
    // Frees the members of the local object, not the object itself, on each return below.
    const std::unique_ptr<UriUriA, void (*)(UriUriA*)> owner(&resolved, uriFreeUriMembersA);
    int length = 0;
    if (uriToStringCharsRequiredA(&resolved, &length) != URI_SUCCESS) return std::nullopt;
    // The required length leaves out the terminating zero, while the size passed to uriToStringA
    // includes it.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    if (uriToStringA(buffer.data(), &resolved, length + 1, nullptr) != URI_SUCCESS)
        return std::nullopt;
    return std::string(buffer.data());
}

std::optional<Origin> urlOrigin(const std::string& url) {
    ParsedUri uri(url);
    if (!uri.parsed) return std::nullopt;
    Origin origin{boost::algorithm::to_lower_copy(uriString(uri.uri.scheme)),
                  boost::algorithm::to_lower_copy(uriString(uri.uri.hostText)),
                  uriString(uri.uri.portText)};
    if (origin.port.empty()) {
        if (origin.scheme == "http") origin.port = "80";
        if (origin.scheme == "https") origin.port = "443";
    }
    return origin;
}

std::string urlScheme(const std::string& url) {
    ParsedUri uri(url);
    if (!uri.parsed) return std::string();
    return boost::algorithm::to_lower_copy(uriString(uri.uri.scheme));
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
