/*
 * Runs the subscription page parser and the two page info parsers on small JSON texts. Most tests
 * go through parsePage, which prepares a subscription record, parses into fresh outputs and hands
 * everything back as one Result; tests that need other starting values call the parser directly.
 * The subscription record is input as well as output, since its type decides which keys fill the
 * account fields. The last two tests set the page info walker, which returns false on bad text,
 * against the document form, which throws.
 */
#include "corvane/instagram/subscription_page_parser.h"

#include "JsonErrors.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using corvane::instagram::InstagramElementDescription;
using corvane::instagram::PageInfoDescription;
using corvane::instagram2::PageInfo;
using corvane::instagram2::parse_json_response2;
using corvane::instagram2::SubscripriptionInfo;

struct Result {
    bool ok = false;
    std::vector<InstagramElementDescription> elements;
    PageInfo page;
    SubscripriptionInfo info;
};

// Query and full name are set beforehand so that tests can check that parsing keeps them. The
// picture can be preset because a value already held affects which address is taken.
Result parsePage(const std::string& text, int type, const std::string& picture = "") {
    Result result;
    result.info.query = "q";
    result.info.type = type;
    result.info.full_name = "Full";
    result.info.profile_pic_url = picture;
    result.ok = parse_json_response2(text, result.elements, result.page, result.info);
    return result;
}

// A failing status turns both the return value and status_ok false but does not stop the reading:
// message, nodes, paging and count are filled as for a good answer.
TEST(SubscriptionPage, FailStatusStillFillsEverything) {
    const Result r = parsePage(R"({"status":"FAIL","message":"m","media":{"count":2,
        "page_info":{"has_next_page":true,"end_cursor":"c"},
        "nodes":[{"shortcode":"a","owner":{"id":"1"}},{"shortcode":"b"}]}})",
                               1);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.page.status_ok);
    EXPECT_EQ(r.page.message, "m");
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_EQ(r.elements[0].shortcode, "a");
    EXPECT_EQ(r.elements[1].shortcode, "b");
    EXPECT_TRUE(r.page.has_next_page);
    EXPECT_TRUE(r.page.page_info_received);
    EXPECT_EQ(r.info.media_count, std::uint64_t(2));
}

// Flags are read loosely here: null and "no" count as true, while "False" counts as false in spite
// of its capital. A null cursor becomes the text "null". A cursor alone does not mark the page
// info as received.
TEST(SubscriptionPage, PagingTexts) {
    struct Case {
        const char* pageInfo;
        bool previous, next, received;
        std::string endCursor;
    };
    const Case cases[] = {
        {R"({"has_previous_page":null,"has_next_page":"False"})", true, false, true, ""},
        {R"({"has_previous_page":"no","has_next_page":true,"end_cursor":null})", true, true, true,
         "null"},
        {R"({"end_cursor":"c"})", false, false, false, "c"},
    };
    for (const Case& c : cases) {
        const Result r = parsePage(std::string(R"({"media":{"page_info":)") + c.pageInfo + "}}", 1);
        EXPECT_TRUE(r.ok) << c.pageInfo;
        EXPECT_TRUE(r.page.status_ok);
        EXPECT_EQ(r.page.has_previous_page, c.previous) << c.pageInfo;
        EXPECT_EQ(r.page.has_next_page, c.next) << c.pageInfo;
        EXPECT_EQ(r.page.page_info_received, c.received) << c.pageInfo;
        EXPECT_EQ(r.page.end_cursor, c.endCursor) << c.pageInfo;
    }
    const Result none = parsePage(R"({"id":"1"})", 1);
    EXPECT_FALSE(none.page.page_info_received);
    EXPECT_FALSE(none.page.has_next_page);
    EXPECT_FALSE(none.page.has_previous_page);
}

// One text is read under every type. Types 1 and 4 take their id from "id", type 2 takes it from
// "name", type 3 uses the location id and also fills name and slug, and type 0 fills none of the
// three. The flags do not depend on the type: the text "TRUE" counts as true, but the number 1
// does not.
TEST(SubscriptionPage, AccountFieldsByType) {
    const std::string text = R"({"id":"5","location_id":"6","name":"N","slug":"s",
        "profile_pic_url":"p","is_private":"TRUE","followed_by_viewer":1})";
    struct Case {
        int type;
        std::string id, name, slug;
    };
    const Case cases[] = {
        {1, "5", "", ""}, {2, "N", "", ""}, {3, "6", "N", "s"}, {4, "5", "", ""}, {0, "", "", ""},
    };
    for (const Case& c : cases) {
        const Result r = parsePage(text, c.type);
        EXPECT_EQ(r.info.id, c.id) << c.type;
        EXPECT_EQ(r.info.name, c.name) << c.type;
        EXPECT_EQ(r.info.slug, c.slug) << c.type;
        EXPECT_EQ(r.info.query, "q");
        EXPECT_EQ(r.info.full_name, "Full");
        EXPECT_EQ(r.info.type, c.type);
        EXPECT_EQ(r.info.is_private, true);
        EXPECT_EQ(r.info.followed_by_viewer, false);
        EXPECT_EQ(r.info.profile_pic_url, "p");
    }
    // The last of id and location_id gives a location's id.
    EXPECT_EQ(parsePage(R"({"location_id":"6","id":"5"})", 3).info.id, "5");
}

