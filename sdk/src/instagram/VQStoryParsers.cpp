/*
 * Reads story items, highlight lists and the seen time from JSON replies through the document
 * model. The list readers fill local containers and swap them into the caller's at the end, so an
 * exception halfway leaves the caller's lists as they were. Members that must exist are reached
 * with at(), which raises when they are missing.
 */
#include "corvane/instagram/story_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/json_readers.h"

namespace corvane {
namespace instagram {

namespace {

using detail::forEachItem;

// null, [] and {} count as no reels; a string or a number does not, and is left to the caller to
// deal with.
bool has_no_reels(const nlohmann::json& reels) {
    return reels.is_null() || ((reels.is_array() || reels.is_object()) && reels.empty());
}

// A member read as text, empty when missing; raises for a value that is not
// an object or a member that is not a string.
std::string text_member(const nlohmann::json& object, const char* name) {
    // at() is called only for its exception: find() on a value that is not an object returns
    // end(), which would pass for a missing member.
    if (!object.is_object()) object.at(name);
    const auto found = object.find(name);
    return found == object.end() ? std::string() : found->get<std::string>();
}

}  // namespace

void parseReelsMediaJson(const std::string& text,
                         std::vector<InstagramStoryElementDescription>& items) {
    std::vector<std::string> reelIds;
    parseReelsMediaJson(text, items, reelIds);
}

void parseReelsMediaJson(const std::string& text,
                         std::vector<InstagramStoryElementDescription>& items,
                         std::vector<std::string>& reelIds) {
    const nlohmann::json document = parseJsonDocument(text);
    const nlohmann::json& reels = document.at("data").at("reels_media");
    std::vector<std::string> ids;
    // With no reels the id list is emptied, but items keeps what the caller had in it.
    if (has_no_reels(reels)) {
        reelIds.swap(ids);
        return;
    }
    std::vector<InstagramStoryElementDescription> read;
    forEachItem(reels, [&read, &ids](const nlohmann::json& reel) {
        // The id is recorded before the items are read, so a reel with an empty item list still
        // has its entry, which is an empty string if the reel has no id.
        ids.push_back(text_member(reel, "id"));
        forEachItem(reel.at("items"), [&read, &reel](const nlohmann::json& item) {
            InstagramStoryElementDescription story;
            from_json(item, story);
            story.reel_id = text_member(reel, "id");
            read.push_back(std::move(story));
        });
    });
    items.swap(read);
    reelIds.swap(ids);
}

void parseHighlightReelsJson(const std::string& text,
                             std::vector<std::pair<std::string, std::string>>& reels) {
    const nlohmann::json document = parseJsonDocument(text);
    const nlohmann::json& edges =
        document.at("data").at("user").at("edge_highlight_reels").at("edges");
    std::vector<std::pair<std::string, std::string>> read;
    forEachItem(edges, [&read](const nlohmann::json& edge) {
        const nlohmann::json& node = edge.at("node");
        std::string id = text_member(node, "id");
        std::string title = text_member(node, "title");
        // An edge without an id is dropped; one without a title is kept with an empty title.
        if (!id.empty()) read.emplace_back(std::move(id), std::move(title));
    });
    reels.swap(read);
}

void parseReelsSeenJson(const std::string& text, boost::optional<std::int64_t>& seen) {
    const nlohmann::json document = parseJsonDocument(text);
    const nlohmann::json& reels = document.at("data").at("reels_media");
    if (has_no_reels(reels)) return;
    // Only the first reel is looked at. A plain value such as a number is used as it is, and the
    // at("seen") below then raises inside the try block.
    const nlohmann::json& first = (reels.is_array() || reels.is_object()) ? *reels.begin() : reels;
    try {
        seen = detail::toInt64(first.at("seen"), true);
    } catch (const nlohmann::json::exception&) {
    }
}

}  // namespace instagram
}  // namespace corvane
