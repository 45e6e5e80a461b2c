// Users over the document model.
#include "corvane/instagram/user_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/media_page_parsers.h"
#include "corvane/json.h"

#include <utility>

namespace corvane {
namespace instagram {

// Reads into a local first, so an exception leaves the caller's user unchanged; the return value
// carries no information, being always true.
bool parseUserDescriptionJson(const std::string& text, UserDescription& user) {
    const nlohmann::json document = parseJsonDocument(text);
    UserDescription read;
    from_json(document, read);
    user = std::move(read);
    return true;
}

// The text is read twice, once for the user and once for the media. If the second reading raises,
// user has already been replaced.
bool parseUserPageJson(const std::string& text, UserDescription& user,
                       std::vector<InstagramElementDescription>& media) {
    parseUserDescriptionJson(text, user);
    PageInfoDescription dropped;
    parseMediaJsonByType(text, UserPosts, media, dropped);
    return true;
}

bool parseUsersJson(const std::string& text, std::vector<UserDescription>& users,
                    PageInfoDescription& pageInfo) {
    const nlohmann::json document = parseJsonDocument(text);
    json_for_each(document, [&](const std::string& key, const nlohmann::json& value) {
        // The callback returns true for keys it passes over and false once it has handled one of
        // these three.
        if (!detail::iequals(key, "edge_follow") && !detail::iequals(key, "edge_followed_by") &&
            !detail::iequals(key, "edge_liked_by"))
            return true;
        readUserEdges(value, users);
        if (value.is_object()) {
            const auto page = value.find("page_info");
            if (page != value.end()) from_json(*page, pageInfo);
            const auto count = value.find("count");
            // The count is set after page_info has been read, so the count beside the edges has
            // the last word.
            if (count != value.end()) pageInfo.count = detail::toCount(*count);
        }
        return false;
    });
    boost::optional<std::string> status;
    getOptional(document, "status", status);
    // Without a status in the reply this line leaves status_ok alone; with one, only "ok" in any
    // case gives true.
    if (status) pageInfo.status_ok = detail::iequals(*status, "ok");
    return true;
}

}  // namespace instagram
}  // namespace corvane
