/*
 * Feeds small hand-built pages to the media page parsers and checks which posts, paging data and
 * errors come out. The map overload keeps one list per kind, the first in key order. The by-type
 * call replaces its two outputs with the single kind asked for, and the overload without a kind
 * appends the posts of several lists to one vector. Most tests build text with list() and read
 * results back through codes(), so they compare short codes rather than whole elements. The later
 * tests cover the mending of broken strings, streamed reading with repeated keys, the read options
 * and the memory a large page takes.
 */
#include "corvane/instagram/media_page_parsers.h"

#include "JsonErrors.h"
#include "ServicePages.h"
#include "corvane/instagram/json_readers.h"

#include "../support/HeapPeak.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace corvane::instagram;
using corvane::test::jsonErrorOf;

// A list member with one node per short code.
std::string list(const std::string& key, const std::vector<std::string>& codes,
                 const std::string& extra = "") {
    std::string edges;
    for (const std::string& code : codes) {
        if (!edges.empty()) edges += ",";
        edges += R"({"node":{"shortcode":")" + code + R"("}})";
    }
    // The extra text goes in front of the edges member, so a caller has to end it with its own
    // comma, as in "count":1, with the comma included. Codes are pasted in without escaping, and
    // the result is a bare member that still needs braces around it.
    return "\"" + key + "\":{" + extra + "\"edges\":[" + edges + "]}";
}

// An element without a short code gives an empty string rather than being skipped, so the result
// has the same length and order as the input. Tests use that to see elements that were in the
// vector before the parse.
std::vector<std::string> codes(const std::vector<InstagramElementDescription>& elements) {
    std::vector<std::string> out;
    for (const InstagramElementDescription& e : elements) out.push_back(e.shortcode);
    return out;
}

TEST(MediaPageMap, ClassifiesListKeys) {
    struct Case {
        std::string key;
        int type;  // -1: not a list, walked into
    };
    // The fixed names match in upper case too, as EDGE_SAVED_MEDIA gives 4, while the general
    // edge_..._media form is case-sensitive: EDGE_RELATED_MEDIA is walked into and
    // edge_related_media is kind 0. That form has to span the whole key, so a leading x or an
    // ending other than _media rules it out, but a space in the middle does not.
    const Case cases[] = {
        {"edge_owner_to_timeline_media", 1},
        {"edge_hashtag_to_media", 2},
        {"edge_location_to_media", 3},
        {"EDGE_SAVED_MEDIA", 4},
        {"edge_media_collections", 5},
        {"edge_web_feed_timeline", 6},
        {"edge_hashtag_to_top_posts", 7},
        {"edge_location_to_top_posts", 8},
        {"edge_user_to_photos_of_you", 9},
        {"edge_related_media", 0},
        {"EDGE_RELATED_MEDIA", -1},
        {"edge_media_to_caption", -1},
        {"edge_a b_media", 0},
        {"xedge_a_media", -1},
        {"media", -1},
    };
    for (const Case& c : cases) {
        MediaPages pages;
        // A walked-into key exposes the inner list as kind 1.
        EXPECT_TRUE(parseMediaJson("{\"data\":{\"" + c.key + "\":{\"edges\":[]," +
                                       list("edge_owner_to_timeline_media", {"inner"}) + "}}}",
                                   pages));
        if (c.type < 0) {
            // This has to be an ASSERT, since begin() of an empty map must not be dereferenced on
            // the next line.
            ASSERT_EQ(pages.size(), 1u) << c.key;
            EXPECT_EQ(pages.begin()->first, UserPosts) << c.key;
        } else {
            ASSERT_EQ(pages.size(), 1u) << c.key;
            EXPECT_EQ(pages.begin()->first, c.type) << c.key;
            // Emptiness shows that the outer list was taken and not searched further. It matters
            // most for edge_owner_to_timeline_media, where the outer and inner lists are both kind
            // 1 and only the inner one holds a post.
            EXPECT_TRUE(pages.begin()->second.first.empty()) << c.key;
        }
    }
}

