// The stories, highlights and tagged-posts receivers against the local fake
// of the service: what they ask for, what they hand back, how they end.
#include "corvane/instagram2/subscription_receivers.h"

#include "corvane/instagram2/received_elements.h"

#include "ReceiverTestSupport.h"
#include "ServiceCoreFixture.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::GraphQlCall;
using corvane_test::graphQlCall;
using corvane_test::kAllRelsQuery;
using corvane_test::kRelsContentQuery;
using corvane_test::kTaggedQuery;
using corvane_test::subscription;

namespace {

typedef std::function<FakeResponse(const GraphQlCall&)> GraphQlHandler;

// A story item of a reel answer; a video when `video` is set.
std::string storyItem(const std::string& id, bool video = false) {
    // The two still images are listed from small to large, so a test can tell that the 640 wide
    // one is taken and not simply the first. A video keeps the GraphStoryImage type name and is
    // marked by its video_resources alone.
    std::string item = R"({"id":")" + id +
                       R"(","__typename":"GraphStoryImage","taken_at_timestamp":1600000000,)"
                       R"("owner":{"id":"123","username":"alice"},"display_resources":[)"
                       R"({"src":"https://cdn.photos.test/)" +
                       id +
                       R"(-s.jpg","config_width":320,"config_height":400},)"
                       R"({"src":"https://cdn.photos.test/)" +
                       id + R"(.jpg","config_width":640,"config_height":800}])";
    if (video)
        item += R"(,"video_resources":[{"src":"https://cdn.photos.test/)" + id +
                R"(.mp4","config_width":640,"config_height":800}])";
    return item + "}";
}

// {"data":{"reels_media":[...]}} with one reel per (reel id, items).
std::string reelsAnswer(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& reels) {
    // The items are pasted in as finished JSON texts. A reel with no items still gets an empty
    // items array, which is an answer about that reel, unlike a reel left out of the list.
    std::string text = R"({"data":{"reels_media":[)";
    for (std::size_t r = 0; r < reels.size(); ++r) {
        if (r) text += ",";
        text += R"({"id":")" + reels[r].first + R"(","items":[)";
        for (std::size_t i = 0; i < reels[r].second.size(); ++i)
            text += (i ? "," : "") + reels[r].second[i];
        text += "]}";
    }
    return text + "]}}";
}

// Ids and titles are pasted in without escaping. An empty vector gives valid JSON with an empty
// edges array, the answer for a user who has no highlights.
std::string highlightList(const std::vector<std::pair<std::string, std::string>>& highlights) {
    std::string text = R"({"data":{"user":{"edge_highlight_reels":{"edges":[)";
    for (std::size_t i = 0; i < highlights.size(); ++i)
        text += std::string(i ? "," : "") + R"({"node":{"id":")" + highlights[i].first +
                R"(","title":")" + highlights[i].second + R"("}})";
    return text + "]}}}}";
}

// The function calls itself for the children without passing on children of their own, so a
// sidecar is one level deep. A post p1 with c1 and c2 gets two nodes with the shortcodes Sc1 and
// Sc2; with no children the sidecar member is left out.
std::string post(const std::string& id, const std::vector<std::string>& children = {}) {
    std::string text = R"({"id":")" + id + R"(","shortcode":"S)" + id +
                       R"(","__typename":"GraphImage","is_video":false,)"
                       R"("display_url":"https://cdn.photos.test/)" +
                       id + R"(.jpg","taken_at_timestamp":1600000000)";
    if (!children.empty()) {
        text += R"(,"edge_sidecar_to_children":{"edges":[)";
        for (std::size_t i = 0; i < children.size(); ++i)
            text += std::string(i ? "," : "") + R"({"node":)" + post(children[i]) + "}";
        text += "]}";
    }
    return text + "}";
}

// A page of tagged posts; `pageInfo` is the page_info object or empty for
// none.
std::string taggedPage(const std::vector<std::string>& posts, const std::string& pageInfo) {
    // The count of 9 is fixed and matches none of the pages built here. An empty pageInfo drops
    // the page_info member altogether, which differs from kLastPage, where the member is present
    // and says that nothing follows.
    std::string text = R"({"data":{"user":{"edge_user_to_photos_of_you":{"count":9,)";
    if (!pageInfo.empty()) text += R"("page_info":)" + pageInfo + ",";
    text += R"("edges":[)";
    for (std::size_t i = 0; i < posts.size(); ++i)
        text += std::string(i ? "," : "") + R"({"node":)" + posts[i] + "}";
    return text + "]}}}}";
}

