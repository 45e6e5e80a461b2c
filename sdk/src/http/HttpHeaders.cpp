/*
 * Looks up, combines and merges HTTP headers held as an ordered list of name and value pairs, in
 * which a name may occur more than once. Names are compared without regard to case. Single lookups
 * and replacements act on the first match, while combinedHeaderValue and declaredContentLength go
 * through the repeats as well. The merging functions are built on headerValueRef, which finds or
 * appends an entry.
 */
#include "corvane/http/headers.h"

#include "corvane/regex.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cstdint>

namespace corvane {
namespace http {

bool headerNameEquals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && boost::algorithm::iequals(a, b);
}

namespace {
template <class List>
auto findIn(List& headers, const std::string& name) -> decltype(headers.begin()) {
    return std::find_if(headers.begin(), headers.end(), [&](const HttpHeader& header) {
        return headerNameEquals(header.first, name);
    });
}
}  // namespace

HttpHeaders::const_iterator findHeader(const HttpHeaders& headers, const std::string& name) {
    return findIn(headers, name);
}

HttpHeaders::iterator findHeader(HttpHeaders& headers, const std::string& name) {
    return findIn(headers, name);
}

// An absent header and one with an empty value both give an empty string.
std::string headerValue(const HttpHeaders& headers, const std::string& name) {
    const auto found = findHeader(headers, name);
    return found == headers.end() ? std::string() : found->second;
}

// Joins repeated headers in list order and leaves out empty values: "a", "" and "b" give "a, b".
std::string combinedHeaderValue(const HttpHeaders& headers, const std::string& name) {
    std::string combined;
    for (const auto& header : headers) {
        if (header.second.empty() || !headerNameEquals(header.first, name)) continue;
        if (!combined.empty()) combined += ", ";
        combined += header.second;
    }
    return combined;
}

namespace {

// One element of a Content-Length list: decimal digits that fit 64 bits.
bool readLength(const std::string& text, std::size_t begin, std::size_t end, std::uint64_t& value) {
    if (begin == end) return false;
    value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so that value cannot wrap. At 1844674407370955161 a next digit
        // of 5 still fits, giving the 64-bit maximum, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

// Accepts repeated lengths only if they agree, whether in one header or several: "42, 42" gives
// 42, while "42, 43" is invalid. An empty element is invalid too, so "42," fails. Without the
// header, the default DeclaredLength is returned.
DeclaredLength declaredContentLength(const HttpHeaders& headers) {
    DeclaredLength length;
    for (const auto& header : headers) {
        if (!headerNameEquals(header.first, "Content-Length")) continue;
        const std::string& text = header.second;
        std::size_t begin = 0;
        for (;;) {
            std::size_t end = std::min(text.find(',', begin), text.size());
            // Taken before the trimming below moves end away from the comma.
            const std::size_t next = end + 1;
            while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
            while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
            std::uint64_t value = 0;
            if (!readLength(text, begin, end, value) ||
                (length.state == DeclaredLength::valid && value != length.value))
                return {DeclaredLength::invalid, 0};
            length = {DeclaredLength::valid, value};
            if (next > text.size()) break;
            begin = next;
        }
    }
    return length;
}

// Appends an empty entry when the name is missing, so the caller can assign through the result. An
// existing entry keeps its spelling and place.
std::string& headerValueRef(HttpHeaders& headers, const std::string& name) {
    const auto found = findHeader(headers, name);
    if (found != headers.end()) return found->second;
    headers.emplace_back(name, std::string());
    return headers.back().second;
}

HttpHeaders withCookieHeader(const HttpHeaders& headers, const StringMap& cookies) {
    HttpHeaders result(headers);
    if (cookies.empty()) return result;
    const std::string existing = headerValue(result, "cookie");
    const std::string added = cookieString(cookies);
    headerValueRef(result, "Cookie") = existing.empty() ? added : existing + "; " + added;
    return result;
}

// Values from other win, and where other repeats a name, its last value stays.
HttpHeaders& mergeHeaders(HttpHeaders& headers, const HttpHeaders& other) {
    for (const auto& header : other) headerValueRef(headers, header.first) = header.second;
    return headers;
}

HttpHeaders mergedHeaders(const HttpHeaders& a, const HttpHeaders& b) {
    HttpHeaders result(a);
    return mergeHeaders(result, b);
}

// Returns the whole value of the first header whose capture group 1 is not empty, not the group
// itself.
std::string headerValueMatching(const HttpHeaders& headers, const std::string& name,
                                const std::string& pattern) {
    for (const auto& header : headers) {
        if (!headerNameEquals(header.first, name)) continue;
        if (!instagram2::regexSearchGroup(header.second, pattern, 1).empty()) return header.second;
    }
    return std::string();
}

}  // namespace http
}  // namespace corvane
