/*
 * Fills the Instagram record structs from parsed JSON, tolerating fields that are missing or of
 * the wrong type. Field reads go through findMember and a strict converter from the support code;
 * when the converter throws a library exception, it is caught here and the field keeps its
 * fallback. Most record readers fill a fresh local and move it into the caller's object last, so a
 * refused value leaves that object as it was. Some readers refuse a value that is not an object,
 * while others then produce a record of defaults. List readers drop the items that fail and keep
 * the rest.
 */
#include "corvane/instagram/json_readers.h"

#include "VQJsonSupport.h"

#include "corvane/json.h"

#include <initializer_list>
#include <utility>

namespace corvane {

namespace {

// A missing member and one of the wrong type, JSON null included, both end in the fallback. Only
// the JSON library's exceptions are absorbed; others, such as a failed allocation, pass through.
template <class T, class Convert>
T value_or(const nlohmann::json& value, const std::string& name, T fallback, Convert convert) {
    const nlohmann::json* found = instagram::detail::findMember(value, name);
    if (!found) return fallback;
    try {
        return convert(*found);
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

}  // namespace

// Only JSON strings count as text: {"id": 42} yields the fallback, not "42".
std::string json_value_or(const nlohmann::json& value, const std::string& name,
                          const std::string& fallback) {
    return value_or<std::string>(value, name, fallback, instagram::detail::toText);
}

// Booleans are accepted as 1 or 0 and fractions are cut toward zero, so 3.9 reads as 3. A numeric
// string such as "12" gives the fallback.
std::int32_t json_value_or(const nlohmann::json& value, const std::string& name,
                           std::int32_t fallback) {
    return value_or<std::int32_t>(value, name, fallback, instagram::detail::toInt32);
}

// Takes integers as well as floating numbers, but not booleans, which give the fallback.
double json_value_or(const nlohmann::json& value, const std::string& name, double fallback) {
    return value_or<double>(value, name, fallback, instagram::detail::toDouble);
}

namespace instagram {

namespace {

using namespace detail;

// Leaves the field exactly as it was when the member is missing or does not convert, so callers
// that need "empty" must pass a fresh optional.
template <class T, class Convert>
void get_optional(const nlohmann::json& value, const std::string& key, boost::optional<T>& field,
                  Convert convert) {
    const nlohmann::json* found = findMember(value, key);
    if (!found) return;
    try {
        // The conversion finishes before the assignment starts, so a throwing converter cannot
        // leave a half-written field.
        field = convert(*found);
    } catch (const nlohmann::json::exception&) {
    }
}

// Lets a reader that fills a reference be used as a converter that returns a value. Record must be
// default-constructible, and whatever from_json throws goes on to the caller, which decides what
// the failure costs.
template <class Record>
Record read_record(const nlohmann::json& value) {
    Record record;
    from_json(value, record);
    return record;
}

// Missing and wrongly typed members both come back as an empty string, so a caller that must tell
// them apart cannot use this helper.
std::string text(const nlohmann::json& value, const char* name) {
    return json_value_or(value, name, std::string());
}

// Reads the field from the first alternative present; a dotted alternative
// ({outer, inner}) is present when its outer member is. Later alternatives
// are not tried even when the first one present does not convert.
template <class T>
void first_present(const nlohmann::json& value,
                   std::initializer_list<std::pair<const char*, const char*>> alternatives,
                   boost::optional<T>& field) {
    for (const auto& alternative : alternatives) {
        if (!json_has_value(value, alternative.first)) continue;
        // {"edge_follow", "count"} reads value["edge_follow"]["count"], while {"following_count",
        // nullptr} reads the flat member value["following_count"].
        if (alternative.second)
            getOptional(value[alternative.first], alternative.second, field);
        else
            getOptional(value, alternative.first, field);
        return;
    }
}

// Expects {"edges": [{"node": {...}}, ...]} and keeps the order of the items. The list is
// replaced, not extended: a value without edges leaves it empty.
template <class Record>
void read_edges(const nlohmann::json& value, std::vector<Record>& list) {
    std::vector<Record> read;
    if (json_has_value(value, "edges")) {
        forEachItem(value["edges"], [&read](const nlohmann::json& item) {
            // A failure costs one item only. With three edges of which the second has no "node",
            // at() throws for that one and the list ends up with two records.
            try {
                read.push_back(read_record<Record>(item.at("node")));
            } catch (...) {
            }
        });
    }
    // Swapping last keeps the caller's old list intact if the walk itself throws.
    list.swap(read);
}

}  // namespace

// Only true and false are taken; 1 or "true" leaves the field untouched.
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<bool>& field) {
    get_optional(value, key, field, toBool);
}

void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::int32_t>& field) {
    get_optional(value, key, field, toInt32);
}

void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::int64_t>& field) {
    // The lambda is needed because toInt64 has a second parameter, and its default does not apply
    // when the function is passed as a pointer.
    get_optional(value, key, field, [](const nlohmann::json& v) { return toInt64(v); });
}

// Booleans are refused here, unlike in the 32-bit overload, and a negative floating number reads
// as 0.
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::uint64_t>& field) {
    get_optional(value, key, field, toUInt64);
}

