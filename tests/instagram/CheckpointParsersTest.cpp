/*
 * Checks that the choices offered on a challenge page are dug out of the JSON embedded in its
 * HTML. The table test hands whole pages to parseCheckpointPage and compares label and value pairs
 * in page order. The second test feeds bare fragments to the parsers for one content block, one
 * choice and the JSON alone. Input that cannot be read is expected to give empty results, not an
 * error.
 */
#include "corvane/instagram/checkpoint_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using Choices = std::vector<ChallengeChoice>;

// Wraps the JSON as a script assignment ended by a semicolon, so a case built with it also
// exercises cutting the JSON out of the page.
std::string page(const std::string& sharedData) {
    return "<html><script>window._sharedData = " + sharedData + ";</script></html>";
}

// The value decides whether a choice is kept. The number 0 becomes the text "0" and stays, an
// empty or absent value drops the choice, and an absent label is kept as an empty string.
TEST(CheckpointPage, Choices) {
    struct Case {
        const char* name;
        std::string page;
        Choices expected;
    };
    const Case cases[] = {
        {"one content, empty value dropped",
         page(R"({"entry_data":{"Challenge":[{"extraData":{"content":[
             {"__typename":"GraphChallengePageForm","fields":[{"values":[
               {"label":"Phone: +1 ***-**12","value":0},
               {"label":"Blank","value":""},
               {"label":"Email: j***@x.test","value":"1"}]}]}]}}]}})"),
         {{"Phone: +1 ***-**12", "0"}, {"Email: j***@x.test", "1"}}},
        {"second content when the first has none",
         page(R"({"entry_data":{"Challenge":[{"extraData":{"content":[
             {"__typename":"GraphChallengePageHeader","title":"Help"},
             {"__typename":"GraphChallengePageForm","fields":{"values":[{"label":"Mail","value":"m"}]}}
             ]}}]}})"),
         {{"Mail", "m"}}},
        {"keys in any case",
         page(R"({"entry_data":{"challenge":{"EXTRADATA":{"Content":{"Fields":{"VALUES":[
             {"Label":"L","VALUE":"v"},{"value":"no label"},{"label":"no value"}]}}}}}})"),
         {{"L", "v"}, {"", "no label"}}},
        {"longer name ending in Challenge",
         page(
             R"({"NotAChallenge":{"extraData":{"content":{"fields":{"values":{"label":"x","value":"y"}}}}}})"),
         {{"x", "y"}}},
        {"no choices with a value",
         page(
             R"({"entry_data":{"Challenge":[{"extraData":{"content":[{"fields":{"values":[{"label":"a"}]}}]}}]}})"),
         {}},
        {"no shared data", "<html>nothing</html>", {}},
        {"not JSON", page("{not json at all}"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCheckpointPage(c.page), c.expected) << c.name;
}

TEST(CheckpointPage, PartsOnTheirOwn) {
    // The type name appears twice: the later B replaces A, and the choice read between them must
    // survive that.
    const std::string content =
        R"({"__typename":"A","fields":{"values":[{"label":"l","value":"v"}]},"__typename":"B"})";
    const ChallengeContent parsed = parseChallengeContent(content.data(), content.size());
    EXPECT_EQ(parsed.typeName, "B");
    EXPECT_EQ(parsed.choices, (Choices{{"l", "v"}}));

    const std::string choice = R"({"label":"a","value":true,"label":"b"})";
    EXPECT_EQ(parseChallengeChoice(choice.data(), choice.size()), ChallengeChoice("b", "true"));
    EXPECT_TRUE(parseChallengeJson("text that is not JSON").empty());
    EXPECT_TRUE(parseChallengeJson(std::string()).empty());
    EXPECT_EQ(parseChallengeContent("{", 1).typeName, "");
}

}  // namespace
