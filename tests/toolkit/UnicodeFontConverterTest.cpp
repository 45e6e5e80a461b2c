/*
 * Checks a converter that restyles Latin letters by swapping them for Unicode's mathematical
 * letter symbols. State lives in the converter: setting the text derives family, style and weight
 * from its letters, and setting one of those attributes re-encodes the letters already there.
 * Tests therefore set the text first and the attributes afterwards. Expected texts are written as
 * code points, since the symbols lie mostly outside the 16-bit range.
 */
#include "gui/UnicodeFontConverter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVector>

#include <set>
#include <string>
#include <vector>

namespace {

using Converter = Gui::UnicodeFontConverter;

const QString allLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Unicode leaves these empty; their letters live in Letterlike Symbols.
const std::set<uint> reservedPositions = {0x1D49D, 0x1D4A0, 0x1D4A1, 0x1D4A3, 0x1D4A4, 0x1D4A7,
                                          0x1D4A8, 0x1D4AD, 0x1D4BA, 0x1D4BC, 0x1D4C4, 0x1D455};

// Code points above 0xFFFF become surrogate pairs, so a string's size() is not its number of
// letters; the tests count with toUcs4 instead.
QString fromCodePoints(std::initializer_list<uint> codePoints) {
    const QVector<uint> points(codePoints);
    return QString::fromUcs4(points.constData(), points.size());
}

// Each setter re-encodes the text, so styled letters may pass through other alphabets on the way
// back to plain ones.
void makePlain(Converter& converter) {
    converter.setFontFamily(Converter::Serif);
    converter.setStyle(Converter::NormalStyle);
    converter.setWeight(Converter::NormalWeight);
}

// Two families, three styles and two weights give twelve combinations, each on a new converter so
// that nothing carries over.
TEST(UnicodeFontConverter, EveryLetterThroughEveryCombinationAndBack) {
    for (auto family : {Converter::Serif, Converter::SansSerif}) {
        for (auto style :
             {Converter::NormalStyle, Converter::CursiveStyle, Converter::ItalicStyle}) {
            for (auto weight : {Converter::NormalWeight, Converter::BoldWeight}) {
                SCOPED_TRACE(testing::Message()
                             << "family " << family << " style " << style << " weight " << weight);
                Converter converter;
                converter.setText(allLetters);
                converter.setFontFamily(family);
                converter.setStyle(style);
                converter.setWeight(weight);

                const QVector<uint> styled = converter.text().toUcs4();
                // Counts code points: 26 capitals and 26 small letters, none dropped or doubled.
                ASSERT_EQ(styled.size(), 52);
                // If two letters shared a symbol, the way back could not tell them apart.
                EXPECT_EQ(std::set<uint>(styled.begin(), styled.end()).size(), 52u);
                for (uint c : styled) EXPECT_EQ(reservedPositions.count(c), 0u) << std::hex << c;
                EXPECT_TRUE(converter.isSupported());
                // Script letters have no sans-serif form.
                EXPECT_EQ(converter.fontFamily(),
                          style == Converter::CursiveStyle ? Converter::Serif : family);
                EXPECT_EQ(converter.style(), style);
                EXPECT_EQ(converter.weight(), weight);

                makePlain(converter);
                // The way back also has to recognise the letters that live outside the regular
                // alphabets.
                EXPECT_EQ(converter.text(), allLetters);
            }
        }
    }
}

TEST(UnicodeFontConverter, KnownLetters) {
    Converter converter;
    converter.setText(QStringLiteral("Hello"));
    converter.setWeight(Converter::BoldWeight);
    // Offsets from bold A (0x1D400) and bold a (0x1D41A): H is 7 further on, e is 4, l is 11 and o
    // is 14.
    EXPECT_EQ(converter.text(), fromCodePoints({0x1D407, 0x1D41E, 0x1D425, 0x1D425, 0x1D428}));
    converter.setWeight(Converter::NormalWeight);
    EXPECT_EQ(converter.text(), QStringLiteral("Hello"));

    converter.setText(QStringLiteral("h"));
    converter.setStyle(Converter::ItalicStyle);
    // Counting 7 on from italic a (0x1D44E) would give 0x1D455, a reserved position; Unicode has
    // this letter as the Planck constant.
    EXPECT_EQ(converter.text(), fromCodePoints({0x210E}));
    converter.setStyle(Converter::NormalStyle);
    EXPECT_EQ(converter.text(), QStringLiteral("h"));

    converter.setText(QStringLiteral("B"));
    converter.setStyle(Converter::CursiveStyle);
    // One on from script A (0x1D49C) is the reserved 0x1D49D, so the letter comes from Letterlike
    // Symbols.
    EXPECT_EQ(converter.text(), fromCodePoints({0x212C}));
    converter.setStyle(Converter::NormalStyle);
    EXPECT_EQ(converter.text(), QStringLiteral("B"));
}

TEST(UnicodeFontConverter, OtherCharactersPassUnchanged) {
    // Includes the characters between "Z" and "a" in ASCII, which a careless range check would
    // take for letters, and letters from outside the basic alphabet.
    const QString others = QStringLiteral("0 9,.!?[\\]^_` \u00e9\u0416\u4e2d");
    Converter converter;
    // The leading "a" gives the setters something to re-encode; without a letter they would leave
    // the text alone anyway.
    converter.setText(QStringLiteral("a") + others);
    for (auto family : {Converter::SansSerif, Converter::Serif}) converter.setFontFamily(family);
    converter.setStyle(Converter::ItalicStyle);
    converter.setWeight(Converter::BoldWeight);
    EXPECT_TRUE(converter.text().endsWith(others)) << converter.text().toStdString();
    EXPECT_EQ(converter.text().toUcs4().first(), 0x1D482u);  // bold italic small a
}

TEST(UnicodeFontConverter, TextWithoutLettersIsNotSupportedAndReadsPlain) {
    Converter converter;
    converter.setText(QStringLiteral("x"));
    converter.setWeight(Converter::BoldWeight);
    QSignalSpy family(&converter, &Converter::fontFamilyChanged);
    QSignalSpy style(&converter, &Converter::styleChanged);
    QSignalSpy weight(&converter, &Converter::weightChanged);
    QSignalSpy supported(&converter, &Converter::isSupportedChanged);
    // Just the weight really changes, from bold to normal, yet all three attribute signals are
    // expected once: they follow the new text, not a comparison of values.
    converter.setText(QStringLiteral("12 34!"));
    EXPECT_FALSE(converter.isSupported());
    EXPECT_EQ(supported.count(), 1);
    EXPECT_EQ(converter.weight(), Converter::NormalWeight);
    EXPECT_EQ(converter.fontFamily(), Converter::Serif);
    EXPECT_EQ(converter.style(), Converter::NormalStyle);
    EXPECT_EQ(family.count(), 1);
    EXPECT_EQ(style.count(), 1);
    EXPECT_EQ(weight.count(), 1);

    // No letter to re-encode: the attribute keeps the value just set.
    QSignalSpy font(&converter, &Converter::textFontChanged);
    converter.setWeight(Converter::BoldWeight);
    EXPECT_EQ(converter.weight(), Converter::BoldWeight);
    EXPECT_EQ(converter.text(), QStringLiteral("12 34!"));
    EXPECT_EQ(font.count(), 1);
}

// One text and the attributes expected from it. The name becomes part of the test's name, so it
// must be unique and free of blanks and punctuation.
struct DetectCase {
    const char* name;
    QString text;
    Converter::FontFamily family;
    Converter::Style style;
    Converter::Weight weight;
};

class UnicodeFontConverterDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(UnicodeFontConverterDetection, AttributesFromTheLetters) {
    const DetectCase& c = GetParam();
    Converter converter;
    // No setter is called, so the attributes can come from nowhere but the text.
    converter.setText(c.text);
    EXPECT_EQ(converter.fontFamily(), c.family);
    EXPECT_EQ(converter.style(), c.style);
    EXPECT_EQ(converter.weight(), c.weight);
}

// An attribute differs from plain only where all letters agree on it. Sans bold followed by serif
// bold keeps bold but reads as serif; italic followed by bold shares neither, so both read normal.
// Blanks have no say, and script B counts as script although it comes from another block.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeFontConverterDetection,
    ::testing::Values(
        DetectCase{"BoldMixedWithPlain", fromCodePoints({0x1D400, 0x1D401, 'c'}), Converter::Serif,
                   Converter::NormalStyle, Converter::NormalWeight},
        DetectCase{"ScriptOnly", fromCodePoints({0x1D49C, 0x212C, 0x1D49E}), Converter::Serif,
                   Converter::CursiveStyle, Converter::NormalWeight},
        DetectCase{"SansBoldItalicWithBlanks", fromCodePoints({' ', 0x1D63C, ' ', 0x1D63D, ' '}),
                   Converter::SansSerif, Converter::ItalicStyle, Converter::BoldWeight},
        DetectCase{"SansThenSerifBold", fromCodePoints({0x1D5D4, 0x1D400}), Converter::Serif,
                   Converter::NormalStyle, Converter::BoldWeight},
        DetectCase{"ItalicThenBold", fromCodePoints({0x1D434, 0x1D400}), Converter::Serif,
                   Converter::NormalStyle, Converter::NormalWeight},
        DetectCase{"Blank", QStringLiteral("   "), Converter::Serif, Converter::NormalStyle,
                   Converter::NormalWeight}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(UnicodeFontConverter, ChangingAnAttributeWorksFromEachLettersOwnBlock) {
    Converter converter;
    // Italic "ab" followed by plain "cd".
    converter.setText(fromCodePoints({0x1D44E, 0x1D44F, 'c', 'd'}));
    // The mixed text reads as normal style, yet the italic letters stay italic: a goes from
    // 0x1D44E to bold italic 0x1D482, while plain c goes to upright bold 0x1D41C.
    converter.setWeight(Converter::BoldWeight);
    EXPECT_EQ(converter.text(), fromCodePoints({0x1D482, 0x1D483, 0x1D41C, 0x1D41D}));

    // Script text has no sans-serif form: the family changes, the text not.
    converter.setText(fromCodePoints({0x1D49C, 0x1D4B7}));
    QSignalSpy text(&converter, &Converter::textChanged);
    // Order matters: a family set after the script text keeps its value, whereas choosing the
    // cursive style after sans-serif turns the family back to serif.
    converter.setFontFamily(Converter::SansSerif);
    EXPECT_EQ(converter.fontFamily(), Converter::SansSerif);
    EXPECT_EQ(converter.text(), fromCodePoints({0x1D49C, 0x1D4B7}));
    EXPECT_EQ(text.count(), 0);

    // A new spy, so that the change just made is not counted; setting the same value again has to
    // stay silent.
    QSignalSpy family(&converter, &Converter::fontFamilyChanged);
    converter.setFontFamily(Converter::SansSerif);
    EXPECT_EQ(family.count(), 0);
}

}  // namespace
