// Start checks, the finish rule and the shared helpers of the receivers.
#include "corvane/instagram2/subscription_content_receiver.h"

#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/http_request_perform.h"

namespace corvane {
namespace instagram2 {

namespace {

const char* const kContentReceiverChannel = "SubscriptionContentReceiver";

}  // namespace

// The receiver works on the caller's subscription and result through these pointers, so both must
// stay valid until it has finished.
SubscriptionContentReceiver::SubscriptionContentReceiver(const PicloomCorePtr& core,
                                                         const Controller::ImplPtr& controller,
                                                         const SubscripriptionInfo* subscription,
                                                         ParseResult* result, const Resume& resume)
    : core_(core),
      controller_(controller),
      subscription_(subscription),
      result_(result),
      resume_(resume) {}

SubscriptionContentReceiver::~SubscriptionContentReceiver() = default;

// A subscription that can't be received ends with finish(false, 0): it is not reported as a
// failure, and where there is a reason to tell, it goes to the log alone.
void SubscriptionContentReceiver::start() {
    if (!canContinue()) return;
    if (core_->authToken()->userName().empty()) {
        writeLine("start: can't receive content - account is not authorized");
        finish(false, 0);
        return;
    }
    const bool hasName = !subscription_->query.empty();
    // Only a hashtag may start without an id, and then it needs a query: a hashtag with the query
    // "cats" and no id is received, a user with the same fields is not.
    if (subscription_->id.empty()) {
        if (subscription_->type == SubscriptionHashtag && hasName) {
            receiveContent();
        } else {
            writeLine(subscription_->type == SubscriptionHashtag
                          ? "start: can't receive content - subscription name is empty"
                          : "start: can't receive content - subscription id is empty");
            finish(false, 0);
        }
        return;
    }
    if (!hasName) {
        writeLine("start: can't receive content - subscription name is empty");
        finish(false, 0);
        return;
    }
    switch (subscription_->type) {
        case SubscriptionUser:
        case SubscriptionHashtag:
        case SubscriptionLocation:
            receiveContent();
            return;
        // A saved subscription, for one, ends here without content and without a failure, even
        // with an id and a query.
        default:
            finish(false, 0);
    }
}

// The atomic exchange lets the first caller decide the outcome; later calls neither change the
// result nor post resume_ again. The result is filled in before the post because the resumed code
// may read it at once.
void SubscriptionContentReceiver::finish(bool failed, int code) {
    if (finished_.exchange(true)) return;
    result_->failed = failed;
    result_->code = code;
    core_->post(resume_);
}

// Finishes with code 4 itself when the controller is stopped, so a caller that gets false just
// returns. Having no controller counts as not stopped.
bool SubscriptionContentReceiver::canContinue() {
    if (controller_ && controller_->is_stopped()) {
        finish(true, 4);
        return false;
    }
    return true;
}

std::string SubscriptionContentReceiver::subscriptionDescription() const {
    std::string kind;
    switch (subscription_->type) {
        case SubscriptionUser:
            kind = "user";
            break;
        case SubscriptionHashtag:
            kind = "hashtag";
            break;
        case SubscriptionLocation:
            kind = "location";
            break;
        // Other types leave the kind empty, so the text is then the quoted query after a space.
        default:
            break;
    }
    return kind + " '" + subscription_->query + "'";
}

void SubscriptionContentReceiver::log(int level, const boost::format& message) {
    if (Log* logger = core_->logger())
        logger->write_format(level, kContentReceiverChannel, message);
}

void SubscriptionContentReceiver::writeLine(const std::string& message) {
    if (Log* logger = core_->logger()) logger->write(3, kContentReceiverChannel, message);
}

// Makes a new performer for each request. Creation can throw std::runtime_error, which sendRequest
// catches.
boost::shared_ptr<HttpRequestPerform> SubscriptionContentReceiver::createRequestPerform() {
    HttpRequestPerform::RetryPolicy policy;
    policy.maxRetries = 5;
    policy.delaySeconds = 60;
    return HttpRequestPerform::create(core_, policy, controller_);
}

boost::shared_ptr<instagram::InternalSettigns> SubscriptionContentReceiver::internalSettings()
    const {
    const auto settings = core_->internalSettings();
    return settings ? settings : instagram::makeDefaultInternalSettigns();
}

// Only the creation of the performer lies inside the try, so an exception from perform() still
// reaches the caller. When creation fails, completion is not called.
void SubscriptionContentReceiver::sendRequest(
    const http::HttpSimpleRequest& request,
    const boost::function<void(http::HttpSimpleResponse&&)>& completion) {
    boost::shared_ptr<HttpRequestPerform> performer;
    try {
        performer = createRequestPerform();
    } catch (const std::runtime_error&) {
        return;  // the core is being disposed and ends the process with it
    }
    performer->perform(request, completion);
}

}  // namespace instagram2
}  // namespace corvane
