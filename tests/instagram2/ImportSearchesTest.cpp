// The core's searches against the local fake of the service: the blended
// top search (address, order of results, failures, queueing, cancelling)
// and the listing of the accounts a user follows (pages and cursors,
// failures, a stop), and that neither keeps the core alive.
#include "corvane/instagram2/blended_search.h"
#include "corvane/instagram2/search_users.h"

#include "../support/WaitBound.h"
#include "ServiceCoreFixture.h"

#include <gtest/gtest.h>
#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::kGraphql;

namespace {

const char* const kTopSearch = "/web/search/topsearch/";

// Events of one test in the order they happened, from any thread.
class Journal {
public:
    // Several threads may wait for different events, so all are woken and each checks for its own.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Returns a copy, so callers can compare or walk it while other threads go on adding.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool has(const std::string& event) const {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    // Waits for `event` up to the hang bound.
    bool waitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first sleep, so an event recorded before this call is
        // found at once. False means that the bound passed without it.
        return changed_.wait_for(lock, corvane_test::kRequestWaitBound, [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A latch the fake's handler waits on (a few seconds at most). Copies
// share it, so a handler may hold one beyond the test.
class Gate {
public:
    // A gate may be opened twice, by the test and again by OpenOnExit. Setting a promise a second
    // time throws, so call_once lets only the first call through.
    void open() {
        std::call_once(state_->once, [this] { state_->promise.set_value(); });
    }
    // The result of the wait is ignored: after ten seconds the handler goes on even if nobody
    // opened the gate, so a failed test can't block the fake for good.
    void pass() const { future_.wait_for(std::chrono::seconds(10)); }

private:
    struct State {
        std::promise<void> promise;
        std::once_flag once;
    };
    // The order of these two members matters, as future_ is initialized from state_. A promise
    // gives out its future only once; copies of a gate copy the shared future and don't ask the
    // promise again.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_future<void> future_ = state_->promise.get_future().share();
};

// Opens a gate when the test leaves, on every way out.
struct OpenOnExit {
    Gate gate;
    // A failed ASSERT returns from the test at once. Without this a handler held at the gate would
    // keep its request open until the gate's own time limit.
    ~OpenOnExit() { gate.open(); }
};

// The query text of a top-search target.
std::string searchQueryOf(const FakeRequest& request) {
    // Everything up to the end of the target is taken, so this relies on "query" being the last
    // parameter. The text is returned still encoded, which makes no difference for the plain words
    // the handlers compare.
    const std::string key = "query=";
    const std::size_t at = request.target.find(key);
    return at == std::string::npos ? std::string() : request.target.substr(at + key.size());
}

// The decoded GraphQL variables of a target.
std::string variablesOf(const FakeRequest& request) {
    // Takes the rest of the target as well, so "variables" must come last. It is decoded after the
    // cut, so an encoded "&" inside the JSON does no harm.
    const std::string key = "variables=";
    const std::size_t at = request.target.find(key);
    return at == std::string::npos
               ? std::string()
               : corvane_test::formDecode(request.target.substr(at + key.size()));
}

// The user object sits in the script data of the page, as the listing needs the id from there for
// its page requests. Id and name are inserted as they are and must not need JSON escaping.
std::string profilePage(const std::string& id, const std::string& name) {
    return "<html><script>window._sharedData = {\"entry_data\":{\"ProfilePage\":[{\"graphql\":"
           "{\"user\":{\"id\":\"" +
           id + "\",\"username\":\"" + name + "\",\"is_private\":false}}}]}};</script></html>";
}

// One page of a following list; `pageInfo` is the page_info member or "".
std::string followingPage(const std::vector<std::string>& nodes, const std::string& pageInfo) {
    std::string edges;
    for (const auto& node : nodes)
        edges += (edges.empty() ? "" : ",") + ("{\"node\":" + node + "}");
    // With an empty pageInfo the member is left out altogether, which is a different case from a
    // page that says it has no next one.
    return "{\"data\":{\"user\":{\"edge_follow\":{\"count\":9," +
           (pageInfo.empty() ? "" : "\"page_info\":" + pageInfo + ",") + "\"edges\":[" + edges +
           "]}}},\"status\":\"ok\"}";
}

// The page_info of a page that is not the last: the listing has to send `cursor` as "after" in its
// next request.
std::string followingNextPage(const std::string& cursor) {
    return "{\"has_previous_page\":false,\"has_next_page\":true,\"start_cursor\":\"s\","
           "\"end_cursor\":\"" +
           cursor + "\"}";
}

// The id is "1" plus the name, so "bob" gets "1bob". Privacy and follow flags are absent, as they
// may be in an answer.
std::string userNode(const std::string& name) {
    return "{\"id\":\"1" + name + "\",\"username\":\"" + name + "\"}";
}

class ImportSearches : public corvane_test::ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        // Remembers the pool's thread so that tests can check where callbacks run. The comparison
        // holds only while the working pool uses one thread.
        workingThread = onWorkingPool([] {});
    }

    // Runs `task` on the core's working pool and waits for it: whatever
    // was queued there before has run too. Returns the pool's thread.
    std::thread::id onWorkingPool(std::function<void()> task) {
        // The promise is shared with the task because this method may give up waiting while the
        // task is still queued; it would otherwise set a promise that is gone.
        auto done = std::make_shared<std::promise<std::thread::id>>();
        core->post([task, done] {
            task();
            done->set_value(std::this_thread::get_id());
        });
        auto future = done->get_future();
        // On a timeout the test is marked as failed but goes on. The default id returned then
        // belongs to no running thread, so later thread comparisons fail too.
        if (future.wait_for(corvane_test::kRequestWaitBound) != std::future_status::ready) {
            ADD_FAILURE() << "the working pool did not answer";
            return std::thread::id();
        }
        return future.get();
    }

    // The log lines of a channel.
    std::vector<std::string> logLines(const std::string& channel) const {
        // The brackets are part of the match, so a line that merely mentions the channel's name in
        // its text is not picked up.
        std::vector<std::string> lines;
        std::istringstream text(logText());
        std::string line;
        while (std::getline(text, line))
            if (line.find("[" + channel + "]") != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::thread::id workingThread;
};

// ---- blended search

TEST_F(ImportSearches, BlendedSearchSendsBlanksAndUnderscoresAsPlusAndEncodesTheRest) {
    service->handle(kTopSearch, [](const FakeRequest&) {
        return FakeResponse::json("{\"users\":[],\"places\":[],\"hashtags\":[]}");
    });
    struct Case {
        std::string text;
        std::string query;
    };
    // Since a plus stands for a blank, a typed plus has to be sent as %2B. Other text is encoded
    // byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9. An empty text is
    // still sent, with an empty query.
    const Case cases[] = {
        {"red car_blue", "red+car+blue"},
        {"a+b", "a%2Bb"},
        {"caf\xC3\xA9 & co", "caf%C3%A9+%26+co"},
        {"", ""},
    };
    Journal journal;
    for (const Case& c : cases)
        core->search(c.text, [&journal, c](const i2::BlendedSearchResults& results) {
            journal.add("answer:" + c.text + ":" + std::to_string(results.size()));
        });
    // The last case has an empty text and no results, which gives "answer::0". Searches run in
    // issue order, so once it is there the other three have been answered as well.
    ASSERT_TRUE(journal.waitFor("answer::0"));
    const auto requests = service->requests(kTopSearch);
    ASSERT_EQ(requests.size(), 4u);
    // Request i is compared with case i, so this also checks that the searches went out in the
    // order they were issued.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(requests[i].target,
                  std::string(kTopSearch) + "?context=blended&query=" + cases[i].query);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].header("Accept-Language"), "en-US");
    }
}

