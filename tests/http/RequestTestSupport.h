// Helpers of the request tests: nginx locations for whole answers, bounded
// waits for asynchronous responses and a server that holds every request
// until the test releases it.
#pragma once

#include "HttpTestServers.h"
#include "corvane/http/request.h"

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

// The strings go into an nginx server block. A client that follows /r/to-cookies ends at /cookies,
// so one request covers a redirect and an answer with two separate Set-Cookie headers.
inline const char* answerLocations() {
    return "    location = /missing { return 404 'not here'; }\n"
           "    location = /cookies { add_header Set-Cookie 'sid=s1; Path=/';\n"
           "                          add_header Set-Cookie 'lang=en'; return 200 'fed'; }\n"
           "    location = /r/to-cookies { return 302 /cookies; }\n";
}

inline corvane::http::HttpSimpleRequest requestOf(const std::string& url, int method = 2) {
    corvane::http::HttpSimpleRequest request;
    request.url = url;
    request.method = method;
    return request;
}

// A response delivered from another thread, awaited for at most a minute.
class ResponseSlot {
public:
    void set(corvane::http::HttpSimpleResponse response) {
        std::lock_guard<std::mutex> lock(mutex_);
        responses_.push_back(std::move(response));
        changed_.notify_all();
    }
    // Passes at once when enough responses are already there, and returns false when the time runs
    // out. More than `count` also passes, so a test that expects an exact number must check
    // count() as well.
    bool wait(std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kRequestWaitBound,
                                 [&] { return responses_.size() >= count; });
    }
    // Returns a copy made under the lock, because a later set() may move the stored elements. An
    // index not yet delivered throws std::out_of_range, so call wait() first.
    corvane::http::HttpSimpleResponse at(std::size_t index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_.at(index);
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<corvane::http::HttpSimpleResponse> responses_;
};

// Accepts any number of connections, reads each request head and answers
// only when released, in arrival order.
class HoldingServer {
public:
    HoldingServer()
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          thread_([this] { acceptLoop(); }) {}

    ~HoldingServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            // The largest value lets every held worker pass its wait in turn; without it the joins
            // below would block on requests nobody released.
            released_ = ~std::size_t(0);
        }
        changed_.notify_all();
        boost::system::error_code ignored;
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket waker(io);
        // The accept loop sits in a blocking accept, so this throwaway connection wakes it to see
        // stopping_, which must be set by then.
        waker.connect(acceptor_.local_endpoint(), ignored);
        // Joined before the workers, because until it ends the accept loop may still append to
        // workers_.
        thread_.join();
        for (auto& worker : workers_) worker.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }

    // Waits until `count` requests have arrived (a minute at most).
    bool waitArrived(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kRequestWaitBound,
                                 [&] { return paths_.size() >= count; });
    }
    // The request paths in arrival order.
    std::vector<std::string> paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }
    // Lets the next held request be answered with 200 and its path.
    void releaseOne() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Releases are counted, not tied to a request: one given before any request arrives is
        // kept, and the first arrival is then answered without waiting.
        ++released_;
        changed_.notify_all();
    }

private:
    void acceptLoop() {
        for (;;) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            std::lock_guard<std::mutex> lock(mutex_);
            if (ec || stopping_) return;
            workers_.emplace_back([this, socket] { serve(*socket); });
        }
    }

    void serve(boost::asio::ip::tcp::socket& socket) {
        std::string request;
        boost::system::error_code ec;
        boost::asio::read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n", ec);
        if (ec) return;
        // For `GET /a HTTP/1.1` the first space is at 3, so start is 4; the next is at 6, which
        // gives a length of 2 and the path /a.
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const std::size_t index = paths_.size();
            paths_.push_back(path);
            changed_.notify_all();
            // The index fixes the turn. With two requests held and one release, index 0 passes and
            // raises answered_ to 1; index 1 then waits until released_ is 2.
            changed_.wait(lock, [&] { return released_ > answered_ && answered_ == index; });
            ++answered_;
            changed_.notify_all();
            // A worker let go by the destructor leaves without answering, so its client sees the
            // connection close.
            if (stopping_) return;
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) +
            "\r\nConnection: close\r\n\r\n" + path;
        boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> paths_;
    std::size_t released_ = 0;
    std::size_t answered_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    // Declared last so that it starts after the mutex, counters and lists that its thread uses are
    // built.
    std::thread thread_;
};

}  // namespace corvane_test