void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<double>& field) {
    get_optional(value, key, field, toDouble);
}

void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<std::string>& field) {
    get_optional(value, key, field, toText);
}

// A member that is not an object makes the record reader throw; get_optional absorbs that and the
// field stays as it was.
void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<UserDescription>& field) {
    get_optional(value, key, field, read_record<UserDescription>);
}

void getOptional(const nlohmann::json& value, const std::string& key,
                 boost::optional<SimpleLocation>& field) {
    get_optional(value, key, field, read_record<SimpleLocation>);
}

void from_json(const nlohmann::json& value, SimpleLocation& location) {
    if (!value.is_object()) refuseNonObject("SimpleLocation");
    SimpleLocation read;
    read.id = text(value, "id");
    read.name = text(value, "name");
    read.slug = text(value, "slug");
    location = std::move(read);
}

// Writes straight into the caller's record instead of a fresh one, so any field not assigned here
// keeps its earlier value.
void from_json(const nlohmann::json& value, MediaStoryElement& resource) {
    if (!value.is_object()) refuseNonObject("MediaStoryElement");
    resource.url = text(value, "url");
    // Two spellings of the same data are accepted. {"src": "a", "config_width": 640} gives url "a"
    // and width 640; an explicit width of 0 also falls through to config_width.
    if (resource.url.empty()) resource.url = text(value, "src");
    resource.width = json_value_or(value, "width", std::int32_t(0));
    if (resource.width == 0) resource.width = json_value_or(value, "config_width", std::int32_t(0));
    resource.height = json_value_or(value, "height", std::int32_t(0));
    if (resource.height == 0)
        resource.height = json_value_or(value, "config_height", std::int32_t(0));
}

// There is no object check: findMember finds nothing in an array or a null, so such a value resets
// pageInfo to a default record instead of throwing.
void from_json(const nlohmann::json& value, PageInfoDescription& pageInfo) {
    PageInfoDescription read;
    getOptional(value, "has_previous_page", read.has_previous_page);
    getOptional(value, "has_next_page", read.has_next_page);
    getOptional(value, "start_cursor", read.start_cursor);
    getOptional(value, "end_cursor", read.end_cursor);
    pageInfo = std::move(read);
}

void from_json(const nlohmann::json& value, StatusDescription& status) {
    StatusDescription read;
    read.message = text(value, "message");
    read.checkpoint_url = text(value, "checkpoint_url");
    read.redirect_url = text(value, "redirect_url");
    read.result = text(value, "result");
    // The optional separates "no status" from "status is not ok". "OK" gives true, "fail" gives
    // false, and without a string the default of status_ok stands.
    boost::optional<std::string> state;
    getOptional(value, "status", state);
    if (state) read.status_ok = iequals(*state, "ok");
    // Read from the message text, ignoring case, and independent of the status member, so it can
    // be set whatever status_ok holds.
    if (iequals(read.message, "unauthorized") || iequals(read.message, "login_required"))
        read.login_required = true;
    getOptional(value, "spam", read.spam);
    status = std::move(read);
}

// Responses describe the same user in several shapes, so many fields below list alternatives in
// order of preference. The refusal of a non-object comes first, before anything is read.
void from_json(const nlohmann::json& value, UserDescription& user) {
    if (!value.is_object()) refuseNonObject("UserDescription");
    UserDescription read;
    read.username = text(value, "username");
    read.full_name = text(value, "full_name");
    read.biography = text(value, "biography");
    read.external_url = text(value, "external_url");
    read.profile_pic_id = text(value, "profile_pic_id");
    read.profile_pic_url = text(value, "profile_pic_url");
    read.profile_pic_url_hd = text(value, "profile_pic_url_hd");
    read.byline = text(value, "byline");
    read.social_context = text(value, "social_context");
    read.search_social_context = text(value, "search_social_context");
    getOptional(value, "follows_viewer", read.follows_viewer);
    getOptional(value, "is_verified", read.is_verified);
    getOptional(value, "blocked_by_viewer", read.blocked_by_viewer);

    // The nested count wins when both shapes are there: {"edge_owner_to_timeline_media": {"count":
    // 12}, "media_count": 15} gives 12.
    first_present(value, {{"edge_owner_to_timeline_media", "count"}, {"media_count", nullptr}},
                  read.media_count);
    first_present(value, {{"edge_follow", "count"}, {"following_count", nullptr}},
                  read.following_count);
    // The order is the reverse of the two counts above: the flat member is preferred. Swapping the
    // entries changes the result for values that carry both.
    first_present(value, {{"follower_count", nullptr}, {"edge_followed_by", "count"}},
                  read.follower_count);
    // Flat members outrank the nested friendship_status, which is consulted only when neither of
    // them is present.
    first_present(value,
                  {{"following", nullptr},
                   {"followed_by_viewer", nullptr},
                   {"friendship_status", "following"}},
                  read.followed_by_viewer);
    first_present(value, {{"is_private", nullptr}, {"friendship_status", "is_private"}},
                  read.is_private);
    first_present(value,
                  {{"requested_by_viewer", nullptr},
                   {"outgoing_request", nullptr},
                   {"friendship_status", "outgoing_request"}},
                  read.requested_by_viewer);
    first_present(value,
                  {{"mutual_followers_count", nullptr}, {"mutual_followers", "additional_count"}},
                  read.mutual_followers_count);
    // The choice rests on presence, not on content: once "id" is present, "pk" is not consulted,
    // even if the id is not a string and reads as empty.
    if (json_has_value(value, "id"))
        read.id = text(value, "id");
    else if (json_has_value(value, "pk"))
        read.id = text(value, "pk");
    user = std::move(read);
}

