/*
 * Performs HTTP requests whose completions are posted to an AsyncContext, with an optional layer
 * that applies a session. The session layer prepares a copy of the request, hands it to the
 * performer, and processes the response before passing it to the caller's completion. Both the
 * redirect check and the response handling use the same session. The performer holds its context
 * weakly: if the context is gone when a request starts or when its response arrives, the
 * completion is dropped without being called.
 */
#include "corvane/http/async_request_perform.h"

#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>

namespace corvane {

namespace {

// Without a session every redirect is followed. Otherwise the returned handler owns a reference to
// the session, which keeps it alive as long as the handler exists.
AsyncHttpRequestPerform::RedirectHandler createRedirectHandler(
    const boost::shared_ptr<http::HttpSessionEmulator>& session) {
    if (!session) return [](const http::HttpHeaders&) { return true; };
    return
        [session](const http::HttpHeaders& headers) { return session->redirectAllowed(headers); };
}

}  // namespace

AsyncHttpRequestPerform::AsyncHttpRequestPerform(const boost::shared_ptr<AsyncContext>& context,
                                                 http::HttpApplicationContext& httpContext,
                                                 RedirectHandler onRedirect)
    : context_(context),
      performer_(http::HttpRequestPerformImpl::create(httpContext, std::move(onRedirect), false)) {}

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(
    const boost::shared_ptr<AsyncContext>& context) {
    return create(context, RedirectHandler());
}

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(
    const boost::shared_ptr<AsyncContext>& context, RedirectHandler onRedirect) {
    // The context must not be null, as it is dereferenced here to get its own HTTP context.
    return create(context, context->getHttpContext(), std::move(onRedirect));
}

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(
    const boost::shared_ptr<AsyncContext>& context, http::HttpApplicationContext& httpContext,
    RedirectHandler onRedirect) {
    return boost::make_shared<MakeSharedHelper<AsyncHttpRequestPerform>>(context, httpContext,
                                                                         std::move(onRedirect));
}

void AsyncHttpRequestPerform::perform(const http::HttpSimpleRequest& request,
                                      const Completion& completion) {
    const boost::shared_ptr<AsyncContext> owner = context_.lock();
    // The caller gets no sign of this: neither an exception nor a completion.
    if (!owner) return;
    // The inner performer may work on the owner's own HTTP context, which a
    // disposal destroys: none may start until the request is under way.
    boost::shared_ptr<AsyncHttpRequestPerform> self = shared_from_this();
    // The outer lambda captures by reference and relies on running before this call returns. The
    // inner one outlives the call, so it copies the completion and holds self, which keeps the
    // performer alive until the response comes.
    owner->runUndisposed([&] {
        performer_->perform(request, [self, completion](http::HttpSimpleResponse&& response) {
            // Locked again instead of capturing owner, which would keep the context alive for the
            // whole request.
            const boost::shared_ptr<AsyncContext> context = self->context_.lock();
            if (!context) return;
            auto delivered = boost::make_shared<http::HttpSimpleResponse>(std::move(response));
            // The posted function shares the response by pointer, so copying it does not copy the
            // body. It moves the response out and is therefore good for a single run.
            context->post([completion, delivered] { completion(std::move(*delivered)); });
        });
    });
}

void AsyncHttpRequestPerform::cancel() {
    performer_->cancel();
}

AsyncHttpRequestSession::AsyncHttpRequestSession(
    boost::shared_ptr<AsyncHttpRequestPerform> performer,
    const boost::shared_ptr<http::HttpSessionEmulator>& session)
    : performer_(std::move(performer)), session_(session) {}

boost::shared_ptr<AsyncHttpRequestSession> AsyncHttpRequestSession::create(
    const boost::shared_ptr<AsyncContext>& context,
    const boost::shared_ptr<http::HttpSessionEmulator>& session) {
    // The session goes in twice: the redirect handler consults it during the request, and the
    // wrapper uses it before and after.
    return boost::make_shared<MakeSharedHelper<AsyncHttpRequestSession>>(
        AsyncHttpRequestPerform::create(context, createRedirectHandler(session)), session);
}

boost::shared_ptr<AsyncHttpRequestSession> AsyncHttpRequestSession::create(
    const boost::shared_ptr<AsyncContext>& context, http::HttpApplicationContext& httpContext,
    const boost::shared_ptr<http::HttpSessionEmulator>& session) {
    return boost::make_shared<MakeSharedHelper<AsyncHttpRequestSession>>(
        AsyncHttpRequestPerform::create(context, httpContext, createRedirectHandler(session)),
        session);
}

void AsyncHttpRequestSession::perform(const http::HttpSimpleRequest& request,
                                      const Completion& completion) {
    http::HttpSimpleRequest copy = request;
    // Changes only the copy, so the caller's request can be reused as it was.
    if (session_) session_->prepare(copy);
    // Captured in place of this, so the wrapper may be destroyed while the request is running. The
    // performer does not depend on the wrapper either, since it holds itself.
    const boost::shared_ptr<http::HttpSessionEmulator> session = session_;
    performer_->perform(copy, [completion, session](http::HttpSimpleResponse&& response) {
        // Runs inside the function posted to the context, not in the inner performer's callback.
        // The session comes first because the completion receives the response by move.
        if (session) session->process(response);
        // An empty completion is allowed: the session still takes in the response.
        if (completion) completion(std::move(response));
    });
}

}  // namespace corvane
