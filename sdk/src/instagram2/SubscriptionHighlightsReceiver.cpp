// A user's highlights: the highlight list, then the items of at most three
// highlights per request.
#include "corvane/instagram2/subscription_receivers.h"

#include "corvane/instagram/service_urls.h"
#include "corvane/instagram/story_parsers.h"
#include "corvane/instagram2/received_elements.h"
#include "corvane/instagram2/receiver_requests.h"
#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace corvane {
namespace instagram2 {

namespace {

const std::size_t kPackSize = 3;

}  // namespace

// The object has to be owned by a shared_ptr, because the response handlers keep it alive through
// shared_from_this().
boost::shared_ptr<SubscriptionHighlightsReceiver> SubscriptionHighlightsReceiver::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume) {
    return boost::make_shared<MakeSharedHelper<SubscriptionHighlightsReceiver>>(
        core, controller, subscription, result, resume);
}

SubscriptionHighlightsReceiver::SubscriptionHighlightsReceiver(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume)
    : SubscriptionContentReceiver(core, controller, subscription, result, resume),
      coroutine_(boost::make_shared<boost::asio::coroutine>()) {}

// Highlights belong to users only; for any other type this step ends at once without a failure.
void SubscriptionHighlightsReceiver::receiveContent() {
    if (subscription_->type != SubscriptionUser) {
        finish(false, 0);
        return;
    }
    log(4, boost::format("start highlights receiving for %1%") % subscriptionDescription());
    receiveContentImpl();
}

#include <boost/asio/yield.hpp>

// Each call continues after the yield where the last one stopped: receiveContent makes the first
// call, and the responses make the others through next. Locals are built anew on every entry, so
// whatever must survive a yield lives in members. The copy of self inside next keeps the receiver
// alive while a request is under way.
void SubscriptionHighlightsReceiver::receiveContentImpl() {
    if (coroutine_->is_complete() || !canContinue()) return;
    const boost::shared_ptr<SubscriptionHighlightsReceiver> self = shared_from_this();
    const boost::function<void()> next = [self] { self->receiveContentImpl(); };
    reenter(*coroutine_) {
        yield receiveHighlightsInfo(next);
        // A failed request and an empty body both end with code 5. A body that can't be parsed
        // does not: parseHighlightsInfo then marks the result unread and returns true.
        if (lastResponse_.error || !parseHighlightsInfo()) {
            finish(true, 5);
            yield break;
        }
        // Also reached when the list couldn't be parsed and left no entries; the result is then
        // not failed, but its unread flag is set.
        if (remaining_.empty()) {
            log(4, boost::format("finish highlights receiving for %1% - don't have highlights") %
                       subscriptionDescription());
            finish(false, 0);
            yield break;
        }
        yield receiveAllHighlights(next);
        // This is the response of the last pack asked for. Elements of the packs before a failed
        // one stay in the result.
        if (lastResponse_.error) {
            finish(true, 5);
            yield break;
        }
        log(4, boost::format("finish highlights receiving for %1%") % subscriptionDescription());
        finish(false, 0);
    }
}

#include <boost/asio/unyield.hpp>

// Common end of both requests. The response is stored before next() runs, because the code behind
// next reads lastResponse_. After a stop next() is not called, as canContinue has already finished
// the receiver.
void SubscriptionHighlightsReceiver::onResponse(const char* failureFormat,
                                                const boost::function<void()>& next,
                                                http::HttpSimpleResponse&& response) {
    if (!canContinue()) return;
    if (response.error)
        log(2, boost::format(failureFormat) % subscriptionDescription() % response.error.value());
    lastResponse_ = std::move(response);
    next();
}

void SubscriptionHighlightsReceiver::receiveHighlightsInfo(const boost::function<void()>& next) {
    const boost::shared_ptr<SubscriptionHighlightsReceiver> self = shared_from_this();
    sendRequest(highlightsInfoRequest(*subscription_, internalSettings()),
                [self, next](http::HttpSimpleResponse&& response) {
                    self->onResponse(
                        "receiveHighlightsInfo: can't receive highlights for %1%, error = %2%",
                        next, std::move(response));
                });
}

// Returns false only for empty content. After a parse error the result is marked unread and the
// work goes on with the entries remaining_ holds.
bool SubscriptionHighlightsReceiver::parseHighlightsInfo() {
    if (lastResponse_.content.empty()) {
        log(2, boost::format("parseHighlightsInfo: content is empty for %1%") %
                   subscriptionDescription());
        return false;
    }
    try {
        instagram::parseHighlightReelsJson(lastResponse_.content, remaining_);
        listRead_ = true;
    } catch (...) {
        log(2, boost::format("can't parse highlights info for %1%") % subscriptionDescription());
        result_->unread = true;
    }
    for (const auto& highlight : remaining_) listed_.insert(highlight.first);
    // The highlights of waiting items that the list leaves out are asked
    // for too: only a highlight's own answer tells what it holds.
    if (listRead_)
        for (const std::string& reel : result_->reelsToAsk)
            if (listed_.insert(reel).second) {
                remaining_.emplace_back(reel, std::string());
                unlisted_.insert(reel);
            }
    return true;
}

