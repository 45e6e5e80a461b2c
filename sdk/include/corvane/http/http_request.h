// A request that blocks its caller: each perform runs one downloader on a
// private I/O context in the calling thread and keeps the results.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/request.h"

#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace corvane {
namespace http {

class HttpRequest {
public:
    static HttpRequest fromContext(const HttpApplicationContext& context);
    static HttpRequest fromContext(boost::shared_ptr<HttpConnectionSettings> settings,
                                   HttpHeaders headers,
                                   boost::shared_ptr<HttpSessionEmulator> session);

    // True on success (end of stream and a TLS truncation included). Replaces
    // every result; an exception leaves the previous results as they were.
    bool perform(const std::string& url, const StringMap& cookies, const HttpHeaders& headers,
                 int method, const std::string& content);
    // The request's version is not used.
    bool perform(const HttpSimpleRequest& request);
    bool get(const std::string& url, const StringMap& cookies, const HttpHeaders& headers,
             bool head);
    bool get(const std::string& url, bool head);
    bool get(const std::string& url, const StringMap& cookies, bool head);
    bool get(const std::string& url, const HttpHeaders& headers, bool head);

    void setInterruptOnHeaders(bool value);
    // True (the default) ends a download whose head reports an error
    // without reading its body.
    void setInterruptOnError(bool value);

    const boost::system::error_code& error() const;
    const HttpHeaders& responseHeaders() const;
    const std::string& content() const;
    const std::string& url() const;
    const StringMap& cookies() const;
    HttpSimpleResponse toResponse() const;
    // The same with the results moved out (no copy of the body); the
    // request keeps empty results.
    HttpSimpleResponse takeResponse();

    class Impl;

private:
    HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, HttpHeaders headers,
                boost::shared_ptr<HttpSessionEmulator> session);

    boost::shared_ptr<HttpConnectionSettings> settings_;
    boost::shared_ptr<HttpSessionEmulator> session_;
    HttpHeaders defaultHeaders_;
    boost::system::error_code error_;
    HttpHeaders responseHeaders_;
    std::string content_;
    std::string url_;
    StringMap cookies_;
    bool interruptOnHeaders_ = false;
    bool interruptOnError_ = true;
};

}  // namespace http
}  // namespace corvane
