/*
 * Turns the raw text of URLs, query strings, headers and cookies into values, and back into text
 * for requests and error messages. The functions share no state beyond two constant patterns, so
 * no order of calls is needed. Numbers from headers pass through toUnsigned, and cookies from
 * either source pass through nextCookiePair. Header fields that are absent or malformed give an
 * empty optional, while buildUrl reports a bad path by throwing.
 */
#include "corvane/http/http_utils.h"

#include "corvane/regex.h"
#include "corvane/string_utils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace corvane {
namespace http {

namespace {

const char* const content_range_pattern = "\\s*bytes\\s*([\\d]+)-([\\d]+)/([\\d]+)";
// The doubled backslashes leave the escapes to the regex engine, so the C string holds no real NUL
// that would cut the pattern short.
const char* const non_ascii_pattern = "[^\\x00-\\x7F]+";

// Takes an unsigned char because a plain char may be negative for bytes from 0x80 up. The tilde is
// not in the set, so urlEncode writes it as %7E.
bool isUnreserved(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '_':
            return true;
        default:
            return false;
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next name=value pair of a cookie text at or after `from`, found as the
// leftmost match of the pattern \s*([^=]+)\s*=\s*([^;]*)(?:;|\z) would
// find it, in one pass: a backtracking matcher takes time beyond any bound
// on a long run of blanks. The name keeps blanks before the "=" (and is one
// blank when only blanks stand before it); the pair ends at ";" or at the end
// of the text, so a Set-Cookie value without attributes ("a=1") counts too.
// Returns false when no pair follows; `from` moves past the pair.
bool nextCookiePair(const std::string& text, std::size_t& from,
                    std::pair<std::string, std::string>& pair) {
    // A match needs one character other than "=" before an "=".
    const std::size_t start = text.find_first_not_of('=', from);
    // This is also how a loop over the pairs ends: with `from` at the end of the text, nothing is
    // found.
    if (start == std::string::npos) return false;
    const std::size_t equals = text.find('=', start);
    if (equals == std::string::npos) return false;
    std::size_t nameStart = start;
    while (nameStart < equals && isSpace(text[nameStart])) ++nameStart;
    // Only blanks stand before the "=", and the pattern's name needs one character, so the last
    // blank is given back. As `start` is below `equals`, this index never falls before the match.
    if (nameStart == equals) nameStart = equals - 1;
    std::size_t valueStart = equals + 1;
    while (valueStart < text.size() && isSpace(text[valueStart])) ++valueStart;
    // The search starts at the value, so a ";" inside the name does not end the pair. For " a = b;
    // c" the name is "a " (positions 1 to 2), the value is "b" and `from` becomes 7; the next call
    // finds no "=" and returns false.
    const std::size_t semicolon = text.find(';', valueStart);
    const std::size_t valueEnd = semicolon == std::string::npos ? text.size() : semicolon;
    pair.first.assign(text, nameStart, equals - nameStart);
    pair.second.assign(text, valueStart, valueEnd - valueStart);
    // A value of just two quotes means an empty value; other quoted values keep their quotes.
    if (pair.second == "\"\"") pair.second.clear();
    from = semicolon == std::string::npos ? text.size() : semicolon + 1;
    return true;
}

}  // namespace

// Works on bytes, so a multi-byte character becomes several escapes. A blank becomes %20 and a "+"
// becomes %2B, which lets urlDecode, where a bare "+" means a blank, restore both.
std::string urlEncode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            result += c;
        } else {
            // Room for the percent sign, two hex digits and the terminator that snprintf adds; the
            // append takes the first three.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(byte));
            result.append(escaped, 3);
        }
    }
    return result;
}

// Decodes in one pass and never looks at its own output again: "%2541" gives "%41", not "A".
std::string urlDecode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Two characters must follow the percent sign, which keeps both reads inside the text. A
        // percent sign nearer the end is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            const char digits[3] = {text[i + 1], text[i + 2], '\0'};
            result += static_cast<char>(std::strtol(digits, nullptr, 16) & 0xFF);
            i += 3;
            continue;
        }
        result += c == '+' ? ' ' : c;
        ++i;
    }
    return result;
}