// Forms a loop with onPackReceived: one pack is requested, its answer is handled, and this method
// is called again until remaining_ is empty. Only then, or on a request error, does next() resume
// the coroutine.
void SubscriptionHighlightsReceiver::receiveAllHighlights(const boost::function<void()>& next) {
    if (remaining_.empty()) {
        next();
        return;
    }
    const boost::shared_ptr<SubscriptionHighlightsReceiver> self = shared_from_this();
    receiveNextHighlightsPack([self, next] { self->onPackReceived(next); });
}

void SubscriptionHighlightsReceiver::onPackReceived(const boost::function<void()>& next) {
    if (!canContinue()) return;
    // An error ends the loop with the other highlights unasked; the coroutine sees the same
    // lastResponse_.error and finishes as failed.
    if (lastResponse_.error) {
        next();
        return;
    }
    if (!lastResponse_.content.empty()) {
        // Titles are set before the next pack is requested, since they are looked up in pack_,
        // which takeNextPack overwrites.
        appendHighlightElements(applyHighlightTitles(parseHighlights(lastResponse_.content)),
                                result_->elements);
    } else {
        // Nothing to read is not "no items": the pack's items are unknown.
        log(2, boost::format("receiveNextHighlightsPack: content is empty for %1%") %
                   subscriptionDescription());
        result_->unread = true;
    }
    receiveAllHighlights(next);
}

void SubscriptionHighlightsReceiver::receiveNextHighlightsPack(
    const boost::function<void()>& next) {
    if (!canContinue()) return;
    // pack_ stays as it is until the answer has been handled: parseHighlights and
    // applyHighlightTitles both match the answer against it.
    takeNextPack();
    std::vector<std::string> ids;
    for (const auto& highlight : pack_) ids.push_back(highlight.first);
    const boost::shared_ptr<SubscriptionHighlightsReceiver> self = shared_from_this();
    sendRequest(highlightsPackRequest(*subscription_, internalSettings(), ids),
                [self, next](http::HttpSimpleResponse&& response) {
                    self->onResponse(
                        "receiveNextHighlightsPack: can't receive next highlights pack for %1%, "
                        "error = %2%",
                        next, std::move(response));
                });
}

// Moves up to kPackSize entries from the front of remaining_ into pack_. The minimum keeps the end
// iterator in range: seven entries give packs of 3, 3 and 1.
void SubscriptionHighlightsReceiver::takeNextPack() {
    pack_.clear();
    const auto end = remaining_.begin() + std::min(kPackSize, remaining_.size());
    pack_.assign(remaining_.begin(), end);
    remaining_.erase(remaining_.begin(), end);
}

// reelsSaid is filled only after the parser has returned, so an answer that throws settles no
// highlight. Items the parser had stored before the throw are still returned.
SubscriptionHighlightsReceiver::Items SubscriptionHighlightsReceiver::parseHighlights(
    const std::string& content) {
    Items items;
    try {
        std::vector<std::string> answered;
        instagram::parseReelsMediaJson(content, items, answered);
        // A highlight the answer holds told its items. One the list names
        // but the answer leaves out told nothing; one the list left out
        // and the answer too is gone.
        for (const std::string& reel : answered) result_->reelsSaid.insert(reel);
        for (const auto& highlight : pack_)
            if (unlisted_.count(highlight.first)) result_->reelsSaid.insert(highlight.first);
    } catch (...) {
        log(2, boost::format("can't parse highlights for %1%") % subscriptionDescription());
        result_->unread = true;
    }
    return items;
}

// Replaces the caption of each item with the title of its highlight in the current pack. An item
// whose reel_id is not in the pack keeps its own caption; one from an unlisted highlight gets that
// entry's empty title.
SubscriptionHighlightsReceiver::Items SubscriptionHighlightsReceiver::applyHighlightTitles(
    const Items& items) const {
    Items titled;
    titled.reserve(items.size());
    for (const auto& item : items) {
        instagram::InstagramStoryElementDescription copy = item;
        const auto entry = std::find_if(
            pack_.begin(), pack_.end(),
            [&item](const Highlights::value_type& h) { return h.first == item.reel_id; });
        if (entry != pack_.end()) copy.caption = entry->second;
        titled.push_back(std::move(copy));
    }
    return titled;
}

}  // namespace instagram2
}  // namespace corvane