TEST_F(ImportSearches, BlendedResultsAreOrderedByPositionWithUnrankedOnesLast) {
    // The groups arrive as users (2 and unranked), hashtags (0) and places (1). Read in that order
    // the list would be wrong; ordered by position it is hashtag, place, alice, unranked.
    service->handle(kTopSearch, [](const FakeRequest&) {
        return FakeResponse::json(
            R"({"users":[{"position":2,"user":{"pk":"11","username":"alice","full_name":"Alice A",)"
            R"("profile_pic_url":"https://cdn.photos.test/a.jpg","is_private":true,)"
            R"("is_verified":false,"friendship_status":{"following":true}}},)"
            R"({"user":{"pk":"12","username":"unranked"}}],)"
            R"("hashtags":[{"position":0,"hashtag":{"name":"sunset","id":17,)"
            R"("search_result_subtitle":"1k posts","media_count":1000}}],)"
            R"("places":[{"position":1,"place":{"title":"T","subtitle":"Old town","location":)"
            R"({"pk":"77","name":"Square","address":"Main 1","city":"Town","lat":1.5,"lng":2.5}}}]})");
    });
    std::promise<i2::BlendedSearchResults> answer;
    std::promise<std::thread::id> thread;
    core->search("sun", [&](const i2::BlendedSearchResults& results) {
        // The thread is stored before the answer, so the test may read it without a bound of its
        // own once the answer has arrived.
        thread.set_value(std::this_thread::get_id());
        answer.set_value(results);
    });
    auto future = answer.get_future();
    // Has to stop the test on a timeout, as get() on a future that is not ready would wait without
    // limit.
    ASSERT_EQ(future.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    const auto results = future.get();
    EXPECT_EQ(thread.get_future().get(), workingThread);
    ASSERT_EQ(results.size(), 4u);

    EXPECT_EQ(results[0].kind, i2::BlendedSearchResult::Hashtag);
    ASSERT_TRUE(results[0].hashtag);
    // Only the member that matches the kind is filled; the others stay empty.
    EXPECT_FALSE(results[0].user || results[0].place);
    EXPECT_EQ(results[0].hashtag->name, "sunset");
    EXPECT_EQ(results[0].hashtag->searchResultSubtitle, "1k posts");
    EXPECT_EQ(results[0].hashtag->mediaCount, std::int64_t(1000));
    // Zero is a real position, the first one, and must not be taken for a missing value.
    EXPECT_EQ(results[0].position, std::uint64_t(0));

    EXPECT_EQ(results[1].kind, i2::BlendedSearchResult::Place);
    ASSERT_TRUE(results[1].place);
    // Key, name, address, city and coordinates come from the nested "location" object, while the
    // subtitle comes from the place around it.
    EXPECT_EQ(results[1].place->pk, "77");
    EXPECT_EQ(results[1].place->name, "Square");
    EXPECT_EQ(results[1].place->address, "Main 1");
    EXPECT_EQ(results[1].place->city, "Town");
    EXPECT_EQ(results[1].place->subtitle, "Old town");
    EXPECT_EQ(results[1].place->lat, 1.5);
    EXPECT_EQ(results[1].place->lng, 2.5);

    EXPECT_EQ(results[2].kind, i2::BlendedSearchResult::User);
    ASSERT_TRUE(results[2].user);
    EXPECT_EQ(results[2].user->id, "11");
    EXPECT_EQ(results[2].user->username, "alice");
    EXPECT_EQ(results[2].user->fullName, "Alice A");
    EXPECT_EQ(results[2].user->profilePicUrl, "https://cdn.photos.test/a.jpg");
    EXPECT_EQ(results[2].user->isPrivate, true);
    EXPECT_EQ(results[2].user->isVerified, false);
    EXPECT_EQ(results[2].user->following, true);
    EXPECT_EQ(results[2].position, std::uint64_t(2));

    ASSERT_TRUE(results[3].user);
    EXPECT_EQ(results[3].user->username, "unranked");
    // A missing position stays empty. Had it been read as 0, this user would share the first place
    // with the hashtag.
    EXPECT_FALSE(results[3].position);
}

TEST_F(ImportSearches, PositionOrderPutsRecordsWithoutPositionLast) {
    // Only the position is set, as the order under test depends on nothing else.
    auto ranked = [](boost::optional<std::uint64_t> position) {
        i2::BlendedSearchResult result;
        result.position = position;
        return result;
    };
    const auto none = ranked(boost::none);
    // The largest possible value and a missing position come before each other in neither
    // direction, so a sort treats them as equal.
    const auto largest = ranked(std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(i2::searchPositionLess(ranked(1), ranked(3)));
    EXPECT_FALSE(i2::searchPositionLess(ranked(3), ranked(1)));
    EXPECT_TRUE(i2::searchPositionLess(ranked(3), none));
    EXPECT_FALSE(i2::searchPositionLess(none, ranked(3)));
    // A record must not come before its equal: sorting needs a strict order, and a true here would
    // break it as soon as two results lack a position.
    EXPECT_FALSE(i2::searchPositionLess(none, none));
    EXPECT_FALSE(i2::searchPositionLess(largest, none));
    EXPECT_FALSE(i2::searchPositionLess(none, largest));
}

TEST_F(ImportSearches, UnreadableAndRefusedAnswersAreLoggedWithoutTheirBody) {
    // Three kinds of answer: a body that is not JSON, a refusal with status 404, and a good but
    // empty result. The first two carry the word "secret" so that any copy of their body in the
    // log can be found.
    service->handle(kTopSearch, [](const FakeRequest& request) {
        const std::string text = searchQueryOf(request);
        if (text == "broken") return FakeResponse::html("<html>secret-page</html>");
        if (text == "missing") return FakeResponse::json("{\"secret\":\"refused\"}", 404);
        return FakeResponse::json("{\"users\":[],\"places\":[],\"hashtags\":[]}");
    });
    Journal journal;
    for (const std::string text : {"broken", "missing", "fine"})
        core->search(text, [&journal, text](const i2::BlendedSearchResults& results) {
            journal.add(text + ":" + std::to_string(results.size()));
        });
    // The good search was issued last, so its answer means that both failures have been dealt
    // with; they also did not stop the queue.
    ASSERT_TRUE(journal.waitFor("fine:0"));
    // The refused search gets no call; the unreadable one an empty list.
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"broken:0", "fine:0"}));
    EXPECT_EQ(service->requests(kTopSearch).size(), 3u);

    std::vector<std::string> errors;
    // Of the channel's lines only those marked "[2]" are compared, one for each failed search.
    for (const auto& line : logLines("BlendedSearch"))
        if (line.find("[2]") != std::string::npos) errors.push_back(line);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("can't parse blended response"), std::string::npos);
    // The log gives the size of the body in place of its text: "<html>secret-page</html>" has 24
    // characters, the JSON of the refused search 20.
    EXPECT_NE(errors[0].find("length = 24"), std::string::npos);
    EXPECT_NE(errors[1].find("blended request error: ec = corvane.http:404"), std::string::npos);
    EXPECT_NE(errors[1].find("length = 20"), std::string::npos);
    // The whole log is searched, not just this channel, so a body written by another part of the
    // core would be noticed too.
    EXPECT_EQ(logText().find("secret"), std::string::npos);
}

