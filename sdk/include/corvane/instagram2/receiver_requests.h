// The GraphQL requests of the content receivers: a subscription's stories,
// its user's highlight list and highlight items, and the pages of posts the
// user is tagged in. Each is a GET of the service's GraphQL endpoint with a
// compact JSON "variables" parameter, the header set of a browser page
// script and the Referer of the page such a script would run on.
//
// The builders check nothing: an empty id or name ends up empty in the
// variables or the Referer (the receivers check both before they start).
// Pure functions; any thread. The web origin comes from serviceAddresses().
#pragma once

#include "corvane/http/request.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram/subscription_page_parser.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

// The browser's User-Agent that the requests of the import send.
extern const char* const kReceiverUserAgent;

// The subscription's public page: "/<name>/" for a user,
// "/explore/tags/<name>/" for a hashtag, "/explore/locations/<id>/<slug>/"
// for a location, "/" for anything else; unencoded.
std::string explorePageUrl(const SubscripriptionInfo& subscription);

// Sets Pragma, Accept-Language, Accept-Encoding, User-Agent, Accept,
// Cache-Control and X-Requested-With, in that order. A header already in the
// list (any letter case) keeps its place and gets the new value; the others
// are appended.
void commonHeaders(http::HttpSimpleRequest& request);

// "<origin>/graphql/query/?<queryId>&variables=<urlEncode(variables)>"; the
// query id is a whole query parameter and goes in unchanged.
std::string graphQlUrl(const std::string& queryId, const std::string& variables);

typedef boost::shared_ptr<instagram::InternalSettigns> InternalSettingsPtr;

// The current stories of a user (by id), a hashtag (by name) or a location
// (by id); all reel lists empty for any other type.
http::HttpSimpleRequest storiesRequest(const SubscripriptionInfo& subscription,
                                       const InternalSettingsPtr& settings);

// The list of the user's highlight reels.
http::HttpSimpleRequest highlightsInfoRequest(const SubscripriptionInfo& subscription,
                                              const InternalSettingsPtr& settings);

// The items of the given highlight reels, listed in the given order.
http::HttpSimpleRequest highlightsPackRequest(const SubscripriptionInfo& subscription,
                                              const InternalSettingsPtr& settings,
                                              const std::vector<std::string>& reelIds);

// One page of the posts the user is tagged in; `cursor` (the previous page's
// end cursor) is sent as "after" unless it is empty.
http::HttpSimpleRequest taggedPostsRequest(const SubscripriptionInfo& subscription,
                                           const InternalSettingsPtr& settings,
                                           const std::string& cursor);

}  // namespace instagram2
}  // namespace corvane
