// Splitting a URI reference into its parts (uriparser underneath).
//
// The parts are kept as written: no percent-decoding, no case folding, no
// normalisation. Pure functions; any thread.
#pragma once

#include <boost/optional.hpp>

#include <string>

namespace corvane {
namespace http {

struct UriParts {
    std::string scheme;
    std::string userInfo;
    // Without the brackets of an IP literal.
    std::string host;
    std::string port;
    // From the "/" after the authority (or the first character of a
    // reference without one) up to "?" or "#"; empty when there is none.
    std::string path;
    // Without the "?" and the "#".
    std::string query;
    std::string fragment;
    bool hasQuery = false;
    bool hasFragment = false;
};

// The parts of `text`, or nothing when it is not a URI reference as RFC 3986
// writes one.
boost::optional<UriParts> parseUri(const std::string& text);

// `url` for a log line: the password of its user part, if any, replaced by
// "<hidden>"; everything else as written.
std::string hideUrlPassword(const std::string& url);

}  // namespace http
}  // namespace corvane