TEST(MediaPageMap, ReadsListsWithPagingAndCount) {
    const std::string text =
        "{\"data\":{\"hashtag\":{" + list("edge_hashtag_to_top_posts", {"t1"}) + "," +
        list("edge_hashtag_to_media", {"m1", "m2"},
             R"("count":5,"page_info":{"has_next_page":true,"end_cursor":"c"},)") +
        "}}}";
    MediaPages pages;
    // The text also holds a top posts list with the one post t1. Three elements afterwards show
    // that it neither replaced the entry nor was appended to it.
    pages[TagTopPosts].first.resize(3);  // an entry already there stays
    EXPECT_TRUE(parseMediaJson(text, pages));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[TagTopPosts].first.size(), 3u);
    EXPECT_EQ(codes(pages[TagPosts].first), (std::vector<std::string>{"m1", "m2"}));
    const PageInfoDescription& page = pages[TagPosts].second;
    EXPECT_EQ(page.count, 5);
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_EQ(page.end_cursor, std::string("c"));
    // A paging member absent from page_info stays unset instead of becoming false, so callers can
    // tell "no" from "not said".
    EXPECT_FALSE(page.has_previous_page);
}

TEST(MediaPageMap, FirstListOfAKindInKeyOrderWins) {
    // Both keys are of the general kind 0. The list under "b" is written first, but walk order is
    // key order, so the one under "a" is kept.
    const std::string text =
        "{\"b\":{" + list("edge_x_media", {"b"}) + "},\"a\":{" + list("edge_y_media", {"a"}) + "}}";
    MediaPages pages;
    parseMediaJson(text, pages);
    ASSERT_EQ(pages.count(OtherPosts), 1u);
    EXPECT_EQ(codes(pages[OtherPosts].first), std::vector<std::string>{"a"});
}

TEST(MediaPageMap, CountConversions) {
    struct Case {
        const char* count;
        boost::optional<std::int32_t> expected;
        int error;
    };
    // A count is kept when it is a whole number from 0 to INT32_MAX, however it is written: 7.0
    // gives 7, while 2.9 gives no count. 4294967316 is 2^32 + 20 and would turn into 20 if it were
    // cut to 32 bits. Null and strings are different: they raise the library's type error 302
    // instead of leaving the count unset.
    const Case cases[] = {
        {"5", 5, 0},
        {"0", 0, 0},
        {"2147483647", INT32_MAX, 0},
        {"7.0", 7, 0},
        // Not a count of posts: no count, rather than one cut to a small one.
        {"true", boost::none, 0},
        {"false", boost::none, 0},
        {"2.9", boost::none, 0},
        {"0.5", boost::none, 0},
        {"-1", boost::none, 0},
        {"2147483648", boost::none, 0},
        {"4294967296", boost::none, 0},
        {"4294967316", boost::none, 0},
        {"9223372036854775808", boost::none, 0},
        {"1e300", boost::none, 0},
        {"-1e300", boost::none, 0},
        {"null", boost::none, 302},
        {"\"5\"", boost::none, 302},
    };
    for (const Case& c : cases) {
        MediaPages pages;
        const std::string text =
            std::string(R"({"edge_saved_media":{"count":)") + c.count + R"(,"edges":[]}})";
        // An id of 0 stands for a call that raised nothing, which lets one column of the table
        // cover both outcomes.
        EXPECT_EQ(jsonErrorOf([&] { parseMediaJson(text, pages); }).id, c.error) << c.count;
        if (!c.error) {
            EXPECT_EQ(pages[SavedPosts].second.count, c.expected) << c.count;
        }
    }
}

TEST(MediaPageMap, NullListAndUnreadableNodes) {
    std::vector<InstagramElementDescription> elements(2);
    PageInfoDescription page;
    page.count = 8;
    // A null list still counts as found: the call returns true, and the two old elements and the
    // old count of 8 are cleared.
    EXPECT_TRUE(parseMediaJsonByType(R"({"edge_saved_media":null})", SavedPosts, elements, page));
    EXPECT_TRUE(elements.empty());
    EXPECT_FALSE(page.count);

    // A node that is not an object and an edge without a node are passed over one by one, so the
    // readable post between them survives.
    EXPECT_TRUE(parseMediaJsonByType(
        R"({"edge_saved_media":{"edges":[{"node":"x"},{"node":{"shortcode":"k"}},{}]}})",
        SavedPosts, elements, page));
    EXPECT_EQ(codes(elements), std::vector<std::string>{"k"});
}

