// Helpers of the download tests: recorders of downloader events and status
// codes that wait a few seconds at most, a relay in front of nginx that can
// cut its first answer, compressors for encoded bodies, and the nginx
// locations the downloads need.
#pragma once

#include "HttpTestServers.h"
#include "corvane/http/downloader.h"
#include "corvane/http/downloader_multi.h"

#include <gtest/gtest.h>
#include <boost/asio.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane_test {

using corvane::http::HttpDownloaderEvent;

// /enc/ answers with the Content-Encoding named by its "ce" argument, /norange/
// ignores Range headers.
inline const char* downloadLocations() {
    return "    location /enc/ { add_header Content-Encoding $arg_ce; }\n"
           "    location /norange/ { max_ranges 0; }\n";
}

template <class Filter>
std::string compressWith(const std::string& bytes, Filter filter) {
    std::istringstream in(bytes);
    boost::iostreams::filtering_istreambuf stream;
    stream.push(filter);
    stream.push(in);
    std::ostringstream out;
    boost::iostreams::copy(stream, out);
    return out.str();
}

inline std::string gzipped(const std::string& bytes) {
    return compressWith(bytes, boost::iostreams::gzip_compressor());
}

// zlib-wrapped deflate, as HTTP's "deflate" coding is.
inline std::string deflated(const std::string& bytes) {
    return compressWith(bytes, boost::iostreams::zlib_compressor());
}

// Raw deflate without the zlib wrapper, as many servers send "deflate".
inline std::string rawDeflated(const std::string& bytes) {
    boost::iostreams::zlib_params raw;
    raw.noheader = true;
    return compressWith(bytes, boost::iostreams::zlib_compressor(raw));
}

// A condition that one thread signals and another waits for, bounded.
class Signal {
public:
    void set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = kRequestWaitBound) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// The events of one single downloader, in order.
class EventRecorder : public std::enable_shared_from_this<EventRecorder> {
public:
    typedef std::pair<HttpDownloaderEvent::Event, boost::system::error_code> Record;
    typedef std::function<bool(HttpDownloaderEvent::Event, const boost::system::error_code&)>
        Answer;

    static std::shared_ptr<EventRecorder> create(Answer answer = nullptr) {
        auto recorder = std::make_shared<EventRecorder>();
        recorder->answer_ = std::move(answer);
        return recorder;
    }

    corvane::http::HttpDownloaderCallback callback() {
        auto self = shared_from_this();
        return [self](HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
            // The answer runs before the event is seen, so that a waiting
            // test never goes on while it still runs.
            bool answer = true;
            std::exception_ptr failure;
            if (self->answer_) {
                try {
                    answer = self->answer_(event, ec);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->records_.emplace_back(event, ec);
                self->changed_.notify_all();
            }
            if (failure) std::rethrow_exception(failure);
            return answer;
        };
    }

    // Waits for `count` events of the kind.
    bool waitFor(HttpDownloaderEvent::Event event, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool seen = changed_.wait_for(lock, kRequestWaitBound, [&] {
            std::size_t n = 0;
            for (const auto& record : records_) n += record.first == event;
            return n >= count;
        });
        if (!seen)
            ADD_FAILURE() << "no event " << event << " within " << kRequestWaitBound.count()
                          << " s";
        return seen;
    }
    bool waitFinished() { return waitFor(HttpDownloaderEvent::Finish); }

    std::vector<Record> records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<int> kinds() {
        std::vector<int> kinds;
        for (const auto& record : records()) kinds.push_back(record.first);
        return kinds;
    }
    boost::system::error_code finalCode() {
        for (const auto& record : records())
            if (record.first == HttpDownloaderEvent::Finish) return record.second;
        return boost::asio::error::would_block;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> records_;
    Answer answer_;
};

// The status codes and the last progress of one multi-part download.
class StatusRecorder : public std::enable_shared_from_this<StatusRecorder> {
public:
    std::function<void(int)> onStatus;

    std::function<void(int)> status() {
        auto self = shared_from_this();
        return [self](int code) {
            if (self->onStatus) self->onStatus(code);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->codes_.push_back(code);
            self->changed_.notify_all();
        };
    }
    std::function<void(std::uint64_t, std::uint64_t)> progress() {
        auto self = shared_from_this();
        return [self](std::uint64_t position, std::uint64_t length) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->position_ = position;
            self->length_ = length;
        };
    }
    // Waits up to `seconds` for a code of 2 and more (the download ended).
    bool waitEnd(int seconds = static_cast<int>(kRequestWaitBound.count())) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool ended = changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (int code : codes_)
                if (code >= 2) return true;
            return false;
        });
        if (!ended) ADD_FAILURE() << "the download did not end within " << seconds << " s";
        return ended;
    }
    // Waits for `count` codes.
    bool waitCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool seen =
            changed_.wait_for(lock, kRequestWaitBound, [&] { return codes_.size() >= count; });
        if (!seen)
            ADD_FAILURE() << "fewer than " << count << " codes within " << kRequestWaitBound.count()
                          << " s";
        return seen;
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }
    std::pair<std::uint64_t, std::uint64_t> lastProgress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {position_, length_};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> codes_;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
};

