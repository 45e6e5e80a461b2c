/*
 * Runs named thread pools, each one an io_context with its own workers. A pool is created the
 * first time its name is asked for, sized by the explicit count for that name or else by the
 * default. Lookups, resizes and the stopped_ flag share one registry mutex, and the pools are
 * joined outside it. Once stop() has run, requests for a pool throw and resizes do nothing.
 */
#include "corvane/asio_context.h"

#include "corvane/log_sources.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/system/system_error.hpp>

#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Thrown by a handler to end the worker that runs it.
class InterruptionException : public std::exception {};

}  // namespace

// One pool: workers that all run the same io_context, kept from running dry by a work guard.
// Shrinking is done by posting handlers that throw, so a resize does not wait for a worker to end.
class AsioContext::IoContext {
public:
    // Starts `threadCount` workers; 0 is allowed (handlers wait for a resize).
    explicit IoContext(std::size_t threadCount);
    // Stops the io_context and joins every worker; queued handlers are
    // destroyed without running.
    ~IoContext();

    boost::asio::io_context& ioContext() { return io_; }
    void setThreadCount(std::size_t count);

private:
    void threadFunc();
    // Caller holds mutex_ (or is the constructor).
    void startWorkers(std::size_t count);
    void stopAndJoin();

    // Declared before work_, which is built from its executor and must be released before the
    // io_context is destroyed.
    boost::asio::io_context io_;
    WorkGuard work_;
    // Workers that ended after a shrink stay here until the pool is joined.
    std::vector<std::thread> workers_;
    // Workers the pool is meant to have. After a shrink workers_ can be longer, since ended
    // threads stay in it.
    std::size_t threadCount_ = 0;
    std::mutex mutex_;
};

AsioContext::IoContext::IoContext(std::size_t threadCount) : work_(io_.get_executor()) {
    workers_.reserve(threadCount);
    // If a thread fails to start, the destructor will not run for this half-built object. The
    // workers already started must be joined here, because destroying a joinable std::thread
    // terminates the process.
    try {
        startWorkers(threadCount);
    } catch (...) {
        stopAndJoin();
        throw;
    }
}

AsioContext::IoContext::~IoContext() {
    stopAndJoin();
}

// Must run on a thread outside the pool, as a thread cannot join itself. A handler already running
// is waited for.
void AsioContext::IoContext::stopAndJoin() {
    work_.reset();
    io_.stop();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

void AsioContext::IoContext::startWorkers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        workers_.emplace_back([this] { threadFunc(); });
        // Counted one by one, so that the count matches the threads really started if a later
        // start throws.
        ++threadCount_;
    }
}

// Growing starts threads at once; shrinking takes effect as workers reach the posted handlers,
// behind work already queued. Going from 4 to 2 posts two of them, and each ends one worker.
void AsioContext::IoContext::setThreadCount(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > threadCount_) {
        // Based on workers_.size(), which includes ended threads: after 4 shrank to 2, growing to
        // 3 reserves 4 + 3 - 2 = 5 and starts one thread.
        workers_.reserve(workers_.size() + count - threadCount_);
        startWorkers(count - threadCount_);
    } else {
        for (std::size_t i = count; i < threadCount_; ++i)
            boost::asio::post(io_, [] { throw InterruptionException(); });
        threadCount_ = count;
    }
}

void AsioContext::IoContext::threadFunc() {
    pthread_setname_np(pthread_self(), "asio_pool");
    log_trivial(2, "AsioContext::IoContext::threadFunc started");
    // An exception from a handler leaves run() but does not stop the io_context, so the worker
    // logs it and calls run() again.
    for (;;) {
        try {
            boost::system::error_code error;
            io_.run(error);
            // Thrown only to reach the logging branch below, after which the loop goes on.
            if (error) throw boost::system::system_error(error);
            log_trivial(2, "AsioContext::IoContext::threadFunc finished");
            return;
        } catch (const InterruptionException&) {
            log_trivial(2, "AsioContext::IoContext::threadFunc interrupted");
            return;
        } catch (...) {
            log_trivial(4, boost::format("AsioContext::IoContext::threadFunc unknown exception is "
                                         "thrown : %1%") %
                               boost::current_exception_diagnostic_information());
        }
    }
}

