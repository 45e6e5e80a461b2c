// A registry of named I/O-context pools. Each pool is one io_context run by
// worker threads of its own; the first request for a name creates its pool
// with the thread count the settings give for that name. The pool named ""
// is the default pool. Thread counts can be changed while the pools run;
// after stop() no pool can be had.
//
// Owned through std::shared_ptr (users keep std::weak_ptr). Any thread may
// call it; code running on the pools must not rely on the registry once
// stop() has begun: asking for a pool then throws.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane {

class AsioContext {
public:
    typedef std::unordered_map<std::string, std::size_t> ThreadCounts;
    typedef boost::asio::executor_work_guard<boost::asio::io_context::executor_type> WorkGuard;

    struct Settings {
        // A requested default of 0 means half the hardware threads, at least
        // one, and 2 when the hardware count is unknown or 1.
        explicit Settings(std::size_t defaultThreadCount = 0);
        Settings(std::size_t defaultThreadCount, ThreadCounts threadCounts);

        // The default rule for a machine with `hardwareThreads` threads.
        static std::size_t defaultCount(std::size_t requested, std::size_t hardwareThreads);

        ThreadCounts threadCounts;
        std::size_t defaultThreadCount;
    };

    // One io_context and its workers.
    class IoContext;

    explicit AsioContext(Settings settings);
    // Stops the registry.
    ~AsioContext();
    AsioContext(const AsioContext&) = delete;
    AsioContext& operator=(const AsioContext&) = delete;

    // The pool's io_context, created on first use. Throws std::runtime_error
    // "Cannot get io context: AsioContext is stopped" after stop(), and
    // std::system_error when no worker thread can be started.
    boost::asio::io_context& getIoContext(const std::string& name);
    boost::asio::io_context::strand makeStrand(const std::string& name);
    WorkGuard makeWorkGuard(const std::string& name);

    // Resizes the pools whose names have no explicit count. Not subject to
    // the default rule: 0 stays 0. Nothing after stop().
    void setDefaultThreadCount(std::size_t count);
    // Merges `counts` into the explicit counts and resizes the pools named
    // there. Nothing after stop().
    void setThreadCounts(const ThreadCounts& counts);

    // Refuses every further pool, then stops and joins every pool (the
    // default pool last); handlers still queued never run.
    void stop();

private:
    IoContext& pool(const std::string& name);

    Settings settings_;
    std::unordered_map<std::string, std::unique_ptr<IoContext>> pools_;
    bool stopped_ = false;
    std::mutex mutex_;
};

}  // namespace corvane
