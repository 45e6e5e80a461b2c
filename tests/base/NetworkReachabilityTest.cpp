/*
 * Runs NetworkReachability against peers, mostly on the loopback address, and checks its verdicts,
 * signals, requests, log records and shutdown. Most tests build a Probe, which owns the object and
 * its context, notes the two signals in order and runs the event loop until the wanted verdict
 * comes. ProbeServers answers through nginx and offers its access log for checks; SilentListener
 * and HoldingServer act as peers that never answer or never close. fastTimings makes the pauses
 * outlast a test, so a second verdict comes only where a test calls checkNow or shortens a pause.
 */
#include "base/NetworkReachability.h"

#include "http/HttpTestServers.h"
#include "http/TlsProxyServers.h"
#include "support/LogCapture.h"
#include "support/WaitBound.h"

#include "corvane/http/application_context.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Base::NetworkReachability;
using Base::ReachabilityTimings;
using corvane::http::HttpApplicationContext;
using corvane_test::Nginx;
using corvane_test::TlsSites;

TEST(ReachabilityUrl, SplitsOrRejects) {
    struct Case {
        std::string url;
        bool ok;
        std::string host, target, port;
        bool secure;
    };
    // Without an explicit port the scheme stands in as the service name, spelled as given: "http"
    // or "HTTPS". //example.test/path has neither and is rejected, while port 80 makes the same
    // URL acceptable. A missing path becomes "/", the query stays in the target and the fragment
    // is dropped, so /a/b?x=1#top gives /a/b?x=1.
    const std::vector<Case> cases = {
        {"http://example.test", true, "example.test", "/", "http", false},
        {"https://example.test:8443/a/b?x=1#top", true, "example.test", "/a/b?x=1", "8443", true},
        {"HTTPS://example.test/", true, "example.test", "/", "HTTPS", true},
        {"http:///path", false, "", "", "", false},
        {"//example.test/path", false, "", "", "", false},
        {"//example.test:80/path", true, "example.test", "/path", "80", false},
        {"not a url", false, "", "", "", false},
    };
    for (const auto& c : cases) {
        // The dashes show whether parseUrl wrote to its outputs; on a rejected URL host must still
        // be a dash.
        std::string host = "-", target = "-", port = "-";
        bool secure = false;
        ASSERT_EQ(Base::parseUrl(c.url, host, target, port, secure), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_EQ(host, "-") << c.url;
            continue;
        }
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(target, c.target) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(secure, c.secure) << c.url;
    }
}

// A listener that takes connections (the kernel's backlog) and never answers.
class SilentListener {
public:
    SilentListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.listen();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

private:
    // Nothing runs this context or calls accept, so a client connects and then waits for an answer
    // until its own limit ends the wait.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

// Answers each request's header with 204 and then keeps its side open, so
// that only the client's close ends a connection; counts those still open.
class HoldingServer {
public:
    HoldingServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.listen();
        accept();
        // accept() has queued work before the thread starts; with nothing queued, run() would
        // return at once and no connection would be served.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~HoldingServer() {
        // The handlers use this object, so the thread has to end before the members go. stop()
        // makes run() return even though an accept is still pending.
        io_.stop();
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/204";
    }
    int accepted() const { return accepted_; }
    int open() const { return open_; }

private:
    using Socket = boost::asio::ip::tcp::socket;
    // The pending handlers hold a shared_ptr to their connection, which keeps the socket and both
    // buffers alive during the asynchronous calls. When the last handler drops it, the socket
    // closes.
    struct Connection {
        explicit Connection(boost::asio::io_context& io) : socket(io) {}
        Socket socket;
        std::string input;
        char scrap[256];
    };