TEST_F(ImportSearches, SearchesRunOneAtATimeInIssueOrderAndACancelledOneIsDropped) {
    // The handler shares ownership of the journal, because the fake may still be running it when
    // the test has already returned.
    auto events = std::make_shared<Journal>();
    Journal& journal = *events;
    OpenOnExit firstReleased;
    // This copy shares its state with the one in firstReleased, so opening that one lets the
    // handler pass.
    const Gate gate = firstReleased.gate;
    service->handle(kTopSearch, [events, gate](const FakeRequest& request) {
        const std::string text = searchQueryOf(request);
        events->add("request:" + text);
        if (text == "first") gate.pass();
        return FakeResponse::json("{\"users\":[],\"places\":[],\"hashtags\":[]}");
    });
    auto search = [&](const std::string& text) {
        // The text is captured by value, since the parameter is gone by the time the answer
        // arrives.
        return core->search(text, [&journal, text](const i2::BlendedSearchResults&) {
            journal.add("callback:" + text);
        });
    };
    const corvane::Controller first = search("first");
    corvane::Controller second = search("second");
    const corvane::Controller third = search("third");
    // Each search has a controller of its own; otherwise stopping the second would stop the first
    // as well.
    EXPECT_NE(first.get_impl(), second.get_impl());
    // Waiting until the first request is at the fake, and held there, makes sure the second search
    // is still queued when it is stopped.
    ASSERT_TRUE(journal.waitFor("request:first"));
    second.stop();
    firstReleased.gate.open();
    ASSERT_TRUE(journal.waitFor("callback:third"));
    // The second search shows up neither as a request nor as a callback, and each callback comes
    // before the next request, so two searches never overlap.
    EXPECT_EQ(journal.events(), (std::vector<std::string>{"request:first", "callback:first",
                                                          "request:third", "callback:third"}));
    const auto lines = logLines("BlendedSearch");
    // The dropped search is still taken from the queue and leaves one line; the other two must
    // leave none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("run: controller is canceled") !=
                                       std::string::npos;
                            }),
              1);
}

