// An analytics collector for tests: nginx on 127.0.0.1 with a free port,
// answering "/collect" (and the usage-statistics path "/vdr") with 200 and
// logging each request's URI, user agent and Cache-Control header, so a test
// reads the hits as they were sent. AnalyticsUnderTest makes the real
// Feedback::Analytics over a real request pool pointed at such a collector.
#pragma once

#include "feedback/Analytics.h"
#include "http/HttpTestServers.h"

#include <corvane/http/application_context.h>
#include <corvane/http/requests_pool.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSharedPointer>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane_test {

struct CollectorHit {
    std::string uri;
    std::string userAgent;
    std::string cacheControl;
};

class AnalyticsCollector {
public:
    AnalyticsCollector() : logs_("collector"), port_(freePort()) {
        nginx_.reset(new Nginx("", config()));
        if (!waitFor([&] { return accepts(port_); }))
            ADD_FAILURE() << "the collector did not start: " << nginx_->allLogs();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    QString collectUrl() const { return QString::fromStdString(url("/collect")); }

    // Every request so far, in arrival order.
    std::vector<CollectorHit> hits() const {
        std::vector<CollectorHit> result;
        std::istringstream log(readFile(logs_.file("hits.log")));
        for (std::string line; std::getline(log, line);) {
            CollectorHit hit;
            std::istringstream fields(line);
            std::getline(fields, hit.uri, '\t');
            std::getline(fields, hit.userAgent, '\t');
            std::getline(fields, hit.cacheControl, '\t');
            result.push_back(hit);
        }
        return result;
    }
    // Waits for at least `count` requests (a minute at most); the hits then.
    std::vector<CollectorHit> waitForHits(std::size_t count) const {
        waitFor([&] { return hits().size() >= count; }, kRequestWaitBound.count());
        return hits();
    }

    // Points the maker's collector setting of analytics at this server.
    void configureAnalytics() const {
        QSettings().setValue(
            Feedback::Analytics::collectorSettingsKey(Feedback::Analytics::CorvaneBackend),
            collectUrl());
    }

private:
    // A server block of its own beside the test nginx's, with its own log.
    std::string config() const {
        std::ostringstream conf;
        conf << "  log_format hits '$request_uri\\t$http_user_agent\\t$http_cache_control';\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    access_log " << logs_.file("hits.log") << " hits;\n"
             << "    location = /collect { return 200 'ok'; }\n"
             << "    location = /vdr { return 200 'ok'; }\n"
             << "  }\n";
        return conf.str();
    }

    ScratchFolder logs_;
    unsigned short port_;
    std::unique_ptr<Nginx> nginx_;
};

// `text` percent-encoded as a parameter of a hit.
inline std::string encoded(const QString& text) {
    return QUrl::toPercentEncoding(text).toStdString();
}

// An address on 127.0.0.1 where nothing listens.
inline std::string closedPortUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(freePort()) + path;
}

// Runs the GUI thread's event loop until `condition` holds; false when it
// never does.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = kRequestWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// An HTTP context and the application's request pool over it (one request
// in flight, so requests complete in call order).
class TestRequestPool {
public:
    TestRequestPool() : pool_(new corvane::http::HttpRequestsPool(context_, 1)) {}
    // Lets every request finish first: a pool that goes with a request in
    // flight may leave the request's downloader behind.
    ~TestRequestPool() { drain(); }
    TestRequestPool(const TestRequestPool&) = delete;
    TestRequestPool& operator=(const TestRequestPool&) = delete;
    const QSharedPointer<corvane::http::HttpRequestsPool>& pool() const { return pool_; }
    corvane::http::HttpApplicationContext& context() { return context_; }
    // Waits until every request queued before this call has completed.
    bool drain() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        corvane::http::HttpSimpleRequest marker;
        marker.url = closedPortUrl("/drain");
        pool_->performRequest(marker, true,
                              [done](const corvane::http::HttpSimpleResponse&) { *done = true; });
        return waitFor([&] { return done->load(); }, kRequestWaitBound.count());
    }

private:
    corvane::http::HttpApplicationContext context_{{}};
    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
};

// The process's Feedback::Analytics for one test, sending to `collectorUrl`
// (the maker's backend) with the application's name and the given version;
// released before its request pool goes.
class AnalyticsUnderTest {
public:
    explicit AnalyticsUnderTest(
        const QString& collectorUrl, const QString& version = QStringLiteral("2.0.1.1055"),
        const QString& clientId = QStringLiteral("35009a79-1a05-49d7-b876-2b884d0f825b")) {
        QSettings().setValue(
            Feedback::Analytics::collectorSettingsKey(Feedback::Analytics::CorvaneBackend),
            collectorUrl);
        Feedback::Analytics::create(
            pool_.pool(), QString(), clientId, QCoreApplication::applicationName(), version,
            Feedback::Analytics::Backends(Feedback::Analytics::CorvaneBackend));
    }
    ~AnalyticsUnderTest() { Feedback::Analytics::release(); }
    AnalyticsUnderTest(const AnalyticsUnderTest&) = delete;
    AnalyticsUnderTest& operator=(const AnalyticsUnderTest&) = delete;

    TestRequestPool& requests() { return pool_; }

private:
    TestRequestPool pool_;
};

}  // namespace corvane_test
