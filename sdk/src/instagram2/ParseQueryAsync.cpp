/*
 * Turns the text a user entered, a name, a prefixed query or a web address, into a query and a
 * subscription type. start() settles plain text and the addresses of users, tags and locations
 * without a request; a post address is resolved to the post's owner, and any other address is
 * fetched and its HTML searched for a user name. The paths meet in complete(), which posts the
 * writing of the outcome together with the callback. Pending handlers keep the object alive
 * through shared_from_this(), so it must be owned by a shared pointer before start(). The caller's
 * info and result are held as bare pointers and must outlive the callback.
 */
#include "corvane/instagram2/parse_query_async.h"

#include "corvane/http/request.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/update_media_info_async.h"
#include "corvane/regex.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

namespace corvane {
namespace instagram2 {

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool hasScheme(const std::string& text) {
    return contains(text, "http://") || contains(text, "https://");
}

// The host of the web origin, as written there.
std::string webHost() {
    // Gives the part after "://", or the whole text when the origin has no scheme.
    const std::string& origin = instagram::serviceAddresses().webOrigin;
    const std::size_t separator = origin.find("://");
    return separator == std::string::npos ? origin : origin.substr(separator + 3);
}

}  // namespace

// Group 1 is the text between "/p/" and the next slash, so a path of /p/AbC12/ on the web host
// gives "AbC12". start() takes an empty return to mean that the address is not a post.
std::string shortcodeFromPostUrl(const std::string& url) {
    // The host's dots are left as they are: each matches any character.
    return regexSearchGroup(url, webHost() + "\\/p\\/([^\\/]+)\\/?", 1);
}

ParseQueryAsync::ParseQueryAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                                 const std::string& query, SubscripriptionInfo* info,
                                 ParseResult* result, const boost::function<void()>& callback)
    : core_(core),
      controller_(controller),
      query_(query),
      info_(info),
      result_(result),
      callback_(callback) {}

void ParseQueryAsync::start() {
    const auto blanks = boost::algorithm::is_any_of(" \t\n\r");
    boost::algorithm::trim_right_if(query_, blanks);
    boost::algorithm::trim_left_if(query_, blanks);

    // Failure with code 1 is the starting state. complete() clears it only for a query that is not
    // empty, so a post without an owner name ends with this code.
    result_->failed = true;
    result_->code = 1;
    info_->type = 0;
    info_->query.clear();

    // The host name alone is enough, so an address typed without a scheme is recognised too.
    const bool address =
        hasScheme(query_) || contains(query_, instagram::serviceAddresses().hostName);
    if (!address) {
        struct Prefix {
            const char* text;
            int type;
        };
        static const Prefix prefixes[] = {
            {"#", SubscriptionHashtag},
            {"loc:", SubscriptionLocation},
            {"saved:", SubscriptionSaved},
        };
        for (const Prefix& prefix : prefixes) {
            if (boost::algorithm::starts_with(query_, prefix.text)) {
                // Cuts off just the prefix: "loc:123" becomes the query "123" with
                // SubscriptionLocation. Text without a prefix falls through to a user name below.
                complete(query_.substr(std::char_traits<char>::length(prefix.text)), prefix.type);
                return;
            }
        }
        complete(query_, SubscriptionUser);
        return;
    }

    // The first parser that returns a name decides the type, and no request is sent.
    std::string name = parseUserUrl(query_);
    if (!name.empty()) return complete(name, SubscriptionUser);
    name = parseTagUrl(query_);
    if (!name.empty()) return complete(name, SubscriptionHashtag);
    name = parseLocationUrl(query_);
    if (!name.empty()) return complete(name, SubscriptionLocation);

    // The request below needs a full URL. The scheme is added only now, so the parsers above see
    // the address as it was typed.
    if (!hasScheme(query_)) query_.insert(0, "https://");
    const std::string shortcode = shortcodeFromPostUrl(query_);
    const boost::shared_ptr<ParseQueryAsync> self = shared_from_this();
    if (!shortcode.empty()) {
        post_.shortcode = shortcode;
        // The update writes into post_ and postFound_, members of this object; the captured self
        // keeps them valid until it has finished.
        boost::make_shared<UpdateMediaInfoAsync>(core_, controller_, &post_, &postFound_, true,
                                                 [self] { self->onPostRefreshed(); })
            ->start();
        return;
    }
    HttpRequestPerform::create(core_, controller_)
        ->perform(instagram::createPageRequest(query_, http::StringMap()),
                  [self](http::HttpSimpleResponse&& response) { self->onPage(response); });
}

void ParseQueryAsync::onPostRefreshed() {
    // The post already fetched is handed on in the elements. Without an owner name nothing is
    // added, and the empty name passed on leaves the result failed.
    if (!post_.owner_username.empty()) result_->elements.push_back(post_);
    complete(post_.owner_username, SubscriptionUser);
}

void ParseQueryAsync::onPage(const http::HttpSimpleResponse& response) {
    // Code 3 means that a page came but held no user name, code 2 that the request failed or the
    // body was empty. Both survive complete(), because the query stays empty.
    if (!response.error && !response.content.empty()) {
        int type = 0;
        const std::string name = userNameFromHtml(response.content, type);
        if (name.empty()) {
            result_->code = 3;
            result_->failed = true;
            result_->error.clear();
        }
        complete(name, type);
        return;
    }
    result_->code = 2;
    result_->failed = true;
    result_->error = response.error;
    complete(std::string(), 0);
}

void ParseQueryAsync::complete(const std::string& name, int type) {
    const boost::shared_ptr<ParseQueryAsync> self = shared_from_this();
    core_->post([self, name, type] {
        self->info_->query = trimUserQuery(name);
        self->info_->type = type;
        // Success is judged on the trimmed query, not on the name passed in, since trimming may
        // leave nothing. The type is written in either case, so callers have to look at the result
        // before using it.
        if (!self->info_->query.empty()) {
            self->result_->code = 0;
            self->result_->failed = false;
            self->result_->error.clear();
        }
        self->callback_();
    });
}

}  // namespace instagram2
}  // namespace corvane
