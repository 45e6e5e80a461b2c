// The three receivers of a subscription's extra content (see
// subscription_content_receiver.h for what they share):
//
// - SubscriptionStoriesReceiver: the current stories of a user, a hashtag
//   or a location, one request, appended as stories.
// - SubscriptionHighlightsReceiver: a user's highlight list, then the items
//   of its highlights in packs of at most three per request, one request
//   after the other, appended as highlights titled with their highlight. A
//   failed pack ends the walk; the items of earlier packs stay.
// - SubscriptionTaggedPostsReceiver: the posts a user is tagged in, page by
//   page, each page asked for with the end cursor of the one before,
//   appended as tagged posts. Pages handed over before a failure stay.
//
// Made only by create (as a shared pointer that the caller may drop after
// start); every pending completion holds the receiver.
#pragma once

#include "corvane/instagram2/subscription_content_receiver.h"

#include <boost/asio/coroutine.hpp>
#include <boost/enable_shared_from_this.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram2 {

class SubscriptionStoriesReceiver
    : public SubscriptionContentReceiver,
      public boost::enable_shared_from_this<SubscriptionStoriesReceiver> {
public:
    static boost::shared_ptr<SubscriptionStoriesReceiver> create(
        const PicloomCorePtr& core, const Controller::ImplPtr& controller,
        const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume);

protected:
    using SubscriptionContentReceiver::SubscriptionContentReceiver;

    void receiveContent() override;

private:
    void onResponse(http::HttpSimpleResponse&& response);
    void parse(const std::string& content);
    std::vector<instagram::InstagramStoryElementDescription> parseStories(
        const std::string& content);
};

class SubscriptionHighlightsReceiver
    : public SubscriptionContentReceiver,
      public boost::enable_shared_from_this<SubscriptionHighlightsReceiver> {
public:
    static boost::shared_ptr<SubscriptionHighlightsReceiver> create(
        const PicloomCorePtr& core, const Controller::ImplPtr& controller,
        const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume);

protected:
    SubscriptionHighlightsReceiver(const PicloomCorePtr& core,
                                   const Controller::ImplPtr& controller,
                                   const SubscripriptionInfo* subscription, ParseResult* result,
                                   const Resume& resume);

    void receiveContent() override;

private:
    typedef std::vector<std::pair<std::string, std::string>> Highlights;
    typedef std::vector<instagram::InstagramStoryElementDescription> Items;

    void receiveContentImpl();
    void receiveHighlightsInfo(const boost::function<void()>& next);
    bool parseHighlightsInfo();
    void receiveAllHighlights(const boost::function<void()>& next);
    void onPackReceived(const boost::function<void()>& next);
    void receiveNextHighlightsPack(const boost::function<void()>& next);
    void takeNextPack();
    Items parseHighlights(const std::string& content);
    Items applyHighlightTitles(const Items& items) const;
    // Stores the answer (logging a failure with `failureFormat`), then
    // runs `next`.
    void onResponse(const char* failureFormat, const boost::function<void()>& next,
                    http::HttpSimpleResponse&& response);

    boost::shared_ptr<boost::asio::coroutine> coroutine_;
    http::HttpSimpleResponse lastResponse_;
    // (highlight id, title), in the order of the highlight list.
    Highlights remaining_;
    Highlights pack_;
    // The highlights the list named, once it was read.
    std::set<std::string> listed_;
    bool listRead_ = false;
    // Asked for besides the list.
    std::set<std::string> unlisted_;
};

class SubscriptionTaggedPostsReceiver
    : public SubscriptionContentReceiver,
      public boost::enable_shared_from_this<SubscriptionTaggedPostsReceiver> {
public:
    static boost::shared_ptr<SubscriptionTaggedPostsReceiver> create(
        const PicloomCorePtr& core, const Controller::ImplPtr& controller,
        const SubscripriptionInfo* subscription, ParseResult* result, const Resume& resume);

protected:
    SubscriptionTaggedPostsReceiver(const PicloomCorePtr& core,
                                    const Controller::ImplPtr& controller,
                                    const SubscripriptionInfo* subscription, ParseResult* result,
                                    const Resume& resume);

    void receiveContent() override;

private:
    void receiveContentImpl();
    void receiveTaggedPosts(const std::string& cursor, const boost::function<void()>& next);
    void onResponse(const boost::function<void()>& next, http::HttpSimpleResponse&& response);
    bool parseTaggedPosts();
    std::vector<instagram::InstagramElementDescription> parseTaggedPostsPage(
        const std::string& content);

    boost::shared_ptr<boost::asio::coroutine> coroutine_;
    http::HttpSimpleResponse lastResponse_;
    // The cursor of the next page; empty for the first.
    std::string maxId;
    PageInfo pageInfo;
    std::vector<instagram::InstagramElementDescription> page_;
    // The last answer lacked the tagged-posts list.
    bool parseFailed_ = false;
    // The cursors asked for so far: one seen again ends the walk.
    std::set<std::string> cursorsRead_;
};

}  // namespace instagram2
}  // namespace corvane
