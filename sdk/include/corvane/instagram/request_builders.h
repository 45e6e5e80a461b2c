// Request records for the photo service's pages and GraphQL queries, with
// the headers a browser page of the service sends.
//
// The builders only fill records (GET, no body); the service session adds
// its own headers and the cookies when the request is performed. A missing
// id, settings object or type gives a record with an empty url. No state;
// any thread.
#pragma once

#include "corvane/http/request.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram/records.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram {

typedef boost::shared_ptr<InternalSettigns> InternalSettignsPtr;

// Relationship kinds.
enum RelationshipKind : int {
    RelationshipFollowing = 1,
    RelationshipFollowers = 2,
};

// An HTML page: Accept-Language, Accept, Pragma, Cache-Control and, when
// not empty, Referer, in this order.
http::HttpSimpleRequest createPageRequest(const std::string& url, const http::StringMap& cookies);
http::HttpSimpleRequest createPageRequestWithReferer(const std::string& url,
                                                     const http::StringMap& cookies,
                                                     const std::string& referer);
// A JSON answer: Accept-Language, Pragma, Cache-Control, Referer (when not
// empty), X-Requested-With.
http::HttpSimpleRequest createXhrRequest(const std::string& url, const http::StringMap& cookies,
                                         const std::string& referer);

// Compact {"id":"<id>","first":<n>[,"after":"<cursor>"]}.
std::string graphqlVariablesJson(const std::string& id, const std::string& cursor, int pageSize);
// The same with "tag_name": the tag without "#", blanks, tabs and line
// feeds at its ends, lower-cased.
std::string graphqlTagVariablesJson(const std::string& tag, const std::string& cursor,
                                    int pageSize);
std::string relationshipVariablesJson(const std::string& id, const std::string& cursor,
                                      int pageSize);

// The GraphQL url of one media page of a subscription (instagram2's
// SubscriptionType), or the empty text.
std::string graphqlQueryUrl(const InternalSettignsPtr& settings, const std::string& id,
                            const std::string& cursor, int subscriptionType);
// The page that serves as Referer of a subscription's media pages.
std::string subscriptionPageUrl(int subscriptionType, const std::string& name);
// The XHR request of one media page.
http::HttpSimpleRequest createGraphqlMediaRequest(const InternalSettignsPtr& settings,
                                                  const http::StringMap& cookies,
                                                  const std::string& id, const std::string& name,
                                                  const std::string& cursor, int subscriptionType);
// The XHR request of one page of a following or followers list, or a
// default record.
http::HttpSimpleRequest createRelationshipRequest(
    const InternalSettignsPtr& settings, const http::StringMap& cookies, const std::string& referer,
    const std::string& accountId, const std::string& cursor, int pageSize, int kind);
// Reads a relationship-list answer (parseUsersJson: its errors pass on).
bool parseRelationshipPage(const std::string& body, PageInfoDescription& pageInfo,
                           std::vector<UserDescription>& users);

}  // namespace instagram
}  // namespace corvane
