/*
 * These tests drive cookie-aware session emulators as an HTTP client would: a response goes into
 * process, which learns cookies into a cookie_store, and a request goes through prepare, which
 * adds the stored cookies that fit its URL. The fixture puts two emulators over one shared store,
 * so what one learns can be observed through the other or in the store itself. Clones, and
 * sessions built from a store passed by reference, are expected to work on copies. The last test
 * uses one locked session from several threads at once.
 */
#include "corvane/http/cookie_session.h"

#include "CookieTestSupport.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvane_test::expectThrowWithText;

using namespace corvane::http;
using Emulator = boost::shared_ptr<HttpSessionEmulator>;

void respond(HttpSessionEmulator& emulator, const std::string& url,
             const std::vector<std::string>& set_cookies, const std::string& name = "Set-Cookie") {
    HttpSimpleResponse response;
    response.url = url;
    for (const std::string& value : set_cookies) response.headers.emplace_back(name, value);
    emulator.process(response);
}

// Returns the whole cookie map after prepare, including the caller's own entries, so comparing it
// with an expected map also catches cookies that should not be there.
StringMap send(HttpSessionEmulator& emulator, const std::string& url, StringMap given = {}) {
    HttpSimpleRequest request;
    request.url = url;
    request.cookies = std::move(given);
    emulator.prepare(request);
    return request.cookies;
}

// Bypasses parse. With path / and no host-only flag the cookie also goes to subdomains of its
// domain.
cookie stored(const std::string& name, const std::string& value, const std::string& domain) {
    cookie c;
    c.set_name(name).set_value(value).set_domain(domain).set_path("/");
    return c;
}

// A locked session and a plain cookies emulator over one shared store.
class CookieSession : public ::testing::Test {
protected:
    // Must stay declared ahead of both emulators, because members are initialised in declaration
    // order and their initialisers use it.
    std::shared_ptr<cookie_store> store = std::make_shared<cookie_store>();
    Emulator locked = createLockedCookieSession(store);
    Emulator plain = HttpSessionEmulatorCookiesExt::create(store);
};

TEST_F(CookieSession, LearnsFromOneOwnerAndSendsThroughAnother) {
    struct Case {
        const char* learned_from;
        const char* set_cookie;
        const char* sent_to;
        bool sent;
    };
    // A cookie without attributes learned over https becomes secure and takes the URL's path, so
    // sid=1 from /p is sent neither to /q nor over http. Port, query, fragment and user info play
    // no part: the URL with port 8080 and q=/x yields host a.b.c and path /p.
    const Case cases[] = {
        {"https://a.b.c/p", "sid=1", "https://a.b.c/p/x", true},
        {"https://a.b.c/p", "sid=1", "https://a.b.c/q", false},
        {"https://a.b.c/p", "sid=1; Secure; Path=/", "https://a.b.c/x", true},
        // Only the scheme written exactly "https" is secure.
        {"https://a.b.c/p", "sid=1; Secure; Path=/", "HTTPS://a.b.c/x", false},
        {"HTTPS://a.b.c/p", "sid=1; Secure; Path=/", "https://a.b.c/x", false},
        {"https://a.b.c/p", "sid=1", "http://a.b.c/p", false},
        {"http://a.b.c/", "sid=1; Domain=b.c", "http://x.b.c/", true},
        {"http://a.b.c/", "sid=1", "http://x.a.b.c/", false},
        {"http://a.b.c:8080/p?q=/x#f", "sid=1", "http://a.b.c/p/z?y", true},
        {"http://a.b.c:8080/p?q=/x#f", "sid=1", "http://a.b.c/q/x", false},
        {"http://a.b.c", "sid=1", "http://a.b.c/anything", true},
        {"http://[::1]:8080/p", "sid=1", "http://[::1]/p", true},
        {"http://u:pw@a.b.c/p", "sid=1", "http://a.b.c/p", true},
    };
    for (const Case& k : cases) {
        // Each row reuses the name sid, so a leftover cookie could be sent where none is expected.
        store->clear();
        respond(*locked, k.learned_from, {k.set_cookie});
        const StringMap expected = k.sent ? StringMap{{"sid", "1"}} : StringMap{};
        EXPECT_EQ(send(*plain, k.sent_to), expected)
            << k.set_cookie << " from " << k.learned_from << " to " << k.sent_to;
    }

    // A prefixed cookie goes back under the name the server gave it.
    store->clear();
    respond(*locked, "https://a.b.c/p", {"__Host-sid=1; Secure; Path=/"});
    EXPECT_EQ(send(*plain, "https://a.b.c/x"), (StringMap{{"__Host-sid", "1"}}));

    // What another owner puts into the store is sent too, also as a header.
    store->clear();
    store->insert(stored("own", "2", "a.b.c"));
    EXPECT_EQ(send(*locked, "http://a.b.c/"), (StringMap{{"own", "2"}}));
    EXPECT_EQ(withSessionHeaders(locked, "http://a.b.c/", {}), (HttpHeaders{{"Cookie", "own=2"}}));
}