    void accept() {
        auto connection = std::make_shared<Connection>(io_);
        acceptor_.async_accept(connection->socket, [this, connection](boost::system::error_code ec) {
            if (ec) return;
            ++accepted_;
            ++open_;
            // Errors of the read and the write aren't examined here. The chain goes on to
            // waitForClose, whose read reports the broken connection, so open_ is lowered in one
            // place only.
            boost::asio::async_read_until(
                connection->socket, boost::asio::dynamic_buffer(connection->input), "\r\n\r\n",
                [this, connection](boost::system::error_code, std::size_t) {
                    // Static because async_write only refers to the buffer, which has to exist
                    // until the write completes.
                    static const std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
                    boost::asio::async_write(
                        connection->socket, boost::asio::buffer(answer),
                        [this, connection](boost::system::error_code, std::size_t) {
                            waitForClose(connection);
                        });
                });
            accept();
        });
    }
    void waitForClose(const std::shared_ptr<Connection>& connection) {
        // Bytes that still arrive are thrown away and the read starts again; end of file or
        // another error counts the connection as closed.
        connection->socket.async_read_some(
            boost::asio::buffer(connection->scrap),
            [this, connection](boost::system::error_code ec, std::size_t) {
                if (ec)
                    --open_;
                else
                    waitForClose(connection);
            });
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    std::thread thread_;
};

// nginx with a plain server answering by path and the TLS sites, both logging
// method, path, User-Agent, Connection and the server name asked for.
class ProbeServers {
public:
    ProbeServers() : plain_(corvane_test::freePort()), nginx_("", servers()) {}

    std::string http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(plain_) + path;
    }
    static std::string https(const std::string& host, unsigned short port,
                             const std::string& path) {
        return TlsSites::url(host, port, path);
    }
    const TlsSites& tls() const { return tls_; }
    std::string probeLog() const { return corvane_test::readFile(folder_.file("probe.log")); }
    // nginx writes the line when the request is finished, which can be after the client has its
    // verdict, so the log is read repeatedly until the text turns up. The last matching line is
    // returned, or an empty string if none came in time.
    std::string logLine(const std::string& text) const {
        std::string found;
        corvane_test::waitFor([&] {
            std::istringstream lines(probeLog());
            for (std::string line; std::getline(lines, line);)
                if (line.find(text) != std::string::npos) found = line;
            return !found.empty();
        });
        return found;
    }

private:
    std::string servers() {
        // An exact location ignores the query but $request_uri logs it, so a test can mark its
        // request, as in /204?plain, and still get the 204.
        const std::string locations =
            "    location = /204 { return 204; }\n"
            "    location = /404 { return 404; }\n"
            "    location = /500 { return 500; }\n";
        return "  log_format probe '$request_method $request_uri ua=[$http_user_agent] "
               "conn=$http_connection sni=$ssl_server_name';\n"
               "  access_log " +
               folder_.file("probe.log") +
               " probe;\n"
               "  server {\n    listen 127.0.0.1:" +
               std::to_string(plain_) + ";\n" + locations + "  }\n" + tls_.servers(locations);
    }

    // Declaration order matters: nginx_ is built last from servers(), which uses folder_, tls_ and
    // plain_. On destruction it also goes first, while the folder of its log still exists.
    corvane_test::ScratchFolder folder_{"probe-log"};
    TlsSites tls_;
    unsigned short plain_;
    Nginx nginx_;
};

// A pause or step that no test sees end: longer than any wait of theirs, so
// that a destruction waiting for it trips the watchdog in ~Probe.
constexpr std::chrono::seconds kNever = 10 * corvane_test::kRequestWaitBound;

// Only a silent peer's rows wait for the transaction's limit; the others
// get far limits, since a loaded ThreadSanitizer run needs seconds for a
// HEAD to a local nginx.
constexpr std::chrono::milliseconds kSilentTransaction = 4000ms;

ReachabilityTimings fastTimings(std::chrono::milliseconds transaction = 30000ms) {
    ReachabilityTimings timings;
    timings.connect = corvane_test::kRequestWaitBound;
    timings.handshake = corvane_test::kRequestWaitBound;
    timings.transaction = transaction;
    timings.reachablePause = kNever;
    timings.unreachablePause = kNever;
    timings.defaultUrl = "http://127.0.0.1:1/unused";
    return timings;
}