TEST(MediaPageByType, AbsentKindLeavesOutputs) {
    const std::string text = "{\"data\":{\"user\":{" +
                             list("edge_owner_to_timeline_media", {"a"}, R"("count":1,)") + "}}}";
    std::vector<InstagramElementDescription> elements(1);
    PageInfoDescription page;
    // This marker and the one element above it show whether a call touched its outputs. When the
    // kind is absent, both must come back unchanged along with the false result.
    page.end_cursor = std::string("kept");
    EXPECT_FALSE(parseMediaJsonByType(text, TagPosts, elements, page));
    EXPECT_EQ(elements.size(), 1u);
    EXPECT_EQ(page.end_cursor, std::string("kept"));

    EXPECT_TRUE(parseMediaJsonByType(text, UserPosts, elements, page));
    EXPECT_EQ(codes(elements), std::vector<std::string>{"a"});
    EXPECT_EQ(page.count, 1);
    // The paging data is replaced as a whole. This list has a count but no page_info, so the
    // earlier cursor is cleared and not carried over into the new result.
    EXPECT_FALSE(page.end_cursor);

    // Error 101 is the library's parse error for text cut short, and 302 its type error for a
    // count that is an object. Either one must leave the outputs of the last good call in place,
    // which the two checks at the end confirm.
    EXPECT_EQ(jsonErrorOf([&] { parseMediaJsonByType("{", UserPosts, elements, page); }).id, 101);
    EXPECT_EQ(jsonErrorOf([&] {
                  parseMediaJsonByType(R"({"edge_owner_to_timeline_media":{"count":{}}})",
                                       UserPosts, elements, page);
              }).id,
              302);
    EXPECT_EQ(codes(elements), std::vector<std::string>{"a"});
    EXPECT_EQ(page.count, 1);
}

TEST(MediaPagePointer, CollectsListsEndingInMediaOnly) {
    const std::string text = "{\"data\":{\"hashtag\":{" +
                             list("edge_hashtag_to_top_posts", {"top"}) + "," +
                             list("edge_hashtag_to_media", {"m1", "m2"},
                                  R"("page_info":{"has_next_page":true,"end_cursor":null},)") +
                             "},\"other\":{" + list("edge_saved_media", {"s1"}) + "}}}";
    std::vector<InstagramElementDescription> elements(1);
    PageInfoDescription page;
    page.count = 4;
    EXPECT_TRUE(parseMediaJson(text, elements, page));
    // The leading empty code is the element that was there before, so this overload appends. The
    // top posts list is left out because its key does not end in _media, and the saved list
    // follows because "hashtag" sorts before "other".
    EXPECT_EQ(codes(elements), (std::vector<std::string>{"", "m1", "m2", "s1"}));
    // Only the hashtag list has a page_info, and the saved list after it, having none, does not
    // wipe it. The old count of 4 is gone because the paging data is replaced as a whole.
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_FALSE(page.end_cursor);
    EXPECT_FALSE(page.count);

    std::vector<InstagramElementDescription> none;
    // Empty text gives false and no exception, unlike the cut-off "{" in the by-type test, which
    // raises a parse error.
    EXPECT_FALSE(parseMediaJson("", none, page));
    EXPECT_TRUE(none.empty());
}

TEST(MediaPagePointer, LastPageInfoWins) {
    std::vector<InstagramElementDescription> elements;
    PageInfoDescription page;
    // The two lists have no edges, yet the call returns true: a list that is found counts even
    // without posts. The second page_info replaces the first and is not merged with it, so
    // end_cursor "1" is lost once start_cursor "2" is read.
    EXPECT_TRUE(parseMediaJson(R"({"a":{"edge_x_media":{"page_info":{"end_cursor":"1"}}},
                                   "b":{"edge_y_media":{"page_info":{"start_cursor":"2"}}}})",
                               elements, page));
    EXPECT_FALSE(page.end_cursor);
    EXPECT_EQ(page.start_cursor, std::string("2"));
}