// The cursor is pasted in without escaping. An empty one makes the contradictory page that
// announces more but gives no place to go on from.
std::string nextPage(const std::string& cursor) {
    return R"({"has_next_page":true,"end_cursor":")" + cursor + R"("})";
}
const std::string kLastPage = R"({"has_next_page":false,"end_cursor":null})";

// What a receiver handed back when it resumed its owner.
struct Outcome {
    bool resumed = false;
    bool failed = false;
    // Starts at -1, a code no case expects, so a run that timed out cannot pass for one that ended
    // with 0.
    int code = -1;
    std::vector<corvane::instagram::InstagramElementDescription> elements;
    std::string responseText;
    // Set when the receiver ended without reading the whole listing. It stands beside failed, not
    // in its place: a tagged answer without its list sets both.
    bool unread = false;
    bool onWorkingThread = false;
    // The ids of the highlights whose content is settled, including those found empty and those
    // that are gone.
    std::set<std::string> reelsSaid;
};

enum Kind { Stories, Highlights, Tagged };

class ContentReceivers : public corvane_test::ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        // A posted job reports its thread, and get blocks until it has, so the local promise may
        // be captured by reference. run later compares the resuming thread with this id, which
        // needs the core's posted work to stay on one thread.
        std::promise<std::thread::id> id;
        core->post([&id] { id.set_value(std::this_thread::get_id()); });
        workingThread = id.get_future().get();
        signIn("viewer");
    }

    // The session is set even for an empty user, and the start checks still treat that as signed
    // out: the name decides.
    void signIn(const std::string& user) {
        core->setUserName(user);
        core->setSession("session-1");
    }

    // Answers every GraphQL request with `handler`.
    void graphQl(GraphQlHandler handler) {
        // The registered function keeps its own copy of handler and passes it the parsed call in
        // place of the raw target. Whatever the handler itself refers to must live for as long as
        // it can be called.
        service->handle("/graphql/query/", [handler](const FakeRequest& request) {
            return handler(graphQlCall(request.target));
        });
    }

    std::vector<GraphQlCall> calls() const {
        std::vector<GraphQlCall> out;
        for (const FakeRequest& request : service->requests("/graphql/query/"))
            out.push_back(graphQlCall(request.target));
        return out;
    }

    // Creates and starts a receiver on the working pool, as the parse
    // process does, and waits for it to resume its owner.
    Outcome run(Kind kind, const i2::SubscripriptionInfo& info,
                const corvane::Controller::ImplPtr& controller = corvane::Controller::make_impl(),
                const std::vector<std::string>& reelsToAsk = {}) {
        // The record is shared with the posted jobs, but the receiver gets the plain pointer from
        // it and the address of info. Because run waits for the resume, a temporary passed as info
        // lives through the receiver's work.
        auto result = std::make_shared<i2::ParseResult>();
        result->reelsToAsk = reelsToAsk;
        auto done = std::make_shared<std::promise<bool>>();
        const std::thread::id working = workingThread;
        // Reports whether the resume came on the working thread. A promise takes one value, so a
        // second resume would make set_value throw.
        const i2::SubscriptionContentReceiver::Resume resume = [done, working] {
            done->set_value(std::this_thread::get_id() == working);
        };
        const i2::PicloomCorePtr owner = core;
        core->post([kind, owner, controller, &info, result, resume] {
            switch (kind) {
                case Stories:
                    i2::SubscriptionStoriesReceiver::create(owner, controller, &info, result.get(),
                                                            resume)
                        ->start();
                    break;
                case Highlights:
                    i2::SubscriptionHighlightsReceiver::create(owner, controller, &info,
                                                               result.get(), resume)
                        ->start();
                    break;
                case Tagged:
                    i2::SubscriptionTaggedPostsReceiver::create(owner, controller, &info,
                                                                result.get(), resume)
                        ->start();
                    break;
            }
        });
        Outcome outcome;
        auto future = done->get_future();
        // On a timeout the failure is recorded and the default outcome goes back with code -1, so
        // the caller's checks fail and the test does not hang.
        if (future.wait_for(corvane_test::kRequestWaitBound) != std::future_status::ready) {
            ADD_FAILURE() << "the receiver did not resume its owner";
            return outcome;
        }
        outcome.resumed = true;
        outcome.onWorkingThread = future.get();
        // The record is the owner's again once it is resumed.
        std::promise<void> read;
        // The fields are copied by a job on the core's pool and not by the test thread, so they
        // are read where the receiver worked on them. The wait below keeps the captured locals in
        // place meanwhile.
        core->post([&outcome, result, &read] {
            outcome.failed = result->failed;
            outcome.code = result->code;
            outcome.elements = result->elements;
            outcome.responseText = result->responseText;
            outcome.unread = result->unread;
            outcome.reelsSaid = result->reelsSaid;
            read.set_value();
        });
        EXPECT_EQ(read.get_future().wait_for(corvane_test::kRequestWaitBound),
                  std::future_status::ready);
        return outcome;
    }

    // Polls, to allow for a line that reaches the log after the owner was resumed. It searches the
    // whole log text, so a test that needs the lines of one case saves the log beforehand and
    // looks at what was added.
    bool logHas(const std::string& text) {
        return corvane_test::eventually([&] { return logText().find(text) != std::string::npos; });
    }

    std::thread::id workingThread;
};