// Splits before it decodes, so an escaped separator stays part of its value: "a=1%262&b" gives a =
// "1&2" and b with an empty value. Pairs keep the order of the text, and repeated names are all
// kept.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& text) {
    std::string trimmed(text);
    boost::algorithm::trim(trimmed);
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, trimmed, boost::algorithm::is_any_of("&;"),
                            boost::algorithm::token_compress_off);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& token : tokens) {
        const auto parts = Split(token, '=', token_compress_off);
        if (parts.size() == 1) {
            pairs.emplace_back(urlDecode(parts[0]), std::string());
        } else if (parts.size() == 2) {
            pairs.emplace_back(urlDecode(parts[0]), urlDecode(parts[1]));
        }
    }
    return pairs;
}

bool hasQuery(const std::string& text) {
    return text.find('?') != std::string::npos;
}

void buildUrl(std::string& url) {
    const auto scheme_end = url.find("://");
    const std::size_t rest = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::string remainder = url.substr(rest);

    // Segments as getline gives them: "a/" is one segment, "/a" two.
    std::vector<std::string> segments;
    std::istringstream stream(remainder);
    for (std::string segment; std::getline(stream, segment, '/');) segments.push_back(segment);
    // getline gives nothing after a final slash, so an empty segment is added; the join below then
    // writes that slash again.
    if (!remainder.empty() && remainder.back() == '/') segments.emplace_back();

    std::vector<std::string> kept;
    for (auto& segment : segments) {
        if (segment == ".") continue;
        if (segment == "..") {
            // Nothing is left to step out of: either no segment was kept, or just the empty one
            // that stands for a leading slash, as in "/..".
            if (kept.empty() || (kept.size() == 1 && kept.front().empty()))
                throw std::string("Can't build Url");
            kept.pop_back();
            continue;
        }
        kept.push_back(std::move(segment));
    }

    std::string result = url.substr(0, rest);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != 0) result += '/';
        result += kept[i];
    }
    url = std::move(result);
}

// Escapes runs of bytes outside ASCII and leaves the rest alone, including "%" and "/". Text that
// is escaped already is therefore not escaped twice, and a second call changes nothing.
std::string encodeNonAscii(const std::string& text) {
    const std::string pattern(non_ascii_pattern);
    return regex_guard(pattern, [&] {
        const boost::regex expression(pattern);
        return boost::regex_replace(text, expression,
                                    [](const boost::smatch& m) { return urlEncode(m.str(0)); });
    });
}

std::string locationHeader(const HttpHeaders& headers) {
    return headerValue(headers, "location");
}

std::string contentType(const HttpHeaders& headers) {
    return headerValue(headers, "Content-Type");
}

// Checks every field in turn, so with a repeated Transfer-Encoding one matching field is enough.
bool isChunked(const HttpHeaders& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const HttpHeader& header) {
        return headerNameEquals(header.first, "Transfer-Encoding") &&
               headerNameEquals(header.second, "chunked");
    });
}

namespace {
std::optional<std::uint64_t> toUnsigned(const std::string& text) {
    // lexical_cast would take "-1" as 2^64 - 1.
    if (text.find('-') != std::string::npos) return std::nullopt;
    std::uint64_t value = 0;
    // The conversion must use up the whole text and fit 64 bits, so an empty text, trailing blanks
    // or 18446744073709551616 all give no value.
    if (!boost::conversion::try_lexical_convert(text, value)) return std::nullopt;
    return value;
}
}  // namespace

// A matching field whose value is not a number is passed over, so the result comes from the first
// field of that name that converts.
std::optional<std::uint64_t> numericHeader(const HttpHeaders& headers, const std::string& name) {
    for (const auto& header : headers) {
        if (!headerNameEquals(header.first, name)) continue;
        if (const auto value = toUnsigned(header.second)) return value;
    }
    return std::nullopt;
}

// Unlike numericHeader, this relies on the verdict of declaredContentLength instead of taking the
// first usable field. The empty result does not say why there is no length; a caller that needs
// the reason must look at the state itself.
std::optional<std::uint64_t> contentLength(const HttpHeaders& headers) {
    const DeclaredLength length = declaredContentLength(headers);
    if (length.state != DeclaredLength::valid) return std::nullopt;
    return length.value;
}

