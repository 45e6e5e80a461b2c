// The header list of a request or a response and its operations.
//
// Names keep the letters they were given and may repeat; every lookup
// compares names without regard to case (equal length, equal upper-case
// forms under the global locale). Lists are short and searched from the
// front. No lock: readers may share a list, writers need exclusive access.
#pragma once

#include "corvane/http/string_map.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace http {

typedef std::pair<std::string, std::string> HttpHeader;

// An ordered list of (name, value) pairs with vector semantics.
class HttpHeaders : public std::vector<HttpHeader> {
public:
    using std::vector<HttpHeader>::vector;
};

// Case-insensitive equality of two header names.
bool headerNameEquals(const std::string& a, const std::string& b);

// The first pair named `name`, or end().
HttpHeaders::const_iterator findHeader(const HttpHeaders& headers, const std::string& name);
HttpHeaders::iterator findHeader(HttpHeaders& headers, const std::string& name);

// A copy of the first matching value, or the empty text.
std::string headerValue(const HttpHeaders& headers, const std::string& name);
// The values of every matching pair in order, the non-empty ones joined by
// ", ": the lines of one field read as the one list they make.
std::string combinedHeaderValue(const HttpHeaders& headers, const std::string& name);
// The body length the Content-Length lines declare, read as the response
// parser frames a body: each line a comma-separated list of decimal numbers
// (blanks and tabs around them, no empty element) and every number on every
// line the same. Any other value, or a number past 64 bits, is invalid.
struct DeclaredLength {
    enum State { absent, valid, invalid } state = absent;
    std::uint64_t value = 0;
};
DeclaredLength declaredContentLength(const HttpHeaders& headers);

// The first matching value; without one, (name, "") is appended first and
// its value returned. A matched pair keeps its own name.
std::string& headerValueRef(HttpHeaders& headers, const std::string& name);

// A copy of `headers` whose cookie header also carries the map's pairs:
// an existing "cookie" header (any case) keeps its name and place and gets
// "old; k=v..."; without one "Cookie" is appended. An empty map changes
// nothing.
HttpHeaders withCookieHeader(const HttpHeaders& headers, const StringMap& cookies);

// For every pair of `other` in order, its value goes to the first pair of
// that name in `headers`, which is appended when missing. Returns `headers`.
HttpHeaders& mergeHeaders(HttpHeaders& headers, const HttpHeaders& other);
HttpHeaders mergedHeaders(const HttpHeaders& a, const HttpHeaders& b);

// The whole value of the first pair named `name` whose value holds a match
// of `pattern` with a non-empty first group; the empty text when none does.
// Only values of matching names are searched, so a bad pattern throws
// corvane::CurrentRegexError only when such a name exists.
std::string headerValueMatching(const HttpHeaders& headers, const std::string& name,
                                const std::string& pattern);

}  // namespace http
}  // namespace corvane
