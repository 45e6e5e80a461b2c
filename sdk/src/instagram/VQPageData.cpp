/*
 * Pulls JSON blocks and single values out of page text and recognises certain failure answers. The
 * extract functions differ only in the pattern they hand to one shared helper, while the find
 * functions capture a quoted value from the raw text without parsing it. readChallengeType and
 * isLoginRequiredResponse do parse a whole document, and turn a JSON exception into an empty
 * string or false instead of passing it on. The predicates at the end sort error codes by HTTP
 * status.
 */
#include "corvane/instagram/page_data.h"

#include "VQJsonSupport.h"
#include "corvane/escapes.h"
#include "corvane/http/error_categories.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/wregex_search.h"
#include "corvane/regex.h"
#include "corvane/text_convert.h"

#include <boost/format.hpp>

namespace corvane {
namespace instagram {

// The key goes into the pattern unescaped, so it must hold no regex metacharacters. The key user
// gives "user"\s*: with the quotes included, so a longer key such as "username" does not match.
std::string jsonKeyPattern(const std::string& key) {
    return "\"" + key + "\"\\s*:";
}

std::string extractJsonByKey(const std::string& text, const std::string& pattern) {
    return extract_json_after_match(text, pattern);
}

std::string extractSharedDataJson(const std::string& text) {
    return extractJsonByKey(text, "window\\._sharedData\\s*=");
}

std::string extractAdditionalDataJson(const std::string& text) {
    return extractJsonByKey(text, "window\\.__additionalDataLoaded\\(");
}

std::string extractMediaJson(const std::string& text) {
    return extractJsonByKey(text, "media\"\\s*:");
}

// Each generated reader builds its pattern once, on its first call, and keeps it in a
// function-local static.
#define CORVANE_KEY_READER(name, key)                           \
    std::string name(const std::string& text) {                 \
        static const std::string pattern = jsonKeyPattern(key); \
        return extractJsonByKey(text, pattern);                 \
    }

CORVANE_KEY_READER(extractGraphqlJson, "graphql")
CORVANE_KEY_READER(extractViewerJson, "viewer")
CORVANE_KEY_READER(extractHashtagJson, "hashtag")
CORVANE_KEY_READER(extractUserJson, "user")
CORVANE_KEY_READER(extractLocationJson, "location")
CORVANE_KEY_READER(extractDataJson, "data")
CORVANE_KEY_READER(extractLocationInfoJson, "location_info")

#undef CORVANE_KEY_READER

std::string findJsonString(const std::string& text, const std::string& key,
                           const std::string& prefix) {
    // The prefix is regex text placed directly before the key's opening quote. The captured value
    // needs at least one character, so an empty JSON string counts as not found.
    const std::string pattern =
        (boost::format("%1%\"%2%\"\\s*:\\s*\"([^\"]+)\"") % prefix % key).str();
    return instagram2::regexSearchGroup(text, pattern, 1);
}

std::string findRolloutHash(const std::string& text) {
    return findJsonString(text, "rollout_hash", std::string());
}

std::string findCsrfToken(const std::string& text) {
    return findJsonString(text, "csrf_token", std::string());
}

std::string readChallengeType(const std::string& sharedDataJson) {
    try {
        const nlohmann::json document = parseJsonDocument(sharedDataJson);
        const nlohmann::json* entryData = detail::findMember(document, "entry_data");
        const nlohmann::json* challenge =
            entryData ? detail::findMember(*entryData, "Challenge") : nullptr;
        // An empty container must be turned away here, because begin() is dereferenced below.
        if (challenge == nullptr || challenge->is_null() || challenge->empty())
            return std::string();
        // Objects keep their members sorted by key, so begin() is the lowest.
        const nlohmann::json& entry = challenge->is_structured() ? *challenge->begin() : *challenge;
        const nlohmann::json* type = detail::findMember(entry, "challengeType");
        if (type == nullptr || !type->is_string()) return std::string();
        return type->get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::string();
    }
}

bool isLoginRequiredResponse(const std::string& body) {
    nlohmann::json document;
    try {
        document = parseJsonDocument(body);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!document.is_object()) return false;
    // Keys arrive sorted, so logout_reason is seen before message and decides alone, whatever the
    // message says. A message that is no string ends the search with false.
    for (const auto& item : document.items()) {
        if (item.key() == "logout_reason") return true;
        if (item.key() != "message") continue;
        if (!item.value().is_string()) return false;
        if (detail::iequals(item.value().get<std::string>(), "login_required")) return true;
    }
    return false;
}

std::vector<std::wstring> extractHashtags(const std::string& text) {
    static const std::wstring pattern =
        L"#([^ \\f\\n\\r\\t\\v#@.`~!\"\u2116;$%:^&?*()\\-=+{}'\\[\\]|/<>,]+)";
    return wregexSearchAll(utf8_to_wide(text), pattern);
}

namespace {

bool isHttpStatus(const boost::system::error_code& error, int first, int second) {
    // The category is compared too, since the same number in another category means something
    // else.
    return error.category() == http::detail::httpCategory() &&
           (error.value() == first || error.value() == second);
}

}  // namespace

bool isTooManyRequests(const boost::system::error_code& error) {
    // Passing one status twice narrows the two-value test to that single status.
    return isHttpStatus(error, 429, 429);
}

bool isBadRequestOrForbidden(const boost::system::error_code& error) {
    return isHttpStatus(error, 400, 403);
}

bool isNotFound(const boost::system::error_code& error) {
    return isHttpStatus(error, 404, 404);
}

}  // namespace instagram

namespace instagram2 {

bool isTooManyRequestsError(const boost::system::error_code& error) {
    return instagram::isTooManyRequests(error) && !instagram::isNotFound(error);
}

}  // namespace instagram2
}  // namespace corvane
