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

}  // namespace detail

}  // namespace corvane
