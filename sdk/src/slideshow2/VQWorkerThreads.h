// Worker threads around one Boost.Asio io_context, for the slideshow's
// background pools (photo loading, face detection).
//
// Each worker keeps the object alive while it runs, so a pool may be torn
// down from inside one of its own jobs, or while a job is held in a call
// that may never return: such a worker is left to end on its own instead of
// being joined, and the io_context goes when the last worker leaves it. Jobs
// still queued at teardown are destroyed without running.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

// The processors online, 0 when the system cannot tell: the default size of
// the background pools.
unsigned online_processors();

class worker_threads : public boost::enable_shared_from_this<worker_threads> {
public:
    // Starts `count` workers named `name` (at most 15 characters show).
    // `owner` prefixes the log line of a job that let an exception out.
    // Throws the thread library's errors; workers already started are then
    // stopped and joined.
    static boost::shared_ptr<worker_threads> start(std::size_t count, const std::string& name,
                                                   const std::string& owner);

    boost::asio::io_context& io() { return io_; }

    // Every worker leaves after its current job; all but the calling thread
    // and those `left` names are joined. Safe to call twice. A worker left
    // ends on its own (join_when_ended); `held_now`, when given, tells the
    // exit whether it still waits in a call that may never return.
    void stop_and_join(const std::function<bool(boost::thread::id)>& left = {},
                       const std::function<bool(boost::thread::id)>& held_now = {});

    // One more worker, for one held in a job that may not end soon. Nothing
    // after stop_and_join. Throws the thread library's errors.
    void add_worker();
    // Called from a job: its worker leaves once the job has returned.
    static void leave_after_current_job();

    ~worker_threads();
    worker_threads(const worker_threads&) = delete;
    worker_threads& operator=(const worker_threads&) = delete;

    // Public for boost::make_shared; use start().
    worker_threads(const std::string& name, const std::string& owner);

private:
    void run();
    void start_worker_locked();

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::mutex mutex_;
    // Guarded by mutex_.
    boost::thread_group workers_;
    std::vector<boost::thread*> threads_;
    bool stopped_ = false;
    std::string name_;
    std::string owner_;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