// What the document model would refuse for one value is mended inside the
// strings, so that one caption cannot cost the page.
TEST(JsonTextRepair, MendsStringsAndLeavesTheRestAlone) {
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string mended;
        std::size_t count;
    };
    const Case cases[] = {
        {"clean text", R"({"a":"\u00e9\ud83d\ude00 \\udc80","b":[1,2]})",
         R"({"a":"\u00e9\ud83d\ude00 \\udc80","b":[1,2]})", 0},
        {"a byte that starts nothing", "{\"a\":\"x\xFFy\"}", "{\"a\":\"x" + fffd + "y\"}", 1},
        {"a character cut at the end of its string", "{\"a\":\"x\xE2\x82\"}",
         "{\"a\":\"x" + fffd + "\"}", 1},
        {"a surrogate written in UTF-8", "[\"\xED\xA0\x80\"]", "[\"" + fffd + fffd + fffd + "\"]",
         3},
        {"an over-long form", "[\"\xC0\xAF\"]", "[\"" + fffd + fffd + "\"]", 2},
        {"a lone low surrogate", R"(["a\udc80b"])", R"(["a\ufffdb"])", 1},
        {"a high surrogate without its pair", R"(["\uD83Dx\ud83d\u0041"])",
         R"(["\ufffdx\ufffd\u0041"])", 2},
        {"two high surrogates then a low one", R"(["\ud83d\ud83d\ude00"])",
         R"(["\ufffd\ud83d\ude00"])", 1},
        {"a raw control character", "[\"a\tb\x01\"]", R"(["a\u0009b\u0001"])", 2},
        {"a bad key", "{\"k\xFF\":1}", "{\"k" + fffd + "\":1}", 1},
        {"bytes outside strings are the parser's", "[1,\xFF]", "[1,\xFF]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The repair changes its argument in place. Working on a copy keeps c.text broken for the
        // parse below, which therefore shows that parseJsonDocument does the mending itself.
        std::string text = c.text;
        EXPECT_EQ(repairJsonText(text), c.count);
        EXPECT_EQ(text, c.mended);
        // The last case has nothing mended but is not valid JSON, so a parse is expected to
        // succeed only where something was repaired.
        if (c.count) {
            EXPECT_NO_THROW(parseJsonDocument(c.text));
        }
    }
}

TEST(MediaPageMap, ACaptionThatIsNotUnicodeCostsOnlyItsBadCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string caption;
        std::string read;
    } cases[] = {
        {"invalid bytes", "sun\xFF\xFEset", "sun" + fffd + fffd + "set"},
        {"a lone surrogate escape", "sun\\udc80set", "sun" + fffd + "set"},
        {"a cut character", "sunset \xF0\x9F\x8C", "sunset " + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            R"({"data":{"user":{"edge_owner_to_timeline_media":{"page_info":{"end_cursor":"n"},)"
            R"("edges":[{"node":{"shortcode":"a","edge_media_to_caption":{"edges":[{"node":)"
            R"({"text":")" +
            c.caption + R"("}}]}}},{"node":{"shortcode":"b"}}]}}}})";
        std::vector<InstagramElementDescription> elements;
        PageInfoDescription page;
        ASSERT_TRUE(parseMediaJsonByType(text, UserPosts, elements, page));
        // Post "b" comes after the bad caption, so finding it shows that the damage did not reach
        // the rest of the page.
        EXPECT_EQ(codes(elements), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(elements[0].caption, c.read);
        EXPECT_EQ(page.end_cursor, std::string("n"));
    }
}

