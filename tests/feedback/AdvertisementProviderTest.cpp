/*
 * Exercises the banner feed from its XML text to the drawn banner, and the background load that
 * fetches it. The feed tests build small documents with the string helpers, parse them for a set
 * of facts about the application and draw by context name. The load tests run provider::load
 * against a local server, a closed port or a listener that stays silent, and take the result
 * through a promise that the callback sets. The death test and the last test cover a fetch that is
 * still waiting when the process ends or when somebody waits for it.
 */
#include "corvane/advertisement/provider.h"

#include "../support/WaitBound.h"
#include "FeedServer.h"
#include "corvane/advertisement/feed.h"

#include <corvane/http/application_context.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <future>
#include <map>
#include <sstream>

using namespace corvane_test;
using corvane::advertisement::provider;

namespace {

struct Facts {
    std::string application = "slideshow";
    std::string os = "ubuntu-64";
    std::string version = "2.0.1.1055";
    std::string region = "US";
    std::string locale = "en";
};

// The facts are handed over at parse time, while the context name is given only at each draw. One
// parsed provider can thus be asked for several names, but other facts need another parse.
boost::shared_ptr<provider> parsed(const std::string& xml, const Facts& facts = Facts()) {
    std::istringstream feed(xml);
    return boost::make_shared<provider>(corvane::advertisement::details::parseFeed(
        feed, facts.application, facts.os, facts.version, facts.region, facts.locale));
}

// The rate is a string so that rows can also write a malformed or empty one.
std::string banner(const std::string& id, const std::string& rate = "1") {
    return "<banner id=\"" + id + "\" rate=\"" + rate + "\"><url>https://127.0.0.1:1/" + id +
           "</url><text>Text " + id + "</text><bannerurl>http://127.0.0.1:1/" + id +
           ".png</bannerurl></banner>";
}

// One group holding one entry holding the given contexts.
std::string feedOf(const std::string& groupAttributes, const std::string& entryAttributes,
                   const std::string& contexts) {
    return "<feed><group " + groupAttributes + "><entry " + entryAttributes + ">" + contexts +
           "</entry></group></feed>";
}

std::string topContext() {
    return "<context id=\"top\">" + banner("a") + "</context>";
}

// The id of the banner drawn for `name`, "" when none.
std::string pick(provider& ads, const std::string& name) {
    const auto ad = ads.nextInstance(name);
    return ad ? ad->id() : std::string();
}

struct Outcome {
    provider::State state;
    // Set only when the state is Ready; a failed download or parse hands over a null pointer, so
    // check the state or the pointer before drawing.
    boost::shared_ptr<provider> ads;
};

// Runs a real load and waits for its callback.
Outcome load(const std::string& url) {
    corvane::http::HttpApplicationContext context{{}};
    // Shared because the callback has to be copyable and a promise is not. The lambda's copy also
    // keeps the promise alive for as long as the callback exists.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto outcome = promise->get_future();
    provider::load(context, url, "slideshow", "ubuntu-64", "2.0.1.1055", "US", "en",
                   [promise](provider::State state, boost::shared_ptr<provider> ads) {
                       promise->set_value({state, ads});
                   });
    EXPECT_EQ(outcome.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    return outcome.get();
}

// True when a thread of this process named `name` sleeps in epoll_wait.
bool threadWaitsInPoll(const std::string& name) {
    for (const auto& task : boost::filesystem::directory_iterator("/proc/self/task")) {
        // The kernel ends the name in comm with a newline and cuts it to 15 characters, so a
        // longer `name` would never match.
        std::string comm = readFile((task.path() / "comm").string());
        if (comm != name + "\n") continue;
        const std::string call = readFile((task.path() / "syscall").string());
        // For a blocked thread the file starts with the number of the system call, followed by its
        // arguments. rfind with position 0 is a prefix test, and the blank in the pattern keeps a
        // longer number such as 2321 from passing as 232.
        if (call.rfind("232 ", 0) == 0 || call.rfind("281 ", 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST(AdvertisementFeed, GroupsEntriesAndContextsFitByTheirRules) {
    // An empty region stands for an unknown one, which lets even a list of foreign regions pass;
    // the version "dev" does the same for version bounds.
    Facts noRegion;
    noRegion.region = "";
    Facts dev;
    dev.version = "dev";
    // An empty `expected` means that no banner is drawn. The rows for open bounds use 9.0.1, far
    // above the application's 2.0.1.1055: were such a bound read as a number, the entry would drop
    // out, so drawing "a" shows that it is ignored. Where an entry holds several contexts, the
    // first that fits the name decides alone, even when it has no banner to give; later ones are
    // not tried.
    const struct {
        const char* what;
        std::string feed;
        Facts facts;
        std::string name;
        std::string expected;
    } cases[] = {
        {"region list with blanks", feedOf("region=\"us, de\"", "", topContext()), {}, "top", "a"},
        {"star between blanks", feedOf("region=\"fr, * \"", "", topContext()), {}, "top", "a"},
        {"other regions", feedOf("region=\"fr,de\"", "", topContext()), {}, "top", ""},
        {"empty list", feedOf("region=\"\"", "", topContext()), {}, "top", "a"},
        {"no own region", feedOf("region=\"fr\"", "", topContext()), noRegion, "top", "a"},
        {"other locale", feedOf("locale=\"DE,fr\"", "", topContext()), {}, "top", ""},
        {"own locale in any case", feedOf("locale=\"EN\"", "", topContext()), {}, "top", "a"},
        {"inclusive bounds",
         feedOf("", "min-version=\"2.0.0.0\" max-version=\"2.0.1.1055\"", topContext()),
         {},
         "top",
         "a"},
        {"lower bound above",
         feedOf("", "min-version=\"2.0.1.1056\"", topContext()),
         {},
         "top",
         ""},
        {"upper bound below",
         feedOf("", "max-version=\"2,0,1,1054\"", topContext()),
         {},
         "top",
         ""},
        {"three-part bound left open",
         feedOf("", "min-version=\"9.0.1\"", topContext()),
         {},
         "top",
         "a"},
        {"bound above 65535 left open",
         feedOf("", "min-version=\"9.0.1.70000\"", topContext()),
         {},
         "top",
         "a"},
        {"unreadable own version", feedOf("", "min-version=\"9.0.0.0\"", topContext()), dev, "top",
         "a"},
        {"exact os", feedOf("", "os=\"ubuntu-64\" id=\"slideshow\"", topContext()), {}, "top", "a"},
        {"os prefix", feedOf("", "os=\"ubuntu\"", topContext()), {}, "top", ""},
        {"id in another case", feedOf("", "id=\"Slideshow\"", topContext()), {}, "top", ""},
        {"context name", feedOf("", "", topContext()), {}, "side", ""},
        {"empty name meets named context", feedOf("", "", topContext()), {}, "", ""},
        {"context without id",
         feedOf("", "", "<context>" + banner("any") + "</context>"),
         {},
         "side",
         "any"},
        {"context without id, empty name",
         feedOf("", "", "<context>" + banner("any") + "</context>"),
         {},
         "",
         "any"},
        {"unnamed context hides later ones",
         feedOf("", "", "<context>" + banner("first") + "</context>" + topContext()),
         {},
         "top",
         "first"},
        {"comment in an entry is an empty context",
         feedOf("", "", "<!-- banners below -->" + topContext()),
         {},
         "top",
         ""},
        {"first fitting context has no banners",
         feedOf("", "", "<context id=\"top\"/>" + topContext()),
         {},
         "top",
         ""},
        {"rates all zero or malformed",
         feedOf("", "",
                "<context id=\"top\">" + banner("z", "0") + banner("x", "x") + banner("e", "") +
                    "</context>"),
         {},
         "top",
         ""},
        {"document without groups", "<feed/>", {}, "", ""},
    };
    for (const auto& c : cases) {
        auto ads = parsed(c.feed, c.facts);
        EXPECT_EQ(pick(*ads, c.name), c.expected) << c.what;
    }
}

TEST(AdvertisementFeed, ABannerIsAnIndependentCopyWithItsWideText) {
    // The second banner has rate 0 and is never drawn; its text is not UTF-8, which must not stop
    // the parse or spoil its neighbour.
    auto ads = parsed(feedOf("", "",
                             "<context id=\"top\"><banner id=\"b\" rate=\"2\">"
                             "<url>https://127.0.0.1:1/b?x=1&amp;y=2</url>"
                             "<text>Caf\xc3\xa9 &lt;new&gt;</text>"
                             "<bannerurl>http://127.0.0.1:1/b.png</bannerurl></banner>"
                             "<banner id=\"bad\" rate=\"0\"><text>\xff</text></banner>"
                             "</context>"));
    auto ad = ads->nextInstance("top");
    // Drops the only owner of the provider before the banner is read, so whatever the banner still
    // shows must be held by the banner itself.
    ads.reset();
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->id(), "b");
    EXPECT_EQ(ad->url(), "https://127.0.0.1:1/b?x=1&y=2");
    EXPECT_EQ(ad->textUtf8(), "Caf\xc3\xa9 <new>");
    EXPECT_EQ(ad->text(), L"Caf\u00e9 <new>");
    EXPECT_EQ(ad->bannerUrl(), "http://127.0.0.1:1/b.png");
    // Parsing downloads no image; the banner carries just the address.
    EXPECT_TRUE(ad->bannerData().empty());

    // Text that is not UTF-8 reads as empty wide text.
    auto invalid = parsed(feedOf("", "",
                                 "<context><banner id=\"bad\" rate=\"1\"><text>\xff</text>"
                                 "</banner></context>"));
    const auto bad = invalid->nextInstance("");
    ASSERT_TRUE(bad);
    // The raw bytes stay available although the conversion to wide text gave nothing.
    EXPECT_EQ(bad->textUtf8(), "\xff");
    EXPECT_TRUE(bad->text().empty());
}

TEST(AdvertisementFeed, RatesOneAndThreeAreDrawnNearOneToThree) {
    auto ads = parsed(
        feedOf("", "", "<context>" + banner("one", "1") + banner("three", "3") + "</context>"));
    std::map<std::string, int> counts;
    bool repeated = false;
    std::string previous;
    // The expected share of "three" is 3 / (1 + 3) = 0.75. Over 8000 draws the standard deviation
    // of that share is about 0.005, so the tolerance of 0.03 is some six deviations wide and a
    // chance failure is very unlikely.
    const int draws = 8000;
    for (int i = 0; i < draws; ++i) {
        const std::string id = pick(*ads, "");
        ++counts[id];
        // A scheme that merely rotated through unequal ids could never repeat one directly;
        // independent draws do so often.
        repeated = repeated || id == previous;
        previous = id;
    }
    // A draw that returned no banner would count under the empty id and make a third key.
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_NEAR(static_cast<double>(counts["three"]) / draws, 0.75, 0.03);
    EXPECT_TRUE(repeated);
}

TEST(AdvertisementFeed, TheParseSaysRegionAndLocaleOnStandardOutput) {
    // Capturing has to begin before the parse, because the line is printed during it, even for a
    // feed without groups.
    testing::internal::CaptureStdout();
    Facts facts;
    facts.region = "TW";
    facts.locale = "zh";
    parsed("<feed/>", facts);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ADVERTISEMENT: TW:zh\n");
}

TEST(AdvertisementFeed, VersionsReadAsFourNumbers) {
    using corvane::advertisement::details::parseVersion;
    // Each part takes 16 bits, the first one highest: 2.0.1.1055 becomes 2 << 48 | 0 << 32 | 1 <<
    // 16 | 1055. A part therefore ends at 65535, commas separate as well as dots, and leading
    // zeros do not count against the range. An octal escape takes at most three digits, so
    // \37710542 is the byte 0xFF followed by 10542.
    const struct {
        const char* text;
        bool ok;
        std::uint64_t number;
    } cases[] = {
        {"2.0.1.1055", true, (2ull << 48) | (1ull << 16) | 1055},
        {"65535,0,0,1", true, (65535ull << 48) | 1},
        {"2.0.1", false, 0},
        {"2.0.1.1055.1", false, 0},
        {"2..1.1", false, 0},
        {"2.0.1.65536", false, 0},
        {"2.0.1.x", false, 0},
        {"", false, 0},
        // Only ASCII digits: no sign, blank or other byte, and no overflow on
        // the way to the range check.
        {"2.0.1.\37710542", false, 0},
        {"\3771.0.0.0", false, 0},
        {"2.0.+1.0", false, 0},
        {"2.0.-1.0", false, 0},
        {"2.0. 1.0", false, 0},
        {"2.0.1.99999999999999999999", false, 0},
        {"00002.0.0.065535", true, (2ull << 48) | 65535},
    };
    for (const auto& c : cases) {
        const auto parsedVersion = parseVersion(c.text);
        EXPECT_EQ(parsedVersion.first, c.ok) << c.text;
        // The number is compared only for readable versions; the 0 in the other rows is a filler,
        // not a promised result.
        if (c.ok) {
            EXPECT_EQ(parsedVersion.second, c.number) << c.text;
        }
    }
}

TEST(AdvertisementLoad, OutcomesFollowTheRequestAndTheBody) {
    FeedServer server;
    server.put("ads.xml", feedOf("region=\"us\"", "", topContext()));
    server.put("text.xml", "this is no XML <");
    server.put("empty.xml", "");
    server.put("nogroups.xml", "<feed></feed>");

    const Outcome ready = load(server.url("ads.xml"));
    EXPECT_EQ(ready.state, provider::State::Ready);
    ASSERT_TRUE(ready.ads);
    EXPECT_EQ(pick(*ready.ads, "top"), "a");

    // A well-formed feed without groups is a success with nothing to draw, unlike an empty body,
    // which fails to parse and leaves no provider.
    const Outcome empty = load(server.url("nogroups.xml"));
    EXPECT_EQ(empty.state, provider::State::Ready);
    ASSERT_TRUE(empty.ads);
    EXPECT_EQ(pick(*empty.ads, ""), "");

    for (const char* name : {"text.xml", "empty.xml"}) {
        const Outcome bad = load(server.url(name));
        EXPECT_EQ(bad.state, provider::State::ParseFailed) << name;
        EXPECT_FALSE(bad.ads) << name;
    }
    // Here no body arrives at all, so the state names the download and not the parse.
    const Outcome closed = load(closedPortUrl("/ads.xml"));
    EXPECT_EQ(closed.state, provider::State::DownloadFailed);
    EXPECT_FALSE(closed.ads);
}

TEST(AdvertisementLoad, AFailingReadyCallbackHearsParseFailed) {
    FeedServer server;
    server.put("ads.xml", "<feed/>");
    corvane::http::HttpApplicationContext context{{}};
    // The promise is fulfilled in the second call only, since the throw in the first leaves before
    // set_value. The test thread reads the copy that travels through the future, never the list
    // the callback is filling.
    auto states = std::make_shared<std::promise<std::vector<provider::State>>>();
    auto outcome = states->get_future();
    auto seen = std::make_shared<std::vector<provider::State>>();
    provider::load(context, server.url("ads.xml"), "", "", "", "", "",
                   [seen, states](provider::State state, boost::shared_ptr<provider>) {
                       // Recorded before the throw, otherwise the Ready call would be missing from
                       // the list.
                       seen->push_back(state);
                       if (state == provider::State::Ready) throw std::runtime_error("refused");
                       states->set_value(*seen);
                   });
    ASSERT_EQ(outcome.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(),
              (std::vector<provider::State>{provider::State::Ready, provider::State::ParseFailed}));
}

TEST(AdvertisementLoadDeathTest, TheProcessEndsCleanlyWhileAFetchWaits) {
    // This style runs the binary again for the child, so the child does not start as a fork of a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each exit code names a step: 3 for a callback that came although nothing answered, 4 for a
    // connection that never arrived, 5 for a fetch thread that was not seen waiting. Only then
    // does std::exit run the static destructors with the fetch still pending, and it leaves the
    // local context and listener undestroyed. _Exit skips all of that, so the error codes do not
    // depend on shutdown.
    EXPECT_EXIT(
        {
            SilentListener listener;
            corvane::http::HttpApplicationContext context{{}};
            provider::load(context, listener.url("/ads.xml"), "", "", "", "", "",
                           [](provider::State, boost::shared_ptr<provider>) { std::_Exit(3); });
            if (!listener.acceptOne()) std::_Exit(4);
            if (!waitFor([] { return threadWaitsInPoll("ad-feed"); })) std::_Exit(5);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AdvertisementLoad, AWaitForFetchesEndsWhenTheFetchEnds) {
    SilentListener listener;
    corvane::http::HttpApplicationContext context{{}};
    auto ended = std::make_shared<std::promise<provider::State>>();
    auto outcome = ended->get_future();
    provider::load(context, listener.url("/ads.xml"), "", "", "", "", "",
                   [ended](provider::State state, boost::shared_ptr<provider>) {
                       ended->set_value(state);
                   });
    // Makes sure that the fetch has reached the listener, so the short wait below meets a running
    // one.
    ASSERT_TRUE(listener.acceptOne());
    EXPECT_FALSE(provider::waitForFetches(std::chrono::milliseconds(50)))
        << "the feed has not answered yet";
    // Closing the connection without an answer ends the fetch, which reports a failed download.
    listener.closeAll();
    ASSERT_EQ(outcome.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    EXPECT_EQ(outcome.get(), provider::State::DownloadFailed);
    // The callback has run by now, but the fetch may still be winding up, so this wait gets the
    // full bound instead of expecting an immediate yes.
    EXPECT_TRUE(provider::waitForFetches(corvane_test::kRequestWaitBound));
}
