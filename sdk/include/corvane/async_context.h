// The base of long-lived objects that work asynchronously (the photo
// import). It owns an HTTP application context and a one-thread working
// pool, hands them out through guarded getters, runs posted tasks on the
// pool and tears both down in dispose().
//
// Code still running on the threads being torn down must never wait for the
// teardown, which waits for that code: while dispose() runs, the getters
// throw "AsyncContext: deadlock detected" and post() drops its task, both
// without blocking. The getters throw the same after disposal.
//
// Owned by boost::shared_ptr; performers hold it weakly. Any thread may call
// the getters, post and isDisposed; dispose() must not be called from the
// working pool's thread or from the HTTP I/O thread, which it joins.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/inheritable_enable_shared_from_this.h"
#include "corvane/thread_pool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/core/noncopyable.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <memory>

namespace corvane {

class AsyncContext : public inheritable_enable_shared_from_this<AsyncContext>,
                     private boost::noncopyable {
public:
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;

    // Starts the HTTP context's I/O thread and the working pool's thread;
    // both report escaping exceptions to `exceptionHandler` (may be empty).
    explicit AsyncContext(ExceptionHandler exceptionHandler);
    // Tears down whatever dispose() left: the working pool's thread stops,
    // the HTTP context ends, then the pool's io_context goes. HTTP handlers
    // may hold objects bound to the pool's io_context (timers), which must
    // not outlive it. Run on the HTTP I/O thread (a handler held the last
    // owner), it leaves the HTTP context and then the pool to a thread of
    // its own, which joins the I/O thread once the current handler has
    // returned.
    ~AsyncContext() override;

    // The HTTP context's I/O context.
    boost::asio::io_context& getHttpService();
    // The working pool's I/O context.
    boost::asio::io_context& getWorkingService();
    http::HttpApplicationContext& getHttpContext();

    // Runs `task` on the working pool, counted as one of its tasks. Dropped
    // without a word while dispose() runs or after it. An empty task throws
    // boost::bad_function_call on the pool thread.
    void post(boost::function<void()> task) {
        boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
        if (!lock.owns_lock() || !workingPool_) return;
        thread_pool* pool = workingPool_.get();
        // A task may drop the last owner of this context: the pool is then
        // gone when the task returns and must not be touched again.
        std::weak_ptr<void> alive = alive_;
        boost::asio::post(pool->io_context(), [pool, alive, task = std::move(task)] {
            pool->begin_task();
            try {
                task();
            } catch (...) {
                if (!alive.expired()) pool->end_task();
                throw;
            }
            if (!alive.expired()) pool->end_task();
        });
    }

    // Runs `task` on the calling thread with dispose() held off, so that the
    // HTTP context and the working pool outlive it; false, without running
    // it, while dispose() runs or after it. `task` must not call dispose().
    template <class Task>
    bool runUndisposed(Task&& task) {
        boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
        if (!lock.owns_lock() || !httpContext_ || !workingPool_) return false;
        task();
        return true;
    }

    // Stops the working pool (queued tasks never run) and the HTTP context,
    // in the destructor's order, and returns when both are gone. A second
    // call does nothing.
    void dispose();
    // True once dispose() has finished; false before and while it runs.
    bool isDisposed();

private:
    void tearDown();

    boost::shared_mutex disposeLock_;
    boost::optional<http::HttpApplicationContext> httpContext_;
    // Shared only to outlive the HTTP context when the last owner lets go on
    // the HTTP I/O thread (see the destructor).
    std::shared_ptr<thread_pool> workingPool_;
    // Expires with the object; see post().
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};

}  // namespace corvane
