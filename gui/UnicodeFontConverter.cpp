/*
 * Re-encoding works on a pair: blockBase finds the 52-letter block a code point belongs to and
 * letterIndex its place there, and the same index in another block is the same letter in another
 * look. An attribute setter runs changeText, which picks a new block for each letter and passes
 * the result to setText. If the text really changed, setText calls detectFont, which overwrites
 * the three attributes from the letters, so the value a setter stored is provisional. Code points
 * that are no letters, such as digits and spaces, pass through untouched.
 */
#include "gui/UnicodeFontConverter.h"

#include <QVector>

#include <algorithm>
#include <array>
#include <utility>

namespace Gui {

namespace {

// The first five blocks touch each other, as do the four sans-serif ones: bold ends at 0x1D433 and
// italic starts at 0x1D434, so a base off by one would shift letters into the wrong block.
constexpr char32_t boldBase = 0x1D400;
constexpr char32_t italicBase = 0x1D434;
constexpr char32_t boldItalicBase = 0x1D468;
constexpr char32_t scriptBase = 0x1D49C;
constexpr char32_t boldScriptBase = 0x1D4D0;
constexpr char32_t sansBase = 0x1D5A0;
constexpr char32_t sansBoldBase = 0x1D5D4;
constexpr char32_t sansItalicBase = 0x1D608;
constexpr char32_t sansBoldItalicBase = 0x1D63C;
constexpr int blockSize = 52;

// Searched in this order by blockBase.
constexpr std::array<char32_t, 9> mathBases = {boldBase,     scriptBase,     boldScriptBase,
                                               italicBase,   boldItalicBase, sansBase,
                                               sansBoldBase, sansItalicBase, sansBoldItalicBase};

// Positions Unicode leaves empty inside the blocks, and the letterlike
// symbols that stand for them.
constexpr std::array<std::pair<char32_t, char32_t>, 12> reserved = {{
    {0x1D49D, 0x212C},  // script capital B
    {0x1D4A0, 0x2130},  // script capital E
    {0x1D4A1, 0x2131},  // script capital F
    {0x1D4A3, 0x210B},  // script capital H
    {0x1D4A4, 0x2110},  // script capital I
    {0x1D4A7, 0x2112},  // script capital L
    {0x1D4A8, 0x2133},  // script capital M
    {0x1D4AD, 0x211B},  // script capital R
    {0x1D4BA, 0x212F},  // script small e
    {0x1D4BC, 0x210A},  // script small g
    {0x1D4C4, 0x2134},  // script small o
    {0x1D455, 0x210E},  // italic small h
}};

bool isSansSerif(char32_t base) {
    return base == sansBase || base == sansBoldBase || base == sansItalicBase ||
           base == sansBoldItalicBase;
}

UnicodeFontConverter::Style styleOf(char32_t base) {
    if (base == italicBase || base == boldItalicBase || base == sansItalicBase ||
        base == sansBoldItalicBase)
        return UnicodeFontConverter::ItalicStyle;
    if (base == scriptBase || base == boldScriptBase) return UnicodeFontConverter::CursiveStyle;
    return UnicodeFontConverter::NormalStyle;
}

bool isBold(char32_t base) {
    return base == boldBase || base == boldItalicBase || base == boldScriptBase ||
           base == sansBoldBase || base == sansBoldItalicBase;
}

// Script letters count as serif, since the table has no sans-serif script block.
UnicodeFontConverter::FontFamily familyOf(char32_t base) {
    return isSansSerif(base) ? UnicodeFontConverter::SansSerif : UnicodeFontConverter::Serif;
}

UnicodeFontConverter::Weight weightOf(char32_t base) {
    return isBold(base) ? UnicodeFontConverter::BoldWeight : UnicodeFontConverter::NormalWeight;
}

bool isPlainLetter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

}  // namespace

UnicodeFontConverter::UnicodeFontConverter(QObject* parent) : QObject(parent) {}

char32_t UnicodeFontConverter::blockBaseFor(FontFamily family, Style style, Weight weight) {
    const bool bold = weight == BoldWeight;
    if (weight != NormalWeight && !bold) return 0;
    switch (style) {
        case CursiveStyle:
            // Both families share the script blocks, so a family change leaves cursive letters as
            // they are.
            if (family != Serif && family != SansSerif) return 0;
            return bold ? boldScriptBase : scriptBase;
        case NormalStyle:
            if (family == Serif) return bold ? boldBase : plainBase;
            if (family == SansSerif) return bold ? sansBoldBase : sansBase;
            return 0;
        case ItalicStyle:
            if (family == Serif) return bold ? boldItalicBase : italicBase;
            if (family == SansSerif) return bold ? sansBoldItalicBase : sansItalicBase;
            return 0;
    }
    return 0;
}

char32_t UnicodeFontConverter::blockBase(char32_t codePoint) {
    if (isPlainLetter(codePoint)) return plainBase;
    for (char32_t base : mathBases)
        if (codePoint >= base && codePoint < base + blockSize) return base;
    // The letterlike symbols lie outside the blocks; 0x210E is the only one in the table that
    // belongs to italic.
    for (const auto& entry : reserved)
        if (entry.second == codePoint) return codePoint == 0x210E ? italicBase : scriptBase;
    return 0;
}

// `base` must be the one blockBase gives for this code point. Script B, 0x212C, is first turned
// into its empty position 0x1D49D and so gets index 1; plain "a" lies 32 past "A", and less 6 that
// is 26.
int UnicodeFontConverter::letterIndex(char32_t codePoint, char32_t base) {
    for (const auto& entry : reserved)
        if (entry.second == codePoint) codePoint = entry.first;
    int index = static_cast<int>(codePoint - base);
    if (base == plainBase && index > 25) index -= 6;
    return index;
}

void UnicodeFontConverter::setFontFamily(FontFamily family) {
    if (family == fontFamily_) return;
    fontFamily_ = family;
    emit fontFamilyChanged();
    changeTextFontFamily();
}

// Cursive drops the family: normal-weight sans-serif letters turn into script ones, detectFont
// then reads Serif, and a return to NormalStyle gives plain letters, not sans-serif ones.
void UnicodeFontConverter::setStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    emit styleChanged();
    changeTextStyle();
}

