// A fixed set of worker threads serving one Boost.Asio io_context.
//
// The HTTP layer and the photo import post their task bodies to
// io_context(); each body calls begin_task() first and end_task() last, which
// lets resize() retire a worker between two tasks instead of in the middle of
// one. A task that throws is reported (standard error and the handler) and
// never ends its worker. The pool's state is shared with its workers, so the
// pool may be destroyed from inside one of its own tasks: that worker is then
// left to finish its task alone instead of being joined.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace corvane {

class thread_pool {
public:
    // Called on the failing worker with the exception that left a task.
    using exception_handler = boost::function<void(boost::exception_ptr)>;

    // Thrown only by end_task() to end a worker marked for retirement; it
    // must be left to propagate out of the task.
    class interrupt_exeption {};

    // Starts `workers` threads. Throws boost::thread_resource_error when a
    // thread cannot be started (the threads already started are stopped).
    explicit thread_pool(std::uint64_t workers, exception_handler handler = exception_handler());

    // Stops the io_context: queued tasks that have not started are dropped,
    // running ones finish, and every worker except the calling one is joined.
    ~thread_pool();

    // What the destructor does, ahead of it: no task starts after this, and
    // the io_context stays valid, so objects bound to it can still be
    // destroyed (their owners ended elsewhere first). A second call does
    // nothing.
    void stop();

    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // Valid for the life of the pool; tasks are posted here.
    boost::asio::io_context& io_context();

    // First call of every task body.
    void begin_task();
    // Last call of every task body; throws interrupt_exeption on a worker that
    // resize() marked for retirement (unless the pool is stopping).
    void end_task();

    // Starts workers up to `workers`, or marks the oldest surplus workers to
    // leave after their next task that calls end_task().
    void resize(std::uint64_t workers);

private:
    struct state;
    boost::shared_ptr<state> state_;
};

}  // namespace corvane
