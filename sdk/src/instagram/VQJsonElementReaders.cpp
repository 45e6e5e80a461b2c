// Composite document-model readers: media elements, story items and
// activity entries.
#include "corvane/instagram/json_readers.h"

#include "VQJsonSupport.h"

#include "corvane/json.h"

#include <algorithm>
#include <utility>

namespace corvane {
namespace instagram {

namespace {

using namespace detail;

// A text member with the field's current value as the default.
void read_text(const nlohmann::json& value, const char* name, std::string& field) {
    // Passing the field as its own default is what lets an update keep values that the document
    // leaves out.
    field = json_value_or(value, name, field);
}

// "count" and the comment list of one comment block; an error inside the
// block keeps whatever it had set so far.
void read_comment_block(const nlohmann::json& block, InstagramElementDescription& element) {
    try {
        // The count is stored before the comments are read, so it survives a failure in the list.
        getOptional(block, "count", element.comment_count);
        std::vector<CommentDescription> comments;
        readCommentEdges(block, comments);
        // An empty list does not wipe comments taken from an earlier block or from the element
        // being updated.
        if (!comments.empty()) element.comments = std::move(comments);
    } catch (...) {
    }
}

// Joins the text of all caption edges with newlines, so "a" and "b" become "a\nb". If nothing is
// gathered, the present caption stays.
void read_caption(const nlohmann::json& value, InstagramElementDescription& element) {
    // The presence checks have to come before the lookups: operator[] on a const json object does
    // not insert a missing key, and asking for one is undefined.
    if (!json_has_value(value, "edge_media_to_caption")) return;
    const nlohmann::json& captions = value["edge_media_to_caption"];
    if (!json_has_value(captions, "edges")) return;
    std::string gathered;
    forEachItem(captions["edges"], [&gathered](const nlohmann::json& edge) {
        // The separator depends on what is already gathered, so empty texts at the front add no
        // blank lines.
        if (!gathered.empty()) gathered += '\n';
        if (json_has_value(edge, "node")) gathered += json_value_or(edge["node"], "text", "");
    });
    if (!gathered.empty()) element.caption = std::move(gathered);
}

// The longer side decides, so portrait and landscape compare alike: 640x1136 counts as 1136 and
// beats 750x750.
int size_key(const MediaStoryElement& resource) {
    return std::max(resource.width, resource.height);
}

// The largest resource of a resource list member, or null when the list is
// missing or empty. A resource that is not an object raises.
boost::optional<MediaStoryElement> largest_resource(const nlohmann::json& value, const char* name) {
    if (!json_has_value(value, name)) return boost::none;
    std::vector<MediaStoryElement> resources;
    forEachItem(value[name], [&resources](const nlohmann::json& item) {
        MediaStoryElement resource;
        from_json(item, resource);
        resources.push_back(std::move(resource));
    });
    if (resources.empty()) return boost::none;
    // Ascending order puts the largest last, where back() picks it up. std::sort is not stable, so
    // which of two equal sizes wins is unspecified.
    std::sort(resources.begin(), resources.end(),
              [](const MediaStoryElement& a, const MediaStoryElement& b) {
                  return size_key(a) < size_key(b);
              });
    return resources.back();
}

// The result has at least one part, and empty parts are kept: "a__b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> split_underscores(const std::string& text) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '_')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

// All reading goes into a working copy that is moved into the element at the end, so an exception
// leaves the caller's element as it was. With update set, the copy starts from the element;
// otherwise it starts fresh and old values are lost.
void from_json(const nlohmann::json& value, InstagramElementDescription& element, bool update,
               bool useDisplayAsThumbnail) {
    if (!value.is_object()) refuseNonObject("InstagramElementDescription");
    InstagramElementDescription work = update ? element : InstagramElementDescription();

    read_text(value, "__typename", work.type_name);
    // Children go through a local list, so a failure keeps the previous ones. Unlike comments, a
    // list that reads without error replaces them even when it is empty.
    if (value.contains("edge_sidecar_to_children")) {
        try {
            std::vector<InstagramElementDescription> children;
            readElementEdges(value["edge_sidecar_to_children"], children);
            work.children = std::move(children);
        } catch (...) {
        }
    }
    read_text(value, "id", work.id);
    read_text(value, "display_url", work.display_url);
    read_text(value, "thumbnail_src", work.thumbnail_src);
    read_text(value, "video_url", work.video_url);

    getOptional(value, "is_video", work.is_video);
    getOptional(value, "video_view_count", work.video_view_count);
    getOptional(value, "comments_disabled", work.comments_disabled);
    getOptional(value, "taken_at_timestamp", work.taken_at);
    getOptional(value, "viewer_has_liked", work.viewer_has_liked);
    getOptional(value, "location", work.location);

    // The first member present decides. If it has no count, edge_liked_by is still not consulted.
    if (json_has_value(value, "edge_media_preview_like"))
        getOptional(value["edge_media_preview_like"], "count", work.like_count);
    else if (json_has_value(value, "edge_liked_by"))
        getOptional(value["edge_liked_by"], "count", work.like_count);

    if (json_has_value(value, "code"))
        read_text(value, "code", work.shortcode);
    else if (json_has_value(value, "shortcode"))
        read_text(value, "shortcode", work.shortcode);

    // This block is read first and one of the two below may follow, so a count found there
    // overrides this one. The preview is used only when the parent block has no value.
    if (json_has_value(value, "edge_media_to_comment"))
        read_comment_block(value["edge_media_to_comment"], work);
    if (json_has_value(value, "edge_media_to_parent_comment"))
        read_comment_block(value["edge_media_to_parent_comment"], work);
    else if (json_has_value(value, "edge_media_preview_comment"))
        read_comment_block(value["edge_media_preview_comment"], work);

    if (json_has_value(value, "owner")) {
        const nlohmann::json& owner = value["owner"];
        // The id and name are stored before the full owner is attempted, so they remain when that
        // read throws.
        read_text(owner, "id", work.owner_id);
        read_text(owner, "username", work.owner_username);
        try {
            UserDescription user;
            from_json(owner, user);
            work.owner = std::move(user);
        } catch (...) {
        }
    }

    if (json_has_value(value, "dimensions")) {
        getOptional(value["dimensions"], "width", work.width);
        getOptional(value["dimensions"], "height", work.height);
    }

    read_caption(value, work);
    // Runs last so that it works on the element with every member already read.
    finishElement(work, useDisplayAsThumbnail);
    element = std::move(work);
}

// Starts from an empty item each time, so nothing of the old one carries over. An exception leaves
// the caller's item untouched.
void from_json(const nlohmann::json& value, InstagramStoryElementDescription& item) {
    if (!value.is_object()) refuseNonObject("InstagramStoryElementDescription");
    InstagramStoryElementDescription read;
    read.id = json_value_or(value, "id", "");
    getOptional(value, "taken_at_timestamp", read.taken_at_timestamp);
    getOptional(value, "expiring_at_timestamp", read.expiring_at_timestamp);
    if (json_has_value(value, "owner")) {
        read.owner_username = json_value_or(value["owner"], "username", "");
        read.owner_id = json_value_or(value["owner"], "id", "");
    }
    const boost::optional<MediaStoryElement> display = largest_resource(value, "display_resources");
    const boost::optional<MediaStoryElement> video = largest_resource(value, "video_resources");
    // With neither resource list, is_video keeps its initial value.
    if (display) {
        read.is_video = false;
        read.display_url = display->url;
        read.thumbnail_url = display->url;
    }
    // Covers a missing display list as well as a largest resource whose url is empty.
    if (read.thumbnail_url.empty() && json_has_value(value, "display_url"))
        read.thumbnail_url = json_value_or(value, "display_url", "");
    read.type_name = json_value_or(value, "__typename", "");
    // Must follow the display block: when both lists exist, the video takes over display_url and
    // is_video, while thumbnail_url keeps the image.
    if (video) {
        read.is_video = true;
        read.video_url = video->url;
        read.display_url = video->url;
        getOptional(value, "video_duration", read.video_duration);
    }
    item = std::move(read);
}

void from_json(const nlohmann::json& value, ActivityElementDescription& activity) {
    if (!value.is_object()) refuseNonObject("ActivityElementDescription");
    ActivityElementDescription read;
    read.id = json_value_or(value, "id", "");
    read.type_name = json_value_or(value, "__typename", "");
    read.type = json_value_or(value, "type", std::int32_t(0));
    read.timestamp = json_value_or(value, "timestamp", 0.0);
    getOptional(value, "user", read.user);
    if (value.contains("media")) {
        // A failed media read leaves the activity without media but keeps the rest of it.
        try {
            InstagramElementDescription media;
            from_json(value["media"], media);
            read.media = std::move(media);
        } catch (...) {
        }
    }
    const std::string text = json_value_or(value, "text", "");
    // A comment is made only for activities with text; its author comes from the user read above.
    if (!text.empty()) {
        CommentDescription comment;
        comment.text = text;
        const std::vector<std::string> parts = split_underscores(read.id);
        // Only an id of exactly three parts yields a comment id: "17_42_99" gives "42", while
        // "17_42" leaves it unset.
        if (parts.size() == 3) comment.id = parts[1];
        if (read.user) {
            comment.author_username = read.user->username;
            comment.author_id = read.user->id;
            comment.author_profile_pic_url = read.user->profile_pic_url;
        }
        read.comment = std::move(comment);
    }
    activity = std::move(read);
}

void from_json(const nlohmann::json& value, ActivityFeedDescription& feed) {
    ActivityFeedDescription read;
    read.timestamp = json_value_or(value, "timestamp", 0.0);
    try {
        // at() throws on a missing member, which the handler turns into an empty list.
        readActivityEdges(value.at("edge_web_activity_feed"), read.items);
    } catch (...) {
        read.items.clear();
    }
    // Set even when the list could not be read, so loaded does not mean that there are items.
    read.loaded = true;
    feed = std::move(read);
}

// Replaces the list only once all entries are read. Without "edges" the list becomes empty; if an
// exception leaves the loop, the old content stays.
void readActivityEdges(const nlohmann::json& value, std::vector<ActivityElementDescription>& list) {
    std::vector<ActivityElementDescription> read;
    if (json_has_value(value, "edges")) {
        forEachItem(value["edges"], [&read](const nlohmann::json& item) {
            // Edges without a node are skipped, so the list can be shorter than the array.
            if (!json_has_value(item, "node")) return;
            ActivityElementDescription activity;
            from_json(item["node"], activity);
            read.push_back(std::move(activity));
        });
    }
    list.swap(read);
}

}  // namespace instagram
}  // namespace corvane
