// The posts a user is tagged in, page by page along the end cursors.
#include "corvane/instagram2/subscription_receivers.h"

#include "corvane/instagram/media_page_parsers.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/received_elements.h"
#include "corvane/instagram2/receiver_requests.h"
#include "corvane/make_shared_helper.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace corvane {
namespace instagram2 {

// Collects the posts a user is tagged in by walking the pages one request at a time.
// receiveContentImpl() is a stackless coroutine: it asks for a page through receiveTaggedPosts()
// and leaves, and onResponse() stores the answer and calls it again to go on after the yield. What
// must survive between pages lives in members: maxId, page_, pageInfo, cursorsRead_ and
// lastResponse_. Each way out of the loop calls finish() once and then completes the coroutine.
// Posts appended from earlier pages stay in the result even when a later page fails.
boost::shared_ptr<SubscriptionTaggedPostsReceiver> SubscriptionTaggedPostsReceiver::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume) {
    return boost::make_shared<MakeSharedHelper<SubscriptionTaggedPostsReceiver>>(
        core, controller, subscription, result, resume);
}

SubscriptionTaggedPostsReceiver::SubscriptionTaggedPostsReceiver(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller,
    const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume)
    : SubscriptionContentReceiver(core, controller, subscription, result, resume),
      coroutine_(boost::make_shared<boost::asio::coroutine>()) {}

void SubscriptionTaggedPostsReceiver::receiveContent() {
    // Other subscription types end here with finish(false, 0), with no request sent and nothing
    // added.
    if (subscription_->type != SubscriptionUser) {
        finish(false, 0);
        return;
    }
    log(4, boost::format("start tagged posts receiving for %1%") % subscriptionDescription());
    receiveContentImpl();
}

#include <boost/asio/yield.hpp>

void SubscriptionTaggedPostsReceiver::receiveContentImpl() {
    // A completed coroutine must not call finish() again, and one that can't continue stays
    // suspended where it is.
    if (coroutine_->is_complete() || !canContinue()) return;
    const boost::shared_ptr<SubscriptionTaggedPostsReceiver> self = shared_from_this();
    // Rebuilt on each entry, because locals don't survive a yield. They stand before the reenter
    // block since it is a switch, which can't jump past initialised locals.
    const boost::function<void()> next = [self] { self->receiveContentImpl(); };
    reenter(*coroutine_) {
        for (;;) {
            // The resume point is stored before the request goes out, then the function returns.
            // The next call continues at the check below with the new answer in lastResponse_.
            yield receiveTaggedPosts(maxId, next);
            // The order matters: the content is parsed only when the transfer had no error, and
            // parseFailed_ is read only after parseTaggedPosts() has had the chance to set it.
            if (lastResponse_.error || !parseTaggedPosts() || parseFailed_) {
                finish(true, 5);
                yield break;
            }
            if (page_.empty() && pageInfo.has_next_page) {
                // A page of none that announces more lists less than there is.
                log(3, boost::format("page without posts announces more. finish tagged posts "
                                     "receiving for %1%") %
                           subscriptionDescription());
                result_->unread = true;
                finish(false, 0);
                yield break;
            }
            // This comes before the page info check, so an empty page without any page info also
            // ends as a plain finish.
            if (page_.empty()) {
                log(4, boost::format(
                           "finish tagged posts receiving for %1% - don't have tagged posts") %
                           subscriptionDescription());
                finish(false, 0);
                yield break;
            }
            // Appended before the checks on page info and cursor, so this page's posts are kept
            // even if the walk can't go on.
            appendTaggedElements(page_, result_->elements);
            page_.clear();
            if (!pageInfo.page_info_received) {
                log(3, boost::format("pageInfo is invalid. finish tagged posts receiving for %1%") %
                           subscriptionDescription());
                finish(true, 5);
                yield break;
            }
            if (!pageInfo.has_next_page) {
                log(4, boost::format("finish tagged posts receiving for %1%") %
                           subscriptionDescription());
                finish(false, 0);
                yield break;
            }
            maxId = pageInfo.end_cursor;
            if (maxId.empty()) {
                log(3, boost::format("maxId is empty. finish tagged posts receiving for %1%") %
                           subscriptionDescription());
                finish(true, 5);
                yield break;
            }
            // The cursor is recorded before it is used, which stops a walk that would otherwise
            // circle forever. If the pages give the cursors A, B, A, the third insert fails and
            // the run ends with finish(true, 5), keeping the posts of all three pages.
            if (!cursorsRead_.insert(maxId).second) {
                log(2, boost::format("cursor read before. finish tagged posts receiving for %1%") %
                           subscriptionDescription());
                finish(true, 5);
                yield break;
            }
        }
    }
}

