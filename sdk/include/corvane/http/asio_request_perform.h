// A request performer whose completions run on the default pool of an
// I/O-context registry (AsioContext) instead of the HTTP I/O thread, with a
// form that a Boost.Asio stackful coroutine can await.
//
// The transfer runs through an HttpRequestPerformImpl over an HTTP
// application context, which must outlive every request. When the context
// has a session, it supplies the request's cookies (the request's own
// entries win) and sees every response before the handler does. The
// performer never keeps the registry alive: once the registry is gone or
// stopped, responses are delivered on Boost.Asio's system executor, so a
// handler (or an awaiting coroutine) is called exactly once either way.
#pragma once

#include "corvane/asio_context.h"
#include "corvane/http/request_perform.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/optional.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

class AsioHttpRequestPerform : public http::HttpRequestPerform,
                               public std::enable_shared_from_this<AsioHttpRequestPerform> {
public:
    // Empty when `registry` is null. `context` must outlive every request.
    static std::shared_ptr<AsioHttpRequestPerform> create(
        const std::shared_ptr<AsioContext>& registry, http::HttpApplicationContext& context,
        bool interruptOnHeaders);

    // Adds the session's cookies, then as performRequestWithHandler. The
    // handler runs later on a default-pool worker (or a system executor
    // thread); an empty one throws boost::bad_function_call there.
    void perform(const http::HttpSimpleRequest& request, const Completion& handler) override;
    // Sends the request as it is; the response still passes the session.
    void performRequestWithHandler(const http::HttpSimpleRequest& request,
                                   const Completion& handler);

    // Completes with (error_code, HttpSimpleResponse). The error code is
    // always success: a failed request carries its error in the response.
    // With a boost::asio::yield_context the call returns the response and
    // the coroutine resumes on its own executor.
    template <class CompletionToken>
    auto performAsync(const http::HttpSimpleRequest& request, CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code,
                                                                 http::HttpSimpleResponse)>(
            [this](auto&& handler, const http::HttpSimpleRequest& sent) {
                typedef typename std::decay<decltype(handler)>::type Handler;
                // Counts as work of the handler's I/O context until the
                // handler has been handed over, so that context outlives
                // every copy of its executor kept here.
                auto executor =
                    boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                        boost::asio::execution::outstanding_work.tracked);
                auto delivery = std::make_shared<Delivery<Handler, decltype(executor)>>(
                    std::move(executor), std::forward<decltype(handler)>(handler));
                perform(sent, [delivery](http::HttpSimpleResponse&& response) {
                    delivery->resume(std::move(response));
                });
            },
            token, request);
    }

protected:
    AsioHttpRequestPerform(const std::shared_ptr<AsioContext>& registry,
                           http::HttpApplicationContext& context, bool interruptOnHeaders);

private:
    // The awaiting handler and its executor. Copies of the completion that
    // holds this may be destroyed on any thread, after the handler's I/O
    // context is gone; resume() leaves nothing of that context behind.
    template <class Handler, class Executor>
    struct Delivery {
        Delivery(Executor e, Handler h) : executor(std::move(e)), handler(std::move(h)) {}
        // Runs the handler on its own executor with success and the response.
        void resume(http::HttpSimpleResponse&& response) {
            Executor target = *executor;
            auto resumed = [call = std::move(*handler), response = std::move(response)]() mutable {
                call(boost::system::error_code(), std::move(response));
            };
            handler.reset();
            executor.reset();
            boost::asio::post(target, std::move(resumed));
        }
        // Declared first, destroyed last: its outstanding work keeps the
        // handler's I/O context alive while the handler is destroyed.
        boost::optional<Executor> executor;
        boost::optional<Handler> handler;
    };

    std::weak_ptr<AsioContext> registry_;
    boost::shared_ptr<http::HttpRequestPerformImpl> performer_;
    http::HttpApplicationContext* context_;
};

}  // namespace corvane
