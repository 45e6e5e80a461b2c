#include "corvane/instagram/media_page_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/subscription_page_parser.h"
#include "corvane/json.h"
#include "corvane/regex.h"

#include <utility>

namespace corvane {
namespace instagram {

namespace {

struct ListKey {
    const char* key;
    SearchPhotosType type;
};

// In the order they are tried.
const ListKey list_keys[] = {
    {"edge_hashtag_to_top_posts", TagTopPosts},
    {"edge_hashtag_to_media", TagPosts},
    {"edge_location_to_top_posts", LocationTopPosts},
    {"edge_location_to_media", LocationPosts},
    {"edge_web_feed_timeline", FeedTimeline},
    {"edge_owner_to_timeline_media", UserPosts},
    {"edge_saved_media", SavedPosts},
    {"edge_media_collections", MediaCollections},
    {"edge_user_to_photos_of_you", TaggedUserPosts},
};

const char* const other_list_pattern = "edge_[^\"]*media";

bool is_other_list(const std::string& key) {
    return regex_guard(std::string(other_list_pattern), [&key] {
        static const boost::regex expression(other_list_pattern);
        return boost::regex_match(key, expression);
    });
}

boost::optional<SearchPhotosType> list_type(const std::string& key) {
    for (const ListKey& known : list_keys) {
        if (detail::iequals(key, known.key)) return known.type;
    }
    if (is_other_list(key)) return OtherPosts;
    return boost::none;
}

MediaPage read_media_page(const nlohmann::json& value) {
    MediaPage page;
    if (value.is_object()) {
        const auto pageInfo = value.find("page_info");
        if (pageInfo != value.end()) from_json(*pageInfo, page.second);
        const auto count = value.find("count");
        if (count != value.end()) page.second.count = detail::toInt32(*count);
    }
    readElementEdges(value, page.first);
    return page;
}

}  // namespace

bool parseMediaJson(const std::string& text, MediaPages& pages) {
    const nlohmann::json document = parseJsonDocument(text);
    json_for_each(document, [&pages](const std::string& key, const nlohmann::json& value) {
        const boost::optional<SearchPhotosType> type = list_type(key);
        if (!type) return true;
        MediaPage page = read_media_page(value);
        pages.emplace(*type, std::move(page));
        return false;
    });
    return true;
}

bool parseMediaJsonByType(const std::string& text, SearchPhotosType type,
                          std::vector<InstagramElementDescription>& elements,
                          PageInfoDescription& pageInfo) {
    MediaPages pages;
    parseMediaJson(text, pages);
    const auto found = pages.find(type);
    if (found == pages.end()) return false;
    elements = found->second.first;
    pageInfo = found->second.second;
    return true;
}

bool parseMediaJson(const char* text, int length,
                    std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo) {
    jsmn::ParseJsonResponse walker(
        jsmn::ValueCallback(), [&](const std::string& path, std::int32_t start, std::int32_t end) {
            if (end < start) return;
            if (detail::iends_with(path, "media.edges.node")) {
                InstagramElementDescription element;
                parseElementJsonGraphql(text + start, end - start, element);
                elements.push_back(std::move(element));
            } else if (detail::iends_with(path, "media.page_info")) {
                parsePageInfo(text + start, end - start, pageInfo);
            }
        });
    return walker.parse(text, length);
}

bool parseMediaJson(const std::string& text, std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo) {
    return parseMediaJson(text.data(), detail::textLength(text), elements, pageInfo);
}

}  // namespace instagram
}  // namespace corvane
