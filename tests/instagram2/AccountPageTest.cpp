// Reading a subscription's web page (user, hashtag, location, saved posts)
// from the local fake of the service.
#include "corvane/instagram2/get_user_info_async.h"

#include "corvane/http/error_categories.h"
#include "corvane/instagram2/http_request_perform.h"

#include "OperationTestSupport.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::Resumption;
using corvane_test::sharedDataPage;

namespace {

// A profile page with one post and a next page.
std::string userPage(const std::string& userFields) {
    // The fields are pasted in raw between the user name and the media object, so userFields must
    // be empty or end with a comma. The count of 7 differs from the single node, which lets a test
    // tell the announced number from the posts read.
    return sharedDataPage(
        R"({"entry_data":{"ProfilePage":[{"graphql":{"user":{"id":"42","username":"john",)" +
        userFields +
        R"("media":{"count":7,"nodes":[{"id":"1","shortcode":"A1"}],)"
        R"("page_info":{"has_next_page":true,"end_cursor":"c1"}}}}}]}})");
}

// Each test works through fetch, which fills a fresh pair of records from one run of the
// operation. The core and the request log are shared by the fetches of one test.
class AccountPage : public corvane_test::OperationFixture {
protected:
    struct Outcome {
        i2::SubscripriptionInfo info;
        i2::ParseResult result;
    };

