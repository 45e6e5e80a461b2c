// The application's entry point for plain requests: asynchronous ones run
// in call order with at most `limit` in flight, synchronous ones at once on
// the caller's thread.
//
// Asynchronous transfers are spread over transfer threads that belong to
// the context's I/O context (one per processor at most, started when first
// needed, shared by the pools over the context), so that many large answers
// are not read, decrypted and copied on one processor. Their callbacks
// still run on the context's I/O thread, and they end with the context as
// the transfers on its own thread do. A context with a session keeps its
// transfers on its I/O thread, since a session takes no lock of its own.
#pragma once

#include "corvane/http/application_context.h"
#include "corvane/http/downloader_helper.h"
#include "corvane/http/request.h"
#include "corvane/thread_pool.h"
#include "corvane/utils/concurrent_set.h"

#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <cstddef>

namespace corvane {
namespace http {

class HttpRequestsPool {
public:
    typedef boost::function<void(const HttpSimpleResponse&)> Callback;
    typedef utils::ConcurrentSet<boost::shared_ptr<HttpDownloaderHelperAsync>> RunningSet;

    // `context` must outlive the pool.
    HttpRequestsPool(HttpApplicationContext& context, std::size_t limit);
    // Cancels the running requests and drops the queued ones unstarted; no
    // callback runs once it has returned. It waits for nothing on the network,
    // only for a callback of the pool that runs on another thread at that
    // moment; it may be called from a callback of the pool.
    ~HttpRequestsPool();

    // Asynchronous callbacks run on the context's I/O thread, synchronous
    // ones on the caller's thread before this returns. May be empty.
    void performRequest(const HttpSimpleRequest& request, bool async, Callback callback);
    void performRequest(const HttpSimpleRequest& request, bool async);

private:
    struct Shared;

    static void runRequest(thread_pool* pool, std::size_t lanes, const HttpSimpleRequest& request,
                           const Callback& callback, HttpApplicationContext& context,
                           const boost::shared_ptr<Shared>& shared);

    HttpApplicationContext& context_;
    // The most transfer threads this pool's requests spread over.
    std::size_t lanes_;
    thread_pool threads_;
    // The running requests and the callbacks' gate, shared with the tasks
    // and the completions, which may outlive the pool.
    boost::shared_ptr<Shared> shared_;
};

}  // namespace http
}  // namespace corvane
