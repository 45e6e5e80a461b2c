// Drives download streams from a test: an I/O context on a thread of its
// own, opens and body reads that wait for their handler for a few seconds
// at most, and a count of handler calls.
#pragma once

#include "../support/WaitBound.h"
#include "corvane/http/download_stream.h"
#include "corvane/make_shared_helper.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

using corvane::http::DownloadStream;

// Records go to a sink that drops them instead of Boost.Log's default
// console output; a LogCapture replaces it where a test reads the log.
class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override {
        typedef boost::log::sinks::synchronous_sink<NullBackend> Sink;
        boost::log::core::get()->add_sink(boost::make_shared<Sink>());
    }

private:
    struct NullBackend
        : boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
        void consume(const boost::log::record_view&) {}
    };
};
inline ::testing::Environment* const quietLogs = ::testing::AddGlobalTestEnvironment(new QuietLogs);

struct ReadResult {
    boost::system::error_code ec;
    std::size_t bytes = 0;
};

class Transport {
public:
    Transport() : guard_(io.get_executor()), thread_([this] { io.run(); }) {}
    ~Transport() {
        guard_.reset();
        io.stop();
        thread_.join();
    }

    boost::shared_ptr<DownloadStream> make(const void* tag = nullptr) {
        return boost::make_shared<MakeSharedHelper<DownloadStream>>(io, tag);
    }

    // Opens `url` and returns the one code its handler got; a handler that
    // never runs fails the test.
    boost::system::error_code open(const boost::shared_ptr<DownloadStream>& stream,
                                   const std::string& url) {
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        auto calls = newOperation();
        auto handler = [done, calls](const boost::system::error_code& ec) {
            if (calls->fetch_add(1) == 0) done->set_value(ec);
        };
        auto coro =
            boost::make_shared<DownloadStream::OpenCoro<decltype(handler)>>(stream, url, handler);
        (*coro)();
        return wait(done->get_future());
    }

    // Reads with one buffer of `size` bytes until a read ends with anything
    // but need-buffer; the body goes to `body`.
    std::vector<ReadResult> readAll(const boost::shared_ptr<DownloadStream>& stream,
                                    std::string* body = nullptr, std::size_t size = 32768) {
        std::vector<ReadResult> results;
        std::vector<char> buffer(size);
        for (int round = 0; round < 1000; ++round) {
            const ReadResult result = read(stream, buffer);
            results.push_back(result);
            if (body) body->append(buffer.data(), result.bytes);
            if (result.ec != boost::beast::http::error::need_buffer) break;
        }
        return results;
    }

    ReadResult read(const boost::shared_ptr<DownloadStream>& stream, std::vector<char>& buffer) {
        auto done = std::make_shared<std::promise<ReadResult>>();
        auto calls = newOperation();
        stream->asyncRead(boost::asio::buffer(buffer),
                          [done, calls](const boost::system::error_code& ec, std::size_t n) {
                              if (calls->fetch_add(1) == 0) done->set_value({ec, n});
                          });
        return wait(done->get_future());
    }

    // True when every open and read so far called its handler exactly
    // once, looked at after everything queued before this call has run.
    bool eachHandlerRanOnce() {
        std::promise<void> drained;
        boost::asio::post(io, [&] { drained.set_value(); });
        wait(drained.get_future());
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& calls : operations_)
            if (calls->load() != 1) return false;
        return true;
    }

    template <class T>
    static T wait(std::future<T> future) {
        if (future.wait_for(kRequestWaitBound) != std::future_status::ready) {
            ADD_FAILURE() << "no completion within " << kRequestWaitBound.count() << " s";
            return T();
        }
        return future.get();
    }
    static void wait(std::future<void> future) {
        if (future.wait_for(kRequestWaitBound) != std::future_status::ready)
            ADD_FAILURE() << "no completion within " << kRequestWaitBound.count() << " s";
    }

    boost::asio::io_context io;

private:
    std::shared_ptr<std::atomic<int>> newOperation() {
        auto calls = std::make_shared<std::atomic<int>>(0);
        std::lock_guard<std::mutex> lock(mutex_);
        operations_.push_back(calls);
        return calls;
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<std::atomic<int>>> operations_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace corvane_test