// The high resolution address wins whichever key comes first. The ordinary one does not replace a
// picture the record already holds, so "old" stays.
TEST(SubscriptionPage, HighResolutionPictureWins) {
    EXPECT_EQ(
        parsePage(R"({"profile_pic_url_hd":"hd","profile_pic_url":"p"})", 1).info.profile_pic_url,
        "hd");
    EXPECT_EQ(
        parsePage(R"({"profile_pic_url":"p","profile_pic_url_hd":"hd"})", 1).info.profile_pic_url,
        "hd");
    EXPECT_EQ(parsePage(R"({"profile_pic_url":"p"})", 1, "old").info.profile_pic_url, "old");
}

TEST(SubscriptionPage, MediaCount) {
    struct Case {
        const char* count;
        boost::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"1234", std::uint64_t(1234)},
        {"\"12a\"", boost::none},
        {"\"\"", boost::none},
        {"null", boost::none},
    };
    for (const Case& c : cases) {
        Result r;
        // Set by hand because parsePage leaves the count at its default. With 77 in place, the
        // rows expecting none prove that an unreadable count clears the old value; "12a" is
        // refused as a whole and not cut to 12.
        r.info.media_count = 77;
        parse_json_response2(std::string(R"({"media":{"count":)") + c.count + "}}", r.elements,
                             r.page, r.info);
        EXPECT_EQ(r.info.media_count, c.expected) << c.count;
    }
}

// Elements come only from the nodes of the top-level media object. The sidecar child "2a" goes
// into its parent's children, and the media nested under "other" is ignored. The owner's id ends
// up in owner_id and does not overwrite the element's own id.
TEST(SubscriptionPage, OnlyDirectNodesAreElements) {
    const Result r = parsePage(R"({"media":{"nodes":[{"id":"1","owner":{"id":"o"}},
        {"id":"2","edge_sidecar_to_children":{"edges":[{"node":{"id":"2a"}}]}}]},
        "other":{"media":{"nodes":[{"id":"x"}]}}})",
                               1);
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_EQ(r.elements[0].id, "1");
    EXPECT_EQ(r.elements[0].owner_id, "o");
    ASSERT_EQ(r.elements[1].children.size(), 1u);
}

TEST(SubscriptionPage, RejectedText) {
    Result r;
    r.info.id = "kept";
    r.info.type = 1;
    r.page.message = "old";
    // The closing brace is missing. The page record is reset all the same, so the old message is
    // gone, whereas the subscription record keeps its id.
    EXPECT_FALSE(parse_json_response2(R"({"id":"1")", r.elements, r.page, r.info));
    EXPECT_EQ(r.info.id, "kept");
    EXPECT_TRUE(r.page.status_ok);
    EXPECT_EQ(r.page.message, "");
    EXPECT_TRUE(r.elements.empty());
}

// Keys match in any case, and the record is cleared before it is filled, so the old start cursor
// and count vanish although the text does not mention them. Unlike on the subscription page, a
// null cursor means no cursor, and an unknown word such as "x" reads as false.
TEST(PageInfoParsers, WalkerReplacesTheWholeRecord) {
    PageInfoDescription page;
    page.start_cursor = std::string("old");
    page.count = 3;
    page.has_previous_page = true;
    EXPECT_TRUE(corvane::instagram::parsePageInfo(
        R"({"HAS_NEXT_PAGE":true,"end_cursor":null,"has_previous_page":"x"})", page));
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_FALSE(page.end_cursor);
    EXPECT_FALSE(page.start_cursor);
    EXPECT_FALSE(page.count);
    EXPECT_EQ(page.has_previous_page, false);

    page.count = 3;
    // Even text that cannot be parsed clears the record, so the count set just before is gone.
    EXPECT_FALSE(corvane::instagram::parsePageInfo("{", page));
    EXPECT_FALSE(page.count);
}

// The document form leaves a flag unset when its value is not a boolean, where the walker reads
// "x" as false. On malformed text it throws and keeps the record, so the cursor "c" survives.
TEST(PageInfoParsers, DocumentForm) {
    PageInfoDescription page;
    EXPECT_TRUE(corvane::instagram::parsePageInfoDocument(
        R"({"has_next_page":true,"end_cursor":"c","has_previous_page":"x"})", page));
    EXPECT_EQ(page.has_next_page, true);
    EXPECT_EQ(page.end_cursor, std::string("c"));
    EXPECT_FALSE(page.has_previous_page);
    EXPECT_EQ(corvane::test::jsonErrorOf([&] {
                  corvane::instagram::parsePageInfoDocument("{\"a\"", page);
              }).id,
              101);
    EXPECT_EQ(page.end_cursor, std::string("c"));
}

}  // namespace
