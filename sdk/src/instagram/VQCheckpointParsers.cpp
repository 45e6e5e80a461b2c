/*
 * Turns a checkpoint page into the list of choices it offers, as pairs of label and value. The
 * page is reduced to its shared JSON, then three nested walks narrow it down: the whole text, a
 * challenge content in it, a choice in that content. Each inner walk gets a pointer and length
 * into the same buffer and starts its paths again at root, so the buffer must outlive the
 * outermost walk.
 */
#include "corvane/instagram/checkpoint_parsers.h"

#include "VQJsonSupport.h"
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/page_data.h"

namespace corvane {
namespace instagram {

using detail::iends_with;
using detail::iequals;

std::vector<ChallengeChoice> parseCheckpointPage(const std::string& page) {
    return parseChallengeJson(extractSharedDataJson(page));
}

std::vector<ChallengeChoice> parseChallengeJson(const char* text, std::int32_t length) {
    std::vector<ChallengeContent> contents;
    jsmn::ParseJsonResponse walker(
        [](const std::string&, const std::string&) {},
        [&](const std::string& path, std::int32_t start, std::int32_t end) {
            if (iends_with(path, "Challenge.extraData.content"))
                contents.push_back(parseChallengeContent(text + start, end - start));
        });
    walker.parse(text, length);
    // The first content with at least one choice wins: contents with 0, 2 and 3 choices give the 2
    // of the second one. If none has a choice, the list is empty.
    for (ChallengeContent& content : contents) {
        if (!content.choices.empty()) return std::move(content.choices);
    }
    return std::vector<ChallengeChoice>();
}

std::vector<ChallengeChoice> parseChallengeJson(const std::string& text) {
    return parseChallengeJson(text.data(), detail::textLength(text));
}

ChallengeContent parseChallengeContent(const char* text, std::int32_t length) {
    ChallengeContent content;
    jsmn::ParseJsonResponse walker(
        [&](const std::string& path, const std::string& value) {
            if (iequals(path, "root.__typename")) content.typeName = value;
        },
        [&](const std::string& path, std::int32_t start, std::int32_t end) {
            if (!iends_with(path, "fields.values")) return;
            ChallengeChoice choice = parseChallengeChoice(text + start, end - start);
            // A choice without a value is dropped, while one without a label is kept with an empty
            // first.
            if (!choice.second.empty()) content.choices.push_back(std::move(choice));
        });
    walker.parse(text, length);
    return content;
}

ChallengeChoice parseChallengeChoice(const char* text, std::int32_t length) {
    ChallengeChoice choice;
    jsmn::ParseJsonResponse walker(
        [&](const std::string& path, const std::string& value) {
            if (iequals(path, "root.label"))
                choice.first = value;
            else if (iequals(path, "root.value"))
                choice.second = value;
        },
        jsmn::ObjectCallback());
    walker.parse(text, length);
    return choice;
}

}  // namespace instagram
}  // namespace corvane
