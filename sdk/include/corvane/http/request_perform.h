// The basic request performer: one request at a time through a single
// downloader on the context's I/O thread, the body collected in memory.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/request.h"
#include "corvane/log_sources.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

namespace corvane {
namespace http {

class HttpRequestPerformImpl : public HttpRequestPerform,
                               public boost::enable_shared_from_this<HttpRequestPerformImpl> {
public:
    // Answers whether a redirect (its response headers) is followed.
    typedef boost::function<bool(const HttpHeaders&)> RedirectHandler;

    // `context` must outlive the performer; `onRedirect` may be empty.
    static boost::shared_ptr<HttpRequestPerformImpl> create(HttpApplicationContext& context,
                                                            RedirectHandler onRedirect,
                                                            bool interruptOnHeaders);

    // One request at a time: call again only from the completion or after
    // it. The completion runs on the context's I/O thread.
    void perform(const HttpSimpleRequest& request, const Completion& completion) override;

    // Ends the request under way: its completion comes soon after with
    // ECANCELED, whatever part of it was read. Any thread; nothing when no
    // request is under way.
    void cancel();

protected:
    HttpRequestPerformImpl(HttpApplicationContext& context, RedirectHandler onRedirect,
                           bool interruptOnHeaders);

private:
    bool onEvent(const boost::shared_ptr<boost::system::error_code>& openError,
                 const Completion& completion, HttpDownloaderEvent::Event event,
                 const boost::system::error_code& error);
    template <class... Args>
    void log(int severity, const char* format, const Args&... args);
    boost::shared_ptr<HttpDownloaderImpl> currentDownloader();
    void setDownloader(const boost::shared_ptr<HttpDownloaderImpl>& downloader);

    HttpApplicationContext& context_;
    // The body, bounded by the settings' maxContentSize of each request, or
    // by the request's own when lower; coded bytes count against it too.
    boost::shared_ptr<BoundedStringOutputStream> output_;
    // Weak: the running download holds the performer, never the reverse.
    // Guarded: cancel() reads it from any thread.
    boost::weak_ptr<HttpDownloaderImpl> downloader_;
    std::mutex downloaderMutex_;
    boost::shared_ptr<logger_t<false>> logger_;
    RedirectHandler onRedirect_;
    std::string currentUrl_;
    std::uint64_t redirects_ = 0;
    bool interruptOnHeaders_;
};

// The absolute URL that `location` names when read on the page `base`.
std::string resolveLocation(const std::string& base, const std::string& location);

}  // namespace http
}  // namespace corvane
