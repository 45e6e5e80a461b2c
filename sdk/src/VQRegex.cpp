/*
 * Gives regex failures one common wording and runs a guarded search for a single capture group.
 * The text is built from pattern and reason in makeRegexErrorText(), which both the exception
 * class and the logging helpers use, with wide patterns converted to UTF-8 first. A separate check
 * recognises the errors the matcher raises when it hits its own limits.
 */
#include "corvane/regex.h"

#include "corvane/log_sources.h"
#include "corvane/text_convert.h"

#include <boost/format.hpp>

namespace corvane {

namespace {
const std::string& regex_error_format() {
    static const std::string format("Regex '%1%', %2%");
    return format;
}
}  // namespace

std::string makeRegexErrorText(const std::string& pattern, const std::string& failure) {
    return (boost::format(regex_error_format()) % pattern % failure).str();
}

std::string makeRegexErrorText(const std::wstring& pattern, const std::string& failure) {
    return makeRegexErrorText(wide_to_utf8(pattern), failure);
}

// The base copy keeps the original error's code and position; the longer text is stored in
// message_ so that the pointer from what() lives as long as the exception.
CurrentRegexError::CurrentRegexError(const boost::regex_error& error, const std::string& pattern)
    : boost::regex_error(error), message_(makeRegexErrorText(pattern, error.what())) {}

CurrentRegexError::CurrentRegexError(const boost::regex_error& error, const std::wstring& pattern)
    : boost::regex_error(error), message_(makeRegexErrorText(pattern, error.what())) {}

CurrentRegexError::~CurrentRegexError() noexcept = default;

const char* CurrentRegexError::what() const noexcept {
    return message_.c_str();
}

namespace detail {

void log_regex_failure(const std::string& pattern, const std::string& failure) {
    log_trivial(3, makeRegexErrorText(pattern, failure));
}

void log_regex_failure(const std::wstring& pattern, const std::string& failure) {
    log_trivial(3, makeRegexErrorText(pattern, failure));
}

bool is_matcher_limit(const std::runtime_error& error, boost::regex_constants::error_type& code) {
    // The matcher raises its limits with the traits' text of the code.
    const std::string text = error.what();
    for (const auto limit :
         {boost::regex_constants::error_complexity, boost::regex_constants::error_stack}) {
        // Both character types are compared because the error may come from a narrow or a wide
        // matcher. The code argument is written only on a match.
        if (text == boost::regex_traits<char>().error_string(limit) ||
            text == boost::regex_traits<wchar_t>().error_string(limit)) {
            code = limit;
            return true;
        }
    }
    return false;
}

}  // namespace detail

namespace instagram2 {

std::string regexSearchGroup(const std::string& text, const std::string& pattern, int group,
                             boost::regex_constants::match_flag_type match,
                             boost::regex_constants::syntax_option_type syntax) {
    // The pattern is compiled inside the callable, so syntax errors pass through regex_guard just
    // as search errors do.
    return regex_guard(pattern, [&] {
        const boost::regex expression(pattern, syntax);
        boost::smatch results;
        if (!boost::regex_search(text, results, expression, match)) return std::string();
        if (group < 0 || static_cast<std::size_t>(group) >= results.size()) return std::string();
        // A group can exist without taking part: "a(b)?c" finds "ac" with group 1 unmatched. That,
        // no match and a group out of range all return an empty string; group 0 is the whole
        // match.
        if (!results[group].matched) return std::string();
        return results.str(group);
    });
}

}  // namespace instagram2

}  // namespace corvane
