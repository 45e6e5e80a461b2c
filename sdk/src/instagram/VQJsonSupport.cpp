/*
 * Supports the Instagram readers with the service addresses in use, strict conversions, the
 * finishing of media elements and the parsing of JSON text. Converters from JSON throw library
 * exceptions on a wrong type, while the decimal text readers report failure as an empty optional
 * or zero. parseJsonDocument refuses overlong text, counts the repairs its strings need, mends a
 * copy if there are any, and then builds the document with a nesting limit. Callers see
 * unreadable, overlong, too deep and out-of-range text alike as a parse_error. The addresses are
 * one process-wide object without a lock.
 */
#include "VQJsonSupport.h"

#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <type_traits>

namespace corvane {
namespace instagram {

namespace {
// A function-local static is built on first use, so it is ready even for code that runs during
// static initialization elsewhere.
ServiceAddresses& addressesInUse() {
    static ServiceAddresses addresses;
    return addresses;
}
}  // namespace

// The reference stays valid for the life of the program, but what it shows changes with the next
// setServiceAddresses.
const ServiceAddresses& serviceAddresses() {
    return addressesInUse();
}

// Must not overlap with readers on other threads, since the assignment is unguarded. URLs already
// built by postUrl keep the old origin.
void setServiceAddresses(const ServiceAddresses& addresses) {
    addressesInUse() = addresses;
}

// webOrigin has to come without a trailing slash, because the path adds its own.
std::string postUrl(const std::string& shortcode) {
    return serviceAddresses().webOrigin + "/p/" + shortcode + "/";
}

namespace detail {

namespace {

// Independent of the locale and well defined for negative char values, which std::isdigit is not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Splits an optional sign from the digits; false unless at least one digit
// and nothing else follows.
bool split_sign(const std::string& text, bool& negative, std::size_t& first) {
    negative = false;
    first = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        first = 1;
    }
    // Catches the empty text and a bare sign alike: for "+" first is 1 and so is the size. "-12"
    // goes on with negative set and first at 1.
    if (first == text.size()) return false;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
    }
    return true;
}

// Magnitude of the digits, false when it exceeds `limit`.
bool magnitude(const std::string& text, std::size_t first, std::uint64_t limit,
               std::uint64_t& value) {
    value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, so the arithmetic cannot overflow. With limit 255 and value
        // 25, digit 5 passes since (255 - 5) / 10 is 25, while digit 6 fails since 249 / 10 is 24.
        // The limit must be at least 9, or limit - digit would wrap.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Casting a floating number that does not fit the integer type is undefined behavior, so NaN and
// both ends are settled before the final cast.
template <class Integer>
Integer clamp_truncate(double value) {
    // Excludes the sign bit: 31 for int32, 63 for int64, 64 for uint64. Two to that power is the
    // first value past the maximum and exact as a double, whereas the 64-bit maximum itself is
    // not.
    constexpr int digits = std::numeric_limits<Integer>::digits;
    if (std::isnan(value)) return 0;
    if (value >= std::ldexp(1.0, digits)) return std::numeric_limits<Integer>::max();
    if (std::is_signed<Integer>::value) {
        if (value <= -std::ldexp(1.0, digits)) return std::numeric_limits<Integer>::min();
    } else if (value <= -1.0) {
        // Values between -1 and 0 need no branch, as truncation takes them to 0, which an unsigned
        // type holds.
        return 0;
    }
    return static_cast<Integer>(value);
}

// Throws the same kind of exception as the library's own get on a mismatch, so the field readers
// need a single catch for both.
[[noreturn]] void refuse_type(const nlohmann::json& value, const char* wanted) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be ") + wanted + ", but is " + value.type_name(), &value);
}

// Only floating numbers are clamped; stored integers are converted by a plain cast. Strings are
// refused even if they hold digits, and booleans pass as 1 or 0 only where the caller allows them.
template <class Integer>
Integer to_integer(const nlohmann::json& value, bool acceptBool) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            return static_cast<Integer>(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return static_cast<Integer>(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return clamp_truncate<Integer>(value.get<double>());
        case nlohmann::json::value_t::boolean:
            if (acceptBool) return value.get<bool>() ? 1 : 0;
            break;
        default:
            break;
    }
    refuse_type(value, "number");
}

}  // namespace

// Case is compared character by character under the global locale in force at the time of the
// call.
bool iequals(const std::string& text, const char* literal) {
    return boost::algorithm::iequals(text, literal, std::locale());
}

bool iends_with(const std::string& text, const char* suffix) {
    return boost::algorithm::iends_with(text, suffix, std::locale());
}

// Counts bytes, not characters. A size beyond the 32-bit range gives 0 instead of wrapping to a
// negative length.
int textLength(const std::string& text) {
    return text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? 0
               : static_cast<int>(text.size());
}

// The whole text must be a number: "12a", " 12" and an empty text give none, as does a value
// outside 64 bits.
boost::optional<std::int64_t> readInt64(const std::string& text) {
    bool negative = false;
    std::size_t first = 0;
    if (!split_sign(text, negative, first)) return boost::none;
    // The negative range reaches one further than the positive, so the limit is 2^63 for "-..."
    // and 2^63 - 1 otherwise.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    if (!magnitude(text, first, limit, value)) return boost::none;
    if (!negative) return static_cast<std::int64_t>(value);
    // The magnitude 2^63 does not fit int64, so the minimum cannot be made by negating and is
    // returned directly.
    if (value == limit) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(value);
}

// Out of range gives 0, not the nearest bound: "3000000000" reads as 0. A caller cannot tell that
// from a real "0".
std::int32_t readInt32OrZero(const std::string& text) {
    const boost::optional<std::int64_t> value = readInt64(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*value);
}

std::int64_t readInt64OrZero(const std::string& text) {
    return readInt64(text).value_or(0);
}

boost::optional<std::uint64_t> readCount(const std::string& text) {
    bool negative = false;
    std::size_t first = 0;
    if (!split_sign(text, negative, first)) return boost::none;
    std::uint64_t value = 0;
    if (!magnitude(text, first, std::numeric_limits<std::uint64_t>::max(), value))
        return boost::none;
    // A minus sign is accepted and the result wraps modulo 2^64, as strtoull does: "-1" gives
    // 18446744073709551615.
    return negative ? std::uint64_t(0) - value : value;
}

std::int32_t toInt32(const nlohmann::json& value) {
    return to_integer<std::int32_t>(value, true);
}

std::int64_t toInt64(const nlohmann::json& value, bool acceptBool) {
    return to_integer<std::int64_t>(value, acceptBool);
}

// Separates two outcomes: a number that is no count from 0 to 2^31 - 1, or a boolean, gives none,
// while a string, null, array or object throws. So 5.0 gives 5, 5.5 and -1 give none, and "5"
// throws.
boost::optional<std::int32_t> toCount(const nlohmann::json& value) {
    const std::int64_t most = std::numeric_limits<std::int32_t>::max();
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer: {
            const std::int64_t number = value.get<std::int64_t>();
            if (number >= 0 && number <= most) return static_cast<std::int32_t>(number);
            break;
        }
        case nlohmann::json::value_t::number_unsigned: {
            const std::uint64_t number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(most))
                return static_cast<std::int32_t>(number);
            break;
        }
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            // The range is tested before the cast, which needs a value that fits. NaN fails the
            // first comparison and ends as none.
            if (number >= 0 && number <= static_cast<double>(most) && std::floor(number) == number)
                return static_cast<std::int32_t>(number);
            break;
        }
        case nlohmann::json::value_t::boolean:
            break;
        default:
            refuse_type(value, "number");
    }
    return boost::none;
}

