// The photo service's page addresses as the import speaks about them.
//
// Recognising addresses that the user types or pastes, telling what a
// downloaded page is about, and the page of a subscription. Origin, host
// name and app-link scheme come from serviceAddresses(). Pure functions;
// any thread. Bad input gives false or the empty text; only a pattern the
// regex engine refuses throws (corvane::CurrentRegexError).
#pragma once

#include <string>

namespace corvane {
namespace instagram2 {

// The kinds of import source. Any other value is no source kind.
enum SubscriptionType : int {
    SubscriptionUser = 1,
    SubscriptionHashtag = 2,
    SubscriptionLocation = 3,
    SubscriptionSaved = 4,
};

// What the URL and folder functions need of a subscription: its kind, its
// stored query (a location's id for a location) and its display name.
struct SubscriptionRef {
    int type = 0;
    std::string query;
    std::string displayName;
};

// The service page of the subscription on the web origin: "/<query>/",
// "/explore/tags/<query>/", "/explore/locations/<query>/" or
// "/<query>/saved/"; the empty text for any other type.
std::string siteUrlForSubscription(const SubscriptionRef& subscription);

// True when `text` is an address on the service's host (any letter case,
// with or without "www." and scheme; no scheme means https). `path` then
// gets the URI's path with a leading and a trailing "/", query and fragment
// dropped; otherwise it is left alone.
bool stripSiteUrl(const std::string& text, std::string& path);

// The user of a "/<name>/" address (no check against reserved words).
std::string parseUserUrl(const std::string& text);
// The tag of an "/explore/tags/<tag>/" address, as written (not decoded).
std::string parseTagUrl(const std::string& text);
// The id of an "/explore/locations/<id>/..." address; a slug may follow.
std::string parseLocationUrl(const std::string& text);

// Drops '@' and blanks (space, tab, CR, LF) from the front and white space
// from the end of a typed user name.
std::string trimUserQuery(const std::string& text);

// The user, tag or location a downloaded page is about, read from its
// canonical link, else (as a user) from its og:url or al:ios:url head line.
// `type` gets the SubscriptionType (1 when nothing is found, with an empty
// result).
std::string userNameFromHtml(const std::string& html, int& type);

// The pattern of a canonical link to a page "<path part><name>/" on the
// service's host, capturing the name. `pathPart` is pattern text.
std::string canonicalLinkPattern(const std::string& pathPart);

}  // namespace instagram2
}  // namespace corvane
