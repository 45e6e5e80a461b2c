/*
 * Runs an HTTP request through an inner performer and posts the response to an Asio executor, so
 * the handler does not run inside the performer's callback. If the HTTP context has a session, its
 * cookies for the URL are merged into a copy of the request, and the response passes through the
 * session before delivery. An io_context of the registry is preferred; the system executor takes
 * over when the registry is gone or refuses. The HTTP context is held by plain pointer and read
 * again on completion, so it must outlive the request.
 */
#include "corvane/http/asio_request_perform.h"

#include "corvane/http/string_map.h"
#include "corvane/log_sources.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/system_executor.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace corvane {

AsioHttpRequestPerform::AsioHttpRequestPerform(const std::shared_ptr<AsioContext>& registry,
                                               http::HttpApplicationContext& context,
                                               bool interruptOnHeaders)
    : registry_(registry),
      performer_(http::HttpRequestPerformImpl::create(
          context, http::HttpRequestPerformImpl::RedirectHandler(), interruptOnHeaders)),
      context_(&context) {}

std::shared_ptr<AsioHttpRequestPerform> AsioHttpRequestPerform::create(
    const std::shared_ptr<AsioContext>& registry, http::HttpApplicationContext& context,
    bool interruptOnHeaders) {
    // A null registry yields a null performer instead of an exception, so callers must check the
    // result.
    if (!registry) return nullptr;
    return std::make_shared<MakeSharedHelper<AsioHttpRequestPerform>>(registry, context,
                                                                      interruptOnHeaders);
}

void AsioHttpRequestPerform::perform(const http::HttpSimpleRequest& request,
                                     const Completion& handler) {
    const boost::shared_ptr<http::HttpSessionEmulator> session = context_->session();
    if (!session) {
        performRequestWithHandler(request, handler);
        return;
    }
    // The caller's request is const, so the merged cookies go into a copy.
    http::HttpSimpleRequest copy = request;
    copy.cookies = http::mergeMaps(http::cookiesForUrl(*session, request.url), request.cookies);
    performRequestWithHandler(copy, handler);
}

void AsioHttpRequestPerform::performRequestWithHandler(const http::HttpSimpleRequest& request,
                                                       const Completion& handler) {
    // The callback's strong reference keeps this object alive until the response arrives, even if
    // the caller drops it. The registry is held weakly, so a request in flight does not prolong
    // its life.
    std::shared_ptr<AsioHttpRequestPerform> self = shared_from_this();
    std::weak_ptr<AsioContext> registry = registry_;
    performer_->perform(request, [self, registry, handler](http::HttpSimpleResponse&& response) {
        const boost::shared_ptr<http::HttpSessionEmulator> session = self->context_->session();
        // The session must see the response before the next step moves its contents away. It is
        // looked up anew here, so it may differ from the one that supplied the cookies.
        if (session) session->process(response);
        // Held by shared pointer so that the task can be copied cheaply; all copies share one
        // response. Running the task moves that response out, so only one copy may ever run.
        auto delivered = std::make_shared<http::HttpSimpleResponse>(std::move(response));
        auto task = [self, handler, delivered] { handler(std::move(*delivered)); };
        if (const std::shared_ptr<AsioContext> pools = registry.lock()) {
            try {
                boost::asio::post(pools->getIoContext(""), task);
                return;
            } catch (const std::runtime_error&) {
                // Stopped, or the default pool cannot start: as when it is gone.
            }
        }
        // Reached only when nothing was posted above, so the handler is not run twice.
        boost::asio::post(boost::asio::system_executor(), [task] {
            // An exception must not end a thread of the system executor.
            try {
                task();
            } catch (...) {
                log_trivial(4, "AsioHttpRequestPerform: handler failed: " +
                                   boost::current_exception_diagnostic_information());
            }
        });
    });
}

}  // namespace corvane
