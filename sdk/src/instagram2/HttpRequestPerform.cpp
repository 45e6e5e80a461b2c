// The import's request executor. Every step runs on the core's working
// pool (one thread), so the timer and the request state need no lock.
#include "corvane/instagram2/http_request_perform.h"

#include "corvane/http/async_request_perform.h"
#include "corvane/http/http_utils.h"
#include "corvane/instagram/instagram_session.h"
#include "corvane/instagram/page_data.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/error.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

namespace corvane {
namespace instagram2 {

namespace {

// The answer for a stop seen before sending, during a wait or after a transfer, so the caller
// meets one error for all three.
http::HttpSimpleResponse cancelledResponse() {
    http::HttpSimpleResponse response;
    response.error = operationCancelled();
    return response;
}

// The scheme of an absolute address in lower case; "" for a relative one,
// which keeps the scheme of the address it came from.
std::string schemeOf(const std::string& url) {
    std::string scheme;
    for (const char c : url) {
        if (c == ':') return scheme;
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '+' || c == '-' || c == '.') ||
            (scheme.empty() && !std::isalpha(u)))
            return std::string();
        scheme += static_cast<char>(std::tolower(u));
    }
    return std::string();
}

}  // namespace

// The site session's performer, with the session's say on each redirect;
// a request sent over https is never led to another scheme: the redirect
// is refused before anything is sent there.
class SessionPerform : public http::HttpRequestPerform {
public:
    SessionPerform(const PicloomCorePtr& core,
                   const boost::shared_ptr<http::HttpSessionEmulator>& session)
        : session_(session), https_(std::make_shared<std::atomic<bool>>(false)) {
        // The redirect callback holds its own shared copies of the flag and the session instead of
        // `this`, so it stays valid even if the performer calls it after this object is gone.
        const auto https = https_;
        performer_ = AsyncHttpRequestPerform::create(
            core, [session, https](const http::HttpHeaders& headers) {
                const std::string scheme = schemeOf(http::locationHeader(headers));
                if (*https && !scheme.empty() && scheme != "https") return false;
                return !session || session->redirectAllowed(headers);
            });
    }

    // Ends the request under way; its completion comes with ECANCELED.
    void cancel() { performer_->cancel(); }

    void perform(const http::HttpSimpleRequest& request, const Completion& completion) override {
        *https_ = schemeOf(request.url) == "https";
        // The session changes the request in prepare, so it works on a copy and the caller's
        // request stays as it was.
        http::HttpSimpleRequest copy = request;
        if (session_) session_->prepare(copy);
        const boost::shared_ptr<http::HttpSessionEmulator> session = session_;
        // The session sees the response before the caller does. The captured pointer keeps the
        // session alive until the transfer has ended.
        performer_->perform(copy, [completion, session](http::HttpSimpleResponse&& response) {
            if (session) session->process(response);
            if (completion) completion(std::move(response));
        });
    }

private:
    boost::shared_ptr<http::HttpSessionEmulator> session_;
    // One request at a time: the scheme of the one under way.
    std::shared_ptr<std::atomic<bool>> https_;
    boost::shared_ptr<AsyncHttpRequestPerform> performer_;
};

boost::shared_ptr<HttpRequestPerform> HttpRequestPerform::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller) {
    return create(core, RetryPolicy(), controller);
}

boost::shared_ptr<HttpRequestPerform> HttpRequestPerform::create(
    const PicloomCorePtr& core, const RetryPolicy& policy, const Controller::ImplPtr& controller) {
    // Refused like the working service while the core is being disposed.
    core->getWorkingService();
    // perform calls shared_from_this, which needs an object already owned by a shared_ptr, so
    // executors are made here and not on the stack.
    return boost::make_shared<MakeSharedHelper<HttpRequestPerform>>(core, policy, controller);
}

// The core's session is read once, here, and serves this executor for its whole life. The core
// itself is held weakly, which is why each step locks core_ first and stops when it is gone.
HttpRequestPerform::HttpRequestPerform(const PicloomCorePtr& core, const RetryPolicy& policy,
                                       const Controller::ImplPtr& controller)
    : core_(core),
      sessionPerform_(boost::make_shared<SessionPerform>(core, core->session())),
      controller_(controller),
      retryPolicy_(policy) {}

HttpRequestPerform::~HttpRequestPerform() = default;

void HttpRequestPerform::perform(const http::HttpSimpleRequest& request,
                                 const Completion& callback) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    const boost::shared_ptr<HttpRequestPerform> self = shared_from_this();
    // deliver disconnects the subscription, so an executor used again subscribes again, while a
    // connection still in place is not doubled.
    if (controller_ && !stopConnection_.connected()) {
        // The signal fires under the controller's lock: only post from it.
        const boost::weak_ptr<HttpRequestPerform> weak = self;
        stopConnection_ = controller_->subscribe([weak] {
            if (const auto executor = weak.lock()) {
                if (const PicloomCorePtr owner = executor->core_.lock())
                    owner->post([executor] { executor->onStopSignal(); });
            }
        });
    }
    http::HttpSimpleRequest bounded = request;
    // A limit of zero or one above maxAnswerBytes becomes maxAnswerBytes; a smaller limit set by
    // the caller is kept.
    if (bounded.maxContentSize == 0 || bounded.maxContentSize > maxAnswerBytes)
        bounded.maxContentSize = maxAnswerBytes;
    // The counters are reset on the pool, right before the first attempt, so they are touched on
    // the same thread as the steps that read them. They belong to the executor, not to the
    // request: it carries one request at a time.
    core->post([self, bounded, callback] {
        self->retryCount_ = 0;
        self->delivered_ = false;
        self->performImpl(bounded, callback);
    });
}