    Outcome fetch(int type, const std::string& name,
                  const corvane::Controller::ImplPtr& controller = nullptr) {
        Outcome outcome;
        outcome.info.query = name;
        outcome.info.type = type;
        Resumption resumption;
        // The operation is handed the bare addresses of the two local records, so both must stay
        // in place until it has resumed. That is why the wait stands before the return.
        const auto operation = boost::make_shared<i2::InstagramGetUserInfoAsync>(
            core, controller, &outcome.info, &outcome.result, resumption.callback());
        startOnPool([operation] { operation->start(0); });
        expectResumedOnPool(resumption);
        return outcome;
    }
};

TEST_F(AccountPage, AUserPageFillsTheRecords) {
    service->handle("/john/", [](const FakeRequest&) {
        return FakeResponse::html(userPage(R"("is_private":false,)"));
    });
    const Outcome outcome = fetch(1, "john");
    EXPECT_FALSE(outcome.result.failed);
    EXPECT_EQ(outcome.info.id, "42");
    EXPECT_EQ(outcome.info.is_private, boost::optional<bool>(false));
    EXPECT_EQ(outcome.info.media_count, boost::optional<std::uint64_t>(7));
    // access_denied is an optional, so this asks that it was not set at all; a stored false would
    // count as true here.
    EXPECT_FALSE(outcome.info.access_denied);
    ASSERT_EQ(outcome.result.elements.size(), 1u);
    EXPECT_EQ(outcome.result.elements[0].shortcode, "A1");
    EXPECT_TRUE(outcome.result.pageInfo.has_next_page);
    EXPECT_EQ(outcome.result.pageInfo.end_cursor, "c1");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/john/");
    EXPECT_FALSE(requests[0].hasHeader("Referer"));
    EXPECT_EQ(requests[0].header("Accept-Language"), "en-US");
}

TEST_F(AccountPage, ALocationIsAskedForFromTheOrigin) {
    // This page carries no shared data and the fetch is still expected to succeed, so the origin's
    // answer is not held to the rules for a subscription's page.
    service->handle("/", [](const FakeRequest&) { return FakeResponse::html("<html></html>"); });
    service->handle("/explore/locations/123/", [](const FakeRequest&) {
        return FakeResponse::html(
            sharedDataPage(R"({"entry_data":{"LocationsPage":[{"graphql":{"location":{"id":"123",)"
                           R"("name":"Harbour","slug":"harbour","media":{"count":1,)"
                           R"("nodes":[{"id":"9","shortcode":"L9"}]}}}}]}})"));
    });
    // fetch sets just the query and the type, so the id, name and slug checked below can come from
    // nowhere but the page.
    const Outcome outcome = fetch(3, "123");
    EXPECT_FALSE(outcome.result.failed);
    EXPECT_EQ(outcome.info.id, "123");
    EXPECT_EQ(outcome.info.name, "Harbour");
    EXPECT_EQ(outcome.info.slug, "harbour");
    ASSERT_EQ(outcome.result.elements.size(), 1u);
    EXPECT_EQ(outcome.result.elements[0].shortcode, "L9");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_FALSE(requests[0].hasHeader("Referer"));
    EXPECT_EQ(requests[1].target, "/explore/locations/123/");
    EXPECT_EQ(requests[1].header("Referer"), "https://www.photos.test");
}

TEST_F(AccountPage, NamesAreEncodedInEveryPageAddress) {
    struct Case {
        int type;
        const char* name;
        const char* target;
    };
    // The space becomes %20 in the path while the dot stays as it is. Type 4 puts the encoded user
    // name before /saved/, so john.doe gives /john.doe/saved/.
    const Case cases[] = {
        {1, "jo hn", "/jo%20hn/"},
        {2, "sun set", "/explore/tags/sun%20set/"},
        // Saved posts are named like the user page.
        {4, "jo hn", "/jo%20hn/saved/"},
        {4, "john.doe", "/john.doe/saved/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        service->clearLog();
        // This test sets up no page for these paths and drops the outcome: the address is read
        // from the request log, whatever the answer was.
        fetch(c.type, c.name);
        const auto requests = service->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target);
    }
}

TEST_F(AccountPage, FailuresAreReportedByCode) {
    const std::string page = userPage("");
    const std::string noJson = "<html><body>no data here</body></html>";
    service->handle("/missing/",
                    [](const FakeRequest&) { return FakeResponse::html("gone", 404); });
    service->handle("/bare/", [noJson](const FakeRequest&) { return FakeResponse::html(noJson); });
    service->handle("/empty/", [](const FakeRequest&) { return FakeResponse::html(""); });
    service->handle("/broken/",
                    [page](const FakeRequest&) { return FakeResponse::html(page, 500); });
    // A page with its JSON first, then more than the service's bound.
    const std::string huge = page + std::string(i2::HttpRequestPerform::maxAnswerBytes, ' ');
    service->handle("/huge/", [huge](const FakeRequest&) { return FakeResponse::html(huge); });

    struct Case {
        const char* name;
        bool failed;
        int code;
        const char* id;
        std::string responseText;
        bool tooLarge = false;
    };
    // A 404 gives code 9, a page without shared data gives 3 and hands its text back in
    // responseText, and an empty body gives 1. A 500 whose body is a readable page ends as a
    // success with code 0 and id 42. The cut page shares code 1 with the empty one, so tooLarge
    // checks the error value as well.
    const Case cases[] = {
        {"missing", true, 9, "", ""},
        {"bare", true, 3, "", noJson},
        {"empty", true, 1, "", ""},
        // Another error with a page still reads the page.
        {"broken", false, 0, "42", ""},
        // A page cut at the bound is no page, though its start is readable.
        {"huge", true, 1, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = fetch(1, c.name);
        EXPECT_EQ(outcome.result.failed, c.failed);
        EXPECT_EQ(outcome.result.code, c.code);
        // For the cut page the empty id shows that nothing was read from it, although its JSON
        // lies before the padding.
        EXPECT_EQ(outcome.info.id, c.id);
        EXPECT_EQ(outcome.result.responseText, c.responseText);
        EXPECT_EQ(outcome.result.error == corvane::http::error::make_error_code(
                                              corvane::http::error::content_too_large),
                  c.tooLarge);
    }
}

TEST_F(AccountPage, AStoppedControllerEndsWithCode4EvenWithAPage) {
    const auto controller = corvane::Controller::make_impl();
    // The stop comes while the request is being answered, so a full page may still follow it. The
    // stop has to win and leave the id and the elements unfilled.
    service->handle("/john/", [controller](const FakeRequest&) {
        controller->stop();
        return FakeResponse::html(userPage(""));
    });
    const Outcome outcome = fetch(1, "john", controller);
    EXPECT_TRUE(outcome.result.failed);
    EXPECT_EQ(outcome.result.code, 4);
    EXPECT_EQ(outcome.info.id, "");
    EXPECT_TRUE(outcome.result.elements.empty());

    // Stopped before the location's origin visit: nothing further is asked.
    const Outcome location = fetch(3, "123", controller);
    EXPECT_EQ(location.result.code, 4);
    // The log was not cleared, so the one request is the earlier one for /john/; neither the
    // origin nor the location page was asked for.
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(AccountPage, PrivateAccountsAreHiddenFromOtherAccounts) {
    struct Case {
        const char* what;
        int type;
        const char* account;  // "" is no one signed in
        const char* fields;
        bool denied;
        const char* line;  // the log line of a denial
    };
    // On a user page a signed-in account is denied when is_private is true and followed_by_viewer
    // is an explicit false; a missing flag denies nothing. JOHN counts as john, so the owner is
    // recognised whatever the letter case. Saved posts need no is_private: a false follow flag
    // denies another account, and being signed out denies by itself.
    const Case cases[] = {
        {"followed", 1, "viewer", R"("is_private":true,"followed_by_viewer":true,)", false, ""},
        {"not followed", 1, "viewer", R"("is_private":true,"followed_by_viewer":false,)", true,
         "[InstagramGetUserInfoAsync] found private user john, account [viewer], "
         "followedByViewer: 0"},
        {"no follow flag", 1, "viewer", R"("is_private":true,)", false, ""},
        {"the account itself", 1, "JOHN", R"("is_private":true,"followed_by_viewer":false,)", false,
         ""},
        {"public", 1, "", R"("is_private":false,"followed_by_viewer":false,)", false, ""},
        {"signed out", 1, "", R"("is_private":true,)", true,
         "[InstagramGetUserInfoAsync] found private user john, account [], empty auth token"},
        {"saved, other account", 4, "viewer", "", false, ""},
        {"saved, not followed", 4, "viewer", R"("followed_by_viewer":false,)", true,
         "[InstagramGetUserInfoAsync] found private user john, account [viewer], "
         "followedByViewer: 0"},
        {"saved, own", 4, "john", R"("followed_by_viewer":false,)", false, ""},
        {"saved, signed out", 4, "", "", true,
         "[InstagramGetUserInfoAsync] found private user john, account [], empty auth token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = userPage(c.fields);
        const auto answer = [page](const FakeRequest&) { return FakeResponse::html(page); };
        // Both paths serve the same page, so the type of the case alone decides which is fetched.
        // The loop relies on a new handler for a path taking the place of the earlier one.
        service->handle("/john/", answer);
        service->handle("/john/saved/", answer);
        core->setUserName(c.account);
        // The log grows over the cases, so a case looks at the text past this length; otherwise an
        // earlier denial would be found again.
        const std::size_t logBefore = logText().size();
        const Outcome outcome = fetch(c.type, "john");
        EXPECT_FALSE(outcome.result.failed);
        // A denial is not a failure, as the page was read. Without one the optional must be empty,
        // not false.
        EXPECT_EQ(outcome.info.access_denied, c.denied ? boost::optional<bool>(true) : boost::none);
        const std::string written = logText().substr(logBefore);
        if (c.denied) {
            EXPECT_NE(written.find(std::string("[3] ") + c.line + "\n"), std::string::npos)
                << written;
        } else {
            EXPECT_EQ(written.find("found private user"), std::string::npos) << written;
        }
    }
}

}  // namespace
