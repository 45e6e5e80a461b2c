/*
 * Prints a request or a response to standard output as readable text. Each dump is gathered in a
 * string stream first and then written as one string. Header values that carry credentials and the
 * values of request cookies are replaced by a fixed mark, and long content is cut.
 */
#include "corvane/http/request_dump.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/http/verb.hpp>

#include <iostream>
#include <sstream>

namespace corvane {

namespace {

const std::size_t kContentShown = 1000;
const char* const kHidden = "<hidden>";

// Compares whole names without regard to case, so "cookie" matches and "X-Cookie" does not.
bool isCredentialHeader(const std::string& name) {
    for (const char* secret :
         {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie", "X-CSRFToken"})
        if (boost::iequals(name, secret)) return true;
    return false;
}

void writeHeaders(std::ostream& out, const http::HttpHeaders& headers) {
    for (const auto& header : headers)
        out << header.first << ": " << (isCredentialHeader(header.first) ? kHidden : header.second)
            << "\n";
}

void writeContent(std::ostream& out, const std::string& content) {
    // Counts bytes, so a multibyte character may be split at the cut; shorter or empty content is
    // printed whole.
    out << "CONTENT: " << content.substr(0, kContentShown) << "\n";
}

}  // namespace

void dumpRequest(const http::HttpSimpleRequest& request) {
    std::ostringstream out;
    const auto verb = static_cast<boost::beast::http::verb>(request.method);
    out << "REQUEST: " << boost::beast::http::to_string(verb) << "\n";
    out << request.url << "\n";
    // These cookies are kept apart from the headers, so writeHeaders would not hide them.
    for (const auto& cookie : request.cookies)
        out << "Cookie:" << cookie.first << "=" << kHidden << "\n";
    writeHeaders(out, request.headers);
    writeContent(out, request.content);
    std::cout << out.str() << std::endl;
}

void dumpResponse(const http::HttpSimpleResponse& response) {
    std::ostringstream out;
    out << "RESPONSE: (" << response.url << ")\n";
    // Prints the error as category and value; a default error code shows as system:0.
    out << "CODE: " << response.error.category().name() << ":" << response.error.value() << "\n";
    writeHeaders(out, response.headers);
    writeContent(out, response.content);
    std::cout << out.str() << std::endl;
}

}  // namespace corvane
