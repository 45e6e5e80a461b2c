/*
 * Formats and builds times, tidies text and file names, and computes Base64 and MD5. The time
 * formatters reduce their input to whole seconds since 1970 and end in the time_t overload, which
 * writes local time. MD5 keeps its progress in the caller's context: md5_init must come first,
 * md5_update may follow repeatedly with consecutive pieces, and md5_final pads, writes the digest
 * and clears the context. md5_hex runs that whole sequence for one string.
 */
#include "corvane/utils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace corvane {

std::string format_time(std::time_t t, const std::string& format) {
    std::tm local{};
    // A time that cannot be broken down into calendar fields gives an empty string.
    if (!localtime_r(&t, &local)) return std::string();
    std::ostringstream os;
    os << std::put_time(&local, format.c_str());
    return os.str();
}

std::string format_time_ns(std::int64_t ns, const std::string& format) {
    // Integer division truncates toward zero, as the Part asks.
    return format_time(static_cast<std::time_t>(ns / 1000000000), format);
}

std::string format_time(std::chrono::nanoseconds ns, const std::string& format) {
    return format_time_ns(ns.count(), format);
}

std::string format_time(std::chrono::nanoseconds ns) {
    return format_time_ns(ns.count(), "%Y%m%d_%H%M%S");
}

std::string format_time(const boost::posix_time::ptime& t, const std::string& format) {
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // The difference from the epoch carries no zone, so t must be in UTC; the call below then
    // converts to local time.
    const boost::posix_time::time_duration since = t - epoch;
    // total_seconds truncates the fraction toward zero.
    return format_time(static_cast<std::time_t>(since.total_seconds()), format);
}

std::string current_time_text() {
    // The clock is read in UTC because the ptime overload applies the local offset itself; a local
    // reading would be shifted twice.
    return format_time(boost::posix_time::microsec_clock::universal_time(), "%Y%m%d_%H%M%S");
}

// Gives the midnight that starts t's local day, by clearing the clock fields and converting back;
// -1 if t cannot be broken down.
std::time_t local_time_normalize(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) return static_cast<std::time_t>(-1);
    local.tm_sec = 0;
    local.tm_min = 0;
    local.tm_hour = 0;
    return std::mktime(&local);
}

std::int64_t make_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, while the arguments are ordinary calendar
    // numbers.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Zero makes mktime read the fields as local standard time instead of working out whether
    // summer time applies.
    fields.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&fields)) * 1000000000;
}

// Parts that are zero are left out, so 3605 seconds give "1h5s" and anything under one second
// gives an empty string.
std::string duration_text(std::int64_t ns) {
    const std::int64_t total = ns / 1000000000;
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t seconds = total % 60;
    std::string text;
    if (hours > 0) text += std::to_string(hours) + "h";
    if (minutes > 0) text += std::to_string(minutes) + "m";
    if (seconds > 0) text += std::to_string(seconds) + "s";
    return text;
}

// Collapses each run of whitespace to its first character and cuts the result to n bytes plus an
// ellipsis. With n = 3, "a  bcdef" is read up to "a  bcd", becomes "a bcd" and ends as "a b ... ".
std::string shorten_text(const std::string& text, std::uint64_t n) {
    // Only the first 2 * n bytes are examined, which bounds the work on long texts; the test keeps
    // the doubling from wrapping for huge n.
    const std::uint64_t keep = n > UINT64_MAX / 2 ? UINT64_MAX : 2 * n;
    const std::size_t head = keep < text.size() ? static_cast<std::size_t>(keep) : text.size();

    std::string result;
    result.reserve(head);
    bool previous_space = false;
    for (std::size_t i = 0; i < head; ++i) {
        const char c = text[i];
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!(space && previous_space)) result += c;
        previous_space = space;
    }
    // The ellipsis comes on top of the n bytes, so a shortened result is n + 5 bytes long.
    if (result.size() > n) {
        result.resize(static_cast<std::size_t>(n));
        result += " ... ";
    }
    return result;
}