// ---- user search

class FollowingLists : public ImportSearches {
protected:
    // Collects what one listing reports. The handlers keep a pointer to this object, so it has to
    // stay in place until the listing has finished or its stop has taken effect.
    struct Listing {
        Journal journal;
        std::vector<i2::SearchUsers::Users> pages;
        std::mutex mutex;
        int finished = 0;
        bool outcome = false;
        std::thread::id thread;

        i2::SearchUsers::Handlers handlers() {
            i2::SearchUsers::Handlers h;
            // The data is stored first and the journal entry added after the lock is released.
            // Whoever has seen "page" or "finished" can therefore rely on the fields being filled,
            // and the two mutexes are never held together.
            h.onUsers = [this](const i2::SearchUsers::Users& users) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    pages.push_back(users);
                    thread = std::this_thread::get_id();
                }
                journal.add("page");
            };
            h.onFinished = [this](bool result) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Counted rather than just flagged, so a second call of the handler would
                    // show.
                    ++finished;
                    outcome = result;
                    thread = std::this_thread::get_id();
                }
                journal.add("finished");
            };
            return h;
        }
    };

    // Profiles of "alice" (42), "nouser" (no user JSON), "erin" (50),
    // "frank" (51), "gil" (52) and "bob" (43); following lists by user id.
    void serveAccounts() {
        service->handle("/alice/", [](const FakeRequest&) {
            return FakeResponse::html(profilePage("42", "alice"));
        });
        service->handle("/bob/", [](const FakeRequest&) {
            return FakeResponse::html(profilePage("43", "bob"));
        });
        service->handle("/erin/", [](const FakeRequest&) {
            return FakeResponse::html(profilePage("50", "erin"));
        });
        service->handle("/frank/", [](const FakeRequest&) {
            return FakeResponse::html(profilePage("51", "frank"));
        });
        service->handle("/gil/", [](const FakeRequest&) {
            return FakeResponse::html(profilePage("52", "gil"));
        });
        service->handle("/nouser/", [](const FakeRequest&) {
            // This page has GraphQL data but no user in it, so the listing finds no id to ask
            // pages for.
            return FakeResponse::html("<html>{\"graphql\":{\"hashtag\":{}}}</html>");
        });
        // One handler answers for all accounts, telling them apart by the id and the cursor in the
        // decoded variables. An id it doesn't know gets a 404.
        service->handle(kGraphql, [](const FakeRequest& request) {
            const std::string variables = variablesOf(request);
            auto has = [&](const std::string& part) {
                return variables.find(part) != std::string::npos;
            };
            if (has("\"id\":\"42\"")) {
                // The cursors are tested first, because the request for the first page carries
                // none and falls through to the last answer. The chain is no cursor, "c1", "c2";
                // the page after "c2" ends it although it names an end cursor "c3".
                if (has("\"after\":\"c2\""))
                    return FakeResponse::json(followingPage(
                        {userNode("carol")}, R"({"has_next_page":false,"end_cursor":"c3"})"));
                if (has("\"after\":\"c1\""))
                    return FakeResponse::json(
                        followingPage({userNode("bob")}, followingNextPage("c2")));
                // Four accounts for the access check: private and not followed, private and
                // followed, private without a follow flag, and open.
                return FakeResponse::json(followingPage(
                    {R"({"id":"1","username":"closed","full_name":"Closed One",)"
                     R"("profile_pic_url":"https://cdn.photos.test/c.jpg","is_private":true,)"
                     R"("followed_by_viewer":false,"edge_owner_to_timeline_media":{"count":5}})",
                     R"({"id":"2","username":"friend","is_private":true,"followed_by_viewer":true})",
                     R"({"id":"3","username":"unknown","is_private":true})",
                     R"({"id":"4","username":"open","is_private":false,"followed_by_viewer":false})"},
                    followingNextPage("c1")));
            }
            if (has("\"id\":\"43\""))
                return FakeResponse::json(
                    followingPage({userNode("dave")}, R"({"has_next_page":false})"));
            if (has("\"id\":\"50\"")) {
                // The first page of this account works and names "e1"; any request with a cursor
                // fails, so the listing breaks after one good page.
                if (has("\"after\"")) return FakeResponse::json("{}", 500);
                return FakeResponse::json(followingPage({userNode("x")}, followingNextPage("e1")));
            }
            if (has("\"id\":\"52\"")) return FakeResponse::json("{\"data\":{broken");
            // No page_info at all, so the listing can't tell whether another page follows.
            if (has("\"id\":\"51\"")) return FakeResponse::json(followingPage({userNode("y")}, ""));
            return FakeResponse::json("{}", 404);
        });
    }
};

