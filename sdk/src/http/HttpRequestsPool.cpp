#include "corvane/http/requests_pool.h"

#include "corvane/http/http_request.h"
#include "corvane/log_sources.h"
#include "corvane/make_shared_helper.h"

#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace http {

namespace {

// A transfer thread and the count of transfers on it.
struct Lane {
    Lane()
        : thread(boost::make_shared<MakeSharedHelper<IoContextWithThread>>(
              IoContextWithThread::ExceptionHandler())) {}

    boost::shared_ptr<IoContextWithThread> thread;
    std::atomic<std::size_t> transfers{0};
};

// The transfer threads of one HTTP context, kept with its I/O context. When
// that ends, the threads are stopped and joined before anything of it goes,
// and their transfers are dropped without callbacks, as the context's own
// are; so a transfer never outlives what it answers to.
class TransferLanes : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;

    explicit TransferLanes(boost::asio::execution_context& owner) : service(owner) {}

    // The lane with the fewest transfers, or a new one while none is idle
    // and fewer than `most` exist. Null once the context is ending.
    Lane* pick(std::size_t most) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_) return nullptr;
        Lane* best = nullptr;
        std::size_t usable = 0;
        for (const auto& lane : lanes_) {
            if (usable++ == most) break;
            if (!best || lane->transfers < best->transfers) best = lane.get();
        }
        if ((!best || best->transfers > 0) && lanes_.size() < most) {
            lanes_.push_back(std::make_unique<Lane>());
            best = lanes_.back().get();
        }
        return best;
    }

private:
    void shutdown() override {
        std::vector<std::unique_ptr<Lane>> lanes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            lanes.swap(lanes_);
        }
        // Each thread is stopped and joined; then its pending handlers go.
        lanes.clear();
    }

    std::mutex mutex_;
    bool ended_ = false;
    std::vector<std::unique_ptr<Lane>> lanes_;
};

boost::asio::execution_context::id TransferLanes::id;

// A lane for the next transfer; null when it must run on the context's own
// thread: the context has a session, or no thread could be started.
Lane* laneFor(HttpApplicationContext& context, std::size_t most) {
    if (context.session()) return nullptr;
    try {
        boost::asio::execution_context& io = context.ioContext();
        return boost::asio::use_service<TransferLanes>(io).pick(most);
    } catch (...) {
        logger_t<false>("http", "RequestsPool")
            .write(3, "no transfer thread: " + boost::current_exception_diagnostic_information());
        return nullptr;
    }
}

}  // namespace

struct HttpRequestsPool::Shared {
    explicit Shared(std::size_t limit) : running(limit) {}

    // Calls `call` unless the pool has ended. The gate is held while it
    // runs, so the pool's end can wait for a callback running on another
    // thread, and a callback that ends the pool finds the gate its own.
    template <class Call>
    void answer(const Call& call) {
        std::lock_guard<std::recursive_mutex> lock(gate);
        if (!ended) call();
    }

    RunningSet running;
    std::recursive_mutex gate;
    std::atomic<bool> ended{false};
};

HttpRequestsPool::HttpRequestsPool(HttpApplicationContext& context, std::size_t limit)
    : context_(context),
      lanes_(std::max<std::size_t>(
          1, std::min<std::size_t>(limit, std::thread::hardware_concurrency()))),
      threads_(1),
      shared_(boost::make_shared<Shared>(limit)) {}

HttpRequestsPool::~HttpRequestsPool() {
    // A task waiting for a slot gives up, and no queued one starts; the
    // worker is then free at once (a slot is freed only on the I/O thread,
    // which may be the one running this).
    shared_->running.close();
    threads_.stop();
    // No callback starts from now on; the cancelled transfers end later
    // without theirs.
    shared_->ended = true;
    for (const auto& helper : shared_->running.items()) helper->cancel();
    // One that had started may still run on the I/O thread.
    std::lock_guard<std::recursive_mutex> lock(shared_->gate);
}

void HttpRequestsPool::performRequest(const HttpSimpleRequest& request, bool async,
                                      Callback callback) {
    if (!async) {
        HttpRequest sync = HttpRequest::fromContext(context_);
        sync.perform(request);
        if (callback) callback(sync.takeResponse());
        return;
    }
    thread_pool* pool = &threads_;
    const std::size_t lanes = lanes_;
    HttpApplicationContext& context = context_;
    boost::asio::post(threads_.io_context(), [pool, lanes, request, callback = std::move(callback),
                                              &context, shared = shared_]() {
        runRequest(pool, lanes, request, callback, context, shared);
    });
}

void HttpRequestsPool::performRequest(const HttpSimpleRequest& request, bool async) {
    performRequest(request, async, Callback());
}

void HttpRequestsPool::runRequest(thread_pool* pool, std::size_t lanes,
                                  const HttpSimpleRequest& request, const Callback& callback,
                                  HttpApplicationContext& context,
                                  const boost::shared_ptr<Shared>& shared) {
    pool->begin_task();
    Lane* const lane = laneFor(context, lanes);
    boost::shared_ptr<HttpDownloaderHelperAsync> helper =
        lane ? HttpDownloaderHelperAsync::create(context, lane->thread->ioContext())
             : HttpDownloaderHelperAsync::create(context);
    // Refused once the pool is ending: the request is dropped unstarted.
    if (!shared->running.insert(helper)) {
        pool->end_task();
        return;
    }
    if (lane) ++lane->transfers;
    // Both outlive the transfer's handlers, which end with the context.
    boost::asio::io_context& answers = context.ioContext();
    auto completion = [callback, shared, lane, &answers](
                          boost::shared_ptr<HttpDownloaderHelperAsync> done, bool) {
        if (lane) --lane->transfers;
        // The slot is given back and the callback called on the context's
        // I/O thread, as for a transfer that ran there.
        auto answer = [callback, shared, done, response = done->takeResponse()]() {
            shared->running.erase(done);
            if (callback) shared->answer([&] { callback(response); });
        };
        if (lane)
            boost::asio::post(answers, std::move(answer));
        else
            answer();
    };
    try {
        helper->start(request, completion);
    } catch (...) {
        // A request that cannot start gives its slot back and tells its
        // caller why.
        if (lane) --lane->transfers;
        shared->running.erase(helper);
        logger_t<false>("http", "RequestsPool")
            .write(3, "request not started: " + boost::current_exception_diagnostic_information());
        if (callback) {
            HttpSimpleResponse response;
            response.error =
                boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
            response.url = request.url;
            boost::asio::post(context.ioContext(), [callback, response, shared]() {
                shared->answer([&] { callback(response); });
            });
        }
    }
    pool->end_task();
}

}  // namespace http
}  // namespace corvane