// Downloads `url` into the file `path` through a single downloader with a
// file output bounded to `limit`, and returns the Finish code. A body read
// to its end is flushed to the file before Finish.
inline boost::system::error_code downloadToFile(corvane::http::HttpApplicationContext& context,
                                                const std::string& url, const std::string& path,
                                                std::uint64_t limit = corvane::defaultFileLimit) {
    auto recorder = EventRecorder::create();
    auto downloader = boost::make_shared<corvane::http::HttpDownloaderImpl>(
        context.ioContext(), context.connectionSettings(), url,
        boost::make_shared<corvane::FileStreamLazy>(path, 0, limit), recorder->callback(), nullptr);
    downloader->Start();
    if (!recorder->waitFinished()) return boost::asio::error::timed_out;
    return recorder->finalCode();
}

// A multi-part download with the recorder of its codes and progress.
struct MultiRun {
    std::shared_ptr<StatusRecorder> status;
    boost::shared_ptr<corvane::http::HttpDownloader> downloader;
};

inline MultiRun startMulti(const corvane::http::HttpApplicationContext& context,
                           const std::string& url, boost::shared_ptr<corvane::OutputStream> output,
                           std::uint64_t from, std::uint64_t size,
                           const std::function<void(int)>& onStatus = nullptr,
                           const corvane::http::StringMap& cookies = {},
                           const corvane::http::HttpHeaders& headers = {}) {
    auto recorder = std::make_shared<StatusRecorder>();
    recorder->onStatus = onStatus;
    corvane::http::HttpStatusCallback status = recorder->status();
    corvane::http::HttpProgressCallback progress = recorder->progress();
    auto downloader = corvane::http::createHttpDownloader(
        context, url, cookies, headers, std::move(output), status, progress, from, size);
    EXPECT_FALSE(status);  // moved from
    return {recorder, downloader};
}

// The value of the Range field of a request, or "" without one.
inline std::string rangeOf(const std::string& request) {
    std::smatch match;
    static const std::regex pattern("\r\nRange: ([^\r]*)\r\n", std::regex::icase);
    return std::regex_search(request, match, pattern) ? match[1].str() : std::string();
}

// Forwards each request to nginx with "Connection: close" and relays the
// answer; the first answer is cut after `cut` bytes when `cut` is not 0.
class Relay {
public:
    Relay(unsigned short upstream, std::size_t cut)
        : peer_([this, upstream, cut](boost::asio::ip::tcp::socket& socket,
                                      const std::string& request) {
              forward(socket, request, upstream, cut && first_ ? cut : 0);
              first_ = false;
          }) {}

    std::string url(const std::string& path) const { return peer_.url(path); }
    std::vector<std::string> ranges() const {
        std::vector<std::string> ranges;
        for (const auto& request : peer_.requests()) ranges.push_back(rangeOf(request));
        return ranges;
    }

private:
    static void forward(boost::asio::ip::tcp::socket& client, std::string request,
                        unsigned short upstream, std::size_t cut) {
        static const std::regex connection("\r\nConnection:[^\r]*", std::regex::icase);
        request = std::regex_replace(request, connection, "");
        request.insert(request.size() - 2, "Connection: close\r\n");
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket server(client.get_executor());
        server.connect({boost::asio::ip::make_address("127.0.0.1"), upstream}, ec);
        if (ec) return;
        boost::asio::write(server, boost::asio::buffer(request), ec);
        std::size_t relayed = 0;
        char buffer[8192];
        while (!ec) {
            std::size_t n = server.read_some(boost::asio::buffer(buffer), ec);
            if (cut != 0 && relayed + n >= cut) {
                boost::asio::write(client, boost::asio::buffer(buffer, cut - relayed), ec);
                break;
            }
            relayed += n;
            boost::system::error_code written;
            boost::asio::write(client, boost::asio::buffer(buffer, n), written);
            if (written) break;
        }
        client.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        client.close(ec);
    }

    bool first_ = true;
    RawPeer peer_;
};

}  // namespace corvane_test
