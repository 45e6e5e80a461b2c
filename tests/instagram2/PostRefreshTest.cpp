// Refreshing one post from its page on the local fake of the service.
#include "corvane/instagram2/update_media_info_async.h"

#include "OperationTestSupport.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

namespace i2 = corvane::instagram2;
using corvane::instagram::InstagramElementDescription;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::Resumption;

namespace {

class PostRefresh : public corvane_test::OperationFixture {
protected:
    // Refreshes `element` on the working pool; `found` starts true so that
    // the operation's reset shows.
    bool refresh(InstagramElementDescription& element, bool fillThumbnail = false,
                 i2::PostWord* word = nullptr) {
        bool found = true;
        Resumption resumption;
        const auto operation = boost::make_shared<i2::UpdateMediaInfoAsync>(
            core, nullptr, &element, &found, fillThumbnail, resumption.callback());
        if (word) operation->reportWord(word);
        startOnPool([operation] { operation->start(); });
        expectResumedOnPool(resumption);
        return found;
    }
};

TEST_F(PostRefresh, TheAnswerIsReadOnTopOfTheElement) {
    service->handle("/p/ABC/", [](const FakeRequest&) {
        // The media object sits inside other text.
        return FakeResponse::json(
            R"({"graphql":{"shortcode_media":{"id":"123","shortcode":"ABC","is_video":true,)"
            R"("video_url":"https://cdn.photos.test/abc.mp4","owner":{"id":"456"}}},"x":1})");
    });
    InstagramElementDescription element;
    element.shortcode = "ABC";
    element.caption = "kept caption";
    element.owner_username = "alice";
    element.display_url = "https://cdn.photos.test/abc.jpg";
    element.is_story = true;
    EXPECT_TRUE(refresh(element));
    EXPECT_EQ(element.id, "123_456");
    EXPECT_EQ(element.is_video, boost::optional<bool>(true));
    EXPECT_EQ(element.video_url, "https://cdn.photos.test/abc.mp4");
    EXPECT_EQ(element.caption, "kept caption");
    EXPECT_EQ(element.owner_username, "alice");
    EXPECT_EQ(element.display_url, "https://cdn.photos.test/abc.jpg");
    EXPECT_EQ(element.is_story, boost::optional<bool>(true));
    // Not asked to fill the thumbnail.
    EXPECT_EQ(element.thumbnail_src, "");

    const auto requests = service->requests("/p/ABC/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/p/ABC/?__a=1");
    EXPECT_EQ(requests[0].header("Accept-Language"), "en-US");
    EXPECT_FALSE(requests[0].hasHeader("Referer"));
}

TEST_F(PostRefresh, TheIdTakesTheOwnerOnce) {
    struct Case {
        const char* answer;
        const char* id;
    };
    const Case cases[] = {
        {R"({"shortcode_media":{"id":"123","owner":{"id":"456"}}})", "123_456"},
        {R"({"shortcode_media":{"id":"123_9","owner":{"id":"456"}}})", "123_9"},
        {R"({"shortcode_media":{"id":"123"}})", "123_"},
        // No media key: the whole answer is the post.
        {R"({"id":"77","owner":{"id":"8"}})", "77_8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string answer = c.answer;
        service->handle("/p/XYZ/",
                        [answer](const FakeRequest&) { return FakeResponse::json(answer); });
        // Without a shortcode the stored page address is asked for.
        InstagramElementDescription element;
        element.post_url = "https://www.photos.test/p/XYZ/";
        EXPECT_TRUE(refresh(element));
        EXPECT_EQ(element.id, c.id);
    }
    for (const FakeRequest& request : service->requests("/p/XYZ/"))
        EXPECT_EQ(request.target, "/p/XYZ/?__a=1");
}

TEST_F(PostRefresh, AMissingPostLeavesElementAndFlagAlone) {
    InstagramElementDescription element;
    element.shortcode = "GONE";
    element.id = "5";
    element.caption = "before";
    EXPECT_FALSE(refresh(element));
    EXPECT_EQ(element.id, "5");
    EXPECT_EQ(element.caption, "before");
    EXPECT_EQ(service->requests("/p/GONE/").size(), 1u);
}

// Only the service's own "not found" says a post is gone, and only a page
// read as the post says what it holds and whom it tags.
TEST_F(PostRefresh, WhatAPostsOwnPageSays) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool notFound;
        bool read;
        boost::optional<std::vector<std::string>> tagged;
    };
    const std::string post = R"({"graphql":{"shortcode_media":{"id":"31","owner":{"id":"4"})";
    const Case cases[] = {
        {"the service's not found", 404, "<html>Page not found</html>", true, false, boost::none},
        {"a sign-in page", 200, "<html><body>Log in</body></html>", false, false, boost::none},
        {"busy", 503, "{}", false, false, boost::none},
        {"a post without tags", 200, post + "}}}", false, true, boost::none},
        {"a post tagging two", 200,
         post + R"(,"edge_media_to_tagged_user":{"edges":[{"node":{"user":{"id":"4"}}},)" +
             R"({"node":{"user":{"id":"9"}}}]}}}})",
         false, true, std::vector<std::string>{"4", "9"}},
        {"a post tagging none", 200, post + R"(,"edge_media_to_tagged_user":{"edges":[]}}}})",
         false, true, std::vector<std::string>{}},
        {"a post whose photo tags one", 200,
         post + R"(,"__typename":"GraphSidecar","edge_sidecar_to_children":{"edges":[{"node":)" +
             R"({"id":"32","edge_media_to_tagged_user":{"edges":[{"node":{"user":{"id":"4"}}}]}}}]}}}})",
         false, true, std::vector<std::string>{"4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = c.status;
        const std::string body = c.body;
        service->handle("/p/W/", [status, body](const FakeRequest&) {
            return FakeResponse::html(body, status);
        });
        InstagramElementDescription element;
        element.shortcode = "W";
        i2::PostWord word;
        word.notFound = !c.notFound;
        word.read = !c.read;
        refresh(element, false, &word);
        EXPECT_EQ(word.notFound, c.notFound);
        EXPECT_EQ(word.read, c.read);
        ASSERT_EQ(word.taggedUsers.has_value(), c.tagged.has_value());
        if (c.tagged) {
            EXPECT_EQ(*word.taggedUsers, *c.tagged);
        }
    }
    // A proxy that refuses the tunnel with 404 is no word of the service.
    service->refuseTunnel("www.photos.test", 404);
    InstagramElementDescription element;
    element.shortcode = "W";
    i2::PostWord word;
    refresh(element, false, &word);
    service->refuseTunnel("www.photos.test", 0);
    EXPECT_FALSE(word.notFound);
    EXPECT_FALSE(word.read);
}

}  // namespace
