/*
 * Covers string splitting, conversion of ASCII punctuation to fullwidth forms, and a key-value map
 * that can be saved as JSON and loaded again. The splitting tests are tables whose rows pair an
 * input with its expected pieces. The map tests write through key_value_set, serialise, load into
 * a second map and compare the two.
 */
#include "corvane/string_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane;
using Pieces = std::vector<std::string>;

// Blanks are trimmed from the ends of the whole text, not around each piece, so " a = b " gives "a
// " and " b". Compression merges neighbouring separators, yet a leading one still yields an empty
// first piece. Empty text gives one empty piece.
TEST(StringUtils, Split) {
    struct Case {
        const char* text;
        token_compress_mode_type mode;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {"  a=b  ", token_compress_off, {"a", "b"}},
        {"a==b", token_compress_off, {"a", "", "b"}},
        {"a==b", token_compress_on, {"a", "b"}},
        {"", token_compress_off, {""}},
        {"   ", token_compress_on, {""}},
        {"a=", token_compress_off, {"a", ""}},
        {"=a", token_compress_on, {"", "a"}},
        {" a = b ", token_compress_off, {"a ", " b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.text, '=', c.mode), c.expected) << c.text;
}

TEST(StringUtils, SplitBy) {
    struct Case {
        const char* text;
        const char* separator;
        // Nonzero keeps empty pieces and zero drops them, so empty text gives one empty piece or
        // none at all.
        int keep;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {"a, b, c", ", ", 1, {"a", "b", "c"}},
        {"a,,b", ",", 1, {"a", "", "b"}},
        {"a,,b", ",", 0, {"a", "b"}},
        {"a,", ",", 1, {"a", ""}},
        {"a,", ",", 0, {"a"}},
        {"", ",", 1, {""}},
        {"", ",", 0, {}},
        {"abc", "", 1, {"abc"}},  // an empty separator does not split
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_by(c.text, c.separator, c.keep), c.expected)
            << c.text << " / " << c.separator << " / " << c.keep;
    }
}

TEST(StringUtils, FullwidthPunctuation) {
    EXPECT_TRUE(is_ascii_punctuation(L'!'));
    EXPECT_TRUE(is_ascii_punctuation(L'~'));
    EXPECT_FALSE(is_ascii_punctuation(L'a'));
    EXPECT_FALSE(is_ascii_punctuation(L' '));
    EXPECT_FALSE(is_ascii_punctuation(L'0'));
    // The comma U+002C becomes U+FF0C, three bytes in UTF-8. The literal is split because a "b"
    // directly after \x8C would be read as another hex digit.
    EXPECT_EQ(to_fullwidth_punctuation("a,b!"),
              "a\xEF\xBC\x8C"
              "b\xEF\xBC\x81");
    EXPECT_EQ(to_fullwidth_punctuation("~"), "\xEF\xBD\x9E");
    EXPECT_EQ(to_fullwidth_punctuation("ab 12 caf\xC3\xA9"), "ab 12 caf\xC3\xA9");
}

TEST(StringUtils, KeyValueSetAndGet) {
    key_value_map map;
    key_value_set(map, "k", "v");
    EXPECT_EQ(key_value_get(map, "k"), "v");
    // Setting an empty value removes the key. Doing so for a key that was never there changes
    // nothing.
    key_value_set(map, "k", "");
    EXPECT_FALSE(map.contains("k"));
    EXPECT_EQ(key_value_get(map, "k"), "");
    key_value_set(map, "absent", "");
    EXPECT_TRUE(map.empty());
}

TEST(StringUtils, KeyValueJsonUsesBase64Values) {
    key_value_map map;
    key_value_set(map, "k", "v");
    // The value is stored as a marker followed by its Base64 form: the single byte "v" encodes to
    // "dg==".
    EXPECT_EQ(key_value_to_json(map), R"({"k":"_BASE64_dg=="})");
    EXPECT_EQ(map.get("k"), "v");  // the argument is not changed

    key_value_map back;
    key_value_from_json(back, key_value_to_json(map));
    EXPECT_EQ(back.get("k"), "v");
}

TEST(StringUtils, KeyValueJsonRoundTripsAwkwardValues) {
    key_value_map map;
    key_value_set(map, "path", "a/b/c");
    key_value_set(map, "text", "line one\nsaid \"hi\"");
    // The explicit length is needed because the zero byte would otherwise end the string after one
    // character. These bytes are not valid UTF-8 either, so they could not stand in JSON directly.
    key_value_set(map, "bytes", std::string("\xFF\x00\x01", 3));
    key_value_set(map, "utf8", "caf\xC3\xA9");

    key_value_map back;
    // Loading replaces the map's contents, so this entry must be gone from the comparison below.
    back.set("stale", "dropped");
    key_value_from_json(back, key_value_to_json(map));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Pairs(back.begin(), back.end()), Pairs(map.begin(), map.end()));
}

TEST(StringUtils, KeyValueFromJsonEdgeCases) {
    key_value_map map;
    map.set("keep", "me");
    // Empty text leaves the map as it was, unlike the loads that follow.
    key_value_from_json(map, "");
    EXPECT_EQ(map.get("keep"), "me");

    // A value without the marker is taken literally. A bare marker decodes to an empty value and
    // the key is kept, whereas key_value_set would have removed it.
    key_value_from_json(map, R"({"plain":"word","marker":"_BASE64_"})");
    EXPECT_FALSE(map.contains("keep"));
    EXPECT_EQ(map.get("plain"), "word");
    EXPECT_TRUE(map.contains("marker"));
    EXPECT_EQ(map.get("marker"), "");

    // Text that is not JSON must not leave the earlier "plain" entry behind.
    key_value_from_json(map, "not json at all {");
    EXPECT_TRUE(map.empty() || !map.contains("plain"));
}

}  // namespace
