// A request wanted in one piece, its response, and the interface of
// whatever carries it out.
#pragma once

#include "corvane/http/answer_connection.h"
#include "corvane/http/headers.h"
#include "corvane/http/string_map.h"

#include <boost/core/noncopyable.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace http {

struct HttpSimpleRequest {
    std::string url;
    // Sent in the "Cookie" header by whoever sends the request.
    StringMap cookies;
    HttpHeaders headers;
    // Boost.Beast's http::verb numbering: 2 GET, 3 HEAD, 4 POST.
    int method = 2;
    // An empty body is not sent.
    std::string content;
    // Major times ten plus minor: 11 is HTTP/1.1.
    int version = 11;
    // The most body bytes, after decoding, this answer may have, below the
    // connection settings' maxContentSize; 0 leaves that bound alone. The
    // request performer (HttpRequestPerformImpl) stops the read there, and
    // once the coded bytes of a body with a content coding pass it, and
    // refuses a Content-Length above it before the body is read.
    std::uint64_t maxContentSize = 0;
};

struct HttpSimpleResponse {
    // 0 on success; a status other than 200 comes in the "corvane.http"
    // category with the status as value.
    boost::system::error_code error;
    // The error that came with the response head, when a producer keeps it.
    boost::optional<boost::system::error_code> httpError;
    // Name and value of every Set-Cookie header of `headers`.
    StringMap cookies;
    HttpHeaders headers;
    std::string content;
    std::string url;
    // The URL that gave this answer, where its cookies belong, when it is
    // not `url` (after a refused redirect `url` is the refused target);
    // empty when the producer does not tell them apart.
    std::string sourceUrl;
    // Who could have written the answer: over which connection it came
    // (the host's own word or a proxy's), whether inside TLS, and whether
    // a redirect came before it; connection none when the producer does
    // not tell.
    AnswerSource source;
};

// The URL whose answer `response` is: sourceUrl, else url.
inline const std::string& answeredUrl(const HttpSimpleResponse& response) {
    return response.sourceUrl.empty() ? response.url : response.sourceUrl;
}

// Carries out one request. perform returns at once; the completion runs
// later, at most once, with the response as an rvalue it may move from.
// Each implementation says on which thread it calls back.
class HttpRequestPerform : private boost::noncopyable {
public:
    typedef boost::function<void(HttpSimpleResponse&&)> Completion;

    virtual ~HttpRequestPerform();
    virtual void perform(const HttpSimpleRequest& request, const Completion& completion) = 0;
};

}  // namespace http
}  // namespace corvane
