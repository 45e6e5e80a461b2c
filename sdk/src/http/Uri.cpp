#include "corvane/http/uri.h"

#include "UriText.h"

#include <algorithm>
#include <memory>

namespace corvane {
namespace http {

namespace {

struct UriMembersDeleter {
    void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};

}  // namespace

boost::optional<UriParts> parseUri(const std::string& input) {
    UriUriA uri;
    const char* begin = input.data();
    const char* end = begin + input.size();
    const char* errorAt = nullptr;
    // The parser frees what it built when it fails.
    if (uriParseSingleUriExA(&uri, begin, end, &errorAt) != URI_SUCCESS) return boost::none;
    const std::unique_ptr<UriUriA, UriMembersDeleter> owner(&uri);

    UriParts parts;
    parts.scheme = uriString(uri.scheme);
    parts.userInfo = uriString(uri.userInfo);
    parts.host = uriString(uri.hostText);
    parts.port = uriString(uri.portText);
    parts.hasQuery = uri.query.first != nullptr;
    parts.query = uriString(uri.query);
    parts.hasFragment = uri.fragment.first != nullptr;
    parts.fragment = uriString(uri.fragment);

    // The path as written: uriparser may point empty segments at a static
    // text, so it is cut from the input, between the authority (when the
    // reference has one) and "?" or "#".
    std::size_t first = parts.scheme.empty() ? 0 : parts.scheme.size() + 1;
    if (input.compare(first, 2, "//") == 0) {
        first = input.find_first_of("/?#", first + 2);
        if (first == std::string::npos) first = input.size();
    }
    const std::size_t last = std::min(input.find_first_of("?#", first), input.size());
    parts.path = input.substr(first, last - first);
    return parts;
}

std::string hideUrlPassword(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t authority = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
    // The user part ends at the authority's last "@"; its password follows
    // the first ":".
    const std::size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < authority || at >= end) return url;
    const std::size_t colon = url.find(':', authority);
    if (colon >= at) return url;
    return url.substr(0, colon + 1) + "<hidden>" + url.substr(at);
}

}  // namespace http
}  // namespace corvane