// The stop cases, apart so that ThreadSanitizer runs them.
class ContentReceiverStops : public ContentReceivers {};

std::vector<std::string> ids(const Outcome& outcome) {
    std::vector<std::string> out;
    for (const auto& e : outcome.elements) out.push_back(e.id);
    return out;
}

TEST_F(ContentReceivers, StoriesOfAUserAHashtagAndALocationArriveMarkedAsStories) {
    // The same two items answer each case; what differs by type is the request. Another query id
    // gets a 404, so a receiver that asked with the wrong one would fail.
    graphQl([](const GraphQlCall& call) {
        if (call.queryId != kRelsContentQuery) return FakeResponse::json("{}", 404);
        return FakeResponse::json(reelsAnswer({{"123", {storyItem("s1"), storyItem("s2", true)}}}));
    });
    struct Case {
        const char* what;
        i2::SubscripriptionInfo info;
        std::string arrays;  // the first three members of the variables
        std::string referer;
        std::string description;
    };
    // Users and locations are asked for by id, the hashtag by name as it has no id. The location's
    // Referer carries both the id 777 and the slug old-town. In the last name %1% would be a
    // placeholder if the name were used as a format string; it has to come out untouched in the
    // Referer and in the log.
    const Case cases[] = {
        {"user by id", subscription(1, "alice", "123"),
         R"({"reel_ids":["123"],"tag_names":[],"location_ids":[],)", "/alice/", "user 'alice'"},
        {"hashtag by name, without id", subscription(2, "sunset", ""),
         R"({"reel_ids":[],"tag_names":["sunset"],"location_ids":[],)", "/explore/tags/sunset/",
         "hashtag 'sunset'"},
        {"location", subscription(3, "777", "777", "old-town"),
         R"({"reel_ids":[],"tag_names":[],"location_ids":["777"],)",
         "/explore/locations/777/old-town/", "location '777'"},
        {"user whose name holds format marks", subscription(1, "al%1%ce", "123"),
         R"({"reel_ids":["123"],"tag_names":[],"location_ids":[],)", "/al%1%ce/", "user 'al%1%ce'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearLog();
        const Outcome outcome = run(Stories, c.info);
        EXPECT_TRUE(outcome.onWorkingThread);
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.code, 0);
        ASSERT_EQ(ids(outcome), (std::vector<std::string>{"s1", "s2"}));
        for (const auto& e : outcome.elements) {
            EXPECT_TRUE(e.isStory());
            // is_tagged is an optional and counts as true once it holds a value, so it must be
            // left unset here, not merely be false.
            EXPECT_FALSE(e.is_highlight || e.is_tagged);
        }
        // This is the 640 wide source; the 320 wide one listed before it ends in -s.jpg.
        EXPECT_EQ(outcome.elements[0].display_url, "https://cdn.photos.test/s1.jpg");
        EXPECT_EQ(outcome.elements[1].video_url, "https://cdn.photos.test/s2.mp4");
        const auto requests = service->requests("/graphql/query/");
        ASSERT_EQ(requests.size(), 1u);
        // With position 0, rfind can match just at the start, so this is a prefix test. The
        // variables after the three arrays are left open.
        EXPECT_EQ(graphQlCall(requests[0].target).variables.rfind(c.arrays, 0), 0u)
            << graphQlCall(requests[0].target).variables;
        EXPECT_EQ(requests[0].header("Referer"), "https://www.photos.test" + c.referer);
        EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
        EXPECT_EQ(requests[0].cookies.at("sessionid"), "session-1");
        EXPECT_TRUE(logHas("[4]  [SubscriptionContentReceiver] start stories receiving for " +
                           c.description));
        EXPECT_TRUE(logHas("[4]  [SubscriptionContentReceiver] finish stories receiving for " +
                           c.description));
    }
}

