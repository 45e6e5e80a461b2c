// The application's entry point for plain requests: asynchronous ones run
// in call order with at most `limit` in flight, synchronous ones at once on
// the caller's thread.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/downloader_helper.h"
#include "corvane/http/request.h"
#include "corvane/thread_pool.h"
#include "corvane/utils/concurrent_set.h"

#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>

#include <cstddef>

namespace corvane {
namespace http {

class HttpRequestsPool {
public:
    typedef boost::function<void(const HttpSimpleResponse&)> Callback;
    typedef utils::ConcurrentSet<boost::shared_ptr<HttpDownloaderHelperAsync>> RunningSet;

    // `context` must outlive the pool.
    HttpRequestsPool(HttpApplicationContext& context, std::size_t limit);
    // Queued requests that have not started are dropped with their callbacks.
    ~HttpRequestsPool();

    // Asynchronous callbacks run on the context's I/O thread, synchronous
    // ones on the caller's thread before this returns. May be empty.
    void performRequest(const HttpSimpleRequest& request, bool async, Callback callback);
    void performRequest(const HttpSimpleRequest& request, bool async);

private:
    static void runRequest(thread_pool* pool, const HttpSimpleRequest& request,
                           const Callback& callback, HttpApplicationContext& context,
                           const boost::weak_ptr<RunningSet>& running);

    HttpApplicationContext& context_;
    thread_pool threads_;
    boost::shared_ptr<RunningSet> running_;
};

}  // namespace http
}  // namespace corvane