std::uint64_t contentLength(const HttpHeaders& headers, std::uint64_t fallback) {
    return contentLength(headers).value_or(fallback);
}

std::optional<ContentRange> parseContentRange(const HttpHeaders& headers) {
    const auto header = findHeader(headers, "Content-Range");
    if (header == headers.end()) return std::nullopt;
    const std::string pattern(content_range_pattern);
    // The return type is spelled out because the returns below have different types, from which
    // none could be deduced.
    return regex_guard(pattern, [&]() -> std::optional<ContentRange> {
        const boost::regex expression(pattern);
        boost::smatch match;
        if (!boost::regex_search(header->second, match, expression)) return std::nullopt;
        const auto first = toUnsigned(match.str(1));
        const auto last = toUnsigned(match.str(2));
        const auto total = toUnsigned(match.str(3));
        // The pattern admits digits of any length, so a number beyond 64 bits is caught here.
        if (!first || !last || !total) return std::nullopt;
        return ContentRange{*first, *last, *total};
    });
}

// Takes the first pair of each Set-Cookie field and ignores its attributes: "a=1; Path=/" gives a
// = "1".
void setCookiesFromHeaders(const HttpHeaders& headers, StringMap& cookies) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& header : headers) {
        if (!headerNameEquals(header.first, "Set-Cookie")) continue;
        std::size_t from = 0;
        pairs.emplace_back();
        if (!nextCookiePair(header.second, from, pairs.back())) pairs.back() = {};
    }
    // Pairs are applied from the shortest value to the longest, so for a repeated name the longest
    // comes last. std::sort is not stable, so values of equal length have no promised order.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    for (auto& pair : pairs) setMapValue(cookies, std::move(pair));
}

StringMap cookiesFromHeaders(const HttpHeaders& headers) {
    StringMap cookies;
    setCookiesFromHeaders(headers, cookies);
    return cookies;
}

// Reads every pair of the text, unlike setCookiesFromHeaders, and applies them in text order.
StringMap cookiesFromText(const std::string& text) {
    StringMap cookies(1);
    cookies.max_load_factor(1.0f);
    std::pair<std::string, std::string> pair;
    // The pair may be left moved-from after each turn; nextCookiePair assigns both strings anew,
    // so it can be used again.
    for (std::size_t from = 0; nextCookiePair(text, from, pair);)
        setMapValue(cookies, std::move(pair));
    return cookies;
}

// Compares the number alone, whatever the error's category: 0 is the usual success, and 200 is
// HTTP's OK.
bool isStatusOk(const HttpSimpleResponse& response) {
    return response.error.value() == 0 || response.error.value() == 200;
}

// Other 3xx statuses are left out; 304, for one, answers a conditional request and sends the
// client nowhere else.
bool isRedirectStatus(int status) {
    switch (status) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return true;
        default:
            return false;
    }
}

// A peer that drops the connection without TLS's closing alert shows up in two forms: as Asio's
// own code, or as an error from OpenSSL's queue.
bool isStreamTruncated(const boost::system::error_code& error) {
    if (error == boost::asio::ssl::error::stream_truncated) return true;
    // The number is a packed OpenSSL code in this category only, so it must be checked before the
    // number is taken apart.
    if (error.category() != boost::asio::error::get_ssl_category()) return false;
    const unsigned long code = static_cast<unsigned long>(error.value());
    return ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

std::string headersText(const HttpSimpleResponse& response) {
    std::string text;
    for (const auto& header : response.headers) {
        text += header.first;
        text += " : ";
        text += header.second;
        text += '\n';
    }
    return text;
}

std::string httpErrorText(const HttpSimpleResponse& response) {
    // The URL goes in as an argument, not as part of the format, so its percent signs are not read
    // as directives.
    std::string text = (boost::format("Request to '%1%' failed with error: %2% (%3%).") %
                        response.url % response.error % response.error.message())
                           .str();
    if (response.httpError) {
        text += (boost::format(" http error: %1% (%2%)") % *response.httpError %
                 response.httpError->message())
                    .str();
    }
    return text;
}

std::string regexErrorMessage(const std::string& pattern, const std::string& message) {
    return makeRegexErrorText(pattern, message);
}

}  // namespace http
}  // namespace corvane
