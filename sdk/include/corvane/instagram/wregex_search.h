// Collecting every match of a wide regular expression, guarded.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// Capture group 1 of every match of `pattern` (default syntax) in `text`,
// left to right; an unmatched group gives an empty element. A pattern the
// engine refuses, or a search beyond its limits, is logged at warning as
// "Regex '<pattern>', <reason>" and thrown as corvane::CurrentRegexError;
// other exceptions are logged and rethrown.
std::vector<std::wstring> wregexSearchAll(const std::wstring& text, const std::wstring& pattern);

}  // namespace corvane
