/*
 * Fills an element record from JSON by two routes. The graphql route walks the text: single values
 * go by path into a working record, while child nodes and the owner are handed as slices to parses
 * of their own. The caller's element is replaced only when that walk is over. The other route
 * builds a JSON document first and converts it. A separate walk gathers the ids of tagged users.
 */
#include "corvane/instagram/element_parser.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/user_parsers.h"

#include <cstdint>
#include <utility>

namespace corvane {
namespace instagram {

namespace {

using detail::iends_with;
using detail::iequals;
using detail::readInt32OrZero;
using detail::readInt64OrZero;

// Any other text, the empty one included, counts as false, so a flag given in the JSON does not
// stay unset.
bool is_true(const std::string& text) {
    return iequals(text, "true");
}

SimpleLocation& location_of(InstagramElementDescription& element) {
    // Created at the first value that needs it, so id, name and slug may come in any order and an
    // element with none of them gets no location here.
    if (!element.location) element.location = SimpleLocation();
    return *element.location;
}

// Stores one value of the node by its path; other paths are ignored.
void store_element_value(const std::string& path, const std::string& text,
                         InstagramElementDescription& element, std::string& caption) {
    if (iends_with(path, "root.__typename")) {
        element.type_name = text;
    } else if (iequals(path, "root.edge_media_to_caption.edges.node.text")) {
        // Several caption nodes are joined by line breaks: "a" and "b" give "a", a break, then
        // "b". The test keeps a break from leading the text.
        if (!caption.empty()) caption += '\n';
        caption += text;
    } else if (iequals(path, "root.code") || iequals(path, "root.shortcode")) {
        element.shortcode = text;
    } else if (iequals(path, "root.dimensions.width")) {
        element.width = readInt32OrZero(text);
    } else if (iequals(path, "root.dimensions.height")) {
        element.height = readInt32OrZero(text);
    } else if (iequals(path, "root.id")) {
        element.id = text;
    } else if (iequals(path, "root.date") || iequals(path, "root.created_time") ||
               iequals(path, "root.taken_at_timestamp")) {
        element.taken_at = readInt64OrZero(text);
    } else if (iequals(path, "root.owner.username")) {
        element.owner_username = text;
    } else if (iequals(path, "root.owner.id")) {
        element.owner_id = text;
    } else if (iequals(path, "root.location.id")) {
        location_of(element).id = text;
    } else if (iequals(path, "root.location.name")) {
        location_of(element).name = text;
    } else if (iequals(path, "root.location.slug")) {
        location_of(element).slug = text;
    } else if (iequals(path, "root.edge_media_preview_like.count") ||
               iequals(path, "root.edge_liked_by.count")) {
        element.like_count = readInt32OrZero(text);
    } else if (iequals(path, "root.viewer_has_liked")) {
        element.viewer_has_liked = is_true(text);
    } else if (iequals(path, "root.edge_media_to_comment.count")) {
        element.comment_count = readInt32OrZero(text);
    } else if (iequals(path, "root.is_video")) {
        element.is_video = is_true(text);
    } else if (iequals(path, "root.thumbnail_src")) {
        element.thumbnail_src = text;
    } else if (iequals(path, "root.display_src") || iequals(path, "root.display_url")) {
        element.display_url = text;
    } else if (iequals(path, "root.video_url")) {
        element.video_url = text;
    } else if (iequals(path, "root.video_views") || iequals(path, "root.video_view_count")) {
        element.video_view_count = readInt32OrZero(text);
    } else if (iequals(path, "root.comments_disabled")) {
        element.comments_disabled = jsmn::toOptionalBool(text);
    }
}

}  // namespace

// With update, values missing from the text keep what element held; without it, work starts from a
// blank record. The result tells whether the walk succeeded, but element is replaced either way,
// so a caller who needs the old record after a failure must keep a copy.
bool parseElementJsonGraphql(const char* text, int length, InstagramElementDescription& element,
                             bool update, bool useDisplayAsThumbnail) {
    InstagramElementDescription work = update ? element : InstagramElementDescription();
    std::string caption;
    // An object handed to another parse is that parse's business: objects
    // inside it are not handed on again from here, which keeps nested
    // sidecars and owners from being read once per enclosing level.
    std::int32_t handedEnd = -1;

    jsmn::ParseJsonResponse walker(
        [&work, &caption](const std::string& path, const std::string& value) {
            store_element_value(path, value, work, caption);
        },
        [&](const std::string& path, std::int32_t start, std::int32_t end) {
            // If a child node spans 100 to 500, handedEnd becomes 500: an owner starting at 200 is
            // skipped here and left to the child's parse, while one starting at 500 or later is
            // taken. The initial -1 lets the first object through.
            if (start < handedEnd || end < start) return;
            if (iends_with(path, "edge_sidecar_to_children.edges.node")) {
                handedEnd = end;
                InstagramElementDescription child;
                parseElementJsonGraphql(text + start, end - start, child);
                work.children.push_back(std::move(child));
            } else if (iends_with(path, "root.owner")) {
                handedEnd = end;
                UserDescription owner;
                if (parseUserJson(text + start, end - start, owner)) work.owner = std::move(owner);
            }
        });
    const bool parsed = walker.parse(text, length);

    // Text without a caption, or with only empty ones, leaves the caption of an updated element as
    // it was.
    if (!caption.empty()) work.caption = std::move(caption);
    detail::finishElement(work, useDisplayAsThumbnail);
    element = std::move(work);
    return parsed;
}

bool parseElementJsonGraphql(const std::string& text, InstagramElementDescription& element,
                             bool update, bool useDisplayAsThumbnail) {
    return parseElementJsonGraphql(text.data(), detail::textLength(text), element, update,
                                   useDisplayAsThumbnail);
}

// None and an empty list differ: none means that the walk failed or the text has no tagged user
// object, while an empty list means the object was there but gave no ids.
boost::optional<std::vector<std::string>> parseTaggedUserIds(const std::string& text) {
    std::vector<std::string> ids;
    bool listed = false;
    jsmn::ParseJsonResponse walker(
        [&ids](const std::string& path, const std::string& value) {
            if (iends_with(path, "edge_media_to_tagged_user.edges.node.user.id") && !value.empty())
                ids.push_back(value);
        },
        [&listed](const std::string& path, std::int32_t, std::int32_t) {
            if (iends_with(path, "edge_media_to_tagged_user")) listed = true;
        });
    if (!walker.parse(text.data(), detail::textLength(text)) || !listed) return boost::none;
    return ids;
}

// The result is always true, so unlike the graphql parse it says nothing about success. Here
// from_json works directly on the caller's element, with no working copy between.
bool parseElementJson(const std::string& text, InstagramElementDescription& element, bool update,
                      bool useDisplayAsThumbnail) {
    const nlohmann::json document = parseJsonDocument(text);
    from_json(document, element, update, useDisplayAsThumbnail);
    return true;
}

}  // namespace instagram
}  // namespace corvane