// Runs the first attempt and again after each wait, so the stop check and the gate below apply to
// retries too.
void HttpRequestPerform::performImpl(const http::HttpSimpleRequest& request,
                                     const Completion& callback) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    if (controller_ && controller_->is_stopped()) {
        deliver(callback, cancelledResponse());
        return;
    }
    // The moderator belongs to the core: one request's "too many requests" answer also holds back
    // other executors. Its state is copied under the mutex, which is released before waiting or
    // sending.
    const HttpErrorModeratorPtr moderator = core->httpErrorModerator();
    bool gateClosed = false;
    std::chrono::system_clock::time_point changedAt;
    {
        boost::lock_guard<boost::mutex> lock(moderator->mutex);
        gateClosed = moderator->errorActive;
        changedAt = moderator->lastEventTime;
    }
    // With a unit of one second and delaySeconds 30, an event 10 seconds ago leaves 20 seconds to
    // wait. Such a wait does not count as a retry, and the gate is tested again when it ends.
    const auto base = retryPolicy_.delayUnit * retryPolicy_.delaySeconds;
    if (gateClosed && std::chrono::system_clock::now() - changedAt < base) {
        wait(changedAt + base, request, callback);
        return;
    }
    const boost::shared_ptr<HttpRequestPerform> self = shared_from_this();
    sessionPerform_->perform(request, [self, request, callback](http::HttpSimpleResponse&& answer) {
        self->onResponse(request, callback, std::move(answer));
    });
}

void HttpRequestPerform::wait(std::chrono::system_clock::time_point expiry,
                              const http::HttpSimpleRequest& request, const Completion& callback) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    try {
        // The replaced timer's handler still runs, with operation_aborted, and onRetryTimer drops
        // it.
        if (retryTimer_) retryTimer_->cancel();
        retryTimer_.emplace(core->getWorkingService());
    } catch (const std::runtime_error&) {
        return;  // the core is shutting down
    }
    retryTimer_->expires_at(expiry);
    const boost::shared_ptr<HttpRequestPerform> self = shared_from_this();
    retryTimer_->async_wait([self, request, callback](const boost::system::error_code& ec) {
        self->onRetryTimer(request, callback, ec);
    });
}

void HttpRequestPerform::onResponse(const http::HttpSimpleRequest& request,
                                    const Completion& callback,
                                    http::HttpSimpleResponse&& response) {
    const PicloomCorePtr core = core_.lock();
    if (!core || delivered_) return;
    if (controller_ && controller_->is_stopped()) {
        deliver(callback, cancelledResponse());
        return;
    }
    if (response.error) {
        if (Log* log = core->logger())
            log->write_format(3, "HttpRequestPerform",
                              boost::format("[%1%]: %2% (%3%)") % request.url %
                                  response.error.value() % response.error.message());
    }
    const HttpErrorModeratorPtr moderator = core->httpErrorModerator();
    // Other errors, and this one once maxRetries is used up, are delivered to the caller as they
    // are.
    if (instagram::isTooManyRequests(response.error) && retryCount_ < retryPolicy_.maxRetries) {
        ++retryCount_;
        const auto now = std::chrono::system_clock::now();
        {
            boost::lock_guard<boost::mutex> lock(moderator->mutex);
            moderator->errorActive = true;
            moderator->lastEventTime = now;
        }
        // The factor doubles per retry and stops at 32: with delaySeconds 30 the waits are 30, 60,
        // 120, 240, 480 and 960 units, then 960 for each further retry.
        const auto factor =
            static_cast<std::int64_t>(std::pow(2.0, std::min<std::int32_t>(retryCount_ - 1, 5)));
        wait(now + retryPolicy_.delayUnit * (retryPolicy_.delaySeconds * factor), request,
             callback);
        return;
    }
    {
        boost::lock_guard<boost::mutex> lock(moderator->mutex);
        moderator->errorActive = false;
        moderator->lastEventTime = std::chrono::system_clock::now();
    }
    deliver(callback, std::move(response));
}

void HttpRequestPerform::onRetryTimer(const http::HttpSimpleRequest& request,
                                      const Completion& callback,
                                      const boost::system::error_code& ec) {
    if (delivered_) return;
    // The stop is tested before the error code: onStopSignal cancels the timer, so the handler
    // comes with operation_aborted, and testing that first would end the request without an
    // answer.
    if (controller_ && controller_->is_stopped()) {
        retryTimer_.reset();
        deliver(callback, cancelledResponse());
        return;
    }
    if (ec == boost::asio::error::operation_aborted) return;
    // An empty retryTimer_ tells onStopSignal that no wait is pending and that the transfer is
    // what it must cut.
    retryTimer_.reset();
    performImpl(request, callback);
}

void HttpRequestPerform::onStopSignal() {
    // This runs as a posted task, so the answer may have been delivered between the signal and
    // now.
    if (delivered_ || !controller_ || !controller_->is_stopped()) return;
    // A pending wait ends now, a transfer under way is cut: either way the
    // answer delivered is the cancelled one.
    if (retryTimer_)
        retryTimer_->cancel();
    else
        sessionPerform_->cancel();
}

void HttpRequestPerform::deliver(const Completion& callback, http::HttpSimpleResponse&& response) {
    if (delivered_) return;
    delivered_ = true;
    stopConnection_.disconnect();
    const PicloomCorePtr core = core_.lock();
    if (!core || !callback) return;
    // The callback runs as a task of its own, after the step that delivers has returned. The
    // shared holder lets the posted function be copied without copying the response, which is
    // moved out once.
    auto answer = boost::make_shared<http::HttpSimpleResponse>(std::move(response));
    core->post([callback, answer] { callback(std::move(*answer)); });
}

}  // namespace instagram2
}  // namespace corvane
