#include "corvane/http/requests_pool.h"

#include "corvane/http/http_request.h"
#include "corvane/log_sources.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

namespace corvane {
namespace http {

HttpRequestsPool::HttpRequestsPool(HttpApplicationContext& context, std::size_t limit)
    : context_(context), threads_(1), running_(boost::make_shared<RunningSet>(limit)) {}

HttpRequestsPool::~HttpRequestsPool() {
    // Tasks that start from now on find the set gone and drop their request.
    running_.reset();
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
    HttpApplicationContext& context = context_;
    boost::weak_ptr<RunningSet> running = running_;
    boost::asio::post(threads_.io_context(),
                      [pool, request, callback = std::move(callback), &context, running]() {
                          runRequest(pool, request, callback, context, running);
                      });
}

void HttpRequestsPool::performRequest(const HttpSimpleRequest& request, bool async) {
    performRequest(request, async, Callback());
}

void HttpRequestsPool::runRequest(thread_pool* pool, const HttpSimpleRequest& request,
                                  const Callback& callback, HttpApplicationContext& context,
                                  const boost::weak_ptr<RunningSet>& running) {
    pool->begin_task();
    boost::shared_ptr<RunningSet> set = running.lock();
    if (!set) {
        pool->end_task();
        return;
    }
    boost::shared_ptr<HttpDownloaderHelperAsync> helper =
        HttpDownloaderHelperAsync::create(context);
    set->insert(helper);
    auto completion = [callback, running](boost::shared_ptr<HttpDownloaderHelperAsync> done, bool) {
        if (boost::shared_ptr<RunningSet> set = running.lock()) set->erase(done);
        if (callback) callback(done->takeResponse());
    };
    try {
        helper->start(request, completion);
    } catch (...) {
        // A request that cannot start gives its slot back and tells its
        // caller why.
        set->erase(helper);
        logger_t<false>("http", "RequestsPool")
            .write(3, "request not started: " + boost::current_exception_diagnostic_information());
        if (callback) {
            HttpSimpleResponse response;
            response.error =
                boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
            response.url = request.url;
            boost::asio::post(context.ioContext(), [callback, response]() { callback(response); });
        }
    }
    set.reset();
    pool->end_task();
}

}  // namespace http
}  // namespace corvane