// Header names match in any case but only in full: SET-COOKIE is learned from, set-cookie2 is not.
TEST_F(CookieSession, OnlySetCookieHeadersAreLearned) {
    respond(*locked, "http://a.b.c/", {"a=1"}, "SET-COOKIE");
    respond(*locked, "http://a.b.c/", {"b=2"}, "set-cookie2");
    respond(*locked, "http://a.b.c/", {"c=3"}, "Cookie");
    EXPECT_EQ(send(*locked, "http://a.b.c/"), (StringMap{{"a", "1"}}));
}

TEST_F(CookieSession, UrlsWithoutHostTakeNoPart) {
    store->insert(stored("a", "1", "a.b.c"));
    for (const char* url : {"file:///tmp/x", "http:///p", "not a url", "", "mailto:a@b.c"}) {
        // The Domain attribute of c=3 must not stand in for the missing host.
        respond(*locked, url, {"b=2", "c=3; Domain=b.c"});
        EXPECT_EQ(store->size(), 1u) << url;
        EXPECT_EQ(send(*locked, url, {{"mine", "1"}}), (StringMap{{"mine", "1"}})) << url;
    }
}

// A stored empty value takes the caller's cookie of that name out of the request, as with a. The
// value of b is replaced, and c, unknown to the store, passes through.
TEST_F(CookieSession, StoredCookiesOverrideTheCallersOwn) {
    store->insert(stored("a", "", "a.b.c"));
    store->insert(stored("b", "2", "a.b.c"));
    EXPECT_EQ(send(*locked, "http://a.b.c/", {{"a", "mine"}, {"b", "mine"}, {"c", "3"}}),
              (StringMap{{"b", "2"}, {"c", "3"}}));
}

// Reset empties the shared store in place. Giving the session a new store instead would leave
// plain with the old cookies.
TEST_F(CookieSession, ResetEmptiesTheStoreForEveryOwner) {
    respond(*plain, "http://a.b.c/", {"a=1"});
    locked->resetSession();
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(send(*plain, "http://a.b.c/"), StringMap{});
}

// A clone copies the cookies held at that moment, so before=1 is on both sides; afterwards each
// side learns alone.
TEST_F(CookieSession, ClonesGoTheirOwnWay) {
    respond(*locked, "http://a.b.c/", {"before=1"});
    const Emulator clone = locked->clone();
    respond(*locked, "http://a.b.c/", {"source=1"});
    respond(*clone, "http://a.b.c/", {"clone=1"});
    EXPECT_EQ(send(*clone, "http://a.b.c/"), (StringMap{{"before", "1"}, {"clone", "1"}}));
    EXPECT_EQ(send(*plain, "http://a.b.c/"), (StringMap{{"before", "1"}, {"source", "1"}}));

    const Emulator plain_clone = plain->clone();
    plain_clone->resetSession();
    EXPECT_EQ(store->size(), 2u);
}

