// Request performers of long-lived asynchronous owners (an AsyncContext):
// the request runs on an HTTP application context and its response is
// delivered as a task of the owner's working pool, never on the transport's
// thread. AsyncHttpRequestSession adds a session emulator that chooses the
// request's cookies, judges every redirect and learns the final response
// before the caller sees it.
//
// Neither performer keeps its owner alive: once the owner is gone or its
// disposal has begun, responses are dropped and callbacks are never called.
// AsyncHttpRequestPerform's request can be cancelled. One request at a time
// per performer.
#pragma once

#include "corvane/async_context.h"
#include "corvane/http/request_perform.h"
#include "corvane/http/session_emulator.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>

namespace corvane {

class AsyncHttpRequestPerform : public http::HttpRequestPerform,
                                public boost::enable_shared_from_this<AsyncHttpRequestPerform> {
public:
    // Whether to follow a redirect, given its response headers.
    typedef http::HttpRequestPerformImpl::RedirectHandler RedirectHandler;

    // Over the owner's own HTTP context; getHttpContext's refusal during
    // disposal propagates. `context` must not be empty.
    static boost::shared_ptr<AsyncHttpRequestPerform> create(
        const boost::shared_ptr<AsyncContext>& context);
    static boost::shared_ptr<AsyncHttpRequestPerform> create(
        const boost::shared_ptr<AsyncContext>& context, RedirectHandler onRedirect);
    // Over `httpContext`, which must outlive every request; the owner only
    // delivers the responses.
    static boost::shared_ptr<AsyncHttpRequestPerform> create(
        const boost::shared_ptr<AsyncContext>& context, http::HttpApplicationContext& httpContext,
        RedirectHandler onRedirect);

    // Returns at once; `completion` runs later on the working pool, at most
    // once. An empty completion throws boost::bad_function_call there.
    // Nothing is sent when the owner is already gone or being disposed.
    void perform(const http::HttpSimpleRequest& request, const Completion& completion) override;

    // Ends the request under way: its completion still comes, on the
    // working pool, with ECANCELED. Nothing when none is under way.
    void cancel();

protected:
    AsyncHttpRequestPerform(const boost::shared_ptr<AsyncContext>& context,
                            http::HttpApplicationContext& httpContext, RedirectHandler onRedirect);

private:
    boost::weak_ptr<AsyncContext> context_;
    boost::shared_ptr<http::HttpRequestPerformImpl> performer_;
};

class AsyncHttpRequestSession : public http::HttpRequestPerform {
public:
    // `session` may be empty: the object then behaves like a plain
    // AsyncHttpRequestPerform. The session must do its own locking (it is
    // used on the caller's, the I/O and the working pool's thread).
    static boost::shared_ptr<AsyncHttpRequestSession> create(
        const boost::shared_ptr<AsyncContext>& context,
        const boost::shared_ptr<http::HttpSessionEmulator>& session);
    static boost::shared_ptr<AsyncHttpRequestSession> create(
        const boost::shared_ptr<AsyncContext>& context, http::HttpApplicationContext& httpContext,
        const boost::shared_ptr<http::HttpSessionEmulator>& session);

    // The session's cookies are chosen here, on the caller's thread; its
    // processResponse runs on the working pool right before `completion`.
    // An empty completion is skipped.
    void perform(const http::HttpSimpleRequest& request, const Completion& completion) override;

protected:
    AsyncHttpRequestSession(boost::shared_ptr<AsyncHttpRequestPerform> performer,
                            const boost::shared_ptr<http::HttpSessionEmulator>& session);

private:
    boost::shared_ptr<AsyncHttpRequestPerform> performer_;
    boost::shared_ptr<http::HttpSessionEmulator> session_;
};

}  // namespace corvane
