/*
 * Feeds short texts to the entity and escape decoders and compares the results with literal UTF-8
 * bytes. The tables of cases pin down where the decoders differ: which names they know, whether
 * case counts, and what becomes of references that give no character. The order of the entity
 * table is checked too, because the result for doubly escaped text depends on it.
 */
#include "corvane/http/entities.h"

#include "../support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace http = corvane::http;

namespace {
struct Decoding {
    std::string text, decoded;
};
}  // namespace

TEST(Entities, DecodeBasicEntities) {
    // Names match in any case here, but the hexadecimal marker must be lower case. 233 is 0xE9,
    // which UTF-8 writes as the two bytes C3 A9.
    const Decoding cases[] = {
        {"a&#65;b", "aAb"},
        {"&#x41;", "A"},
        {"&#0x41;", "A"},
        {"&#X41;", "&#X41;"},  // capital X is no reference
        {"&AMP;&Euro;", "&\xE2\x82\xAC"},
        {"&quot;&lt;&gt;", "\"<>"},
        {"&nbsp;", "X"},  // names beyond the five give X
        {"&#233;", "\xC3\xA9"},
        {"x&#55296;y", "xy"},                  // a surrogate gives no character
        {"&#99999999999;", "&#99999999999;"},  // reads as 0xFFFFFFFF: nothing, so unchanged
        {"no references", "no references"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http::decodeBasicEntities(c.text), c.decoded) << c.text;
        // A non-const string picks the overload that changes its argument, hence the copy.
        std::string in_place = c.text;
        http::decodeBasicEntities(in_place);
        EXPECT_EQ(in_place, c.decoded) << c.text;
    }
}

TEST(Entities, DecodeHtmlEntities) {
    // Replacement follows table order: "&amp;lt;" turns into "&lt;" and then "<", while
    // "&amp;quot;" stops at "&quot;" because that entry's turn came before "&amp;". 0x110000 lies
    // just past the last Unicode code point.
    const Decoding cases[] = {
        {"&#55296;", "&#55296;"},  // empty output gives back the input
        {"a&#55296;b", "ab"},
        {"&#x110000;.", "."},
        {"&amp;lt;", "<"},
        {"&amp;quot;", "&quot;"},
        {"&#233;&#xE9;", "\xC3\xA9\xC3\xA9"},
        {"&#x26;lt;", "<"},  // hexadecimal first, then the table
        {"&copy; &Ntilde;&rsquo;", "\xC2\xA9 \xC3\x91\xE2\x80\x99"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::decodeHtmlEntities(c.text), c.decoded) << c.text;
}

TEST(Entities, ReferencesBeyondSixtyFourBitsThrowOutOfRangeAfterALog) {
    corvane_test::LogCapture capture;
    // Twenty nines exceed 2^64 - 1, about 1.8e19; the hexadecimal value below needs 65 bits.
    EXPECT_THROW(http::decodeHtmlEntities("&#99999999999999999999;"), std::out_of_range);
    EXPECT_THROW(http::decodeHexReferences("&#x1234567890ABCDEF0;"), std::out_of_range);
    const auto records = capture.records();
    // Stops here on a wrong count, since the next checks index the records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].severity, 3);
    EXPECT_EQ(records[0].message.rfind("Regex '&#([\\d]+);', ", 0), 0u) << records[0].message;
}

TEST(Entities, DecodeNamedEntities) {
    // Case counts here: "&NBSP;" stays, and "&ETH;" and "&eth;" give different letters.
    // "&amp;amp;" loses one level only.
    const Decoding cases[] = {
        {"&euro;", "&euro;"},
        {"&nbsp;&shy;", "\xC2\xA0\xC2\xAD"},
        {"&NBSP;", "&NBSP;"},
        {"&amp;amp;", "&amp;"},
        {"&ETH;&eth;&OElig;", "\xC3\x90\xC3\xB0\xC5\x92"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::decodeNamedEntities(c.text), c.decoded) << c.text;
}

TEST(Entities, TableHasFiftyFiveDistinctEntries) {
    const auto& table = http::htmlEntityTable();
    ASSERT_EQ(table.size(), 55u);
    EXPECT_EQ(table[0], (std::pair<std::string, std::string>("&quot;", "\"")));
    EXPECT_EQ(table[1].first, "&amp;");
    EXPECT_EQ(table[54], (std::pair<std::string, std::string>("&rsquo;", "\xE2\x80\x99")));
    // A name listed twice would leave the set smaller than 55.
    std::set<std::string> names;
    for (const auto& entry : table) names.insert(entry.first);
    EXPECT_EQ(names.size(), 55u);
}

TEST(Entities, BackslashAndHexByteEscapes) {
    // An escaped backslash is consumed as a pair, so backslash, backslash, n gives a backslash and
    // an n, not a newline. The escape for a tab is left alone.
    const Decoding backslashes[] = {
        {"a\\nb", "a\nb"},    {"a\\tb", "a\\tb"}, {"a\\\\b", "a\\b"},
        {"\\/x\\\"", "/x\""}, {"\\\\n", "\\n"},
    };
    for (const auto& c : backslashes)
        EXPECT_EQ(http::unescapeBackslashes(c.text), c.decoded) << c.text;

    // The byte is taken as a code point and written as UTF-8, so E9 becomes two bytes; a single
    // digit is no escape.
    const Decoding hex_bytes[] = {
        {"\\x41", "A"},
        {"\\xe9", "\xC3\xA9"},
        {"\\x4", "\\x4"},
        {"a\\x41\\x42", "aAB"},
    };
    for (const auto& c : hex_bytes) EXPECT_EQ(http::unescapeHexBytes(c.text), c.decoded) << c.text;

    EXPECT_EQ(http::unescapeUnicode("\\u00e9"), "\xC3\xA9");
}
