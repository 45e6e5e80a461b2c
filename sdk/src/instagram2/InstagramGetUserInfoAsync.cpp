/*
 * Fetches the web page of a user, hashtag, location or saved list and reads the JSON inside it
 * into the info and result objects of the caller. Control runs from start through handleResponse
 * to processPage, which posts onResponse as a parse task; a location goes through start twice.
 * Success and failure both end in the callback, posted through the core, with the outcome in the
 * result. Pending steps hold a shared pointer to the object, but info and result are plain
 * pointers and must live until the callback has run.
 */
#include "corvane/instagram2/get_user_info_async.h"

#include "corvane/http/error_categories.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/request.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <locale>

namespace corvane {
namespace instagram2 {

namespace {

// The query is encoded, so a space or slash in it cannot change the shape of the address. A type
// without a page here gives an empty text.
std::string pageUrl(const SubscripriptionInfo& info) {
    const std::string& origin = instagram::serviceAddresses().webOrigin;
    const std::string name = http::urlEncode(info.query);
    switch (info.type) {
        case SubscriptionUser:
            return origin + "/" + name + "/";
        case SubscriptionHashtag:
            return origin + "/explore/tags/" + name + "/";
        case SubscriptionLocation:
            return origin + "/explore/locations/" + name + "/";
        case SubscriptionSaved:
            return origin + "/" + name + "/saved/";
        default:
            return std::string();
    }
}

}  // namespace

InstagramGetUserInfoAsync::InstagramGetUserInfoAsync(const PicloomCorePtr& core,
                                                     const Controller::ImplPtr& controller,
                                                     SubscripriptionInfo* info, ParseResult* result,
                                                     const boost::function<void()>& callback)
    : core_(core), controller_(controller), info_(info), callback_(callback), result_(result) {}

// Call with 0 to begin; handleResponse itself calls it with 1. The object must already be owned by
// a shared pointer, or shared_from_this fails.
void InstagramGetUserInfoAsync::start(int attempt) {
    const boost::shared_ptr<InstagramGetUserInfoAsync> self = shared_from_this();
    url_ = pageUrl(*info_);
    const auto executor = HttpRequestPerform::create(core_, controller_);
    // A location takes two requests: the origin first, then start(1) asks for the location page
    // with the origin as referer. Other types ask for their page at once.
    if (attempt == 0 && info_->type == SubscriptionLocation) {
        // The location page is asked for as if reached from the origin.
        const std::string origin = instagram::serviceAddresses().webOrigin;
        executor->perform(
            instagram::createPageRequestWithReferer(origin, http::StringMap(), referer_),
            [self, origin](http::HttpSimpleResponse&& response) {
                self->referer_ = origin;
                self->handleResponse(response, 0);
            });
        return;
    }
    const std::string url = url_;
    executor->perform(instagram::createPageRequestWithReferer(url, http::StringMap(), referer_),
                      [self, url, attempt](http::HttpSimpleResponse&& response) {
                          self->referer_ = url;
                          // Passes at least 1, which tells handleResponse that this was the wanted
                          // page: a user goes from 0 to 1, a location from 1 to 2. The origin
                          // request passes 0 instead.
                          self->handleResponse(response, attempt + 1);
                      });
}

void InstagramGetUserInfoAsync::handleResponse(const http::HttpSimpleResponse& response,
                                               int attempt) {
    std::string body;
    // Tested first, so a stopped run ends as stopped whatever the answer was. As in the other
    // failing branches, body stays empty, which later makes processPage skip the parsing.
    if (controller_ && controller_->is_stopped()) {
        result_->failed = true;
        result_->code = 4;
    } else if (instagram::isNotFound(response.error)) {
        // Comes before the test for content, because a not-found answer can carry a page of its
        // own that would otherwise be read as the wanted one.
        result_->failed = true;
        result_->code = 9;
    } else if (response.error == http::error::make_error_code(http::error::content_too_large)) {
        // Only the start of the page was read: it is no page.
        if (Log* log = core_->logger())
            log->write_format(2, boost::format("[InstagramGetUserInfoAsync] page refused, more "
                                               "than %1% bytes: %2%") %
                                     HttpRequestPerform::maxAnswerBytes % url_);
        result_->failed = true;
        result_->code = 1;
        result_->error = response.error;
    } else if (!response.content.empty()) {
        // Another error with a page is still read as the page.
        result_->failed = false;
        body = response.content;
    } else {
        result_->failed = true;
        result_->code = 1;
    }
    // True only after a good answer from the origin. Its page is dropped, as the request served
    // just to lead to the next one. If the origin failed, the location page is not asked for and
    // the failure is reported.
    if (attempt < 1 && !result_->failed) {
        referer_ = instagram::serviceAddresses().webOrigin;
        start(1);
        return;
    }
    processPage(std::move(body));
}

void InstagramGetUserInfoAsync::processPage(std::string body) {
    // An empty body means the request failed and the result is already filled in, so only the
    // callback is left to do.
    if (body.empty()) {
        core_->post(callback_);
        return;
    }
    const boost::shared_ptr<InstagramGetUserInfoAsync> self = shared_from_this();
    core_->postParse([self, body] { self->onResponse(body); });
}

void InstagramGetUserInfoAsync::onResponse(const std::string& body) {
    // Must come before the privacy test, since the page data goes into the info object whose
    // is_private and followed_by_viewer are read next.
    parsePage(body);
    // A user has to be marked private by the page, while a saved list is tested in any case.
    const bool privateTest =
        (info_->type == SubscriptionUser && info_->is_private && *info_->is_private) ||
        info_->type == SubscriptionSaved;
    if (privateTest && isPrivate()) info_->access_denied = true;
    core_->post(callback_);
}

// Tells whether the signed-in account is kept out, not whether the profile is private. No account
// gives true, the own account false, a followed user false, and one known not to be followed true.
bool InstagramGetUserInfoAsync::isPrivate() const {
    const std::string account = core_->authToken()->userName();
    Log* log = core_->logger();
    if (account.empty()) {
        if (log)
            log->write_format(3, boost::format("[InstagramGetUserInfoAsync] found private user "
                                               "%1%, account [%2%], empty auth token") %
                                     info_->query % std::string());
        return true;
    }
    // An account looking at itself sees everything.
    if (boost::algorithm::iequals(account, info_->query, std::locale())) return false;
    // If the page did not say whether the account follows the user, access is assumed. This line
    // also makes sure the value is set before the log below reads it.
    if (!info_->followed_by_viewer || *info_->followed_by_viewer) return false;
    if (log)
        log->write_format(3, boost::format("[InstagramGetUserInfoAsync] found private user %1%, "
                                           "account [%2%], followedByViewer: %3%") %
                                 info_->query % account % *info_->followed_by_viewer);
    return true;
}

// Looks for the JSON in the place that fits the type and tries a second place if the first is
// empty. Saved lists take the default branch and are read like users.
void InstagramGetUserInfoAsync::parsePage(const std::string& body) {
    const std::string shared = instagram::extractSharedDataJson(body);
    std::string json;
    switch (info_->type) {
        case SubscriptionHashtag:
            json = instagram::extractDataJson(shared);
            if (json.empty()) json = instagram::extractHashtagJson(shared);
            break;
        case SubscriptionLocation:
            json = instagram::extractLocationInfoJson(shared);
            if (json.empty()) json = instagram::extractLocationJson(shared);
            break;
        default:
            // The second try searches the whole page again, not the shared data in which the first
            // found nothing.
            json = instagram::extractUserJson(shared);
            if (json.empty())
                json = instagram::extractUserJson(instagram::extractAdditionalDataJson(body));
            break;
    }
    if (json.empty()) {
        // Turns the success noted by handleResponse into a failure and keeps the page text for the
        // caller to look at.
        result_->failed = true;
        result_->code = 3;
        result_->responseText = body;
        return;
    }
    // An exception must not leave here, or onResponse would never post the callback. The result
    // still counts as a success then, so elements may be incomplete without failed being set.
    try {
        parse_json_response2(json, result_->elements, result_->pageInfo, *info_);
    } catch (...) {
        // What was read before the fault stays.
    }
}

}  // namespace instagram2
}  // namespace corvane
