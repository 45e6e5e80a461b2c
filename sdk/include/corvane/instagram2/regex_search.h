// Guarded regular-expression search used by the HTTP utilities and the
// import's text readers.
#pragma once

#include <boost/regex.hpp>

#include <string>

namespace corvane {
namespace instagram2 {

// Compiles `pattern` with `syntax` (0 is Perl syntax) and searches `text`
// with `match` flags. Returns group `group` of the first match, or the empty
// text when nothing matches, the pattern has no such group or the group took
// no part in the match. A bad pattern or a failed search is logged at
// warning as "Regex '<pattern>', <reason>" and thrown as
// corvane::CurrentRegexError; any other exception is logged and rethrown.
std::string regexSearchGroup(
    const std::string& text, const std::string& pattern, int group,
    boost::regex_constants::match_flag_type match = boost::regex_constants::match_default,
    boost::regex_constants::syntax_option_type syntax = boost::regex_constants::normal);

}  // namespace instagram2
}  // namespace corvane
