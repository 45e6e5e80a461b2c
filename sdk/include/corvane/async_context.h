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

namespace corvane {

class AsyncContext : public inheritable_enable_shared_from_this<AsyncContext>,
                     private boost::noncopyable {
public:
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;

    // Starts the HTTP context's I/O thread and the working pool's thread;
    // both report escaping exceptions to `exceptionHandler` (may be empty).
    explicit AsyncContext(ExceptionHandler exceptionHandler);
    // Tears down whatever dispose() left: the working pool, then the HTTP
    // context.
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
        thread_pool* pool = &*workingPool_;
        boost::asio::post(pool->io_context(), [pool, task = std::move(task)] {
            pool->begin_task();
            try {
                task();
            } catch (...) {
                pool->end_task();
                throw;
            }
            pool->end_task();
        });
    }

    // Stops the working pool (queued tasks never run) and the HTTP context,
    // and returns when both are gone. A second call does nothing.
    void dispose();
    // True once dispose() has finished; false before and while it runs.
    bool isDisposed();

private:
    void tearDown();

    boost::shared_mutex disposeLock_;
    boost::optional<http::HttpApplicationContext> httpContext_;
    boost::optional<thread_pool> workingPool_;
};

}  // namespace corvane