std::uint64_t toUInt64(const nlohmann::json& value) {
    return to_integer<std::uint64_t>(value, false);
}

double toDouble(const nlohmann::json& value) {
    if (!value.is_number()) refuse_type(value, "number");
    return value.get<double>();
}

bool toBool(const nlohmann::json& value) {
    if (!value.is_boolean()) refuse_type(value, "boolean");
    return value.get<bool>();
}

std::string toText(const nlohmann::json& value) {
    if (!value.is_string()) refuse_type(value, "string");
    return value.get<std::string>();
}

// A non-object and a missing key both give nullptr, but a member holding JSON null is found. The
// pointer leads into value, so it lasts only while value lives and is not changed.
const nlohmann::json* findMember(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

void refuseNonObject(const char* record) {
    throw nlohmann::json::parse_error::create(
        114, 0, std::string("For ") + record + " parsing JSON must be an object", nullptr);
}

namespace {

// Marks every descendant, not just the direct children.
void mark_in_sidecar(std::vector<InstagramElementDescription>& children) {
    for (InstagramElementDescription& child : children) {
        child.in_sidecar = true;
        mark_in_sidecar(child.children);
    }
}

}  // namespace

// The order matters: display_url takes over video_url before the thumbnail copies display_url.
// With only video_url "v" set and the flag on, all three end up as "v". Children are only marked
// here; their own URLs are not completed.
void finishElement(InstagramElementDescription& element, bool useDisplayAsThumbnail) {
    if (!element.shortcode.empty()) element.post_url = postUrl(element.shortcode);
    if (!element.video_url.empty() && element.display_url.empty())
        element.display_url = element.video_url;
    if (useDisplayAsThumbnail && element.thumbnail_src.empty())
        element.thumbnail_src = element.display_url;
    if (!element.children.empty()) {
        element.in_sidecar = true;
        mark_in_sidecar(element.children);
    }
}

}  // namespace detail

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape at `i` (the backslash), or -1.
long escapedUnit(const std::string& text, std::size_t i) {
    // The length test must come first: mendStrings also asks about the position after an escape,
    // which may lie at or past the end of the text.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = hexValue(text[k]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Walks the strings of a JSON text and counts what repairJsonText mends;
// writes the mended text into `out` when given.
std::size_t mendStrings(const std::string& text, std::string* out) {
    static const char hex[] = "0123456789abcdef";
    std::size_t mended = 0;
    // Only the content of strings is mended; everything between them is copied unchanged and left
    // for the parser to judge.
    bool inString = false;
    // With no output the same walk merely counts, so the counting and the writing pass cannot
    // disagree about what needs mending.
    const auto copy = [out, &text](std::size_t from, std::size_t count) {
        if (out) out->append(text, from, count);
    };
    const auto put = [out](const char* what) {
        if (out) out->append(what);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            inString = c == '"';
            copy(i, 1);
            ++i;
        } else if (c == '"') {
            inString = false;
            copy(i, 1);
            ++i;
        } else if (c == '\\') {
            const long unit = escapedUnit(text, i);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long next = escapedUnit(text, i + 6);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    copy(i, 12);
                    i += 12;
                } else {
                    put("\\ufffd");
                    ++mended;
                    i += 6;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Pairs are consumed together above, so a low surrogate met here has no partner.
                put("\\ufffd");
                ++mended;
                i += 6;
            } else {
                // Any other escape, well-formed or not, is the parser's.
                const std::size_t length =
                    unit >= 0 ? 6 : std::min<std::size_t>(2, text.size() - i);
                copy(i, length);
                i += length;
            }
        } else if (c < 0x20) {
            if (out) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], '\0'};
                out->append(escape);
            }
            ++mended;
            ++i;
        } else {
            std::size_t bad = 0;
            const std::size_t length = utf8_sequence(
                reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, bad);
            if (length) {
                copy(i, length);
                i += length;
            } else {
                put("\xEF\xBF\xBD");
                ++mended;
                // Relies on utf8_sequence reporting at least one bad byte whenever it returns 0,
                // or the loop would not advance. The whole bad run becomes one replacement
                // character.
                i += bad;
            }
        }
    }
    return mended;
}

}  // namespace

