/*
 * Builds the requests for pages and GraphQL queries, from the JSON variables through the address
 * to headers and cookies. A query address joins a query part taken from the settings with
 * URL-encoded variables, and the XHR request built on it names a matching page as its referer.
 * Input that allows no query yields an empty address or a default-constructed request rather than
 * an exception, so callers have to check for that. Nothing is sent here.
 */
#include "corvane/instagram/request_builders.h"

#include "corvane/http/http_utils.h"
#include "corvane/instagram/json_writer.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram/user_parsers.h"

#include <boost/format.hpp>

#include <locale>
#include <sstream>

namespace corvane {
namespace instagram {

namespace {

// Replaces the value of the first header of that name (any case), else
// appends the pair.
void setRequestHeader(http::HttpHeaders& headers, const std::string& name,
                      const std::string& value) {
    http::headerValueRef(headers, name) = value;
}

http::HttpSimpleRequest baseRequest(const std::string& url, const http::StringMap& cookies) {
    http::HttpSimpleRequest request;
    request.url = url;
    request.cookies = cookies;
    return request;
}

std::string variablesJson(const char* idKey, const std::string& id, const std::string& cursor,
                          int pageSize) {
    // The inner block ends the writer's life before the stream is read, so anything its destructor
    // writes is part of the returned text.
    std::ostringstream text;
    {
        instagram2::JsonWriter writer(text, true);
        writer.writeString(idKey, id);
        writer.writeNumber("first", pageSize);
        // The first page has no cursor, and "after" is then left out instead of being sent empty.
        if (!cursor.empty()) writer.writeString("after", cursor);
    }
    return text.str();
}

// queryId is inserted as it stands right after the question mark, so it must already be a complete
// name=value part. Only the variables are encoded, since JSON quotes and braces cannot stand bare
// in a query.
std::string graphqlUrl(const std::string& queryId, const std::string& variables) {
    return serviceAddresses().webOrigin + (boost::format("/graphql/query/?%1%&variables=%2%") %
                                           queryId % http::urlEncode(variables))
                                              .str();
}

}  // namespace

http::HttpSimpleRequest createPageRequest(const std::string& url, const http::StringMap& cookies) {
    // An empty referer means that no Referer header is set.
    return createPageRequestWithReferer(url, cookies, std::string());
}

http::HttpSimpleRequest createPageRequestWithReferer(const std::string& url,
                                                     const http::StringMap& cookies,
                                                     const std::string& referer) {
    http::HttpSimpleRequest request = baseRequest(url, cookies);
    setRequestHeader(request.headers, "Accept-Language", "en-US");
    setRequestHeader(request.headers, "Accept",
                     "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    setRequestHeader(request.headers, "Pragma", "no-cache");
    setRequestHeader(request.headers, "Cache-Control", "no-cache");
    if (!referer.empty()) setRequestHeader(request.headers, "Referer", referer);
    return request;
}

// Unlike a page request, this one sets no Accept header and marks itself as a script call through
// X-Requested-With.
http::HttpSimpleRequest createXhrRequest(const std::string& url, const http::StringMap& cookies,
                                         const std::string& referer) {
    http::HttpSimpleRequest request = baseRequest(url, cookies);
    setRequestHeader(request.headers, "Accept-Language", "en-US");
    setRequestHeader(request.headers, "Pragma", "no-cache");
    setRequestHeader(request.headers, "Cache-Control", "no-cache");
    if (!referer.empty()) setRequestHeader(request.headers, "Referer", referer);
    setRequestHeader(request.headers, "X-Requested-With", "XMLHttpRequest");
    return request;
}

std::string graphqlVariablesJson(const std::string& id, const std::string& cursor, int pageSize) {
    return variablesJson("id", id, cursor, pageSize);
}

std::string graphqlTagVariablesJson(const std::string& tag, const std::string& cursor,
                                    int pageSize) {
    static const char trimmed[] = "# \t\n";
    const std::size_t first = tag.find_first_not_of(trimmed);
    std::string name;
    // A tag made up of trimmed characters alone leaves the name empty. For " #Cats" followed by a
    // newline, first is 2 and the last kept index is 5, so the length is 5 + 1 - 2 = 4 and the
    // result becomes "cats".
    if (first != std::string::npos)
        name = tag.substr(first, tag.find_last_not_of(trimmed) + 1 - first);
    const std::locale locale;
    // Lowering works byte by byte in the global locale; in the classic locale only A to Z change.
    for (char& c : name) c = std::tolower(c, locale);
    return variablesJson("tag_name", name, cursor, pageSize);
}

std::string relationshipVariablesJson(const std::string& id, const std::string& cursor,
                                      int pageSize) {
    return graphqlVariablesJson(id, cursor, pageSize);
}

std::string graphqlQueryUrl(const InternalSettignsPtr& settings, const std::string& id,
                            const std::string& cursor, int subscriptionType) {
    // An empty string tells the caller that no query can be made; the settings pointer must be
    // tested before the cases below use it.
    if (id.empty() || !settings) return std::string();
    switch (subscriptionType) {
        case instagram2::SubscriptionUser:
            return graphqlUrl(settings->userPostsQuery(),
                              graphqlVariablesJson(id, cursor, settings->userPostsPageSize()));
        case instagram2::SubscriptionHashtag:
            // The hashtag page size is a quarter of the setting in integer division: 50 gives 12,
            // and a setting below 4 gives 0.
            return graphqlUrl(settings->tagPostsQuery(),
                              graphqlTagVariablesJson(id, cursor, settings->tagsPageSize() / 4));
        case instagram2::SubscriptionLocation:
            return graphqlUrl(settings->locationPostsQuery(),
                              graphqlVariablesJson(id, cursor, settings->locationsPageSize()));
        case instagram2::SubscriptionSaved:
            // Saved posts have their own query but share the page size of user posts.
            return graphqlUrl(settings->savedPostQuery(),
                              graphqlVariablesJson(id, cursor, settings->userPostsPageSize()));
        default:
            return std::string();
    }
}

// Gives the page that the media request names as its referer. Tag and location names are
// URL-encoded, a user name is inserted unchanged, and other types, saved posts among them, fall
// back to the site root.
std::string subscriptionPageUrl(int subscriptionType, const std::string& name) {
    std::string path;
    switch (subscriptionType) {
        case instagram2::SubscriptionHashtag:
            path = "/explore/tags/" + http::urlEncode(name) + "/";
            break;
        case instagram2::SubscriptionLocation:
            path = "/explore/locations/" + http::urlEncode(name) + "/";
            break;
        case instagram2::SubscriptionUser:
            path = "/" + name + "/";
            break;
        default:
            path = "/";
            break;
    }
    return serviceAddresses().webOrigin + path;
}

http::HttpSimpleRequest createGraphqlMediaRequest(const InternalSettignsPtr& settings,
                                                  const http::StringMap& cookies,
                                                  const std::string& id, const std::string& name,
                                                  const std::string& cursor, int subscriptionType) {
    // The id selects what is queried, while the name only shapes the referer. When no query
    // address can be made, the request is still built, with an empty url.
    return createXhrRequest(graphqlQueryUrl(settings, id, cursor, subscriptionType), cookies,
                            subscriptionPageUrl(subscriptionType, name));
}

http::HttpSimpleRequest createRelationshipRequest(
    const InternalSettignsPtr& settings, const http::StringMap& cookies, const std::string& referer,
    const std::string& accountId, const std::string& cursor, int pageSize, int kind) {
    // A default-constructed request stands for "nothing to ask", so callers can recognise it by
    // its empty url.
    if (accountId.empty() || !settings) return http::HttpSimpleRequest();
    std::string queryId;
    if (kind == RelationshipFollowing)
        queryId = settings->followingQuery();
    else if (kind == RelationshipFollowers)
        queryId = settings->followersQuery();
    // Covers both an unknown kind and a query that the settings leave empty.
    if (queryId.empty()) return http::HttpSimpleRequest();
    return createXhrRequest(
        graphqlUrl(queryId, relationshipVariablesJson(accountId, cursor, pageSize)), cookies,
        referer);
}

bool parseRelationshipPage(const std::string& body, PageInfoDescription& pageInfo,
                           std::vector<UserDescription>& users) {
    // Only adapts the argument order: the parser takes the users before the page info.
    return parseUsersJson(body, users, pageInfo);
}

}  // namespace instagram
}  // namespace corvane