#include <boost/asio/unyield.hpp>

void SubscriptionTaggedPostsReceiver::receiveTaggedPosts(const std::string& cursor,
                                                         const boost::function<void()>& next) {
    const boost::shared_ptr<SubscriptionTaggedPostsReceiver> self = shared_from_this();
    sendRequest(taggedPostsRequest(*subscription_, internalSettings(), cursor),
                [self, next](http::HttpSimpleResponse&& response) {
                    self->onResponse(next, std::move(response));
                });
}

void SubscriptionTaggedPostsReceiver::onResponse(const boost::function<void()>& next,
                                                 http::HttpSimpleResponse&& response) {
    // Here next is dropped without a call, so the coroutine is not resumed by this answer.
    if (!canContinue()) return;
    // An error is only logged here; the coroutine sees it in lastResponse_ and ends the run.
    if (response.error)
        log(2,
            boost::format("receiveTaggedPosts: can't receive tagged posts for %1%, error = %2%") %
                subscriptionDescription() % response.error.value());
    // Must be stored before next(), which resumes the coroutine at once to read it.
    lastResponse_ = std::move(response);
    next();
}

// Returns false only for empty content. An answer the parser rejects still returns true and is
// reported through parseFailed_.
bool SubscriptionTaggedPostsReceiver::parseTaggedPosts() {
    if (lastResponse_.content.empty()) {
        log(2, boost::format("parseTaggedPosts: content is empty for %1%") %
                   subscriptionDescription());
        return false;
    }
    page_ = parseTaggedPostsPage(lastResponse_.content);
    return true;
}

std::vector<instagram::InstagramElementDescription>
SubscriptionTaggedPostsReceiver::parseTaggedPostsPage(const std::string& content) {
    std::vector<instagram::InstagramElementDescription> posts;
    // Reset first, so a throw inside the parser leaves the page info marked as not received.
    pageInfo.page_info_received = false;
    try {
        instagram::PageInfoDescription page;
        parseFailed_ =
            !instagram::parseMediaJsonByType(content, instagram::TaggedUserPosts, posts, page);
        pageInfo.has_previous_page = page.has_previous_page.value_or(false);
        pageInfo.has_next_page = page.has_next_page.value_or(false);
        pageInfo.start_cursor = page.start_cursor.value_or(std::string());
        pageInfo.end_cursor = page.end_cursor.value_or(std::string());
        // Tests whether either flag was present, not its value. A lone has_next_page of false
        // counts as received and ends the walk normally, while with both absent a page with posts
        // ends with finish(true, 5).
        pageInfo.page_info_received = page.has_previous_page || page.has_next_page;
        pageInfo.status_ok = page.status_ok.value_or(true);
        pageInfo.message.clear();
        // Sends a parser that returned false through the same handler as one that threw, so both
        // keep the answer in the result and set unread.
        if (parseFailed_) throw std::runtime_error("parseMediaJson error");
    } catch (...) {
        // The answer of a signed-in request may carry personal data: the
        // log gets its size only, the result record the text itself.
        result_->responseText = content;
        result_->unread = true;
        log(2, boost::format("can't parse tagged posts for %1% (%2%), status: %3%, length: %4%") %
                   subscriptionDescription() % boost::current_exception_diagnostic_information() %
                   lastResponse_.error.value() % content.size());
    }
    return posts;
}

}  // namespace instagram2
}  // namespace corvane