std::size_t detail::countJsonRepairs(const std::string& text) {
    return mendStrings(text, nullptr);
}

// Text of exactly max_document_bytes still passes.
void detail::refuseLongText(const std::string& text) {
    if (text.size() <= max_document_bytes) return;
    throw nlohmann::json::parse_error::create(
        101, 0,
        "syntax error while parsing value - text of " + std::to_string(text.size()) +
            " bytes, more than " + std::to_string(max_document_bytes),
        nullptr);
}

// The 512 in the message is plain text, apart from the max_document_depth that enter() compares
// with, so the two have to change together.
void detail::refuseDeepText() {
    throw nlohmann::json::parse_error::create(
        101, 0, "syntax error while parsing value - nesting deeper than 512 levels", nullptr);
}

// Turns a number overflow into a parse_error, so callers handle one kind of failure for unreadable
// text.
void detail::SaxRefusals::refuse(const nlohmann::json::out_of_range& error) {
    throw nlohmann::json::parse_error::create(101, 0, error.what(), nullptr);
}

// Text that needs no repair is left untouched and costs no allocation. Otherwise a second pass
// writes the result, and the return value is the number of places mended.
std::size_t repairJsonText(std::string& text) {
    const std::size_t mended = mendStrings(text, nullptr);
    if (mended == 0) return 0;
    std::string out;
    // Only an estimate: one control character grows from 1 byte to 6, and append enlarges the
    // buffer if the reserve runs out.
    out.reserve(text.size() + text.size() / 8 + 16);
    mendStrings(text, &out);
    text.swap(out);
    return mended;
}