// Records the emitted of one object in the order they arrive.
struct Probe {
    Probe(const QStringList& urls, const ReachabilityTimings& timings = fastTimings())
        : context({}) {
        // The agent must be set before the object is made: a change made afterwards doesn't reach
        // the request, as SendsHeadWithUserAgentAndServerName checks.
        context.setUserAgent("probe-test/1.0");
        object = std::make_unique<NetworkReachability>(context, urls, timings);
        // Without a receiver object the lambdas run directly in the emitting call, so emitted
        // keeps the true order of the two signals.
        QObject::connect(object.get(), &NetworkReachability::reachableChanged,
                         [this] { emitted.push_back("changed"); });
        QObject::connect(object.get(), &NetworkReachability::reachableUpdated,
                         [this] { emitted.push_back("updated"); });
    }
    // Waits for the n-th verdict; false when none came in time.
    bool verdicts(int n) {
        // The spy only serves to run the event loop, in steps that end at a signal or after 50 ms.
        // The count comes from emitted, so n counts verdicts since construction: verdicts(2) after
        // verdicts(1) waits for one more.
        QSignalSpy spy(object.get(), &NetworkReachability::reachableUpdated);
        auto count = [&] { return int(std::count(emitted.begin(), emitted.end(), "updated")); };
        const auto deadline = std::chrono::steady_clock::now() + corvane_test::kRequestWaitBound;
        while (count() < n && std::chrono::steady_clock::now() < deadline) spy.wait(50);
        return count() >= n;
    }
    ~Probe() {
        // Destruction must not hang on a pending step: a watchdog ends the
        // process when it does. Its bound is the shared one, not a short
        // one: under ThreadSanitizer the I/O thread may hold the probe's
        // lock for seconds while a (suppressed) report is symbolized.
        std::promise<void> done;
        std::thread watchdog([finished = done.get_future()] {
            if (finished.wait_for(corvane_test::kRequestWaitBound) == std::future_status::ready)
                return;
            std::fprintf(stderr, "destroying the reachability object hangs\n");
            std::abort();
        });
        // Destroyed by hand so that the watchdog times just this step, and while context and
        // emitted, which the object and its signals use, still exist.
        object.reset();
        done.set_value();
        watchdog.join();
    }

    HttpApplicationContext context;
    std::unique_ptr<NetworkReachability> object;
    std::vector<std::string> emitted;
};

QStringList urls(std::initializer_list<std::string> list) {
    QStringList out;
    for (const auto& url : list) out << QString::fromStdString(url);
    return out;
}

// nginx starts at the first call and serves the rest of the process. Its log is shared between
// tests, so they look for query texts of their own.
ProbeServers& servers() {
    static ProbeServers instance;
    return instance;
}

TEST(Reachability, VerdictOfOneUrl) {
    auto& s = servers();
    SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(corvane_test::freePort());
    const auto& tls = s.tls();
    struct Case {
        std::string url;
        bool reachable;
    };
    // The status plays no part: 404 and 500 count as reachable like 204. A refused connection, a
    // certificate from an unknown authority, a wrong host name or a connected peer that stays
    // silent count as unreachable.
    const std::vector<Case> cases = {
        {s.http("/204"), true},
        {s.http("/404"), true},
        {s.http("/500"), true},
        {s.https("localhost", tls.sni, "/204"), true},
        {s.https("127.0.0.1", tls.tls13, "/missing"), true},
        {refused, false},
        {silent.url(), false},
        {s.https("localhost", tls.unknown_ca, "/"), false},
        {s.https("localhost", tls.wrong_name, "/"), false},
        {"http:///nohost", false},
    };
    for (const auto& c : cases) {
        Probe probe(urls({c.url}), c.url == silent.url() ? fastTimings(kSilentTransaction)
                                                         : fastTimings());
        ASSERT_TRUE(probe.verdicts(1)) << c.url;
        EXPECT_EQ(probe.object->reachable(), c.reachable) << c.url;
        // A first reachable verdict confirms the initial value: no change.
        const std::vector<std::string> expected =
            c.reachable ? std::vector<std::string>{"updated"}
                        : std::vector<std::string>{"changed", "updated"};
        EXPECT_EQ(probe.emitted, expected) << c.url;
    }
}

TEST(Reachability, SendsHeadWithUserAgentAndServerName) {
    auto& s = servers();
    {
        Probe probe(urls({s.http("/204?plain")}));
        probe.context.setUserAgent("changed-later");
        ASSERT_TRUE(probe.verdicts(1));
    }
    const std::string plain = s.logLine("/204?plain");
    EXPECT_NE(plain.find("HEAD /204?plain ua=[probe-test/1.0] conn=close"), std::string::npos)
        << plain;
    {
        Probe probe(urls({s.https("localhost", s.tls().sni, "/204?tls")}));
        ASSERT_TRUE(probe.verdicts(1));
        EXPECT_TRUE(probe.object->reachable());
    }
    const std::string tls = s.logLine("/204?tls");
    EXPECT_NE(tls.find("HEAD /204?tls ua=[probe-test/1.0] conn=close sni=localhost"),
              std::string::npos)
        << tls;
}

