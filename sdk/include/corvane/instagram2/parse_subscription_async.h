// One media page of a subscription: the GraphQL page request of its type,
// sent through the import's request executor, and its answer read into the
// parse process's ParseResult (elements appended, failed flag, paging data,
// and the raw answer when it could not be read).
//
// Made by create and started on the core's working pool; the pending
// request and the posted tasks hold the object. The answer is parsed on the
// core's parse pool. The callback runs once on the working pool, and not at
// all once the core shuts down; the caller leaves the result record alone
// until then. The record's code and error are never touched.
#pragma once

#include "corvane/controller.h"
#include "corvane/http/request.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/parse_result.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

// Sending and completion; the request and the parse are the subclass's.
class ParseSubscriptionAsyncBase
    : private boost::noncopyable,
      public boost::enable_shared_from_this<ParseSubscriptionAsyncBase> {
public:
    // An answer larger than this is no page of the service (a real one is
    // well under a mebibyte): it fails the page unread, before it is copied
    // or parsed.
    static constexpr std::size_t maxPageBytes = 16u << 20;
    // Posts a page may hold (one asks for a few dozen): each costs about a
    // kilobyte read, however short its text, so a page of more fails.
    static constexpr std::size_t maxPagePosts = 10000;

    virtual ~ParseSubscriptionAsyncBase();

    // Builds the request (an exception leaves it without URL) and sends it;
    // without URL nothing is sent and the page counts as failed.
    void start();

protected:
    ParseSubscriptionAsyncBase(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                               SubscripriptionInfo& description, ParseResult& result,
                               const boost::function<void()>& callback);

    // Fills `request`.
    virtual void createRequest() = 0;
    // Runs on the parse pool; posts `callback` when done. The answer is the
    // page's own: the parse may mend or take its text.
    virtual void parseResponse(http::HttpSimpleResponse& response) = 0;

    void performRequest();

    PicloomCorePtr core;
    Controller::ImplPtr controller;
    SubscripriptionInfo* description;
    std::string siteId;
    http::HttpSimpleRequest request;
    boost::function<void()> callback;
    std::vector<instagram::InstagramElementDescription>* elements;
    bool* failed;
    PageInfo* pageInfo;

private:
    void onResponse(http::HttpSimpleResponse&& response);
};

class ParseSubscriptionAsync : public ParseSubscriptionAsyncBase {
public:
    // `maxId` is the cursor of the page, empty for the first one. Throws
    // "AsyncContext: deadlock detected" while the core is being disposed.
    static boost::shared_ptr<ParseSubscriptionAsync> create(
        const PicloomCorePtr& core, const Controller::ImplPtr& controller,
        SubscripriptionInfo& description, const std::string& maxId, ParseResult& result,
        const boost::function<void()>& callback);

protected:
    ParseSubscriptionAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                           SubscripriptionInfo& description, const std::string& maxId,
                           ParseResult& result, const boost::function<void()>& callback);

    void createRequest() override;
    void parseResponse(http::HttpSimpleResponse& response) override;

private:
    std::string maxId;
    std::string* responseText;
};

}  // namespace instagram2
}  // namespace corvane