void from_json(const nlohmann::json& value, TagDescription& tag) {
    if (!value.is_object()) refuseNonObject("TagDescription");
    TagDescription read;
    read.name = text(value, "name");
    read.search_result_subtitle = text(value, "search_result_subtitle");
    getOptional(value, "media_count", read.media_count);
    // The id is expected as a number here and stored as decimal text, so 17841 becomes "17841". A
    // string id does not convert and leaves read.id at its default.
    boost::optional<std::int64_t> id;
    getOptional(value, "id", id);
    if (id) read.id = std::to_string(*id);
    tag = std::move(read);
}

void from_json(const nlohmann::json& value, PlaceDescription& place) {
    if (!value.is_object()) refuseNonObject("PlaceDescription");
    PlaceDescription read;
    read.title = text(value, "title");
    read.subtitle = text(value, "subtitle");
    // Everything but title and subtitle lives in the nested location; without it those fields stay
    // at their defaults.
    if (json_has_value(value, "location")) {
        const nlohmann::json& location = value["location"];
        getOptional(location, "lat", read.lat);
        getOptional(location, "lng", read.lng);
        read.city = text(location, "city");
        read.name = text(location, "name");
        read.address = text(location, "address");
        // Here "pk" is preferred over "id", the opposite of the order used for users.
        if (json_has_value(location, "pk"))
            read.id = text(location, "pk");
        else if (json_has_value(location, "id"))
            read.id = text(location, "id");
        boost::optional<std::int64_t> places_id;
        getOptional(location, "facebook_places_id", places_id);
        if (places_id) read.facebook_places_id = std::to_string(*places_id);
    }
    place = std::move(read);
}

void from_json(const nlohmann::json& value, CommentDescription& comment) {
    if (!value.is_object()) refuseNonObject("CommentDescription");
    CommentDescription read;
    // The replies are handed over as they stand, not turned into CommentDescription records here.
    if (json_has_value(value, "edge_threaded_comments"))
        read.threaded_comments = value["edge_threaded_comments"];
    read.id = text(value, "id");
    read.text = text(value, "text");
    if (json_has_value(value, "created_time"))
        getOptional(value, "created_time", read.created_at);
    else if (json_has_value(value, "created_at"))
        getOptional(value, "created_at", read.created_at);
    // The first of the three names present supplies the author, and the break stops fields of two
    // authors from mixing. {"user": {"id": "7"}, "owner": {"id": "9"}} gives author "7".
    for (const char* name : {"from", "user", "owner"}) {
        if (!json_has_value(value, name)) continue;
        const nlohmann::json& author = value[name];
        read.author_id = text(author, "id");
        read.author_username = text(author, "username");
        if (json_has_value(author, "profile_pic_url"))
            read.author_profile_pic_url = text(author, "profile_pic_url");
        else if (json_has_value(author, "profile_picture"))
            read.author_profile_pic_url = text(author, "profile_picture");
        break;
    }
    comment = std::move(read);
}

// Accepts any JSON value; one that is not an object gives a form of empty texts and defaults.
void from_json(const nlohmann::json& value, AccountFormDescription& form) {
    AccountFormDescription read;
    read.first_name = text(value, "first_name");
    read.last_name = text(value, "last_name");
    read.email = text(value, "email");
    getOptional(value, "is_email_confirmed", read.is_email_confirmed);
    getOptional(value, "is_phone_confirmed", read.is_phone_confirmed);
    read.username = text(value, "username");
    read.phone_number = text(value, "phone_number");
    getOptional(value, "gender", read.gender);
    read.biography = text(value, "biography");
    read.external_url = text(value, "external_url");
    getOptional(value, "chaining_enabled", read.chaining_enabled);
    getOptional(value, "presence_disabled", read.presence_disabled);
    getOptional(value, "business_account", read.business_account);
    getOptional(value, "usertag_review_enabled", read.usertag_review_enabled);
    read.custom_gender = text(value, "custom_gender");
    read.trusted_username = text(value, "trusted_username");
    getOptional(value, "trust_days", read.trust_days);
    form = std::move(read);
}

// These plain functions instantiate read_edges per record type, which lets the template stay
// private to this file.
void readUserEdges(const nlohmann::json& value, std::vector<UserDescription>& list) {
    read_edges(value, list);
}

void readCommentEdges(const nlohmann::json& value, std::vector<CommentDescription>& list) {
    read_edges(value, list);
}

void readElementEdges(const nlohmann::json& value, std::vector<InstagramElementDescription>& list) {
    read_edges(value, list);
}

}  // namespace instagram
}  // namespace corvane
