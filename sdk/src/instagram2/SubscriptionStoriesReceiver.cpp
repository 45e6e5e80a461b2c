// The stories of a user, a hashtag or a location, in one request.
#include "corvane/instagram2/subscription_receivers.h"

#include "corvane/instagram/story_parsers.h"
#include "corvane/instagram2/received_elements.h"
#include "corvane/instagram2/receiver_requests.h"
#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>

namespace corvane {
namespace instagram2 {

// Fetches the stories of one subscription with a single request and appends them to the parse
// result. receiveContent() sends the request, onResponse() handles a failed transfer, and parse()
// turns the answer into elements and ends the run through finish(). A failed transfer or an empty
// answer ends with finish(true, 5). An answer the parser throws on still ends with finish(false,
// 0) and is marked only by result_->unread. The object must be owned by a shared_ptr, as create()
// makes it, because receiveContent() calls shared_from_this().
boost::shared_ptr<SubscriptionStoriesReceiver> SubscriptionStoriesReceiver::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume) {
    return boost::make_shared<MakeSharedHelper<SubscriptionStoriesReceiver>>(
        core, controller, subscription, result, resume);
}

void SubscriptionStoriesReceiver::receiveContent() {
    log(4, boost::format("start stories receiving for %1%") % subscriptionDescription());
    // The callback holds this copy, so the receiver outlives the pending request.
    const boost::shared_ptr<SubscriptionStoriesReceiver> self = shared_from_this();
    sendRequest(
        storiesRequest(*subscription_, internalSettings()),
        [self](http::HttpSimpleResponse&& response) { self->onResponse(std::move(response)); });
}

void SubscriptionStoriesReceiver::onResponse(http::HttpSimpleResponse&& response) {
    if (!canContinue()) return;
    if (response.error) {
        log(2, boost::format("receiveContent: can't receive stories for %1%, error = %2%") %
                   subscriptionDescription() % response.error.value());
        finish(true, 5);
        return;
    }
    parse(response.content);
}

void SubscriptionStoriesReceiver::parse(const std::string& content) {
    if (content.empty()) {
        log(2, boost::format("parse: content is empty for %1%") % subscriptionDescription());
        finish(true, 5);
        return;
    }
    // Elements must be in the result before finish(), which may let the process read it at once.
    appendStoryElements(parseStories(content), result_->elements);
    // The process may run as soon as it is resumed: its description is read
    // before.
    const std::string description = subscriptionDescription();
    finish(false, 0);
    log(4, boost::format("finish stories receiving for %1%") % description);
}

std::vector<instagram::InstagramStoryElementDescription> SubscriptionStoriesReceiver::parseStories(
    const std::string& content) {
    std::vector<instagram::InstagramStoryElementDescription> stories;
    try {
        // The vector is declared outside the try block, so stories added before a throw are still
        // returned.
        instagram::parseReelsMediaJson(content, stories);
    } catch (...) {
        log(2, boost::format("can't parse stories for %1%") % subscriptionDescription());
        result_->unread = true;
    }
    return stories;
}

}  // namespace instagram2
}  // namespace corvane