AsioContext::Settings::Settings(std::size_t defaultThreadCount)
    : defaultThreadCount(defaultCount(defaultThreadCount, std::thread::hardware_concurrency())) {}

AsioContext::Settings::Settings(std::size_t defaultThreadCount, ThreadCounts threadCounts)
    : threadCounts(std::move(threadCounts)),
      defaultThreadCount(defaultCount(defaultThreadCount, std::thread::hardware_concurrency())) {}

// A request of 0 means half the hardware threads: 8 gives 4, while 1, or 0 when the number is
// unknown, gives 2.
std::size_t AsioContext::Settings::defaultCount(std::size_t requested,
                                                std::size_t hardwareThreads) {
    if (requested != 0) return requested;
    const std::size_t half = hardwareThreads / 2;
    return half != 0 ? half : 2;
}

AsioContext::AsioContext(Settings settings) : settings_(std::move(settings)) {}

AsioContext::~AsioContext() {
    stop();
}

// Caller holds mutex_. The pool is owned through a pointer, so the returned reference survives
// later insertions and ends with stop().
AsioContext::IoContext& AsioContext::pool(const std::string& name) {
    if (stopped_) throw std::runtime_error("Cannot get io context: AsioContext is stopped");
    const auto found = pools_.find(name);
    if (found != pools_.end()) return *found->second;
    const auto explicitCount = settings_.threadCounts.find(name);
    const std::size_t count = explicitCount != settings_.threadCounts.end()
                                  ? explicitCount->second
                                  : settings_.defaultThreadCount;
    log_trivial(
        2, boost::format("Creating new io context pool '%1%' with %2% thread(s)") % name % count);
    auto created = std::make_unique<IoContext>(count);
    IoContext& result = *created;
    pools_.emplace(name, std::move(created));
    return result;
}

boost::asio::io_context& AsioContext::getIoContext(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return pool(name).ioContext();
}

boost::asio::io_context::strand AsioContext::makeStrand(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return boost::asio::io_context::strand(pool(name).ioContext());
}

AsioContext::WorkGuard AsioContext::makeWorkGuard(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return boost::asio::make_work_guard(pool(name).ioContext());
}

// Pools with an explicit count keep it. A count of 0 is taken literally here and does not go
// through defaultCount().
void AsioContext::setDefaultThreadCount(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || count == settings_.defaultThreadCount) return;
    settings_.defaultThreadCount = count;
    for (auto& entry : pools_)
        if (settings_.threadCounts.count(entry.first) == 0) entry.second->setThreadCount(count);
}

void AsioContext::setThreadCounts(const ThreadCounts& counts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || counts == settings_.threadCounts) return;
    // Merges rather than replaces: {a:2, b:3} updated with {b:5} becomes {a:2, b:5}.
    for (const auto& entry : counts) settings_.threadCounts[entry.first] = entry.second;
    for (const auto& entry : settings_.threadCounts) {
        const auto found = pools_.find(entry.first);
        if (found != pools_.end()) found->second->setThreadCount(entry.second);
    }
}

void AsioContext::stop() {
    std::vector<std::unique_ptr<IoContext>> named;
    std::unique_ptr<IoContext> defaultPool;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lets the destructor follow an explicit stop().
        if (stopped_) return;
        stopped_ = true;
        for (auto& entry : pools_) {
            if (entry.first.empty())
                defaultPool = std::move(entry.second);
            else
                named.push_back(std::move(entry.second));
        }
        pools_.clear();
    }
    // Joined without the registry mutex: a handler that asks for a pool now
    // gets the stopped error instead of waiting for this very join.
    named.clear();
    // Ended last, so its io_context still exists while handlers of the named pools finish.
    defaultPool.reset();
}

}  // namespace corvane
