#include "corvane/text_convert.h"

#include <boost/locale/encoding_utf.hpp>
#include <boost/locale/generator.hpp>
#include <boost/program_options/detail/convert.hpp>

#include <locale.h>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace corvane {

namespace {

template <class To, class From>
std::basic_string<To> lenient(const std::basic_string<From>& text) {
    return boost::locale::conv::utf_to_utf<To>(text.data(), text.data() + text.size(),
                                               boost::locale::conv::skip);
}

// Makes a locale current for the calling thread only and restores the
// thread's previous locale when it goes, also on the way out of an exception.
class thread_locale_scope {
public:
    explicit thread_locale_scope(locale_t locale)
        : locale_(locale), previous_(locale ? uselocale(locale) : static_cast<locale_t>(0)) {}
    ~thread_locale_scope() {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    thread_locale_scope(const thread_locale_scope&) = delete;
    thread_locale_scope& operator=(const thread_locale_scope&) = delete;

private:
    locale_t locale_;
    locale_t previous_;
};

}  // namespace

std::wstring utf8_to_wide(const std::string& text) {
    return lenient<wchar_t>(text);
}
std::string wide_to_utf8(const std::wstring& text) {
    return lenient<char>(text);
}
utf16_string utf8_to_utf16(const std::string& text) {
    return lenient<char16_t>(text);
}
std::string utf16_to_utf8(const utf16_string& text) {
    return lenient<char>(text);
}
utf32_string utf8_to_utf32(const std::string& text) {
    return lenient<char32_t>(text);
}
std::string utf32_to_utf8(const utf32_string& text) {
    return lenient<char>(text);
}

std::wstring utf32_to_wide(const utf32_string& text) {
    return utf8_to_wide(utf32_to_utf8(text));
}
utf32_string wide_to_utf32(const std::wstring& text) {
    return utf8_to_utf32(wide_to_utf8(text));
}

// Boost's UTF-8 facet only refuses broken sequences: it passes over-long
// forms, encoded surrogates and values above U+10FFFF (in both directions).
// Those are not Unicode either, so the strict pair also refuses any text that
// the lenient conversion would not carry over unchanged.
std::wstring from_utf8(const std::string& text) {
    try {
        std::wstring wide = boost::from_utf8(text);
        if (wide_to_utf8(wide) != text) return std::wstring();
        return wide;
    } catch (...) {
        return std::wstring();
    }
}

std::string to_utf8(const std::wstring& text) {
    try {
        std::string utf8 = boost::to_utf8(text);
        if (utf8_to_wide(utf8) != text) return std::string();
        return utf8;
    } catch (...) {
        return std::string();
    }
}

std::string local_to_utf8(const std::string& text) {
    // The environment's locale for this thread only (newlocale/uselocale):
    // switching LC_ALL process-wide would change the behaviour of every other
    // thread for the duration of the call.
    thread_locale_scope scope(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0)));

    std::wstring wide;
    wide.reserve(text.size());
    std::mbstate_t state{};
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (p < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, static_cast<std::size_t>(end - p), &state);
        if (n == 0)  // a NUL ends the text, as it does for mbstowcs
            break;
        if (n == static_cast<std::size_t>(-1)) {  // not valid here: drop one byte
            state = std::mbstate_t{};
            ++p;
            continue;
        }
        if (n == static_cast<std::size_t>(-2))  // cut short by the end of the text
            break;
        wide += c;
        p += n;
    }
    return to_utf8(wide);
}

std::size_t utf8_sequence(const unsigned char* p, std::size_t left, std::size_t& bad) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // over-long
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // over-long
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool fits =
            k < left && p[k] >= (k == 1 ? low : 0x80) && p[k] <= (k == 1 ? high : 0xBF);
        if (!fits) {
            bad = k;
            return 0;
        }
    }
    return length;
}

std::size_t utf8_length(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || byte > 0xBF) ++count;
    }
    return count;
}

std::wstring utf32_to_wide_filtered(const utf32_string& text) {
    std::wstring result;
    result.reserve(text.size());
    for (const char32_t c : text) {
        const bool keep = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) ||
                          (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFDCF) ||
                          (c >= 0xFDE0 && c <= 0xFFFD);
        if (keep) result += static_cast<wchar_t>(c);
    }
    return result;
}

const std::locale& utf8_locale() {
    static const std::locale locale =
        boost::locale::generator().generate(std::locale::classic(), "en-us.utf8");
    return locale;
}

}  // namespace corvane
