// Text around HTTP: percent-encoding, queries, dot segments, readers of
// particular response headers, cookies from Set-Cookie headers, and the
// tests and texts of a response's result.
//
// Stateless and re-entrant. The regular expressions run guarded: a failing
// one is logged at warning as "Regex '<pattern>', <reason>" and thrown as
// corvane::CurrentRegexError; anything else raised while matching is logged
// the same way and rethrown.
#pragma once

#include "corvane/http/headers.h"
#include "corvane/http/request.h"
#include "corvane/http/string_map.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace http {

// Every byte but A-Z a-z 0-9 ! ' ( ) * - . _ as "%XX" (upper-case hex).
std::string urlEncode(const std::string& text);
// "%XX" to its byte and "+" to a blank. A "%" with fewer than two bytes
// after it stays; two bytes that are not hex digits still are consumed and
// give what strtol reads of them (0 for two letters beyond f).
std::string urlDecode(const std::string& text);

// "a=1&b=2;c": the trimmed text split at "&" and ";", each token at "=";
// names and values decoded. A token with a second "=" is skipped; a token
// without "=" gives an empty value.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& text);
bool hasQuery(const std::string& text);

// Resolves "." and ".." segments of `url` in place (the host after "://"
// counts as a segment). Throws the std::string "Can't build Url" for a ".."
// with nothing before it and then leaves `url` unchanged.
void buildUrl(std::string& url);

// Every run of bytes 0x80-0xFF percent-encoded; the rest as it is.
std::string encodeNonAscii(const std::string& text);

// Values of the first header of the name ("location", "Content-Type"), or
// the empty text.
std::string locationHeader(const HttpHeaders& headers);
std::string contentType(const HttpHeaders& headers);
// True when a Transfer-Encoding header is exactly "chunked" (any case).
bool isChunked(const HttpHeaders& headers);

// The first header named `name` whose whole value is an unsigned 64-bit
// decimal number (an optional "+"; no sign "-", no blanks).
std::optional<std::uint64_t> numericHeader(const HttpHeaders& headers, const std::string& name);
// The length declaredContentLength() reads, when it is valid.
std::optional<std::uint64_t> contentLength(const HttpHeaders& headers);
std::uint64_t contentLength(const HttpHeaders& headers, std::uint64_t fallback);

// The byte range of a "Content-Range: bytes first-last/total" header.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};
// From the first Content-Range header; nothing without a match (an
// asterisk, "Bytes", a number beyond 64 bits).
std::optional<ContentRange> parseContentRange(const HttpHeaders& headers);

// Sets the name=value pair of every Set-Cookie header into `cookies`,
// shortest value first, so that an empty (clearing) value goes first and of
// several values for one name the longest stays. A value of two double
// quotes counts as empty.
void setCookiesFromHeaders(const HttpHeaders& headers, StringMap& cookies);
StringMap cookiesFromHeaders(const HttpHeaders& headers);
// The name=value pairs of a cookie text such as "a=1; b=2".
StringMap cookiesFromText(const std::string& text);

// True when the response's error value is 0 or 200, whatever its category.
bool isStatusOk(const HttpSimpleResponse& response);
// 301, 302, 303, 307 and 308.
bool isRedirectStatus(int status);
// A TLS peer that closed without close_notify: Asio's stream_truncated, or
// OpenSSL 3's "unexpected eof while reading".
bool isStreamTruncated(const boost::system::error_code& error);

// "name : value\n" per header, in order.
std::string headersText(const HttpSimpleResponse& response);
// "Request to '<url>' failed with error: <cat:value> (<message>)." and,
// when the response has its HTTP error, " http error: <cat:value> (<message>)".
std::string httpErrorText(const HttpSimpleResponse& response);

// "Regex '<pattern>', <message>".
std::string regexErrorMessage(const std::string& pattern, const std::string& message);

}  // namespace http
}  // namespace corvane
