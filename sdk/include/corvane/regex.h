// Regular-expression failures.
//
// Every regular expression of the program is built and run inside one guard:
// a bad pattern (boost::regex_error) or a match beyond the engine's limits
// (Boost raises those as a plain std::runtime_error: too complex, out of
// stack) is logged at warning (3) through log_trivial as
// "Regex '<pattern>', <what>" and raised as corvane::CurrentRegexError
// carrying the same text; any other exception is logged the same way with
// its diagnostic text and rethrown unchanged. regex_guard() is that guard for
// any routine; regex_match_checked is the media library's guarded full match
// and instagram2::regexSearchGroup its guarded search.
#pragma once

#include <boost/exception/diagnostic_information.hpp>
#include <boost/regex.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace corvane {

// "Regex '%1%', %2%" with the pattern and the failure text. A wide pattern
// stands in the text as UTF-8 (wide_to_utf8).
std::string makeRegexErrorText(const std::string& pattern, const std::string& failure);
std::string makeRegexErrorText(const std::wstring& pattern, const std::string& failure);

// A regex failure that names its pattern. It also is the caught
// boost::regex_error (text, code and position are copied), hence a
// std::runtime_error; what() returns the message, not the base's text.
class CurrentRegexError : public boost::regex_error {
public:
    CurrentRegexError(const boost::regex_error& error, const std::string& pattern);
    CurrentRegexError(const boost::regex_error& error, const std::wstring& pattern);
    ~CurrentRegexError() noexcept override;
    const char* what() const noexcept override;

private:
    std::string message_;
};

namespace detail {
// Writes makeRegexErrorText(pattern, failure) at warning through log_trivial.
void log_regex_failure(const std::string& pattern, const std::string& failure);
void log_regex_failure(const std::wstring& pattern, const std::string& failure);
// True, with the engine's code, for the runtime error by which a match gives
// up at the engine's limits.
bool is_matcher_limit(const std::runtime_error& error, boost::regex_constants::error_type& code);
}  // namespace detail

// Runs `routine` (which builds and uses regular expressions from `pattern`)
// inside the guard described at the top of this file and returns its result.
template <class Pattern, class Routine>
auto regex_guard(const Pattern& pattern, Routine&& routine) -> decltype(routine()) {
    try {
        return routine();
    } catch (const boost::regex_error& error) {
        detail::log_regex_failure(pattern, error.what());
        BOOST_THROW_EXCEPTION(CurrentRegexError(error, pattern));
    } catch (const std::runtime_error& error) {
        boost::regex_constants::error_type code;
        if (!detail::is_matcher_limit(error, code)) {
            detail::log_regex_failure(pattern, boost::current_exception_diagnostic_information());
            throw;
        }
        detail::log_regex_failure(pattern, error.what());
        BOOST_THROW_EXCEPTION(CurrentRegexError(boost::regex_error(error.what(), code), pattern));
    } catch (...) {
        detail::log_regex_failure(pattern, boost::current_exception_diagnostic_information());
        throw;
    }
}

// Compiles `pattern` (Perl syntax, no flags) and matches the whole range
// [first, last) against it with the default match flags. Returns the match
// results, empty when the text does not match. The range must outlive them.
template <class BidiIterator, class CharT>
boost::match_results<BidiIterator> regex_match_checked(BidiIterator first, BidiIterator last,
                                                       const std::basic_string<CharT>& pattern) {
    return regex_guard(pattern, [&] {
        const boost::basic_regex<CharT> expression(pattern);
        boost::match_results<BidiIterator> results;
        // On a failed match Boost leaves the results unspecified.
        if (!boost::regex_match(first, last, results, expression))
            return boost::match_results<BidiIterator>();
        return results;
    });
}

template <class BidiIterator, class CharT>
boost::match_results<BidiIterator> regex_match_checked(BidiIterator first, BidiIterator last,
                                                       const CharT* pattern) {
    return regex_match_checked(first, last, std::basic_string<CharT>(pattern));
}

// The whole of `text` against `pattern`; the results refer into `text`.
inline boost::smatch regex_match_checked(const std::string& text, const std::string& pattern) {
    return regex_match_checked(text.begin(), text.end(), pattern);
}
inline boost::wsmatch regex_match_checked(const std::wstring& text, const std::wstring& pattern) {
    return regex_match_checked(text.begin(), text.end(), pattern);
}
// Results over a temporary text would dangle.
boost::smatch regex_match_checked(std::string&& text, const std::string& pattern) = delete;
boost::wsmatch regex_match_checked(std::wstring&& text, const std::wstring& pattern) = delete;

namespace instagram2 {
// Compiles `pattern` with `syntax` (0 is Perl syntax) and searches `text`
// with `match` flags, inside the guard. Returns group `group` of the first
// match, or the empty text when nothing matches, the pattern has no such
// group or the group took no part in the match. Shared by the HTTP
// utilities, the photo-service readers and the import, under the import's
// name.
std::string regexSearchGroup(
    const std::string& text, const std::string& pattern, int group,
    boost::regex_constants::match_flag_type match = boost::regex_constants::match_default,
    boost::regex_constants::syntax_option_type syntax = boost::regex_constants::normal);
}  // namespace instagram2

}  // namespace corvane
