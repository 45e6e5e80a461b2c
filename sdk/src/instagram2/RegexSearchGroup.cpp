/*
 * Searches a text for a pattern and returns one capture group of the first match, or an empty
 * string when nothing matches or the group is absent.
 */
#include "corvane/instagram2/regex_search.h"

#include "corvane/regex.h"

namespace corvane {
namespace instagram2 {

std::string regexSearchGroup(const std::string& text, const std::string& pattern, int group,
                             boost::regex_constants::match_flag_type match,
                             boost::regex_constants::syntax_option_type syntax) {
    return regex_guard(pattern, [&] {
        const boost::regex expression(pattern, syntax);
        boost::smatch results;
        if (!boost::regex_search(text, results, expression, match)) return std::string();
        // Group 0 is the whole match, so a pattern with one group accepts 0 and 1.
        if (group < 0 || static_cast<std::size_t>(group) >= results.size()) return std::string();
        if (!results[group].matched) return std::string();
        return results.str(group);
    });
}

}  // namespace instagram2
}  // namespace corvane