// The page is read as a stream, yet what comes out is what a walk of the
// whole document gives: edges given as an object in key order, a repeated
// key replacing the earlier value, and the count of a list that loses to an
// earlier one of its kind still refused.
TEST(MediaPageMap, StreamedListsReadAsTheWholeDocumentWould) {
    const auto node = [](const std::string& code) {
        return R"({"node":{"shortcode":")" + code + R"("}})";
    };
    MediaPages pages;
    // Key order puts "a" before "b" although the text has them the other way round. The second "c"
    // replaces the first, and since 5 is not a post, nothing is left of that key.
    parseMediaJson(R"({"edge_saved_media":{"edges":{"b":)" + node("b") + R"(,"a":)" + node("a") +
                       R"(,"c":)" + node("c") + R"(,"c":5}}})",
                   pages);
    EXPECT_EQ(codes(pages[SavedPosts].first), (std::vector<std::string>{"a", "b"}));

    pages.clear();
    // The second edges member drops "x", but the count read between the two stays because it is a
    // member of its own. A page_info that is an array gives no paging data and no error.
    parseMediaJson(R"({"edge_saved_media":{"edges":[)" + node("x") + R"(],"count":1,)" +
                       R"("page_info":[],"edges":[)" + node("y") + "," + node("z") + "]}}",
                   pages);
    EXPECT_EQ(codes(pages[SavedPosts].first), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(pages[SavedPosts].second.count, 1);
    EXPECT_FALSE(pages[SavedPosts].second.end_cursor);

    pages.clear();
    parseMediaJson(R"({"d":{"edge_x_media":{"edges":[)" + node("first") +
                       R"(]},"edge_x_media":{"edges":[)" + node("second") + "]}}}",
                   pages);
    EXPECT_EQ(codes(pages[OtherPosts].first), std::vector<std::string>{"second"});

    // In walk order "a" comes first and is kept; "b" loses, but its count
    // is refused all the same, after "a" went in.
    pages.clear();
    // The map is not rolled back when the call throws, so a caller that catches the error can find
    // some lists already filled in.
    EXPECT_EQ(jsonErrorOf([&] {
                  parseMediaJson(R"({"b":{"edge_y_media":{"count":"7","edges":[]}},)"
                                 R"("a":{"edge_x_media":{"edges":[)" +
                                     node("a") + "]}}}",
                                 pages);
              }).id,
              302);
    EXPECT_EQ(codes(pages[OtherPosts].first), std::vector<std::string>{"a"});

    // Items of an array list are never lists themselves; lists inside
    // arrays outside lists are.
    pages.clear();
    parseMediaJson(R"([{"k":[{"edge_saved_media":{"edges":[)" + node("s") +
                       R"(]}}]},{"edge_hashtag_to_media":[{"edge_saved_media":null}]}])",
                   pages);
    EXPECT_EQ(codes(pages[SavedPosts].first), std::vector<std::string>{"s"});
    EXPECT_TRUE(pages[TagPosts].first.empty());
}

// A repeated key replaces the earlier value with the lists in it, at any
// depth, as in the document; the lists of a closed container still compete
// with the others in walk order.
TEST(MediaPageMap, ARepeatedKeyDropsTheListsOfTheValueItReplaces) {
    const auto saved = [](const std::string& code) {
        return R"({"edge_saved_media":{"edges":[{"node":{"shortcode":")" + code + R"("}}]}})";
    };
    const std::vector<std::string> none;
    struct Case {
        std::string text;
        std::vector<std::string> read;  // the saved posts; none when no list
    };
    // Walk order decides again after each replacement. In the case with "c" and a repeated "b",
    // the list r is first in key order until "b" becomes 1. Then p, the first item of the array
    // under "c", takes its place, and q does not count.
    const Case cases[] = {
        {R"({"a":)" + saved("s") + R"(,"a":1})", none},
        {R"({"a":)" + saved("s") + R"(,"b":1})", {"s"}},
        {R"({"x":{"y":)" + saved("s") + R"(},"x":{"y":2}})", none},
        {R"({"x":{"y":)" + saved("s") + R"(,"y":[]}})", none},
        {R"({"a":[)" + saved("s") + R"(],"a":[]})", none},
        {R"({"a":)" + saved("first") + R"(,"a":)" + saved("second") + "}", {"second"}},
        // The list that loses to an earlier one counts once that one goes.
        {R"({"a":)" + saved("a") + R"(,"b":)" + saved("b") + R"(,"a":null})", {"b"}},
        {R"([{"k":)" + saved("s") + R"(,"k":0},)" + saved("t") + "]", {"t"}},
        // Of the items of an array, only the first list still counts, and
        // keeps counting when a list walked before it goes.
        {R"({"c":[)" + saved("p") + "," + saved("q") + R"(],"b":)" + saved("r") + R"(,"b":1})",
         {"p"}},
        {R"({"c":[)" + saved("p") + "," + saved("q") + R"(],"b":)" + saved("r") + "}", {"r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MediaPages pages;
        ASSERT_TRUE(parseMediaJson(c.text, pages));
        // Looked up with find() because operator[] would insert an empty entry and hide the
        // difference between no list and an empty one.
        const auto found = pages.find(SavedPosts);
        if (c.read.empty()) {
            EXPECT_EQ(found, pages.end());
        } else {
            ASSERT_NE(found, pages.end());
            EXPECT_EQ(codes(found->second.first), c.read);
        }
    }

    // A refused count goes with the value it stood in.
    MediaPages pages;
    // The bad count cannot raise its error at the moment it is read, since a later "a" may still
    // replace the value around it, as happens here.
    EXPECT_NO_THROW(
        parseMediaJson(R"({"a":{"edge_x_media":{"count":"bad"}},"a":1,)"
                       R"("b":{"edge_x_media":{"edges":[{"node":{"shortcode":"s"}}]}}})",
                       pages));
    EXPECT_EQ(codes(pages[OtherPosts].first), std::vector<std::string>{"s"});
}

// A page of far more lists than any answer holds is refused, not gathered.
TEST(MediaPageMap, APageOfThousandsOfListsIsRefused) {
    // Each list sits under a key of its own, so no value replaces another and the number of lists
    // really reaches 5000. They are all of kind 0, of which the map would keep just one, so the
    // limit applies to the lists met and not to those returned.
    std::string text = "{";
    for (int i = 0; i < 5000; ++i)
        text += (i ? "," : "") + std::string("\"k") + std::to_string(i) + R"(":{"edge_x_media":1})";
    text += "}";
    MediaPages pages;
    EXPECT_EQ(jsonErrorOf([&] { parseMediaJson(text, pages); }).id, 101);
}

// The options: elements the test refuses are dropped as they are read, and
// a stop check that turns true ends the read.
TEST(MediaPageMap, ReadOptionsDropElementsAndStopTheRead) {
    std::string text = "{" + list("edge_saved_media", {"a", "", "b", ""}) + "}";
    MediaPageReadOptions options;
    std::size_t refused = 0;
    // Returning false drops the element. Of the four posts here, the two with an empty short code
    // are refused and the other two keep their order.
    options.keep = [&refused](InstagramElementDescription& element) {
        if (!element.shortcode.empty()) return true;
        ++refused;
        return false;
    };
    std::vector<InstagramElementDescription> elements;
    PageInfoDescription page;
    ASSERT_TRUE(parseMediaJsonByType(text, SavedPosts, elements, page, options));
    EXPECT_EQ(codes(elements), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(refused, 2u);

    std::string large = corvane_test::pageHead;
    // The page has to be long enough for the read to ask the stop check at least three times.
    for (int i = 0; i < 100000; ++i) large += i ? R"(,{"node":{}})" : R"({"node":{}})";
    large += corvane_test::pageTail;
    int checks = 0;
    options.stopped = [&checks] { return ++checks == 3; };
    elements.clear();
    EXPECT_THROW(parseMediaJsonByType(large, UserPosts, elements, page, options), ParseStopped);
    // Exactly three calls: once the check has answered true, it is not asked again.
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(elements.empty());
}

// A page just under the largest one the import reads is parsed in at most
// four times its size, the text itself and the elements read included.
TEST(MediaPageMap, ALargePageTakesAtMostFourTimesItsSize) {
    // 15 MiB, which leaves room below the 16 MiB text that the robustness tests expect to be
    // refused.
    const std::size_t wanted = 15u << 20;
    std::size_t size = 0;
    std::size_t posts = 0;
    std::uint64_t growth = 0;
    {
        // Created before the text, so that the growth it reports includes the page itself as well
        // as what the parser allocates.
        const corvane_test::HeapPeak peak;
        std::string text = corvane_test::pageHead;
        // Growing by reallocation would hold the old and new buffers at once and add the test's
        // own copies to the measured peak. The extra 4096 bytes leave room for the last post and
        // the tail.
        text.reserve(wanted + 4096);
        for (int i = 0; text.size() < wanted; ++i)
            text += (i ? "," : "") + corvane_test::servicePost(i);
        text += corvane_test::pageTail;
        size = text.size();
        std::vector<InstagramElementDescription> elements;
        PageInfoDescription page;
        ASSERT_TRUE(parseMediaJsonByType(text, UserPosts, elements, page));
        posts = elements.size();
        EXPECT_EQ(page.end_cursor, std::string("next"));
        ASSERT_FALSE(elements.empty());
        // The last post's caption shows that the page was read to its end with the captions kept,
        // so the low memory use does not come from skipped content.
        EXPECT_EQ(elements.back().caption, std::string(600, 'c'));
        growth = peak.growth();
    }
    std::cout << "[ peak     ] a page of " << size / 1024 << " KiB with " << posts
              << " posts: " << growth / 1024 << " KiB, " << double(growth) / size
              << " times the page\n";
    EXPECT_LE(growth, 4 * size);
}

}  // namespace
