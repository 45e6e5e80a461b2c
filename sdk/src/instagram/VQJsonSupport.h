// Helpers shared by the photo-service parsers: path comparison, number
// reading from walker texts, number conversion of document values, the
// bounded document parse and the derived fields of a media element.
#pragma once

#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/records.h"

#include <boost/optional.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace corvane {
namespace instagram {
namespace detail {

// Document nesting the readers follow; deeper texts are refused like
// malformed ones, since copying, walking and reading values recurse.
constexpr std::size_t max_document_depth = 512;
// The longest text read as a document: the photo service's largest page.
// A longer answer is refused before it is read (its model takes several
// times its size).
constexpr std::size_t max_document_bytes = 16u << 20;

// How many mends repairJsonText would make; the text is only read.
std::size_t countJsonRepairs(const std::string& text);

// The parse errors of a text longer than max_document_bytes and of one
// nested deeper than max_document_depth.
void refuseLongText(const std::string& text);
[[noreturn]] void refuseDeepText();

// Runs a stream reader over the text, its strings mended first as
// repairJsonText does (on a copy, only when a mend is needed).
template <class Sax>
void saxParseMended(const std::string& text, Sax& sax) {
    if (countJsonRepairs(text) == 0) {
        nlohmann::json::sax_parse(text, &sax);
        return;
    }
    std::string mended = text;
    repairJsonText(mended);
    nlohmann::json::sax_parse(mended, &sax);
}

// The error event of the stream readers: the parse error passes, and a
// number beyond the library's range is refused like a malformed text.
struct SaxRefusals {
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        refuse(error);
        return false;
    }

private:
    [[noreturn]] static void refuse(const nlohmann::json::out_of_range& error);
    template <class Exception>
    [[noreturn]] static void refuse(const Exception& error) {
        throw error;
    }
};

// The events of a stream reader as the reader's own few: every scalar as a
// document value to scalar(value), every container's start to open(isObject)
// and its end to close(). Derived supplies those three and key().
template <class Derived>
struct SaxEvents : SaxRefusals {
    using Json = nlohmann::json;

    bool null() { return self().scalar(Json(nullptr)); }
    bool boolean(bool value) { return self().scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return self().scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return self().scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) {
        return self().scalar(Json(value));
    }
    bool string(std::string& value) { return self().scalar(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return self().scalar(Json()); }
    bool start_object(std::size_t) { return self().open(true); }
    bool start_array(std::size_t) { return self().open(false); }
    bool end_object() { return self().close(); }
    bool end_array() { return self().close(); }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// Equal length and equal characters after upper-casing in the global locale.
bool iequals(const std::string& text, const char* literal);
// `text` ends with `suffix`, compared as above.
bool iends_with(const std::string& text, const char* suffix);

// The length to hand to a walker: the size, or 0 (which the walker refuses
// like an empty text) for a text too long for its 32-bit offsets.
int textLength(const std::string& text);

// An optional sign, then one or more decimal digits and nothing else, within
// the 64-bit signed range; empty otherwise.
boost::optional<std::int64_t> readInt64(const std::string& text);
// As readInt64 within the 32-bit range, and 0 for anything else.
std::int32_t readInt32OrZero(const std::string& text);
std::int64_t readInt64OrZero(const std::string& text);
// An optional sign and digits worth at most 2^64 - 1; a minus sign negates
// modulo 2^64. Empty for anything else.
boost::optional<std::uint64_t> readCount(const std::string& text);

// Conversions of a document value. Integers are cut to the target's width,
// floating values truncated toward zero and clamped to the target's range;
// other kinds raise the library's type_error 302.
std::int32_t toInt32(const nlohmann::json& value);  // booleans give 0 or 1
std::int64_t toInt64(const nlohmann::json& value, bool acceptBool = false);
// A count of a list: a whole number from 0 to 2^31 - 1; nothing for any
// other number or a flag (a fraction, a negative or larger number), which
// is no count. Other kinds raise as toInt32 does.
boost::optional<std::int32_t> toCount(const nlohmann::json& value);
std::uint64_t toUInt64(const nlohmann::json& value);
double toDouble(const nlohmann::json& value);
bool toBool(const nlohmann::json& value);
std::string toText(const nlohmann::json& value);

// The member `key` of an object value, or null when there is none (or the
// value is not an object).
const nlohmann::json* findMember(const nlohmann::json& value, const std::string& key);

// Raises parse_error 114 at byte 0: "For <record> parsing JSON must be an object".
[[noreturn]] void refuseNonObject(const char* record);

// Applies fn to each item of a list value: array elements in order, object
// members in key order, nothing for null, any other value itself once.
template <class Fn>
void forEachItem(const nlohmann::json& list, Fn&& fn) {
    if (list.is_array() || list.is_object()) {
        for (const auto& item : list) fn(item);
    } else if (!list.is_null()) {
        fn(list);
    }
}

// The derived fields, after the members: post_url from the short code, the
// display address from the video address, the thumbnail from the display
// address (when asked), and in_sidecar on a post with children and on every
// descendant.
void finishElement(InstagramElementDescription& element, bool useDisplayAsThumbnail);

}  // namespace detail
}  // namespace instagram
}  // namespace corvane