TEST_F(FollowingLists, ThreePagesFollowTheirCursorsThenTheListingSucceeds) {
    serveAccounts();
    Listing listing;
    // The prefix is accepted in capitals here and in small letters further down, so its case
    // doesn't matter.
    core->searchUsers("FOLLOWS:alice", listing.handlers());
    ASSERT_TRUE(listing.journal.waitFor("finished"));
    EXPECT_EQ(listing.journal.events(),
              (std::vector<std::string>{"page", "page", "page", "finished"}));
    {
        std::lock_guard<std::mutex> lock(listing.mutex);
        EXPECT_EQ(listing.finished, 1);
        EXPECT_TRUE(listing.outcome);
        // The thread is that of the last handler call, here onFinished.
        EXPECT_EQ(listing.thread, workingThread);
        ASSERT_EQ(listing.pages.size(), 3u);
        const auto& first = listing.pages[0];
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first[0].query, "closed");
        EXPECT_EQ(first[0].full_name, "Closed One");
        EXPECT_EQ(first[0].profile_pic_url, "https://cdn.photos.test/c.jpg");
        EXPECT_EQ(first[0].media_count, std::uint64_t(5));
        EXPECT_EQ(first[0].type, 0);
        // The id stays empty although the node carries one; the account is given by its name in
        // `query`.
        EXPECT_TRUE(first[0].id.empty());
        // Access is denied only for a private account known not to be followed.
        const bool denied[] = {true, false, false, false};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(first[i].query);
            // The value must be present even when it is false, and it is checked before it is
            // read.
            ASSERT_TRUE(first[i].access_denied);
            EXPECT_EQ(*first[i].access_denied, denied[i]);
        }
        // A missing flag stays unset instead of turning into false, which is what keeps "unknown"
        // apart from "closed".
        EXPECT_FALSE(first[2].followed_by_viewer);
        ASSERT_EQ(listing.pages[1].size(), 1u);
        EXPECT_EQ(listing.pages[1][0].query, "bob");
        ASSERT_EQ(listing.pages[2].size(), 1u);
        EXPECT_EQ(listing.pages[2][0].query, "carol");
    }

    const auto profile = service->requests("/alice/");
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_FALSE(profile[0].hasHeader("Referer"));
    const auto pages = service->requests(kGraphql);
    ASSERT_EQ(pages.size(), 3u);
    // The first request has no "after" member at all; each later one carries the end cursor of the
    // page before it.
    EXPECT_EQ(variablesOf(pages[0]), R"({"id":"42","first":24})");
    EXPECT_EQ(variablesOf(pages[1]), R"({"id":"42","first":24,"after":"c1"})");
    EXPECT_EQ(variablesOf(pages[2]), R"({"id":"42","first":24,"after":"c2"})");
    // The page requests name the account's profile page as their origin, while the request for the
    // profile itself carries no Referer.
    EXPECT_EQ(pages[0].header("Referer"), "https://www.photos.test/alice/");
    EXPECT_EQ(pages[0].header("X-Requested-With"), "XMLHttpRequest");

    // A later listing of another user starts again without a cursor.
    service->clearLog();
    Listing next;
    core->searchUsers("follows:bob", next.handlers());
    ASSERT_TRUE(next.journal.waitFor("finished"));
    // Read without the lock: the handler sets the outcome before it adds "finished", which has
    // been seen above.
    EXPECT_TRUE(next.outcome);
    const auto bobPages = service->requests(kGraphql);
    ASSERT_EQ(bobPages.size(), 1u);
    // The last cursor of alice's listing must not leak into this one, or bob's first page would be
    // skipped.
    EXPECT_EQ(variablesOf(bobPages[0]), R"({"id":"43","first":24})");
}

