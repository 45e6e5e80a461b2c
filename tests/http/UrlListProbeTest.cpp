/*
 * Runs a UrlListProbe over lists of URLs, through probe() and through probeAsync(), and checks the
 * result, the found flag and the content left behind. A test sets the list with setUrls(), runs a
 * form and then reads isFound() and content(). Most pages come from a shared nginx, while a raw
 * peer is used where requests have to be counted. The asynchronous form also needs an AsioContext
 * and a coroutine, which runAsync() supplies.
 */
#include "corvane/http/url_list_probe.h"

#include "../support/LogCapture.h"
#include "AsyncTestSupport.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/spawn.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using corvane::AsioContext;
using corvane::http::HttpApplicationContext;
using corvane::http::UrlListProbe;
using namespace corvane_test;

namespace {

const char* const kSettingsLocation = "    location = /settings { return 200 '{\"page\": 12}'; }\n";

// The class passes itself to its base as template argument, which lets the base reach the static
// extraLocations() without an object.
class UrlProbe : public SharedNginx<UrlProbe> {
public:
    static const char* extraLocations() { return kSettingsLocation; }

protected:
    // Relies on nothing listening on the free port by the time the probe connects, so that the
    // connection fails.
    static std::string closedUrl() {
        return "http://127.0.0.1:" + std::to_string(freePort()) + "/settings";
    }

    // Both forms, each starting with `probe` as it is.
    struct Form {
        const char* name;
        std::function<bool(UrlProbe&, UrlListProbe&)> run;
    };
    // The lambdas get the fixture and the probe as arguments and capture nothing, so one list
    // serves any probe. The synchronous entry ignores the fixture; the other needs its registry.
    static std::vector<Form> forms() {
        return {{"probe", [](UrlProbe&, UrlListProbe& probe) { return probe.probe(); }},
                {"probeAsync", [](UrlProbe& test, UrlListProbe& probe) {
                     return test.runAsync(probe, test.registry);
                 }}};
    }

    bool runAsync(UrlListProbe& probe, const std::shared_ptr<AsioContext>& pools) {
        bool result = false;
        // The coroutine writes to a local by reference, so runCoroutine() must not return before
        // the coroutine has ended.
        runCoroutine(
            [&](boost::asio::yield_context yield) { result = probe.probeAsync(pools, yield); });
        return result;
    }

    // Declared before the context and the registry, so it is built before them and destroyed after
    // them.
    LogCapture quiet;
    HttpApplicationContext context{{}};
    std::shared_ptr<AsioContext> registry = std::make_shared<AsioContext>(AsioContext::Settings(1));
};

}  // namespace

TEST_F(UrlProbe, TheFirstUrlThatAnswersGivesTheContent) {
    // An unusual value in the settings that the probes share through the context; it must still be
    // there after each run.
    context.connectionSettings()->openTimeout = 777;
    // The second row lists one more URL after the answering one, and the content must still be
    // that of /settings. In the last row a 404 and a failed connection both count as no answer.
    const struct {
        const char* name;
        std::vector<std::string> urls;
        bool found;
    } cases[] = {
        {"unreachable, then answering", {closedUrl(), url("/settings")}, true},
        {"404, then answering", {url("/missing"), url("/settings"), url("/echo")}, true},
        {"answering first", {url("/settings"), closedUrl()}, true},
        {"none answering", {url("/missing"), closedUrl()}, false},
    };
    for (const auto& form : forms()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            // A new probe for each case, so neither content nor found flag carries over from the
            // case before.
            UrlListProbe probe(context, "before");
            probe.setUrls(c.urls);
            EXPECT_EQ(form.run(*this, probe), c.found);
            EXPECT_EQ(probe.isFound(), c.found);
            // When no URL answers, the initial content stays.
            EXPECT_EQ(probe.content(), c.found ? "{\"page\": 12}" : "before");
            EXPECT_EQ(context.connectionSettings()->openTimeout, 777);
        }
    }
}

TEST_F(UrlProbe, AnEmptyListChangesNothing) {
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        UrlListProbe fresh(context);
        EXPECT_FALSE(form.run(*this, fresh));
        EXPECT_FALSE(fresh.isFound());
        EXPECT_EQ(fresh.content(), "");

        // probe() found nothing to fetch; probeAsync() answers the found flag.
        UrlListProbe initial(context, "built in");
        // Content given to the constructor counts as found. So with no URLs probe() returns false,
        // while probeAsync() returns true on the strength of the flag alone.
        EXPECT_EQ(form.run(*this, initial), std::string(form.name) == "probeAsync");
        EXPECT_TRUE(initial.isFound());
        EXPECT_EQ(initial.content(), "built in");

        // Setting a list clears the found flag, even when the list is empty, but keeps the
        // content. With the flag gone both forms now return false.
        initial.setUrls({});
        EXPECT_FALSE(initial.isFound());
        EXPECT_FALSE(form.run(*this, initial));
        EXPECT_EQ(initial.content(), "built in");
    }
}

// probe() fetches again when the content is already found; probeAsync()
// does not.
TEST_F(UrlProbe, AFoundContentIsFetchedAgainOnlyByTheSynchronousForm) {
    RawPeer peer([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfresh";
        boost::asio::write(socket, boost::asio::buffer(answer));
    });
    UrlListProbe probe(context);
    probe.setUrls({peer.url("/doc")});
    EXPECT_TRUE(probe.probe());
    EXPECT_TRUE(probe.probe());
    // Two calls, two requests: the second probe() went to the peer although the flag was already
    // set.
    EXPECT_EQ(peer.requests().size(), 2u);
    // True without a third request; the flag set by probe() is enough.
    EXPECT_TRUE(runAsync(probe, registry));
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(probe.content(), "fresh");
}

TEST_F(UrlProbe, WithoutRegistryTheAsynchronousFormFetchesNothing) {
    UrlListProbe probe(context);
    probe.setUrls({url("/settings")});
    // Without a registry the result is false even though the URL would answer.
    EXPECT_FALSE(runAsync(probe, nullptr));
    EXPECT_FALSE(probe.isFound());
}

// Run under ThreadSanitizer: the list and the content are used from another
// thread while the coroutine walks the list.
TEST_F(UrlProbe, ListAndContentChangeHandsWhileTheCoroutineRuns) {
    UrlListProbe probe(context, "start");
    // Three failing URLs make the walk longer, giving the other thread more chance to overlap with
    // it.
    const std::vector<std::string> failing = {url("/missing"), url("/missing"), url("/missing")};
    probe.setUrls(failing);
    std::atomic<bool> done{false};
    std::thread other([&] {
        // At least one pass, even when the walk ends before this thread runs.
        std::size_t reads = 0;
        do {
            probe.setUrls(failing);
            // The failing lists never replace the initial content, so each pass adds the 5
            // characters of "start".
            reads += probe.content().size();
            probe.isFound();
        } while (!done);
        EXPECT_GT(reads, 0u);
    });
    EXPECT_FALSE(runAsync(probe, registry));
    // Set only after the walk has returned, so the other thread keeps going for as long as the
    // coroutine runs.
    done = true;
    other.join();
    // This must follow the join: until then the other thread could put the failing list back.
    probe.setUrls({url("/missing"), url("/settings")});
    EXPECT_TRUE(runAsync(probe, registry));
    EXPECT_EQ(probe.content(), "{\"page\": 12}");
}
