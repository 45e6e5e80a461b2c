// Helpers of the tests of asynchronous owners and their performers: a suite
// fixture sharing one nginx, a session emulator that writes down its hooks,
// the thread behind an I/O context and a bounded coroutine run.
#pragma once

#include "../support/BoundedRun.h"
#include "RequestTestSupport.h"
#include "corvane/http/session_emulator.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

// One nginx for every test of the suite `Suite`, serving the answer
// locations and `Suite::extraLocations()`.
template <class Suite>
class SharedNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new Nginx(std::string(answerLocations()) + Suite::extraLocations());
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    static std::string url(const std::string& path) { return nginx_->url(path); }
    static const Nginx& nginx() { return *nginx_; }

private:
    static Nginx* nginx_;
};

template <class Suite>
Nginx* SharedNginx<Suite>::nginx_ = nullptr;

// Adds the cookies a=session and from=session, answers redirects as told
// and writes down every hook call into a list that the test's own lines
// share: "prepare <url>", "redirect", "process <url> <error value>".
class RecordingSession : public corvane::http::HttpSessionEmulator {
public:
    RecordingSession(bool followRedirects, std::vector<std::string>& events, std::mutex& mutex)
        : follow_(followRedirects), events_(events), mutex_(mutex) {}
    boost::shared_ptr<HttpSessionEmulator> clone() override {
        return boost::make_shared<RecordingSession>(follow_, events_, mutex_);
    }

protected:
    void processResponse(const corvane::http::HttpSimpleResponse& response) override {
        note("process " + response.url + " " + std::to_string(response.error.value()));
    }
    void prepareRequest(corvane::http::HttpSimpleRequest& request) override {
        note("prepare " + request.url);
        request.cookies["a"] = "session";
        request.cookies["from"] = "session";
    }
    void reset() override {}
    bool allowRedirect(const corvane::http::HttpHeaders&) override {
        note("redirect");
        return follow_;
    }

private:
    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    bool follow_;
    std::vector<std::string>& events_;
    std::mutex& mutex_;
};

// The thread that runs a handler posted to `io` (a one-thread context).
inline std::thread::id threadOf(boost::asio::io_context& io) {
    std::promise<std::thread::id> id;
    boost::asio::post(io, [&] { id.set_value(std::this_thread::get_id()); });
    auto future = id.get_future();
    EXPECT_EQ(future.wait_for(kRequestWaitBound), std::future_status::ready);
    return future.get();
}

// Runs `body` as a coroutine on a thread of its own and waits for it, up
// to `limit`.
inline void runCoroutine(const std::function<void(boost::asio::yield_context)>& body,
                         std::chrono::seconds limit = corvane_test::kRequestWaitBound) {
    boost::asio::io_context io;
    bool finished = false;
    boost::asio::spawn(io, [&](boost::asio::yield_context yield) {
        body(yield);
        finished = true;
    });
    run_bounded([&] { io.run(); }, limit);
    EXPECT_TRUE(finished);
}

}  // namespace corvane_test