TEST_F(FollowingLists, ListingsThatCannotCompleteReportFalse) {
    serveAccounts();
    struct Case {
        const char* query;
        // The profile page asked for; empty: no request at all.
        std::string profileTarget;
        std::size_t pagesRequested;
        std::size_t pagesReported;
    };
    // The first query lacks the "s" of the prefix and is turned down before anything is sent. An
    // empty name still leads to a request, for "//". In "follows:nouser:extra" the name ends at
    // the second colon.
    const Case cases[] = {
        {"follow:alice", "", 0, 0},
        // The name is percent-encoded like a user page, a slash included.
        {"Follows:a b/c", "/a%20b%2Fc/", 0, 0},
        {"follows:", "//", 0, 0},
        {"follows:nouser:extra", "/nouser/", 0, 0},
        // The second page fails: the first stays reported.
        {"follows:erin", "/erin/", 2, 1},
        // A page without paging data is reported, then the listing fails.
        {"follows:frank", "/frank/", 1, 1},
        // A page that does not parse ends the listing too.
        {"follows:gil", "/gil/", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Clearing the log for each case lets requests[0] and the page count refer to this listing
        // only.
        service->clearLog();
        Listing listing;
        core->searchUsers(c.query, listing.handlers());
        ASSERT_TRUE(listing.journal.waitFor("finished"));
        {
            std::lock_guard<std::mutex> lock(listing.mutex);
            EXPECT_FALSE(listing.outcome);
            // Pages reported before the failure are not taken back: for "erin" two are requested,
            // one is reported, and the outcome is still false.
            EXPECT_EQ(listing.pages.size(), c.pagesReported);
            EXPECT_EQ(listing.thread, workingThread);
        }
        const auto requests = service->requests();
        // A query that was turned down has no first request to look at, so the case ends here.
        if (c.profileTarget.empty()) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].target, c.profileTarget);
        EXPECT_EQ(service->requests(kGraphql).size(), c.pagesRequested);
    }
}

