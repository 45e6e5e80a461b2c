// One request with the body in memory, on the context's I/O thread or on
// another I/O context given at creation; the completion receives the helper
// and whether the download ended well.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/request.h"

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <memory>
#include <string>

namespace corvane {
namespace http {

class HttpDownloaderHelperAsync : private boost::noncopyable,
                                  public boost::enable_shared_from_this<HttpDownloaderHelperAsync> {
public:
    typedef boost::function<void(boost::shared_ptr<HttpDownloaderHelperAsync>, bool)> Completion;

    static boost::shared_ptr<HttpDownloaderHelperAsync> create(HttpApplicationContext& context);
    // The download, the session's response hook and the completion run on
    // `io`, which must outlive the download.
    static boost::shared_ptr<HttpDownloaderHelperAsync> create(HttpApplicationContext& context,
                                                               boost::asio::io_context& io);
    virtual ~HttpDownloaderHelperAsync();

    // Called once. The completion runs on the download's I/O thread, also
    // when the session's response hook throws.
    void start(const Completion& completion, const std::string& url, const StringMap& cookies,
               const HttpHeaders& headers, int method, const std::string& content);
    void start(const Completion& completion, const std::string& url, const StringMap& cookies,
               const HttpHeaders& headers, bool head);
    void start(const Completion& completion, const std::string& url, const StringMap& cookies,
               bool head);
    void start(const Completion& completion, const std::string& url, bool head);
    // The request's version is not used.
    void start(const Completion& completion, const HttpSimpleRequest& request);
    void start(const HttpSimpleRequest& request, const Completion& completion);

    // Cancels a running download from any thread: it ends with ECANCELED and
    // its completion runs as usual. Nothing before start or after the end.
    void cancel();

    const HttpHeaders& headers() const;
    const std::string& content() const;
    const StringMap& cookies() const;
    const std::string& url() const;
    // The error of the download's end.
    const boost::system::error_code& error() const;
    // The error that came with the response head.
    const boost::system::error_code& httpError() const;
    HttpSimpleResponse toResponse() const;
    // The same with the results moved out: the body is handed over, not
    // copied; the helper keeps empty results.
    HttpSimpleResponse takeResponse();

protected:
    HttpDownloaderHelperAsync(HttpApplicationContext& context, boost::asio::io_context& io);

private:
    static bool onEvent(const boost::shared_ptr<HttpDownloaderHelperAsync>& helper,
                        const Completion& completion, HttpDownloaderEvent::Event event,
                        const boost::system::error_code& error);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace http
}  // namespace corvane
