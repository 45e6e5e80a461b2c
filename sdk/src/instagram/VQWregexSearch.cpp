/*
 * Collects the first capture group of each successive match of a pattern, in text order, with the
 * whole search run inside regex_guard; a match whose group took no part adds an empty string, so
 * the result has one entry per match.
 */
#include "corvane/instagram/wregex_search.h"

#include "corvane/regex.h"

namespace corvane {

std::vector<std::wstring> wregexSearchAll(const std::wstring& text, const std::wstring& pattern) {
    return regex_guard(pattern, [&] {
        const boost::wregex expression(pattern);
        std::vector<std::wstring> found;
        for (boost::wsregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it)
            found.push_back((*it)[1].str());
        return found;
    });
}

}  // namespace corvane