namespace {

// The library's document builder with nesting bounded as it is read. (Its
// callback parser bounds it too, but searches the parent's members at each
// closing object, so a long array of objects costs the square of its length.)
class DepthBoundDocument : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    // The true makes the base class throw on errors instead of only recording them, which
    // parseBounded depends on.
    explicit DepthBoundDocument(nlohmann::json& result) : json_sax_dom_parser(result, true) {}

    // Hides the base method rather than overriding it. That works because sax_parse is a template
    // on the handler's type; through a base pointer the depth would go unchecked.
    bool start_object(std::size_t size) {
        enter();
        return json_sax_dom_parser::start_object(size);
    }
    bool start_array(std::size_t size) {
        enter();
        return json_sax_dom_parser::start_array(size);
    }
    bool end_object() {
        --open_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --open_;
        return json_sax_dom_parser::end_array();
    }

private:
    void enter() {
        // Objects and arrays share one count. Exactly max_document_depth open levels are accepted,
        // and the next is refused before its container is created.
        if (open_ >= detail::max_document_depth) detail::refuseDeepText();
        ++open_;
    }

    std::size_t open_ = 0;
};

nlohmann::json parseBounded(const std::string& text) {
    nlohmann::json result;
    DepthBoundDocument builder(result);
    // The returned flag can be ignored because failures arrive as exceptions. The builder writes
    // into result by reference, so result has to outlive it.
    nlohmann::json::sax_parse(text, &builder);
    return result;
}

}  // namespace

nlohmann::json parseJsonDocument(const std::string& text) {
    // Comes first so that overlong text is refused before any scan or copy of it.
    detail::refuseLongText(text);
    try {
        // One value that is not Unicode costs that value, not the document.
        if (detail::countJsonRepairs(text) == 0) return parseBounded(text);
        // The caller's text is const, so repairs go into a copy, made only when the count is not
        // zero.
        std::string mended = text;
        repairJsonText(mended);
        return parseBounded(mended);
    } catch (const nlohmann::json::out_of_range& error) {
        // A number beyond the library's range: the text is refused like any
        // other that cannot be read.
        throw nlohmann::json::parse_error::create(101, 0, error.what(), nullptr);
    }
}

}  // namespace instagram
}  // namespace corvane
