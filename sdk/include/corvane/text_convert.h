// Text-encoding conversions.
//
// The library keeps text as UTF-8 byte strings and uses wide strings (32-bit
// wchar_t, one code point per element) where it works on characters. Two
// families of conversion exist and must stay distinct:
//   - the lenient ones never fail: malformed input is dropped, everything
//     else is kept (utf8_to_wide, wide_to_utf8, utf8/utf16/utf32 forms);
//   - the strict pair from_utf8 / to_utf8 returns an empty text as soon as any
//     part of the input cannot be converted.
// All functions are free of shared state and may run on any thread.
#pragma once

#include <cstddef>
#include <locale>
#include <string>

namespace corvane {

// UTF-16 text: 16-bit units, surrogate pairs above U+FFFF. UTF-32 text: one
// 32-bit unit per code point.
typedef std::u16string utf16_string;
typedef std::u32string utf32_string;

// Lenient conversions (Boost.Locale's utf_to_utf with the skip method).
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);
utf16_string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const utf16_string& text);
utf32_string utf8_to_utf32(const std::string& text);
std::string utf32_to_utf8(const utf32_string& text);
// Through UTF-8, with the lenient conversions above.
std::wstring utf32_to_wide(const utf32_string& text);
utf32_string wide_to_utf32(const std::wstring& text);

// Strict conversions (Boost.Program_options' UTF-8 facet): the whole text
// converted, or the empty text. Over-long forms, surrogates and values above
// U+10FFFF count as failures too. Never throw.
std::wstring from_utf8(const std::string& text);
std::string to_utf8(const std::wstring& text);

// Text in the encoding of the locale named by the environment (LC_ALL,
// LC_CTYPE, LANG) to UTF-8. The environment's locale is used for this thread
// only, for the duration of the call: the process-wide locale is never
// switched, so other threads are not disturbed. Conversion stops at the first
// NUL byte; a byte sequence that is not valid in that encoding is dropped and
// conversion goes on after its first byte. When the environment names a
// locale that does not exist, the thread's current locale is used.
std::string local_to_utf8(const std::string& text);

// Length of the well-formed UTF-8 sequence (RFC 3629) at `p`, of which
// `left` bytes may be read, or 0 with `bad` set to the length of the
// ill-formed part that one U+FFFD replaces: a byte that starts no sequence,
// or a start with the continuation bytes that fit, up to the first that
// does not.
std::size_t utf8_sequence(const unsigned char* p, std::size_t left, std::size_t& bad);

// The number of bytes that are not continuation bytes (0x80-0xBF): the
// code-point count of valid UTF-8; nothing is validated.
std::size_t utf8_length(const std::string& text);

// Only U+0009, U+000A, U+000D, U+0020-U+007E, U+00A0-U+D7FF, U+E000-U+FDCF
// and U+FDE0-U+FFFD are kept.
std::wstring utf32_to_wide_filtered(const utf32_string& text);

// A process-wide "en-us.utf8" locale built by Boost.Locale on top of the
// classic locale, created on first use. Throws what Boost.Locale throws when
// it cannot be built; the next call tries again.
const std::locale& utf8_locale();

}  // namespace corvane
