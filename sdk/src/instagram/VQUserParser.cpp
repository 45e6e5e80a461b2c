// The user object over the event walker.
#include "corvane/instagram/user_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/jsmn_parser.h"

#include <cstdint>
#include <utility>

namespace corvane {
namespace instagram {

namespace {

using detail::iends_with;
using detail::iequals;
using Text = boost::optional<std::string>;

// Most media nodes read from one user object.
constexpr int max_media = 12;

// A null becomes an empty string, so the text fields cannot tell null from "".
std::string text_of(const Text& value) {
    return value ? *value : std::string();
}

boost::optional<std::uint64_t> count_of(const Text& value) {
    return value ? detail::readCount(*value) : boost::none;
}

// Keeps the low 32 bits of the count: 4294967298 comes out as 2. A missing or null count stays
// none instead of turning into 0.
boost::optional<std::int32_t> short_count_of(const Text& value) {
    const boost::optional<std::uint64_t> count = count_of(value);
    if (!count) return boost::none;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*count & 0xFFFFFFFFu));
}

// Several paths can feed one field because the same fact arrives under different names, for
// instance "root.id" and "root.pk". If a reply holds both, the later one in the text stays. Fields
// whose paths do not occur keep the value the caller passed in.
void store_user_value(const std::string& path, const Text& value, UserDescription& user) {
    if (iequals(path, "root.username")) {
        user.username = text_of(value);
    } else if (iequals(path, "root.profile_pic_url")) {
        user.profile_pic_url = text_of(value);
    } else if (iequals(path, "root.profile_pic_url_hd")) {
        user.profile_pic_url_hd = text_of(value);
    } else if (iequals(path, "root.full_name")) {
        user.full_name = text_of(value);
    } else if (iequals(path, "root.id") || iequals(path, "root.pk")) {
        user.id = text_of(value);
    } else if (iequals(path, "root.biography")) {
        user.biography = text_of(value);
    } else if (iequals(path, "root.external_url")) {
        user.external_url = text_of(value);
    } else if (iequals(path, "root.followed_by.count") || iequals(path, "root.follower_count") ||
               iequals(path, "root.edge_followed_by.count")) {
        // A null count overwrites an earlier number with none.
        user.follower_count = count_of(value);
    } else if (iequals(path, "root.follows.count") || iequals(path, "root.edge_follow.count")) {
        user.following_count = count_of(value);
    } else if (iequals(path, "root.requested_by_viewer") ||
               iequals(path, "root.outgoing_request")) {
        user.requested_by_viewer = jsmn::toOptionalBool(value);
    } else if (iequals(path, "root.media.count") ||
               iequals(path, "root.edge_owner_to_timeline_media.count")) {
        user.media_count = count_of(value);
    } else if (iequals(path, "root.follows_viewer")) {
        user.follows_viewer = jsmn::toOptionalBool(value);
    } else if (iequals(path, "root.followed_by_viewer") || iequals(path, "root.following")) {
        user.followed_by_viewer = jsmn::toOptionalBool(value);
    } else if (iequals(path, "root.is_private")) {
        user.is_private = jsmn::toOptionalBool(value);
    } else if (iequals(path, "root.mutual_followers.additional_count")) {
        // The one count here that is stored in 32 bits, hence the separate helper.
        user.mutual_followers_count = short_count_of(value);
    } else if (iequals(path, "root.byline")) {
        user.byline = text_of(value);
    } else if (iequals(path, "root.search_social_context")) {
        user.search_social_context = text_of(value);
    } else if (iequals(path, "root.social_context")) {
        user.social_context = text_of(value);
    } else if (iequals(path, "root.profile_pic_id")) {
        user.profile_pic_id = text_of(value);
    } else if (iequals(path, "root.is_verified")) {
        user.is_verified = jsmn::toOptionalBool(value);
    }
}

}  // namespace

// Values are written straight into the caller's user as the walk goes, so after a false result it
// may be partly updated. Media elements are appended and the vector is not cleared first.
bool parseUserJson(const char* text, int length, UserDescription& user,
                   std::vector<InstagramElementDescription>& media) {
    // Counts only the nodes of this call, so elements already in the vector do not use up the
    // limit of 12.
    int taken = 0;
    // Nodes inside a node already handed on are left to that node's parse.
    std::int32_t handedEnd = -1;
    jsmn::ParseJsonResponseEx walker(
        [&user](const std::string& path, const Text& value) {
            store_user_value(path, value, user);
        },
        [&](const std::string& path, std::int32_t start, std::int32_t end) {
            // With a node at 100 to 500 handed on, one starting at 200 lies inside it and is
            // skipped, while a sibling starting at 501 is taken. This relies on the walker
            // reporting an outer object before the objects inside it. The initial -1 lets a node
            // at offset 0 pass.
            if (taken >= max_media || start < handedEnd || end < start) return;
            // Matching the end of the path accepts both "root.media.edges.node" and
            // "root.edge_owner_to_timeline_media.edges.node".
            if (!iends_with(path, "media.edges.node")) return;
            handedEnd = end;
            InstagramElementDescription element;
            // The element parser works on the range within the original text, so text must stay
            // valid for the whole walk.
            parseElementJsonGraphql(text + start, end - start, element);
            media.push_back(std::move(element));
            ++taken;
        });
    return walker.parse(text, length);
}

// The media nodes are still parsed, up to the limit, and then thrown away with the local vector.
bool parseUserJson(const char* text, int length, UserDescription& user) {
    std::vector<InstagramElementDescription> dropped;
    return parseUserJson(text, length, user, dropped);
}

bool parseUserJson(const std::string& text, UserDescription& user,
                   std::vector<InstagramElementDescription>& media) {
    return parseUserJson(text.data(), detail::textLength(text), user, media);
}

bool parseUserJson(const std::string& text, UserDescription& user) {
    return parseUserJson(text.data(), detail::textLength(text), user);
}

}  // namespace instagram
}  // namespace corvane