// The answer to the first request ends the receiver.
TEST_F(ContentReceivers, AFirstAnswerThatFailsOrCannotBeRead) {
    struct Case {
        const char* what;
        Kind kind;
        int status;
        std::string body;
        bool failed;
        int code;
        // Ended without failing, but not over the whole listing.
        bool unread;
        std::string line;
    };
    const std::string p = "[SubscriptionContentReceiver] ";
    // Three endings are told apart. An error status or an empty body fails with code 5. A body
    // that cannot be read as the expected answer does not fail but sets unread, which keeps an
    // empty result apart from an empty listing. A readable answer with nothing in it is a normal
    // end. The highlight answer with an empty data object is of the second kind: valid JSON, but
    // without the list.
    const Case cases[] = {
        {"stories not found", Stories, 404, "{}", true, 5, false,
         "[2]  " + p + "receiveContent: can't receive stories for user 'alice', error = 404"},
        {"empty stories answer", Stories, 200, "", true, 5, false,
         "[2]  " + p + "parse: content is empty for user 'alice'"},
        {"stories not JSON", Stories, 200, "<html>", false, 0, true,
         "[2]  " + p + "can't parse stories for user 'alice'"},
        {"reels without items", Stories, 200, reelsAnswer({{"123", {}}}), false, 0, false,
         "[4]  " + p + "finish stories receiving for user 'alice'"},
        {"highlight list not found", Highlights, 404, "{}", true, 5, false,
         "[2]  " + p +
             "receiveHighlightsInfo: can't receive highlights for user 'alice', error = 404"},
        {"empty highlight list answer", Highlights, 200, "", true, 5, false,
         "[2]  " + p + "parseHighlightsInfo: content is empty for user 'alice'"},
        {"no highlights", Highlights, 200, highlightList({}), false, 0, false,
         "[4]  " + p + "finish highlights receiving for user 'alice' - don't have highlights"},
        {"unreadable highlight list", Highlights, 200, R"({"data":{}})", false, 0, true,
         "[2]  " + p + "can't parse highlights info for user 'alice'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearLog();
        graphQl([&c](const GraphQlCall&) { return FakeResponse::json(c.body, c.status); });
        const Outcome outcome = run(c.kind, subscription(1, "alice", "123"));
        EXPECT_TRUE(outcome.onWorkingThread);
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.unread, c.unread);
        EXPECT_TRUE(outcome.elements.empty());
        // One request per case: nothing is asked again after an error, and no reel content is
        // asked for when the list gave no highlights.
        EXPECT_EQ(calls().size(), 1u);
        EXPECT_TRUE(logHas(c.line));
    }
}