// A store passed by reference is copied into the session, so b=2 is known to first but not to
// second or own.
TEST_F(CookieSession, PrivateStores) {
    cookie_store own;
    own.insert(stored("a", "1", "a.b.c"));
    const Emulator first = createLockedCookieSession(own);
    const Emulator second = HttpSessionEmulatorCookiesExt::create(own);
    respond(*first, "http://a.b.c/", {"b=2"});
    EXPECT_EQ(send(*first, "http://a.b.c/"), (StringMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(send(*second, "http://a.b.c/"), (StringMap{{"a", "1"}}));
    EXPECT_EQ(own.size(), 1u);
}

TEST_F(CookieSession, MissingStoreIsRefused) {
    const char* text = "Cannot create HttpSessionEmulatorCookiesExt without cookie storage";
    const std::shared_ptr<cookie_store> none;
    expectThrowWithText<std::runtime_error>([&] { createLockedCookieSession(none); }, text);
    expectThrowWithText<std::runtime_error>([&] { HttpSessionEmulatorCookiesExt::create(none); },
                                            text);
}

// Refuses every redirect.
class Refusing : public HttpSessionEmulator {
public:
    Emulator clone() override { return boost::make_shared<Refusing>(); }

protected:
    void processResponse(const HttpSimpleResponse&) override {}
    void prepareRequest(HttpSimpleRequest&) override {}
    void reset() override {}
    bool allowRedirect(const HttpHeaders&) override { return false; }
};

// The bare emulator answers false, so the true below shows that the lock does not pass on the
// answer of the emulator it wraps.
TEST_F(CookieSession, LockAllowsEveryRedirect) {
    const Emulator refusing = boost::make_shared<Refusing>();
    EXPECT_FALSE(refusing->redirectAllowed({}));
    EXPECT_TRUE(HttpSessionEmulatorLock::create(refusing)->redirectAllowed({}));
}

// What parse and find throw at their limits must not reach the session's caller. The cookie good=1
// stands between two failing headers to show that the rest of a response is still learned.
TEST_F(CookieSession, ParserAndStoreLimitsAreNotErrors) {
    std::string many_parts = "many=1";
    // Sixteen attributes after many=1 make 17 parts, one past the parser's limit.
    for (int i = 0; i < 16; ++i) many_parts += "; x";
    const std::string nine_labels = "http://1.2.3.4.5.6.7.8.9/";
    const std::string long_host = "http://" + std::string(256, 'h') + "/";

    EXPECT_NO_THROW(respond(*locked, "http://a.b.c/",
                            {
                                many_parts,
                                "good=1",
                                "big=" + std::string(70000, 'v'),
                            }));
    EXPECT_NO_THROW(respond(*locked, nine_labels, {"deep=1"}));
    EXPECT_EQ(send(*locked, "http://a.b.c/"), (StringMap{{"good", "1"}}));
    EXPECT_EQ(store->size(), 1u);

    // Domain 9 is a parent of the nine-label host, so only the failed lookup keeps this cookie out
    // of the request.
    store->insert(stored("any", "1", "9"));
    for (const std::string& url : {nine_labels, long_host}) {
        StringMap sent;
        EXPECT_NO_THROW(sent = send(*locked, url, {{"mine", "1"}})) << url;
        EXPECT_EQ(sent, (StringMap{{"mine", "1"}})) << url;
    }
}

// Readers run prepare while writers learn and reset, all through one lock
// emulator over one store.
TEST(CookieSessionThreads, ReadersWritersAndResets) {
    const auto store = std::make_shared<cookie_store>();
    const Emulator session = createLockedCookieSession(store);
    constexpr int rounds = 200;
    std::atomic<int> bad{0};
    std::mutex done_mutex;
    std::condition_variable done_changed;
    int done = 0;

    // The work is captured by value because the parameter is gone once run returns, perhaps before
    // the thread starts. The other captures refer to the test's locals, so the threads must end
    // before the test does.
    auto run = [&](auto work) {
        return std::thread([&, work] {
            for (int i = 0; i < rounds; ++i) work(i);
            std::lock_guard<std::mutex> lock(done_mutex);
            ++done;
            done_changed.notify_all();
        });
    };
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 4; ++reader) {
        // An empty map is fine, since a reset may just have run; a foreign name or an empty value
        // is not. The https URL is needed because the writers' cookies are Secure.
        threads.push_back(run([&](int) {
            const StringMap sent = send(*session, "https://a.b.c/p/x");
            for (const auto& [name, value] : sent) {
                if (name.rfind("w", 0) != 0 || value.empty()) ++bad;
            }
        }));
    }
    for (int writer = 0; writer < 2; ++writer) {
        // The loop variable changes while the thread runs, so it is copied. Writer 1 sends w1=7 in
        // round 7.
        threads.push_back(run([&, writer](int i) {
            respond(*session, "https://a.b.c/p",
                    {"w" + std::to_string(writer) + "=" + std::to_string(i) + "; Path=/; Secure"});
        }));
    }
    threads.push_back(run([&](int i) {
        if (i % 10 == 0) session->resetSession();
        session->clone();
    }));

    std::unique_lock<std::mutex> lock(done_mutex);
    const int total = static_cast<int>(threads.size());
    // The predicate is tested under the mutex before waiting, so threads that finished earlier are
    // counted too.
    if (!done_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done == total; })) {
        ADD_FAILURE() << "threads did not finish: deadlock";
        // Joining a stuck thread would block for good, and destroying a joinable std::thread calls
        // terminate, so the process ends here.
        std::abort();
    }
    lock.unlock();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad, 0);
    // The writers reuse w0 and w1 with the same domain and path, so later rounds replace earlier
    // ones; a late reset can leave fewer.
    EXPECT_LE(store->size(), 2u);
}

}  // namespace