void UnicodeFontConverter::setWeight(Weight weight) {
    if (weight == weight_) return;
    weight_ = weight;
    emit weightChanged();
    changeTextWeight();
}

void UnicodeFontConverter::changeTextFontFamily() {
    // BaseFunction is a plain function pointer, so the lambda captures nothing and gets the object
    // as `self`.
    changeText([](const UnicodeFontConverter& self, char32_t base) {
        return blockBaseFor(self.fontFamily_, styleOf(base), weightOf(base));
    });
}

void UnicodeFontConverter::changeTextStyle() {
    changeText([](const UnicodeFontConverter& self, char32_t base) {
        return blockBaseFor(familyOf(base), self.style_, weightOf(base));
    });
}

void UnicodeFontConverter::changeTextWeight() {
    changeText([](const UnicodeFontConverter& self, char32_t base) {
        return blockBaseFor(familyOf(base), styleOf(base), self.weight_);
    });
}

void UnicodeFontConverter::setText(const QString& text) {
    // This return also keeps an attribute just set when re-encoding changed no letter, because
    // detectFont is not reached.
    if (text == text_) return;
    text_ = text;
    // Listeners of this signal still see the old isSupported and attributes, which are updated
    // only afterwards.
    emit textChanged();
    updateSupported();
    detectFont();
}

void UnicodeFontConverter::changeText(BaseFunction newBaseOf) {
    if (text_.isEmpty()) return;
    // The styled letters in the blocks lie above 0xFFFF and take two QChars each, so the loop
    // needs whole code points.
    QVector<uint> codePoints = text_.toUcs4();
    for (uint& codePoint : codePoints) {
        const char32_t base = blockBase(codePoint);
        if (base == 0) continue;
        const char32_t newBase = newBaseOf(*this, base);
        // A value outside the enums has no block: the letter stays.
        if (newBase == 0) continue;
        const int index = letterIndex(codePoint, base);
        // Plain lower case lies beyond a gap of six characters: index 26 gives 65 + 26 + 6 = 97,
        // which is "a".
        char32_t converted = newBase + index + (newBase == plainBase && index > 25 ? 6 : 0);
        // Italic h has index 33 and lands on the empty position 0x1D455, which is replaced by
        // 0x210E.
        for (const auto& entry : reserved)
            if (entry.first == converted) converted = entry.second;
        codePoint = converted;
    }
    setText(QString::fromUcs4(codePoints.constData(), codePoints.size()));
    emit textFontChanged();
}

void UnicodeFontConverter::updateSupported() {
    const QVector<uint> codePoints = text_.toUcs4();
    const bool supported =
        std::any_of(codePoints.begin(), codePoints.end(), [](uint c) { return blockBase(c) != 0; });
    if (supported == isSupported_) return;
    isSupported_ = supported;
    emit isSupportedChanged();
}

// The first letter sets all three attributes; a later letter found to differ from it in one puts
// that one back to its default. Text without letters gives the defaults.
void UnicodeFontConverter::detectFont() {
    FontFamily family = Serif;
    Style style = NormalStyle;
    Weight weight = NormalWeight;
    bool first = true;
    bool familyDiffers = false;
    bool styleDiffers = false;
    bool weightDiffers = false;
    char32_t firstBase = 0;
    for (uint codePoint : text_.trimmed().toUcs4()) {
        const char32_t base = blockBase(codePoint);
        if (base == 0) continue;
        if (first) {
            first = false;
            firstBase = base;
            family = familyOf(base);
            style = styleOf(base);
            weight = weightOf(base);
            continue;
        }
        if (!familyDiffers && isSansSerif(base) != isSansSerif(firstBase)) {
            familyDiffers = true;
            family = Serif;
        }
        const bool weightDiffersHere = isBold(base) != isBold(firstBase);
        if (!styleDiffers && styleOf(base) != styleOf(firstBase)) {
            styleDiffers = true;
            style = NormalStyle;
            // Bold A followed by italic B differs in both at once: style and weight become normal
            // here and the scan is over.
            if (!weightDiffers && weightDiffersHere) {
                weight = NormalWeight;
                break;
            }
        } else if (!weightDiffers && weightDiffersHere) {
            weightDiffers = true;
            weight = NormalWeight;
        }
        if (styleDiffers && weightDiffers) break;
    }
    // Assigned directly, since the setters would re-encode the text. All three are stored before
    // the first signal, so listeners see a matching set.
    fontFamily_ = family;
    style_ = style;
    weight_ = weight;
    emit fontFamilyChanged();
    emit styleChanged();
    emit weightChanged();
}

}  // namespace Gui
