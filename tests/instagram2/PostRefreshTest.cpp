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
        {R"({"shortcode_media":{"id":"123","shortcode":"XYZ","owner":{"id":"456"}}})", "123_456"},
        {R"({"shortcode_media":{"id":"123_9","shortcode":"XYZ","owner":{"id":"456"}}})", "123_9"},
        {R"({"shortcode_media":{"id":"123","shortcode":"XYZ"}})", "123_"},
        // No media key: the whole answer is the post.
        {R"({"id":"77","shortcode":"XYZ","owner":{"id":"8"}})", "77_8"},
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
    const std::string post =
        R"({"graphql":{"shortcode_media":{"id":"31","shortcode":"W","owner":{"id":"4"})";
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
        {"another post's page", 200,
         R"({"graphql":{"shortcode_media":{"id":"77","shortcode":"V","owner":{"id":"4"}}}})", false,
         false, boost::none},
        {"a page without the post's shortcode", 200,
         R"({"graphql":{"shortcode_media":{"id":"31","owner":{"id":"4"}}}})", false, false,
         boost::none},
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

// A page speaks only for the post asked for: its shortcode, and its id
// where the element is the post. Any other post's page, reached directly or
// through a redirect, a "not found" after a redirect even at the post's own
// address, and a proxy's refusal of the tunnel, leave the element and the
// word alone; the service's own "not found" at the address asked for says
// the post is gone, whatever marks a delivery network put in its head.
TEST_F(PostRefresh, OnlyThePostAskedForSpeaks) {
    const std::string pageV =
        R"({"graphql":{"shortcode_media":{"id":"77","shortcode":"V","display_url":"v.jpg",)"
        R"("owner":{"id":"4"}}}})";
    const std::string pageW =
        R"({"graphql":{"shortcode_media":{"id":"31","shortcode":"W","display_url":"w.jpg",)"
        R"("owner":{"id":"4"}}}})";
    const auto redirect = [](const std::string& to) {
        return FakeResponse::html("", 301).header("Location",
                                                  "https://www.photos.test/p/" + to + "/?__a=1");
    };
    struct Case {
        const char* what;
        std::string askedId;
        FakeResponse answer;
        bool found;
        bool notFound;
        // The proxy's answer to the tunnel to the post host; 0 opens it.
        int tunnel = 0;
    };
    const Case cases[] = {
        {"its own page", "31_4", FakeResponse::json(pageW), true, false},
        {"its own page, the element without id", "", FakeResponse::json(pageW), true, false},
        {"another post's page", "31_4", FakeResponse::json(pageV), false, false},
        {"its shortcode with another post's id", "32_4", FakeResponse::json(pageW), false, false},
        {"a redirect to another post's page", "31_4", redirect("V"), false, false},
        {"a redirect to a page not found", "31_4", redirect("GONE"), false, false},
        {"a redirect to its own page, answered not found", "31_4",
         FakeResponse::html("", 302).header("Location", "https://www.photos.test/p/W/?again"),
         false, false},
        {"the service's not found", "31_4", FakeResponse::html("<html>Page not found</html>", 404),
         false, true},
        // Who spoke is told by the connection, never by marks in the head.
        {"the service's not found marked by a delivery network in Via", "31_4",
         FakeResponse::html("Not Found", 404).header("Via", "1.1 varnish"), false, true},
        {"the service's not found marked by a delivery network in X-Cache", "31_4",
         FakeResponse::html("Not Found", 404).header("X-Cache", "HIT from cache-x"), false, true},
        {"the proxy refuses the tunnel with 404", "31_4", FakeResponse::json(pageW), false, false,
         404},
    };
    service->handle("/p/V/", [pageV](const FakeRequest&) { return FakeResponse::json(pageV); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeResponse answer = c.answer;
        service->handle("/p/W/", [answer](const FakeRequest& request) {
            if (request.target.find("again") != std::string::npos)
                return FakeResponse::html("<html>Page not found</html>", 404);
            return answer;
        });
        service->refuseTunnel("www.photos.test", c.tunnel);
        InstagramElementDescription element;
        element.post_url = "https://www.photos.test/p/W/";
        element.id = c.askedId;
        element.display_url = "before.jpg";
        i2::PostWord word;
        EXPECT_EQ(refresh(element, false, &word), c.found);
        EXPECT_EQ(word.read, c.found);
        EXPECT_EQ(word.notFound, c.notFound);
        EXPECT_EQ(element.display_url, c.found ? "w.jpg" : "before.jpg");
        EXPECT_EQ(element.id, c.found ? "31_4" : c.askedId);
    }
    service->refuseTunnel("www.photos.test", 0);
}

// One photo of a multi-photo post takes the media of its own node, wherever
// the page lists it, and never those of another photo of the post.
TEST_F(PostRefresh, APhotoOfAPostTakesItsOwnNode) {
    service->handle("/p/M/", [](const FakeRequest&) {
        return FakeResponse::json(
            R"({"graphql":{"shortcode_media":{"id":"30","shortcode":"M","display_url":"30.jpg",)"
            R"("__typename":"GraphSidecar","owner":{"id":"4"},"edge_sidecar_to_children":)"
            R"({"edges":[{"node":{"id":"32","is_video":true,"display_url":"32.jpg",)"
            R"("video_url":"32.mp4"}},{"node":{"id":"31","display_url":"31.jpg"}}]}}}})");
    });
    struct Case {
        const char* id;
        const char* display;
        const char* video;
    };
    const Case cases[] = {{"31_4", "31.jpg", ""},
                          {"32_4", "32.jpg", "32.mp4"},
                          // Gone from the post: it keeps what it had.
                          {"33_4", "before.jpg", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        InstagramElementDescription element;
        element.post_url = "https://www.photos.test/p/M/";
        element.id = c.id;
        element.in_sidecar = true;
        element.display_url = "before.jpg";
        EXPECT_TRUE(refresh(element));
        EXPECT_EQ(element.id, c.id);
        EXPECT_EQ(element.display_url, c.display);
        EXPECT_EQ(element.video_url, c.video);
        EXPECT_TRUE(element.children.empty());
    }
}

}  // namespace
