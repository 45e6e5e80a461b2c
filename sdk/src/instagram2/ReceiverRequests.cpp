// GraphQL requests of the stories, highlights and tagged-posts receivers.
#include "corvane/instagram2/receiver_requests.h"

#include "corvane/http/http_utils.h"
#include "corvane/instagram/json_writer.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/service_urls.h"

#include <boost/format.hpp>

#include <sstream>

namespace corvane {
namespace instagram2 {

// Sent as the User-Agent header by commonHeaders, and so with each GraphQL request built here.
const char* const kReceiverUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.163 Safari/537.36.";

namespace {

void setHeader(http::HttpHeaders& headers, const std::string& name, const std::string& value) {
    http::headerValueRef(headers, name) = value;
}

// The scope object must live until the last id is written, so it is a named local and not a
// temporary. The ids go in under an empty key because array entries have no names. An empty list
// still opens the array under its key.
void writeIdArray(JsonWriter& writer, const std::string& key, const std::vector<std::string>& ids) {
    JsonWriter::ArrayScope scope = writer.array(key);
    for (const std::string& id : ids) writer.writeString(std::string(), id);
}

// Lets storiesRequest fill one id list by subscription type and pass the others empty, without
// branching.
std::vector<std::string> oneIf(bool condition, const std::string& value) {
    return condition ? std::vector<std::string>{value} : std::vector<std::string>();
}

// The variables shared by the stories and the highlight-pack requests.
std::string reelsVariables(const std::vector<std::string>& reelIds,
                           const std::vector<std::string>& tagNames,
                           const std::vector<std::string>& locationIds,
                           const std::vector<std::string>& highlightReelIds,
                           bool precomposedOverlay) {
    // The writer works on this stream, so the inner block closes the object and ends the writer's
    // life before the text is read.
    std::stringstream text;
    {
        JsonWriter writer(text, true);
        writeIdArray(writer, "reel_ids", reelIds);
        writeIdArray(writer, "tag_names", tagNames);
        writeIdArray(writer, "location_ids", locationIds);
        writeIdArray(writer, "highlight_reel_ids", highlightReelIds);
        writer.writeBool("precomposed_overlay", precomposedOverlay);
        writer.writeBool("show_story_viewer_list", true);
        writer.writeNumber("story_viewer_fetch_count", 50);
        writer.writeNamedString("story_viewer_cursor", std::string());
        writer.writeBool("stories_video_dash_manifest", false);
        writer.closeObject();
    }
    return text.str();
}

// Common tail of the four request builders: they differ in query id, variables and Referer, while
// the address form and the other headers are set here.
http::HttpSimpleRequest graphQlRequest(const std::string& queryId, const std::string& variables,
                                       const std::string& referer) {
    http::HttpSimpleRequest request;
    request.url = graphQlUrl(queryId, variables);
    request.method = 2;  // GET
    request.version = 11;
    commonHeaders(request);
    setHeader(request.headers, "Referer", referer);
    return request;
}

}  // namespace

// The web page that belongs to a subscription, used as the Referer of the requests below. Users
// and hashtags are addressed by query, locations by id and slug: id "12" with slug "paris" ends in
// "/explore/locations/12/paris/". Any other type gets the origin's root page.
std::string explorePageUrl(const SubscripriptionInfo& subscription) {
    const std::string& origin = instagram::serviceAddresses().webOrigin;
    switch (subscription.type) {
        case SubscriptionUser:
            return origin + "/" + subscription.query + "/";
        case SubscriptionHashtag:
            return origin + "/explore/tags/" + subscription.query + "/";
        case SubscriptionLocation:
            return origin + "/explore/locations/" + subscription.id + "/" + subscription.slug + "/";
        default:
            return origin + "/";
    }
}

// Sets no Referer, as that depends on the request; graphQlRequest adds it afterwards.
void commonHeaders(http::HttpSimpleRequest& request) {
    setHeader(request.headers, "Pragma", "no-cache");
    setHeader(request.headers, "Accept-Language", "en-US");
    // Only what the HTTP layer can decode: a brotli answer would reach the
    // parsers as unreadable bytes.
    setHeader(request.headers, "Accept-Encoding", "gzip, deflate");
    setHeader(request.headers, "User-Agent", kReceiverUserAgent);
    setHeader(request.headers, "Accept", "*/*");
    setHeader(request.headers, "Cache-Control", "no-cache");
    setHeader(request.headers, "X-Requested-With", "XMLHttpRequest");
}

// The query id goes in as it stands, with no parameter name put before it, so the setting has to
// bring its own. Only the variables are encoded: they are JSON, whose quotes and braces can't
// stand raw in a URL.
std::string graphQlUrl(const std::string& queryId, const std::string& variables) {
    return (boost::format("%1%/graphql/query/?%2%&variables=%3%") %
            instagram::serviceAddresses().webOrigin % queryId % http::urlEncode(variables))
        .str();
}

// At most one of the id lists is filled. A hashtag subscription with query "sea" gives tag_names
// ["sea"] and empty reel_ids and location_ids; a type other than these three leaves all the lists
// empty. The settings are dereferenced unchecked and must not be null.
http::HttpSimpleRequest storiesRequest(const SubscripriptionInfo& subscription,
                                       const InternalSettingsPtr& settings) {
    const int type = subscription.type;
    const std::string variables =
        reelsVariables(oneIf(type == SubscriptionUser, subscription.id),
                       oneIf(type == SubscriptionHashtag, subscription.query),
                       oneIf(type == SubscriptionLocation, subscription.id), {}, false);
    return graphQlRequest(settings->receiveRelsContentQuery(), variables,
                          explorePageUrl(subscription));
}

// Asks by subscription.id, not by name, so the id has to be known before this is called.
http::HttpSimpleRequest highlightsInfoRequest(const SubscripriptionInfo& subscription,
                                              const InternalSettingsPtr& settings) {
    std::stringstream text;
    {
        JsonWriter writer(text, true);
        writer.writeNamedString("user_id", subscription.id);
        writer.writeBool("include_chaining", true);
        writer.writeBool("include_reel", true);
        writer.writeBool("include_suggested_users", false);
        writer.writeBool("include_logged_out_extras", false);
        writer.writeBool("include_highlight_reels", true);
        writer.writeBool("include_related_profiles", false);
        writer.writeBool("include_live_status", false);
        writer.closeObject();
    }
    return graphQlRequest(settings->receiveAllRelsQuery(), text.str(),
                          explorePageUrl(subscription));
}

// Uses the same query id as storiesRequest; what sets it apart is that only highlight_reel_ids is
// filled and precomposed_overlay is true. The reel ids all go into one request, so the caller
// decides how large a pack is.
http::HttpSimpleRequest highlightsPackRequest(const SubscripriptionInfo& subscription,
                                              const InternalSettingsPtr& settings,
                                              const std::vector<std::string>& reelIds) {
    return graphQlRequest(settings->receiveRelsContentQuery(),
                          reelsVariables({}, {}, {}, reelIds, true), explorePageUrl(subscription));
}

// One page of the tagged posts. The Referer is the user's "/tagged/" page and is built from the
// query, while the variables carry the id, so the subscription needs both.
http::HttpSimpleRequest taggedPostsRequest(const SubscripriptionInfo& subscription,
                                           const InternalSettingsPtr& settings,
                                           const std::string& cursor) {
    std::stringstream text;
    {
        JsonWriter writer(text, true);
        writer.writeNamedString("id", subscription.id);
        writer.writeNumber("first", settings->taggedPostsPageSize());
        // An empty cursor stands for the first page, and "after" is then left out altogether
        // instead of being sent empty.
        if (!cursor.empty()) writer.writeNamedString("after", cursor);
        writer.closeObject();
    }
    return graphQlRequest(
        settings->taggedPostsQuery(), text.str(),
        instagram::serviceAddresses().webOrigin + "/" + subscription.query + "/tagged/");
}

}  // namespace instagram2
}  // namespace corvane
