// The request executor of the photo import: sends one request through the
// core's site session, retries a 429 answer after a growing delay, and
// shares the core's HttpErrorModerator so that after a 429 the core's other
// requests wait instead of hitting the service again. The final answer is
// delivered on the core's working pool; a stop of the caller's controller
// turns the request into an "Operation cancelled" answer at once, also in
// the middle of a wait or of a transfer (which is cut).
//
// Holds the core weakly: once the core is gone or shutting down, answers are
// dropped and the callback is not called. One request at a time.
#pragma once

#include "corvane/controller.h"
#include "corvane/http/request.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/thread/mutex.hpp>

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>

namespace corvane {
namespace instagram2 {

class SessionPerform;

class HttpRequestPerform : public http::HttpRequestPerform,
                           public boost::enable_shared_from_this<HttpRequestPerform> {
public:
    struct RetryPolicy {
        std::int32_t maxRetries = 20;
        std::int32_t delaySeconds = 70;
        // What one unit of delaySeconds lasts (tests shorten it).
        std::chrono::milliseconds delayUnit{std::chrono::seconds(1)};
    };

    // The most body bytes, after decoding, an answer of the service may
    // have: its largest page. A request asking for a lower bound keeps it;
    // a larger answer ends with content_too_large.
    static constexpr std::uint64_t maxAnswerBytes = 16u << 20;

    static boost::shared_ptr<HttpRequestPerform> create(const PicloomCorePtr& core,
                                                        const Controller::ImplPtr& controller);
    static boost::shared_ptr<HttpRequestPerform> create(const PicloomCorePtr& core,
                                                        const RetryPolicy& policy,
                                                        const Controller::ImplPtr& controller);
    ~HttpRequestPerform() override;

    void perform(const http::HttpSimpleRequest& request, const Completion& callback) override;

protected:
    HttpRequestPerform(const PicloomCorePtr& core, const RetryPolicy& policy,
                       const Controller::ImplPtr& controller);

private:
    typedef boost::asio::basic_waitable_timer<std::chrono::system_clock> Timer;

    void performImpl(const http::HttpSimpleRequest& request, const Completion& callback);
    void onResponse(const http::HttpSimpleRequest& request, const Completion& callback,
                    http::HttpSimpleResponse&& response);
    void onRetryTimer(const http::HttpSimpleRequest& request, const Completion& callback,
                      const boost::system::error_code& ec);
    void wait(std::chrono::system_clock::time_point expiry, const http::HttpSimpleRequest& request,
              const Completion& callback);
    void deliver(const Completion& callback, http::HttpSimpleResponse&& response);
    void onStopSignal();

    boost::weak_ptr<PicloomCore> core_;
    boost::shared_ptr<SessionPerform> sessionPerform_;
    Controller::ImplPtr controller_;
    // Exists only while a wait is pending.
    boost::optional<Timer> retryTimer_;
    std::int32_t retryCount_ = 0;
    RetryPolicy retryPolicy_;
    boost::signals2::scoped_connection stopConnection_;
    bool delivered_ = false;
};

}  // namespace instagram2
}  // namespace corvane
