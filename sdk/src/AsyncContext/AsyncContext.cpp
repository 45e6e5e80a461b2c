#include "corvane/async_context.h"

#include "corvane/join_when_ended.h"

#include <boost/assert/source_location.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/thread.hpp>
#include <boost/throw_exception.hpp>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace corvane {

namespace {

const char* const kSource = "sdk/src/AsyncContext/AsyncContext.cpp";

[[noreturn]] void throwDeadlock(const char* function, int line) {
    boost::throw_exception(std::runtime_error("AsyncContext: deadlock detected"),
                           boost::source_location(kSource, line, function));
}

}  // namespace

AsyncContext::AsyncContext(ExceptionHandler exceptionHandler) {
    httpContext_.emplace(exceptionHandler);
    workingPool_ = std::make_shared<thread_pool>(1, exceptionHandler);
}

AsyncContext::~AsyncContext() {
    if (workingPool_) workingPool_->stop();
    if (httpContext_ && httpContext_->ioThread()->onIoThread()) {
        // The last owner let go inside a handler of the HTTP I/O thread (a
        // response delivered as the owner shut down). That thread cannot
        // join itself: a thread of its own ends the context once the
        // current handler has returned, and is joined once it has.
        try {
            join_when_ended(boost::thread(
                [context = std::move(*httpContext_), pool = std::move(workingPool_)]() mutable {
                    // Both end here, in that order: the thread's own record
                    // outlives the thread.
                    { const http::HttpApplicationContext ending = std::move(context); }
                    pool.reset();
                }));
        } catch (const boost::thread_resource_error&) {
            // Released here, the I/O thread is left to end by itself.
        }
    }
    httpContext_.reset();
    workingPool_.reset();
}

boost::asio::io_context& AsyncContext::getHttpService() {
    boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
    if (!lock.owns_lock() || !httpContext_)
        throwDeadlock("boost::asio::io_service& corvane::AsyncContext::getHttpService()", __LINE__);
    return httpContext_->ioContext();
}

boost::asio::io_context& AsyncContext::getWorkingService() {
    boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
    if (!lock.owns_lock() || !workingPool_)
        throwDeadlock("boost::asio::io_service& corvane::AsyncContext::getWorkingService()",
                      __LINE__);
    return workingPool_->io_context();
}

http::HttpApplicationContext& AsyncContext::getHttpContext() {
    boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
    if (!lock.owns_lock() || !httpContext_)
        throwDeadlock(
            "corvane::http::HttpApplicationContext& corvane::AsyncContext::getHttpContext()",
            __LINE__);
    return *httpContext_;
}

void AsyncContext::dispose() {
    // The teardown joins the working pool's and the I/O thread; it runs on a
    // thread of its own so that it never joins the thread it runs on.
    std::thread teardown;
    try {
        teardown = std::thread([this] { tearDown(); });
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::resource_unavailable_try_again) throw;
        tearDown();
        return;
    }
    teardown.join();
}

void AsyncContext::tearDown() {
    // From the moment this waits, readers fail instead of queueing behind it.
    boost::unique_lock<boost::shared_mutex> lock(disposeLock_);
    if (workingPool_) workingPool_->stop();
    httpContext_.reset();
    workingPool_.reset();
}

bool AsyncContext::isDisposed() {
    boost::shared_lock<boost::shared_mutex> lock(disposeLock_, boost::try_to_lock);
    return lock.owns_lock() && !workingPool_;
}

}  // namespace corvane