TEST_F(ContentReceivers, NothingIsAskedWhenTheStartChecksRefuse) {
    struct Case {
        const char* what;
        Kind kind;
        i2::SubscripriptionInfo info;
        std::string user;
        std::string line;  // empty: no start line at all
    };
    const std::string prefix = "[3]  [SubscriptionContentReceiver] start: can't receive content - ";
    // A user or a location needs an id. A hashtag does not, so with both missing it is the name
    // that is reported; a user with an id but no name is refused as well. The last three rows pair
    // a receiver with a subscription type it does not serve, and these end without writing a start
    // line.
    const Case cases[] = {
        {"not signed in", Stories, subscription(1, "alice", "123"), "",
         prefix + "account is not authorized"},
        {"user without id", Stories, subscription(1, "alice", ""), "viewer",
         prefix + "subscription id is empty"},
        {"location without id", Stories, subscription(3, "777", ""), "viewer",
         prefix + "subscription id is empty"},
        {"hashtag without id or name", Stories, subscription(2, "", ""), "viewer",
         prefix + "subscription name is empty"},
        {"id without name", Tagged, subscription(1, "", "123"), "viewer",
         prefix + "subscription name is empty"},
        {"saved posts", Stories, subscription(4, "alice", "123"), "viewer", ""},
        {"highlights of a hashtag", Highlights, subscription(2, "sunset", "5"), "viewer", ""},
        {"tagged posts of a location", Tagged, subscription(3, "777", "777"), "viewer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signIn(c.user);
        const std::string before = logText();
        const Outcome outcome = run(c.kind, c.info);
        EXPECT_TRUE(outcome.onWorkingThread);
        // A refusal is not a failure: the owner is still resumed on the working thread, with code
        // 0 and no elements.
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_TRUE(outcome.elements.empty());
        const std::string written = logText().substr(before.size());
        if (c.line.empty())
            EXPECT_EQ(written.find("SubscriptionContentReceiver"), std::string::npos) << written;
        else
            EXPECT_NE(written.find(c.line), std::string::npos) << written;
    }
    // The request log is not cleared between the cases, so this one check covers the whole table.
    EXPECT_TRUE(service->requests("/graphql/query/").empty());
}

TEST_F(ContentReceivers, HighlightsComeInPacksOfThreeEachItemTitled) {
    // Four highlights split into a pack of three and a pack of one, so three requests are sent:
    // the list, h1 to h3, then h4. The handler matches the whole id array, so another split or
    // order would get a 404 and fail the receiver.
    graphQl([](const GraphQlCall& call) {
        if (call.queryId == kAllRelsQuery)
            return FakeResponse::json(
                highlightList({{"h1", "Sea"}, {"h2", "Hills"}, {"h3", "Town"}, {"h4", "Snow"}}));
        if (call.variables.find(R"("highlight_reel_ids":["h1","h2","h3"])") != std::string::npos)
            return FakeResponse::json(reelsAnswer({{"h1", {storyItem("a1"), storyItem("a2")}},
                                                   {"h2", {storyItem("b1", true)}},
                                                   {"h3", {storyItem("c1")}},
                                                   {"elsewhere", {storyItem("x1")}}}));
        if (call.variables.find(R"("highlight_reel_ids":["h4"])") != std::string::npos)
            return FakeResponse::json(reelsAnswer({{"h4", {storyItem("d1")}}}));
        return FakeResponse::json("{}", 404);
    });
    const Outcome outcome = run(Highlights, subscription(1, "alice", "123"));
    EXPECT_TRUE(outcome.onWorkingThread);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.code, 0);
    ASSERT_EQ(ids(outcome), (std::vector<std::string>{"a1", "a2", "b1", "c1", "x1", "d1"}));
    // The titles run parallel to the elements. Both items of h1 carry Sea, while x1 came in a reel
    // that the list does not name, so it is kept with an empty caption.
    const std::vector<std::string> titles = {"Sea", "Sea", "Hills", "Town", "", "Snow"};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(outcome.elements[i].caption, titles[i]) << i;
        EXPECT_TRUE(outcome.elements[i].isHighlight()) << i;
        // Highlight items come through the same content query as stories and look the same, so the
        // mark depends on the receiver that read them.
        EXPECT_FALSE(outcome.elements[i].is_story) << i;
    }
    EXPECT_EQ(outcome.elements[2].is_video, boost::optional<bool>(true));
    EXPECT_EQ(outcome.elements[2].video_url, "https://cdn.photos.test/b1.mp4");

    const auto sent = calls();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].queryId, kAllRelsQuery);
    EXPECT_EQ(sent[0].variables.rfind(R"({"user_id":"123",)", 0), 0u);
    EXPECT_EQ(sent[1].queryId, kRelsContentQuery);
    EXPECT_NE(sent[1].variables.find(R"("highlight_reel_ids":["h1","h2","h3"])"),
              std::string::npos);
    EXPECT_EQ(sent[2].queryId, kRelsContentQuery);
    EXPECT_NE(sent[2].variables.find(R"("highlight_reel_ids":["h4"])"), std::string::npos);
    // The line break right after the name tells this ending from the one that goes on to say there
    // are no highlights.
    EXPECT_TRUE(
        logHas("[4]  [SubscriptionContentReceiver] finish highlights receiving for user "
               "'alice'\n"));
}

