// Reads the web page of a subscription (a user's profile, a hashtag, a
// location or a user's saved posts): the JSON the page embeds fills the
// SubscripriptionInfo (id, picture, privacy, counts) and the ParseResult
// (first media and paging), and a private account that the signed-in
// account may not see is marked with `access_denied`.
//
// A location page is asked for after a visit of the web origin, which then
// serves as its Referer. Failures go into the result: code 1 for an empty
// answer or one over the service's bound (`error` content_too_large), 3 for
// a page without the JSON (`responseText` holds the page), 4 for a stopped
// controller, 9 for a page that does not exist.
//
// Made with boost::make_shared and started on the core's working pool with
// attempt 0; pending requests and posted tasks hold the operation. Parsing
// runs on the core's parse pool. The callback runs once on the working
// pool, and not at all once the core shuts down; the caller leaves both
// records alone until then.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram2/parse_result.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>

#include <string>

namespace corvane {
namespace http {
struct HttpSimpleResponse;
}

namespace instagram2 {

class InstagramGetUserInfoAsync : public boost::enable_shared_from_this<InstagramGetUserInfoAsync> {
public:
    InstagramGetUserInfoAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                              SubscripriptionInfo* info, ParseResult* result,
                              const boost::function<void()>& callback);

    // Builds the page address and sends the request; returns at once.
    // Throws boost::bad_weak_ptr when not held by a shared pointer.
    void start(int attempt);

private:
    void handleResponse(const http::HttpSimpleResponse& response, int attempt);
    void processPage(std::string body);
    void onResponse(const std::string& body);
    void parsePage(const std::string& body);
    // Whether the account behind the page is one the signed-in account may
    // not see; logs the finding.
    bool isPrivate() const;

    PicloomCorePtr core_;
    Controller::ImplPtr controller_;
    SubscripriptionInfo* info_;
    std::string referer_;
    boost::function<void()> callback_;
    ParseResult* result_;
    std::string url_;
};

}  // namespace instagram2
}  // namespace corvane
