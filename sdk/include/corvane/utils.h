// Time, text and Base64 utilities.
//
// Free functions used across the program: local-time texts for log prefixes
// and file names, the start of the local day, a shortener for log lines, a
// file-name cleaner, standard Base64, the seeding of the C random generator
// and a few pieces without users in the application (make_time,
// duration_text, MD5).
//
// Every time text is local time: all forms go through localtime, whatever the
// origin of the instant. All functions may run on any thread; seed_random is
// meant for the program's start.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace corvane {

// The local time of `t` written with std::put_time and `format`; the empty
// text when localtime fails.
std::string format_time(std::time_t t, const std::string& format);

// Nanoseconds since 1970-01-01 00:00 UTC. On this platform time_t and a signed
// 64-bit count are the same type, so the nanosecond forms take
// std::chrono::nanoseconds (or are named format_time_ns for a plain count).
// They truncate to whole seconds toward zero. Without a format the text is
// "%Y%m%d_%H%M%S".
std::string format_time(std::chrono::nanoseconds ns, const std::string& format);
std::string format_time(std::chrono::nanoseconds ns);
std::string format_time_ns(std::int64_t ns, const std::string& format = "%Y%m%d_%H%M%S");

// The local time of a UTC instant; microseconds are truncated.
std::string format_time(const boost::posix_time::ptime& t, const std::string& format);

// The current time as "%Y%m%d_%H%M%S", local time (the level log's prefix).
// Throws std::runtime_error "could not convert calendar time to UTC time"
// when the clock cannot be broken down.
std::string current_time_text();

// The local midnight that begins the local day of `t` (mktime with the
// daylight-saving indicator as localtime gave it).
std::time_t local_time_normalize(std::time_t t);

// Local year, month 1-12, day, hour, minute, second (read as standard time:
// the daylight-saving indicator is 0) to nanoseconds since 1970.
std::int64_t make_time(int year, int month, int day, int hour, int minute, int second);

// Whole hours, minutes and seconds, each only when above zero: 3725 s gives
// "1h2m5s", zero gives "".
std::string duration_text(std::int64_t ns);

// At most the first 2n bytes, runs of white space collapsed to their first
// byte, then cut to n bytes followed by " ... " when still longer than n.
// May split a multibyte UTF-8 sequence.
std::string shorten_text(const std::string& text, std::uint64_t n);

// A name that file systems accept: a whole name equal (ignoring case) to a
// reserved device word (CON, PRN, NUL, AUX, COM, LPT, CLOCK) gets "_" in
// front; \ / : ? " < > | and control characters (bytes below 0x20 and 0x7F)
// become "_". The result never is "", "." or ".." (which name the folder
// itself or its parent): those come out as "_", "_" and "__".
std::string make_valid_file_name(const std::string& name);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_encode(const void* bytes, std::uint32_t length);
inline std::string base64_encode(const std::string& bytes) {
    return base64_encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Decodes up to the first "=" or the first character outside the alphabet
// (white space included); everything after it is ignored. Never fails: a
// final group of 2 or 3 characters gives 1 or 2 bytes, a single one nothing.
std::string base64_decode(const std::string& text);

// srand with the current time in seconds; once, at the program's start.
void seed_random();

// MD5 exactly as RFC 1321 defines it (MD5Init, MD5Update, MD5Final).
struct md5_context {
    std::uint32_t state[4];
    std::uint32_t count[2];  // number of bits, modulo 2^64, low word first
    unsigned char buffer[64];
};
void md5_init(md5_context* context);
// A length below 1 does nothing.
void md5_update(md5_context* context, const void* input, std::int32_t length);
void md5_final(unsigned char digest[16], md5_context* context);
// The digest of `text` as 32 lower-case hexadecimal digits.
std::string md5_hex(const std::string& text);

}  // namespace corvane