// The highlights of waiting items are asked for too, listed or not. A
// highlight's own answer tells its items, none too; one the list names but
// the answer leaves out tells nothing; one neither the list nor the answer
// holds is gone.
TEST_F(ContentReceivers, HighlightsOfWaitingItemsAreAskedForAndTellWhatTheyHold) {
    graphQl([](const GraphQlCall& call) {
        if (call.queryId == kAllRelsQuery)
            return FakeResponse::json(highlightList({{"h1", "Sea"}, {"h2", "Hills"}}));
        // h1 is both listed and waiting but is asked for once. The listed ids come first, then the
        // waiting ones not yet among them, which gives h1, h2 and h9 in the first pack and h8 in
        // the second.
        if (call.variables.find(R"("highlight_reel_ids":["h1","h2","h9"])") != std::string::npos)
            return FakeResponse::json(reelsAnswer({{"h1", {}}, {"h9", {storyItem("z1")}}}));
        if (call.variables.find(R"("highlight_reel_ids":["h8"])") != std::string::npos)
            return FakeResponse::json(reelsAnswer({}));
        return FakeResponse::json("{}", 404);
    });
    const Outcome outcome = run(Highlights, subscription(1, "alice", "123"),
                                corvane::Controller::make_impl(), {"h1", "h9", "h8"});
    EXPECT_FALSE(outcome.failed);
    EXPECT_FALSE(outcome.unread);
    ASSERT_EQ(ids(outcome), std::vector<std::string>{"z1"});
    // The item's address is built from the reel it came in, so the highlight's id can be got back
    // from the address.
    EXPECT_EQ(outcome.elements[0].post_url, i2::highlightAddress("h9"));
    EXPECT_EQ(i2::highlightOfAddress(outcome.elements[0].post_url), "h9");
    // h1 was answered without items, h9 with one, and h8 is in neither the list nor an answer, so
    // these three are settled. h2 is listed but missing from the answer, so it stays out of the
    // set.
    EXPECT_EQ(outcome.reelsSaid, (std::set<std::string>{"h1", "h8", "h9"}));
    EXPECT_EQ(calls().size(), 3u);
}

// A pack answered with nothing adds nothing, and the highlights received
// are then not all there are.
TEST_F(ContentReceivers, AnEmptyHighlightPackLeavesTheListingUnread) {
    graphQl([](const GraphQlCall& call) {
        if (call.queryId == kAllRelsQuery)
            return FakeResponse::json(
                highlightList({{"h1", "Sea"}, {"h2", "Hills"}, {"h3", "Town"}, {"h4", "Snow"}}));
        if (call.variables.find(R"("highlight_reel_ids":["h4"])") != std::string::npos)
            return FakeResponse::json(reelsAnswer({{"h4", {storyItem("a4")}}}));
        // The first pack gets an empty body. An empty answer to the list would fail with code 5,
        // but an empty pack is passed over: h4 is still asked for and its item kept, with unread
        // telling that something is missing.
        return FakeResponse::json("");
    });
    const Outcome outcome = run(Highlights, subscription(1, "alice", "123"));
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.unread);
    EXPECT_EQ(ids(outcome), std::vector<std::string>{"a4"});
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_TRUE(
        logHas("[2]  [SubscriptionContentReceiver] receiveNextHighlightsPack: content is empty "
               "for user 'alice'"));
}

TEST_F(ContentReceivers, AFailedHighlightPackKeepsTheEarlierItems) {
    graphQl([](const GraphQlCall& call) {
        if (call.queryId == kAllRelsQuery)
            return FakeResponse::json(
                highlightList({{"h1", "Sea"}, {"h2", "Hills"}, {"h3", "Town"}, {"h4", "Snow"}}));
        if (call.variables.find(R"("highlight_reel_ids":["h4"])") != std::string::npos)
            return FakeResponse::json("{}", 500);
        return FakeResponse::json(reelsAnswer({{"h1", {storyItem("a1")}}}));
    });
    const Outcome outcome = run(Highlights, subscription(1, "alice", "123"));
    EXPECT_TRUE(outcome.onWorkingThread);
    // The failed pack ends the receiver with code 5, yet a1 from the pack before stays in the
    // record. A caller can therefore find elements even when failed is set.
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.code, 5);
    ASSERT_EQ(ids(outcome), std::vector<std::string>{"a1"});
    EXPECT_EQ(outcome.elements[0].caption, "Sea");
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_TRUE(
        logHas("[2]  [SubscriptionContentReceiver] receiveNextHighlightsPack: can't receive "
               "next highlights pack for user 'alice', error = 500"));
    // The failure line was waited for just above, so the log already covers the end of the run
    // when the finish line is looked for.
    EXPECT_EQ(logText().find("finish highlights receiving"), std::string::npos);
}

