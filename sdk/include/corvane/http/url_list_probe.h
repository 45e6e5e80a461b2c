// Fetches a document that may be served from several places: the URLs are
// tried in order with an open time-out of 5000 ms, and the body of the first
// answer with status 200 is kept. Failing URLs are skipped silently; when
// none answers, the previous content stays.
//
// Any thread may call it. probe() holds the probe's mutex during each
// request; probeAsync() only while it reads or writes the members.
#pragma once

#include "corvane/asio_context.h"
#include "corvane/http/application_context.h"

#include <boost/asio/spawn.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace http {

class UrlListProbe {
public:
    // Not found, empty content. `context` must outlive the probe.
    explicit UrlListProbe(HttpApplicationContext& context);
    // Counts as found with `content` until the first setUrls.
    UrlListProbe(HttpApplicationContext& context, std::string content);

    // Replaces the list and clears the found flag; the content stays.
    void setUrls(std::vector<std::string> urls);
    bool isFound();
    // A copy, taken under the mutex.
    std::string content();

    // Tries the list from its start on the calling thread, even when the
    // content was already found; true when a URL answered.
    bool probe();
    // The same inside a coroutine, over a copy of the context (its own
    // session clone) and the registry's default pool; returns the found flag
    // at once when it is already set, or when `registry` is null.
    bool probeAsync(const std::shared_ptr<AsioContext>& registry, boost::asio::yield_context yield);

private:
    bool probeFrom(std::size_t index);
    bool probeAsyncFrom(const std::shared_ptr<AsioContext>& registry,
                        boost::asio::yield_context yield, std::size_t index);

    HttpApplicationContext* context_;
    std::vector<std::string> urls_;
    bool found_;
    std::string content_;
    boost::mutex mutex_;
};

}  // namespace http
}  // namespace corvane
