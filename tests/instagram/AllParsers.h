// Hands one text to every photo-service parser, on both engines. Shared by
// the fuzz target and the tests that keep the inputs it once failed on. The
// document parsers' own errors (nlohmann::json exceptions) are expected;
// anything else escapes.
#pragma once

#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/media_page_parsers.h"
#include "corvane/instagram/place_parser.h"
#include "corvane/instagram/search_parsers.h"
#include "corvane/instagram/status_parsers.h"
#include "corvane/instagram/story_parsers.h"
#include "corvane/instagram/subscription_page_parser.h"
#include "corvane/instagram/user_parsers.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace test {

// Runs the call at once and swallows only nlohmann::json exceptions. Whatever the call had written
// to its outputs before throwing stays there, and later calls may start from it.
template <class Call>
void absorbJsonErrors(Call&& call) {
    try {
        call();
    } catch (const nlohmann::json::exception&) {
    }
}

// No call here is wrapped in absorbJsonErrors(), so any exception, a JSON one included, escapes to
// the caller and counts as a failure.
inline void feedWalkerParsers(const char* data, int size, const std::string& text) {
    using namespace corvane::instagram;
    InstagramElementDescription element;
    parseElementJsonGraphql(data, size, element);
    // The second run writes to the element the first has already filled, with both flags switched
    // on.
    parseElementJsonGraphql(data, size, element, true, true);

    UserDescription user;
    std::vector<InstagramElementDescription> media;
    parseUserJson(data, size, user, media);

    std::vector<InstagramElementDescription> elements;
    PageInfoDescription pageInfo;
    parseMediaJson(data, size, elements, pageInfo);
    // Uses the pageInfo that parseMediaJson() has just been given, so this parser may start from
    // values already set.
    parsePageInfo(data, size, pageInfo);

    instagram2::PageInfo page;
    instagram2::SubscripriptionInfo info;
    // The type comes from the length alone and lies between 0 and 4, so a kept input takes the
    // same branch each time; a text of 12 bytes gives 2.
    info.type = static_cast<int>(text.size() % 5);
    instagram2::parse_json_response2(text, elements, page, info);

    PlaceDescription place;
    parsePlaceJson(data, size, place);
    StatusDescription status;
    parseStatusJson(data, size, status);
    TagDescription tag;
    parseTagJson(data, size, tag);

    std::vector<PlaceDescription> places;
    std::vector<UserDescription> users;
    std::vector<TagDescription> tags;
    parseSearhResponseJson(data, size, places, users, tags);
}

// Each parser has its own absorbJsonErrors(), so a text that one rejects is still given to the
// next. A single wrapper around them all would end at the first error.
inline void feedDocumentParsers(const std::string& text) {
    using namespace corvane::instagram;
    InstagramElementDescription element;
    absorbJsonErrors([&] { parseElementJson(text, element, true, true); });

    MediaPages pages;
    absorbJsonErrors([&] { parseMediaJson(text, pages); });
    // The elements, pageInfo and users objects are handed to several parsers in turn, which may
    // therefore find them partly filled.
    std::vector<InstagramElementDescription> elements;
    PageInfoDescription pageInfo;
    absorbJsonErrors([&] { parseMediaJsonByType(text, OtherPosts, elements, pageInfo); });
    absorbJsonErrors([&] { parsePageInfoDocument(text, pageInfo); });

    UserDescription user;
    absorbJsonErrors([&] { parseUserDescriptionJson(text, user); });
    absorbJsonErrors([&] { parseUserPageJson(text, user, elements); });
    std::vector<UserDescription> users;
    absorbJsonErrors([&] { parseUsersJson(text, users, pageInfo); });

    std::vector<InstagramStoryElementDescription> items;
    absorbJsonErrors([&] { parseReelsMediaJson(text, items); });
    std::vector<std::pair<std::string, std::string>> reels;
    absorbJsonErrors([&] { parseHighlightReelsJson(text, reels); });
    boost::optional<std::int64_t> seen;
    absorbJsonErrors([&] { parseReelsSeenJson(text, seen); });

    StatusDescription status;
    absorbJsonErrors([&] { parseStatusJsonText(text, status); });
    std::vector<PlaceDescription> places;
    std::vector<TagDescription> tags;
    absorbJsonErrors([&] { parseTopSearchJson(text, places, users, tags); });

    // Readers no parser reaches on its own: activity entries and the
    // account form.
    absorbJsonErrors([&] {
        // These steps share one wrapper: a text that does not parse skips all three readers, and a
        // reader that throws skips those after it.
        const nlohmann::json document = parseJsonDocument(text);
        ActivityFeedDescription feed;
        from_json(document, feed);
        AccountFormDescription form;
        from_json(document, form);
        ActivityElementDescription activity;
        from_json(document, activity);
    });
}

inline void feedAllParsers(const char* data, std::size_t size) {
    // The walker parsers take the size as int. A larger input is dropped here, before the cast
    // below could change its value.
    if (size > static_cast<std::size_t>(INT_MAX)) return;
    // Built from pointer and size, so zero bytes inside the input are kept and do not end the
    // text.
    const std::string text(data, size);
    // The walkers get the caller's buffer with its size, not the copy, so they must not count on a
    // terminating zero.
    feedWalkerParsers(data, static_cast<int>(size), text);
    feedDocumentParsers(text);
}

}  // namespace test
}  // namespace corvane