TEST_F(ContentReceivers, TaggedPagesAreChainedByTheirEndCursors) {
    graphQl([](const GraphQlCall& call) {
        if (call.queryId != kTaggedQuery) return FakeResponse::json("{}", 404);
        // The first request has no after member; the later ones carry the end cursor of the page
        // before. The comparison is exact, so a different page size or member order would get a
        // 404. The slash of QVF/1 is escaped with a backslash in the JSON text.
        if (call.variables == R"({"id":"123","first":12})")
            return FakeResponse::json(
                taggedPage({post("p1", {"c1", "c2"}), post("p2")}, nextPage("QVF/1")));
        if (call.variables == R"({"id":"123","first":12,"after":"QVF\/1"})")
            return FakeResponse::json(taggedPage({post("p3")}, nextPage("C2")));
        if (call.variables == R"({"id":"123","first":12,"after":"C2"})")
            return FakeResponse::json(taggedPage({post("p4")}, kLastPage));
        return FakeResponse::json("{}", 404);
    });
    const Outcome outcome = run(Tagged, subscription(1, "alice", "123"));
    EXPECT_TRUE(outcome.onWorkingThread);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.code, 0);
    ASSERT_EQ(ids(outcome), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
    for (const auto& e : outcome.elements) EXPECT_TRUE(e.isTagged()) << e.id;
    // The mark has to reach the children of a sidecar too, not just the post that holds them.
    ASSERT_EQ(outcome.elements[0].children.size(), 2u);
    for (const auto& child : outcome.elements[0].children)
        EXPECT_EQ(child.is_tagged, boost::optional<bool>(true)) << child.id;
    const auto requests = service->requests("/graphql/query/");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Referer"), "https://www.photos.test/alice/tagged/");
    // The cursor is escaped for JSON first and percent-encoded after that: %22 is the quote, %5C
    // the backslash and %2F the slash.
    EXPECT_NE(requests[1].target.find("%22QVF%5C%2F1%22"), std::string::npos);
    EXPECT_TRUE(
        logHas("[4]  [SubscriptionContentReceiver] start tagged posts receiving for user "
               "'alice'"));
    EXPECT_TRUE(
        logHas("[4]  [SubscriptionContentReceiver] finish tagged posts receiving for user "
               "'alice'\n"));
}

