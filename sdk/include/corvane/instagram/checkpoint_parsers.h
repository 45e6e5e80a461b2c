// The choices of a sign-in checkpoint page: the ways in which the user may
// receive a security code, each a label to show and a value to send back.
//
// Event-walker parsers: each sub-object of interest is parsed again on its
// own. Paths compare without regard to letter case. What does not parse is
// simply missing from the result; nothing throws for bad text. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram {

// (label, value)
typedef std::pair<std::string, std::string> ChallengeChoice;

struct ChallengeContent {
    std::string typeName;
    std::vector<ChallengeChoice> choices;
};

// The choices of the page's shared data.
std::vector<ChallengeChoice> parseCheckpointPage(const std::string& page);
// The choices of the first "...Challenge.extraData.content" object that has
// any, in document order.
std::vector<ChallengeChoice> parseChallengeJson(const char* text, std::int32_t length);
std::vector<ChallengeChoice> parseChallengeJson(const std::string& text);
// A content's "__typename" and the choices under "...fields.values" whose
// value is not empty.
ChallengeContent parseChallengeContent(const char* text, std::int32_t length);
// The "label" and "value" of one choice object (numbers as written).
ChallengeChoice parseChallengeChoice(const char* text, std::int32_t length);

}  // namespace instagram
}  // namespace corvane
