// The common part of the receivers of a subscription's extra content
// (stories, highlights, tagged posts). A parse process creates a receiver,
// calls start on the core's working pool and suspends; the receiver sends
// its requests through the import's request executor, appends what it gets
// to the process's element list and ends with exactly one finish, which
// writes the failed flag and the result code into the process's result
// record and posts the process's resume function to the working pool:
//
//   (false, 0)  received, or nothing to receive (not signed in, no id or
//               name, a kind of subscription without such content)
//   (true, 4)   the process's controller was stopped
//   (true, 5)   a request failed, an answer was empty or unreadable, or its
//               paging was broken
//
// The subscription description and the result record belong to the parse
// process and must outlive the receiver; the resume function keeps the
// process alive. A receiver keeps itself alive through its pending request
// or continuation; its steps run one after another on the working pool and
// take no lock. Once the core is being disposed, the resume function is
// dropped and the process ends with the core.
#pragma once

#include "corvane/controller.h"
#include "corvane/http/request.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram/subscription_page_parser.h"
#include "corvane/instagram2/parse_result.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/format.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <string>

namespace corvane {
namespace instagram2 {

class HttpRequestPerform;

class SubscriptionContentReceiver {
public:
    typedef boost::function<void()> Resume;

    SubscriptionContentReceiver(const SubscriptionContentReceiver&) = delete;
    SubscriptionContentReceiver& operator=(const SubscriptionContentReceiver&) = delete;

    // Checks that someone is signed in and that the subscription has what
    // its kind needs, then receives; otherwise finishes with (false, 0).
    // Once, on the core's working pool.
    void start();

protected:
    SubscriptionContentReceiver(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                                const SubscripriptionInfo* subscription, ParseResult* result,
                                const Resume& resume);
    // Receivers are destroyed as their own type only.
    ~SubscriptionContentReceiver();

    virtual void receiveContent() = 0;

    // Writes the outcome into the result record and posts the resume
    // function. Only the first call counts.
    void finish(bool failed, int code);
    // False, after finishing with (true, 4), once the controller is stopped.
    bool canContinue();
    // "user 'alice'", "hashtag 'sunset'" or "location '12345'".
    std::string subscriptionDescription() const;
    void log(int level, const boost::format& message);
    // An executor for one request: 5 retries after a 429, from 60 seconds.
    boost::shared_ptr<HttpRequestPerform> createRequestPerform();
    // The core's current query ids and page sizes.
    boost::shared_ptr<instagram::InternalSettigns> internalSettings() const;
    // Sends one request through a fresh executor; nothing is sent (and the
    // completion never runs) once the core is being disposed.
    void sendRequest(const http::HttpSimpleRequest& request,
                     const boost::function<void(http::HttpSimpleResponse&&)>& completion);

    const PicloomCorePtr core_;
    const Controller::ImplPtr controller_;
    const SubscripriptionInfo* const subscription_;
    ParseResult* const result_;
    const Resume resume_;

private:
    void writeLine(const std::string& message);

    std::atomic<bool> finished_{false};
};

}  // namespace instagram2
}  // namespace corvane
