/*
 * Tries a list of URLs in order and keeps the body of the first one that succeeds. The blocking
 * and the coroutine probe each call themselves with the next index until a request succeeds or the
 * list ends; a std::exception ends the search with false instead of moving on. Both share the
 * list, the found flag and the content, which mutex_ guards.
 */
#include "corvane/http/url_list_probe.h"

#include "corvane/http/asio_request_perform.h"
#include "corvane/http/http_request.h"
#include "corvane/http/http_utils.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include <exception>
#include <utility>

namespace corvane {
namespace http {

namespace {

const std::int64_t kOpenTimeoutMs = 5000;

}  // namespace

UrlListProbe::UrlListProbe(HttpApplicationContext& context) : context_(&context), found_(false) {}

UrlListProbe::UrlListProbe(HttpApplicationContext& context, std::string content)
    : context_(&context), found_(true), content_(std::move(content)) {}

void UrlListProbe::setUrls(std::vector<std::string> urls) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    urls_ = std::move(urls);
    // content_ keeps its earlier text, so check isFound before relying on content after a new list
    // is set.
    found_ = false;
}

bool UrlListProbe::isFound() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return found_;
}

std::string UrlListProbe::content() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return content_;
}

bool UrlListProbe::probe() {
    return probeFrom(0);
}

bool UrlListProbe::probeFrom(std::size_t index) {
    try {
        // The lock stays held through the blocking request, so isFound, content and setUrls wait
        // until this URL is settled.
        boost::unique_lock<boost::mutex> lock(mutex_);
        if (index >= urls_.size()) return false;
        found_ = false;
        // The timeout is set on a copy, so the context's own settings keep theirs.
        auto settings = boost::make_shared<HttpConnectionSettings>(*context_->connectionSettings());
        settings->openTimeout = kOpenTimeoutMs;
        HttpRequest request = HttpRequest::fromContext(settings, context_->headers(), nullptr);
        request.get(urls_[index], false);
        if (!request.error()) {
            content_ = request.content();
            found_ = true;
            return true;
        }
        // boost::mutex is not recursive: the next call locks it again and would block on itself if
        // it were still held here.
        lock.unlock();
        return probeFrom(index + 1);
    } catch (const std::exception&) {
        return false;
    }
}

bool UrlListProbe::probeAsync(const std::shared_ptr<AsioContext>& registry,
                              boost::asio::yield_context yield) {
    return probeAsyncFrom(registry, yield, 0);
}

bool UrlListProbe::probeAsyncFrom(const std::shared_ptr<AsioContext>& registry,
                                  boost::asio::yield_context yield, std::size_t index) {
    // Only std::exception is caught: the coroutine's own unwinding must pass.
    try {
        std::string url;
        {
            boost::lock_guard<boost::mutex> lock(mutex_);
            // Unlike probe, this keeps an earlier success and returns true without a new request.
            // The URL is copied out so that the mutex is free while the coroutine is suspended;
            // the list may change meanwhile, so each call checks its index again.
            if (found_ || index >= urls_.size()) return found_;
            url = urls_[index];
        }
        HttpApplicationContext copy(*context_);
        copy.connectionSettings()->openTimeout = kOpenTimeoutMs;
        const std::shared_ptr<AsioHttpRequestPerform> performer =
            AsioHttpRequestPerform::create(registry, copy, false);
        if (!performer) return false;
        HttpSimpleRequest request;
        request.url = url;
        request.headers = context_->headers();
        request.version = 11;
        HttpSimpleResponse response = performer->performAsync(request, yield);
        if (isStatusOk(response)) {
            boost::lock_guard<boost::mutex> lock(mutex_);
            content_ = std::move(response.content);
            found_ = true;
            return true;
        }
        return probeAsyncFrom(registry, yield, index + 1);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace http
}  // namespace corvane