TEST_F(ContentReceivers, TaggedPagesThatEndTheReceiver) {
    const std::string postsOnly = taggedPage({post("p1")}, "");
    // Valid JSON without the list of tagged posts. Its text serves as a marker that can be
    // searched for in the log below.
    const std::string noEdge = R"({"data":{"user":{"private":"tagged by someone"}}})";
    struct Case {
        const char* what;
        int status;
        std::string second;  // the answer to the second page
        bool failed;
        int code;
        std::size_t elements;
        // Ended without failing, but not over the whole listing.
        bool unread;
        std::string line;
    };
    const std::string p = "[SubscriptionContentReceiver] ";
    // The first page has given p0, so two elements mean that the second page's post was kept and
    // one that it added nothing. Paging that cannot go on fails with code 5 but keeps the post. A
    // page without posts ends normally, unless it announces more, which sets unread. The answer
    // without the list both fails and sets unread, while a body that is not JSON just sets unread.
    const Case cases[] = {
        {"no paging information", 200, postsOnly, true, 5, 2, false,
         "[3]  " + p + "pageInfo is invalid. finish tagged posts receiving for user 'alice'"},
        {"next page without cursor", 200, taggedPage({post("p1")}, nextPage("")), true, 5, 2, false,
         "[3]  " + p + "maxId is empty. finish tagged posts receiving for user 'alice'"},
        {"no posts", 200, taggedPage({}, kLastPage), false, 0, 1, false,
         "[4]  " + p + "finish tagged posts receiving for user 'alice' - don't have tagged posts"},
        {"no posts, and more announced", 200, taggedPage({}, nextPage("C2")), false, 0, 1, true,
         "[3]  " + p +
             "page without posts announces more. finish tagged posts receiving for user "
             "'alice'"},
        // Asked again, it would come again for ever.
        {"the first page's cursor again", 200, taggedPage({post("p1")}, nextPage("C1")), true, 5, 2,
         false, "[2]  " + p + "cursor read before. finish tagged posts receiving for user 'alice'"},
        {"not found", 404, "{}", true, 5, 1, false,
         "[2]  " + p +
             "receiveTaggedPosts: can't receive tagged posts for user 'alice', error = 404"},
        {"empty answer", 200, "", true, 5, 1, false,
         "[2]  " + p + "parseTaggedPosts: content is empty for user 'alice'"},
        {"answer without the list", 200, noEdge, true, 5, 1, true,
         "[2]  " + p + "can't parse tagged posts for user 'alice' ("},
        {"not JSON", 200, "<html>", false, 0, 1, true,
         "[4]  " + p + "finish tagged posts receiving for user 'alice' - don't have tagged posts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearLog();
        graphQl([&c](const GraphQlCall& call) {
            // The first request is known by its missing after member and gets p0 with the cursor
            // C1, so what a case tests happens on the second page.
            if (call.variables.find("after") == std::string::npos)
                return FakeResponse::json(taggedPage({post("p0")}, nextPage("C1")));
            return FakeResponse::json(c.second, c.status);
        });
        const std::string before = logText();
        const Outcome outcome = run(Tagged, subscription(1, "alice", "123"));
        EXPECT_TRUE(outcome.onWorkingThread);
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.elements.size(), c.elements);
        EXPECT_EQ(outcome.unread, c.unread);
        // The second answer ends the receiver in each case, also when it names a cursor to go on
        // with.
        EXPECT_EQ(calls().size(), 2u);
        EXPECT_TRUE(logHas(c.line));
        if (c.second == noEdge) {
            // The signed-in answer goes to the owner's record, only its size
            // to the log.
            EXPECT_EQ(outcome.responseText, noEdge);
            const std::string written = logText().substr(before.size());
            EXPECT_EQ(written.find("tagged by someone"), std::string::npos) << written;
            // The logged length shows that the unreadable answer was noted, although its text was
            // kept out.
            EXPECT_NE(written.find("length: " + std::to_string(noEdge.size())), std::string::npos)
                << written;
        }
    }
}

// A stop while a request is under way: the receiver ends with (true, 4) on
// the working pool and asks for nothing more.
TEST_F(ContentReceiverStops, EveryReceiverEndsAfterItsPendingRequest) {
    struct Case {
        const char* what;
        Kind kind;
        std::string answer;
    };
    const Case cases[] = {
        {"stories", Stories, reelsAnswer({{"123", {storyItem("s1")}}})},
        {"highlight list", Highlights, highlightList({{"h1", "Sea"}})},
        {"tagged page", Tagged, taggedPage({post("p1")}, nextPage("C1"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearLog();
        const auto controller = corvane::Controller::make_impl();
        // The stop cuts the transfer, so the receiver may resume and the case
        // end while this handler still runs: it keeps its own answer.
        graphQl([answer = c.answer, controller](const GraphQlCall&) {
            controller->stop();
            return FakeResponse::json(answer);
        });
        const Outcome outcome = run(c.kind, subscription(1, "alice", "123"), controller);
        EXPECT_TRUE(outcome.onWorkingThread);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.code, 4);
        // The stories and tagged answers each hold an item, so the empty record shows that a
        // stopped receiver does not take up what was sent. For the highlight list, the single
        // request shows that h1 was not asked for.
        EXPECT_TRUE(outcome.elements.empty());
        EXPECT_EQ(calls().size(), 1u);
    }

    // Stopped before it starts: no request at all.
    service->clearLog();
    // A controller stopped beforehand gives the same ending, failed with code 4 and resumed on the
    // working thread. The refusals of the start checks, in contrast, end with code 0 and do not
    // fail.
    const auto stopped = corvane::Controller::make_impl();
    stopped->stop();
    for (Kind kind : {Stories, Highlights, Tagged}) {
        const Outcome outcome = run(kind, subscription(1, "alice", "123"), stopped);
        EXPECT_TRUE(outcome.onWorkingThread);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.code, 4);
    }
    EXPECT_TRUE(calls().empty());
}

}  // namespace