TEST_F(FollowingLists, AStopWhileAPageIsOutCallsNoHandler) {
    serveAccounts();
    // Shared with the handler, which may outlive the test body; the requests are recorded here,
    // apart from the listing's own journal.
    auto fake = std::make_shared<Journal>();
    OpenOnExit released;
    const Gate gate = released.gate;
    // Takes the place of the GraphQL answers set up above. The page names a next cursor, so a
    // listing that ignored the stop would both report it and ask for another page.
    service->handle(kGraphql, [fake, gate](const FakeRequest&) {
        fake->add("page requested");
        gate.pass();
        return FakeResponse::json(followingPage({userNode("late")}, followingNextPage("z1")));
    });
    Listing listing;
    corvane::Controller controller = core->searchUsers("follows:alice", listing.handlers());
    // The stop has to come after the request has reached the fake and before its answer leaves,
    // which the gate holds back.
    ASSERT_TRUE(fake->waitFor("page requested"));
    controller.stop();
    released.gate.open();
    // The log line is the only sign to wait for, as a stopped listing calls neither onUsers nor
    // onFinished.
    ASSERT_TRUE(corvane_test::eventually([this] {
        return logText().find("listing of follows:alice stopped") != std::string::npos;
    }));
    // Whatever the listing queued on its way out has run by now.
    onWorkingPool([] {});
    EXPECT_TRUE(listing.journal.events().empty());
    // The cursor "z1" was not followed after the stop.
    EXPECT_EQ(service->requests(kGraphql).size(), 1u);
}

TEST_F(FollowingLists, TheCoreIsFreedOnceItsOwnerLetsGoAfterSearches) {
    serveAccounts();
    service->handle(kTopSearch, [](const FakeRequest&) {
        return FakeResponse::json("{\"users\":[],\"places\":[],\"hashtags\":[]}");
    });
    Listing listing;
    core->searchUsers("follows:bob", listing.handlers());
    Journal journal;
    core->search("x", [&journal](const i2::BlendedSearchResults&) { journal.add("answer"); });
    // Both must have been answered first: a search still under way could hold the core for a good
    // reason and hide what is tested.
    ASSERT_TRUE(listing.journal.waitFor("finished"));
    ASSERT_TRUE(journal.waitFor("answer"));
    // A weak pointer watches the core without keeping it alive; resetting the fixture's pointer
    // then gives up the test's own hold on it.
    const boost::weak_ptr<i2::PicloomCore> weak = core;
    core.reset();
    // Checked repeatedly, because the core's own threads may still be letting go of it shortly
    // after the last callback.
    EXPECT_TRUE(corvane_test::eventually([&weak] { return weak.expired(); }));
}

}  // namespace