std::string make_valid_file_name(const std::string& name) {
    static const char* const reserved[] = {"CON", "PRN", "NUL", "AUX", "COM", "LPT", "CLOCK"};
    std::string result;
    for (const char* word : reserved) {
        // The match ignores letter case, and the underscore goes in front of the name: "con"
        // becomes "_con".
        if (boost::algorithm::iequals(name, word)) {
            result = "_";
            break;
        }
    }
    result.reserve(result.size() + name.size());
    for (const char c : name) {
        // As a signed char, a byte from 0x80 up could be negative and pass for a control
        // character; unsigned, the bytes of multi-byte UTF-8 characters are kept.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (control || std::strchr("\\/:?\"<>|", c))
            result += '_';
        else
            result += c;
    }
    // "", "." and ".." name the folder itself or its parent, never a file.
    if (result.empty() || result == ".") return "_";
    if (result == "..") return "__";
    return result;
}

namespace {

const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of base64_alphabet: the position 0 to 63, or -1 for a character outside it, which
// base64_decode takes as the end of the input.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const void* bytes, std::uint32_t length) {
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    // Each started group of three bytes yields four characters, hence the rounding up.
    out.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
    std::uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += base64_alphabet[(group >> 18) & 63];
        out += base64_alphabet[(group >> 12) & 63];
        out += base64_alphabet[(group >> 6) & 63];
        out += base64_alphabet[group & 63];
    }
    // One or two bytes may be left. They fill the top of a 24-bit group and "=" fills up the text:
    // the single byte 0x4D gives indices 19 and 16, so "TQ==".
    const std::uint32_t rest = length - i;
    if (rest > 0) {
        std::uint32_t group = in[i] << 16;
        if (rest == 2) group |= in[i + 1] << 8;
        out += base64_alphabet[(group >> 18) & 63];
        out += base64_alphabet[(group >> 12) & 63];
        out += rest == 2 ? base64_alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const int value = base64_value(static_cast<unsigned char>(c));
        if (value < 0)  // "=" or any character outside the alphabet ends the input
            break;
        // Each character adds six bits, so four of them make 24 bits, or three whole bytes.
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // An unfinished group still holds whole bytes above some spare bits: two characters carry 12
    // bits, so 4 are dropped, and three carry 18, so 2 are dropped. For "TQ==" the group is 1232,
    // and 1232 >> 4 is 0x4D. A single leftover character has too few bits and yields nothing.
    if (count == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

void seed_random() {
    // The seed has a resolution of one second, so calls within the same second restart the same
    // rand() sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// MD5, after the reference implementation of RFC 1321.
namespace {

// A one bit followed by zeros. md5_final takes between 1 and 64 bytes of it, so the array must not
// be shorter.
const unsigned char md5_padding[64] = {0x80};

// n must stay between 1 and 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline std::uint32_t rotate_left(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
// Bitwise choice: y where x has a one, z where it has a zero. md5_g does the same with z choosing
// between x and y.
inline std::uint32_t md5_f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
inline std::uint32_t md5_g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) | (y & ~z);
}
inline std::uint32_t md5_h(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t md5_i(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// Changes only a. The callers rotate the four variables from step to step, so each step builds on
// the one before and their order must not change.
template <std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void md5_step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                     std::uint32_t x, int s, std::uint32_t ac) {
    a += F(b, c, d) + x + ac;
    a = rotate_left(a, s);
    a += b;
}

void md5_transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    // Words are assembled low byte first, so the result does not depend on the byte order or
    // alignment of the host.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(block[i * 4]) | (std::uint32_t(block[i * 4 + 1]) << 8) |
               (std::uint32_t(block[i * 4 + 2]) << 16) | (std::uint32_t(block[i * 4 + 3]) << 24);

    // Round 1
    md5_step<md5_f>(a, b, c, d, x[0], 7, 0xd76aa478);
    md5_step<md5_f>(d, a, b, c, x[1], 12, 0xe8c7b756);
    md5_step<md5_f>(c, d, a, b, x[2], 17, 0x242070db);
    md5_step<md5_f>(b, c, d, a, x[3], 22, 0xc1bdceee);
    md5_step<md5_f>(a, b, c, d, x[4], 7, 0xf57c0faf);
    md5_step<md5_f>(d, a, b, c, x[5], 12, 0x4787c62a);
    md5_step<md5_f>(c, d, a, b, x[6], 17, 0xa8304613);
    md5_step<md5_f>(b, c, d, a, x[7], 22, 0xfd469501);
    md5_step<md5_f>(a, b, c, d, x[8], 7, 0x698098d8);
    md5_step<md5_f>(d, a, b, c, x[9], 12, 0x8b44f7af);
    md5_step<md5_f>(c, d, a, b, x[10], 17, 0xffff5bb1);
    md5_step<md5_f>(b, c, d, a, x[11], 22, 0x895cd7be);
    md5_step<md5_f>(a, b, c, d, x[12], 7, 0x6b901122);
    md5_step<md5_f>(d, a, b, c, x[13], 12, 0xfd987193);
    md5_step<md5_f>(c, d, a, b, x[14], 17, 0xa679438e);
    md5_step<md5_f>(b, c, d, a, x[15], 22, 0x49b40821);
    // Round 2
    md5_step<md5_g>(a, b, c, d, x[1], 5, 0xf61e2562);
    md5_step<md5_g>(d, a, b, c, x[6], 9, 0xc040b340);
    md5_step<md5_g>(c, d, a, b, x[11], 14, 0x265e5a51);
    md5_step<md5_g>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    md5_step<md5_g>(a, b, c, d, x[5], 5, 0xd62f105d);
    md5_step<md5_g>(d, a, b, c, x[10], 9, 0x02441453);
    md5_step<md5_g>(c, d, a, b, x[15], 14, 0xd8a1e681);
    md5_step<md5_g>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    md5_step<md5_g>(a, b, c, d, x[9], 5, 0x21e1cde6);
    md5_step<md5_g>(d, a, b, c, x[14], 9, 0xc33707d6);
    md5_step<md5_g>(c, d, a, b, x[3], 14, 0xf4d50d87);
    md5_step<md5_g>(b, c, d, a, x[8], 20, 0x455a14ed);
    md5_step<md5_g>(a, b, c, d, x[13], 5, 0xa9e3e905);
    md5_step<md5_g>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    md5_step<md5_g>(c, d, a, b, x[7], 14, 0x676f02d9);
    md5_step<md5_g>(b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Round 3
    md5_step<md5_h>(a, b, c, d, x[5], 4, 0xfffa3942);
    md5_step<md5_h>(d, a, b, c, x[8], 11, 0x8771f681);
    md5_step<md5_h>(c, d, a, b, x[11], 16, 0x6d9d6122);
    md5_step<md5_h>(b, c, d, a, x[14], 23, 0xfde5380c);
    md5_step<md5_h>(a, b, c, d, x[1], 4, 0xa4beea44);
    md5_step<md5_h>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    md5_step<md5_h>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    md5_step<md5_h>(b, c, d, a, x[10], 23, 0xbebfbc70);
    md5_step<md5_h>(a, b, c, d, x[13], 4, 0x289b7ec6);
    md5_step<md5_h>(d, a, b, c, x[0], 11, 0xeaa127fa);
    md5_step<md5_h>(c, d, a, b, x[3], 16, 0xd4ef3085);
    md5_step<md5_h>(b, c, d, a, x[6], 23, 0x04881d05);
    md5_step<md5_h>(a, b, c, d, x[9], 4, 0xd9d4d039);
    md5_step<md5_h>(d, a, b, c, x[12], 11, 0xe6db99e5);
    md5_step<md5_h>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    md5_step<md5_h>(b, c, d, a, x[2], 23, 0xc4ac5665);
    // Round 4
    md5_step<md5_i>(a, b, c, d, x[0], 6, 0xf4292244);
    md5_step<md5_i>(d, a, b, c, x[7], 10, 0x432aff97);
    md5_step<md5_i>(c, d, a, b, x[14], 15, 0xab9423a7);
    md5_step<md5_i>(b, c, d, a, x[5], 21, 0xfc93a039);
    md5_step<md5_i>(a, b, c, d, x[12], 6, 0x655b59c3);
    md5_step<md5_i>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    md5_step<md5_i>(c, d, a, b, x[10], 15, 0xffeff47d);
    md5_step<md5_i>(b, c, d, a, x[1], 21, 0x85845dd1);
    md5_step<md5_i>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    md5_step<md5_i>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    md5_step<md5_i>(c, d, a, b, x[6], 15, 0xa3014314);
    md5_step<md5_i>(b, c, d, a, x[13], 21, 0x4e0811a1);
    md5_step<md5_i>(a, b, c, d, x[4], 6, 0xf7537e82);
    md5_step<md5_i>(d, a, b, c, x[11], 10, 0xbd3af235);
    md5_step<md5_i>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    md5_step<md5_i>(b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, not replacing it, chains the blocks, so the digest depends on all
    // of them and their order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Writes words low byte first, the reverse of the loading in md5_transform: 0x67452301 becomes 01
// 23 45 67.
void md5_encode_words(unsigned char* out, const std::uint32_t* in, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(in[i / 4] >> (8 * (i % 4)));
}

}  // namespace

void md5_init(md5_context* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

// Keeps fewer than 64 pending bytes in the buffer between calls and transforms each block as it
// fills. A length below 1 changes nothing.
void md5_update(md5_context* context, const void* input, std::int32_t length) {
    if (length < 1) return;
    const unsigned char* in = static_cast<const unsigned char*>(input);
    const std::uint32_t len = static_cast<std::uint32_t>(length);
    // count holds the total in bits, low word first; this is the number of bytes already waiting
    // in the buffer.
    std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t bits = len << 3;
    context->count[0] += bits;
    // An unsigned sum smaller than what was added has wrapped, so the carry goes to the high word.
    if (context->count[0] < bits) ++context->count[1];
    // These are the top bits that the shift by 3 pushed out of bits.
    context->count[1] += len >> 29;

    const std::uint32_t part = 64 - index;
    std::uint32_t i = 0;
    // With 60 bytes waiting and 10 arriving, 4 complete the block and the last 6 start the next
    // one. Full blocks in between are transformed straight from the input.
    if (len >= part) {
        std::memcpy(&context->buffer[index], in, part);
        md5_transform(context->state, context->buffer);
        for (i = part; i + 63 < len; i += 64) md5_transform(context->state, &in[i]);
        index = 0;
    }
    std::memcpy(&context->buffer[index], &in[i], len - i);
}

void md5_final(unsigned char digest[16], md5_context* context) {
    unsigned char bits[8];
    // The length must be saved before padding, because md5_update counts the padding bytes too.
    md5_encode_words(bits, context->count, 8);
    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes, which complete the last
    // block. At index 55 one byte is enough; at 56 it takes 64, running into another block.
    const std::uint32_t pad = index < 56 ? 56 - index : 120 - index;
    md5_update(context, md5_padding, static_cast<std::int32_t>(pad));
    md5_update(context, bits, 8);
    md5_encode_words(digest, context->state, 16);
    // The cleared context has no valid starting state, so it needs md5_init before it is used
    // again.
    std::memset(context, 0, sizeof *context);
}

std::string md5_hex(const std::string& text) {
    md5_context context;
    md5_init(&context);
    md5_update(&context, text.data(), static_cast<std::int32_t>(text.size()));
    unsigned char digest[16];
    md5_final(digest, &context);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : digest) {
        // High half first, giving 32 lowercase digits.
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

}  // namespace corvane