TEST(Reachability, ListTriesOnUntilOneConnects) {
    auto& s = servers();
    SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(corvane_test::freePort());
    struct Case {
        std::vector<std::string> list;
        bool reachable;
    };
    // A refused port, a URL that can't be parsed and a failed TLS handshake pass the turn to the
    // next entry, so the handshake counts as part of connecting.
    const std::vector<Case> cases = {
        {{refused, s.http("/204?after-refused")}, true},
        {{"::bad", s.https("localhost", s.tls().unknown_ca, "/"), s.http("/204?after-tls")}, true},
        // The first connected URL decides, even when its transaction fails.
        {{silent.url(), s.http("/204?never")}, false},
    };
    for (const auto& c : cases) {
        QStringList list;
        for (const auto& url : c.list) list << QString::fromStdString(url);
        Probe probe(list, c.list.front() == silent.url() ? fastTimings(kSilentTransaction)
                                                         : fastTimings());
        ASSERT_TRUE(probe.verdicts(1)) << c.list.back();
        EXPECT_EQ(probe.object->reachable(), c.reachable) << c.list.back();
    }
    EXPECT_EQ(s.probeLog().find("/204?never"), std::string::npos);
}

TEST(Reachability, LocalhostNameReachesAnIpv4OnlyServer) {
    auto& s = servers();
    // localhost can resolve to the IPv6 loopback address first; where nothing listens there, the
    // probe has to go on to the next endpoint.
    Probe probe(urls({"https://localhost:" + std::to_string(s.tls().sni) + "/204"}));
    ASSERT_TRUE(probe.verdicts(1));
    EXPECT_TRUE(probe.object->reachable());
}

TEST(Reachability, PausesFollowTheVerdict) {
    auto& s = servers();
    auto timings = fastTimings();
    timings.unreachablePause = 20ms;
    {
        // Reachable: the next probe waits the long pause, so only checkNow
        // brings a second verdict.
        Probe probe(urls({s.http("/204")}), timings);
        ASSERT_TRUE(probe.verdicts(1));
        probe.object->checkNow();
        ASSERT_TRUE(probe.verdicts(2));
        EXPECT_TRUE(probe.object->reachable());
    }
    {
        // Unreachable: verdicts follow each other after the short pause.
        Probe probe(urls({"http:///nohost"}), timings);
        ASSERT_TRUE(probe.verdicts(3));
        EXPECT_FALSE(probe.object->reachable());
        // The state goes from its initial reachable to unreachable once; the later verdicts repeat
        // it and bring no further change.
        EXPECT_EQ(std::count(probe.emitted.begin(), probe.emitted.end(), "changed"), 1);
    }
}

TEST(Reachability, PauseHoldsNoConnectionOpen) {
    HoldingServer server;
    Probe probe(urls({server.url()}));
    // No connection is open before the probe starts either, so the verdict has to come first for
    // the zero below to mean a close.
    ASSERT_TRUE(probe.verdicts(1));
    ASSERT_TRUE(probe.object->reachable());
    // The pause after a reachable verdict outlasts the test; the probe's own
    // close is what ends the server's connection.
    EXPECT_TRUE(corvane_test::waitFor([&] { return server.open() == 0; }));
    EXPECT_EQ(server.accepted(), 1);
}

// "Class: message" of the probe's records, up to and with the first verdict.
std::vector<std::string> firstIteration(const std::vector<corvane_test::captured_record>& records) {
    std::vector<std::string> lines;
    for (const auto& record : records) {
        if (record.channel.value_or("") != "NetworkReachability") continue;
        lines.push_back(record.class_name.value_or("?") + ": " + record.message);
        // This prefix fits "network is reachable" and "network is unreachable" alike; the line is
        // already stored, so the verdict is the last entry.
        if (record.message.rfind("network is", 0) == 0) break;
    }
    return lines;
}

TEST(Reachability, EachOperationLogsUnderItsOwnClass) {
    HoldingServer server;
    // The scheme, address and colon take 17 characters and the path /204 takes 4, so the size less
    // 21 is the length of the port.
    const std::string port = server.url().substr(17, server.url().size() - 21);
    struct Case {
        std::string url;
        std::vector<std::string> lines;
    };
    // The failed parse still runs through Connect's completion, but no Transact follows, and the
    // loop goes straight to its verdict.
    const std::vector<Case> cases = {
        {server.url(),
         {"Impl: initiate", "Loop: starting loop", "Loop: connecting to host",
          "Connect: starting connect", "Connect: resolving " + port + "@127.0.0.1",
          "Connect: " + port + "@127.0.0.1 resolved to 1 endpoints",
          "Connect: connected to 127.0.0.1:" + port + " for " + port + "@127.0.0.1",
          // The system's text for success, in the language the process runs in.
          "Connect: connect completed, host = 127.0.0.1, target = /204, secure = 0, ec = 0, " +
              boost::system::error_code().message(),
          "Loop: emitting http request", "Transact: started", "Transact: completed",
          "Loop: network is reachable"}},
        {"http:///nohost",
         {"Impl: initiate", "Loop: starting loop", "Loop: connecting to host",
          "Connect: starting connect", "Connect: can't parse url http:///nohost",
          "Connect: connect completed, host = , target = , secure = 0, ec = 1, Host not found "
          "(authoritative)",
          "Loop: network is unreachable"}},
    };
    for (const auto& c : cases) {
        corvane_test::LogCapture capture;
        {
            Probe probe(urls({c.url}));
            ASSERT_TRUE(probe.verdicts(1)) << c.url;
        }
        // Read after the Probe is gone, since the loop's last record comes with its destruction.
        const auto records = capture.records();
        EXPECT_EQ(firstIteration(records), c.lines) << c.url;
        // The records of one operation share its tag; the loop ends last.
        std::map<std::string, std::set<const void*>> tags;
        std::string last;
        for (const auto& record : records) {
            if (record.channel.value_or("") != "NetworkReachability") continue;
            if (record.tag) tags[record.class_name.value_or("?")].insert(*record.tag);
            last = record.class_name.value_or("?") + ": " + record.message;
        }
        // One tag per class holds because the long pause allows a single iteration. Transact isn't
        // in the list, as the second URL never gets that far.
        for (const char* name : {"Impl", "Loop", "Connect"}) EXPECT_EQ(tags[name].size(), 1u) << name;
        EXPECT_EQ(last, "Loop: loop completed") << c.url;
    }
}

TEST(Reachability, CheckNowBurstAndDestructionEndEveryLoop) {
    SilentListener silent;
    auto timings = fastTimings();
    // With this limit the read can't time out by itself in time; only cancellation ends it before
    // the watchdog in ~Probe aborts.
    timings.transaction = kNever;
    // Ends while reading, after a burst of restarts.
    {
        Probe probe(urls({silent.url()}), timings);
        for (int i = 0; i < 20; ++i) probe.object->checkNow();
    }
    // Ends while pausing.
    {
        Probe probe(urls({"http:///nohost"}), timings);
        ASSERT_TRUE(probe.verdicts(1));
    }
    // Ends while connecting, or pausing where the address fails at once.
    { Probe probe(urls({"http://10.255.255.1:81/"}), timings); }
}

// What QML's "NetworkReachability" is in a fresh engine.
QObject* qmlSingleton() {
    // The engine dies with this call, so the pointer returned stays valid only if the engine
    // doesn't own the object.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/base/qml"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\nimport corvane.base 1.0\n"
        "QtObject { property var reach: NetworkReachability }",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object ? object->property("reach").value<QObject*>() : nullptr;
}

TEST(Reachability, QmlSeesTheCreatedInstanceOnly) {
    // This has to run before create(): QML gives null as long as there is no instance.
    EXPECT_EQ(qmlSingleton(), nullptr);
    HttpApplicationContext context({});
    NetworkReachability::create(context, urls({"http:///nohost"}), fastTimings());
    // A QPointer turns null when its object is deleted, which makes both the survival after the
    // engine and the end by release() visible.
    QPointer<NetworkReachability> created = NetworkReachability::instance();
    ASSERT_TRUE(created);
    EXPECT_EQ(qmlSingleton(), created.data());
    // The engine left the instance to its owner.
    EXPECT_FALSE(created.isNull());
    // context is a local that the instance was given, so release() has to come before the end of
    // the test.
    NetworkReachability::release();
    EXPECT_TRUE(created.isNull());
}

}  // namespace
