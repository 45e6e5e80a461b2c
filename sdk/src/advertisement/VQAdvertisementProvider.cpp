/*
 * Downloads a banner feed in the background and picks banners from the result by weight. load
 * starts a detached thread that runs fetchFeed, which gets the body, has parseFeed build the
 * contexts and passes a state, with a provider on success, to the callback on that same thread.
 * nextInstance then serves draws from the contexts. A process-wide counter under its own mutex
 * follows the running threads, since nothing can join them; waitForFetches blocks on it.
 */
#include "corvane/advertisement/provider.h"

#include "corvane/advertisement/feed.h"
#include "corvane/http/application_context.h"
#include "corvane/http/http_request.h"
#include "corvane/text_convert.h"

#include <boost/make_shared.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>

#include <algorithm>
#include <sstream>

namespace corvane {
namespace advertisement {

namespace {

// Copies the banner's strings, so an instance does not depend on the provider that drew it. The
// text is converted once, at construction, and kept in both forms because the accessors return
// references.
class instance_impl : public instance {
public:
    explicit instance_impl(const details::rotation& banner)
        : id_(banner.id),
          url_(banner.url),
          text_(from_utf8(banner.text)),
          textUtf8_(banner.text),
          bannerUrl_(banner.bannerUrl) {}

    const std::string& id() const override { return id_; }
    const std::string& url() const override { return url_; }
    const std::wstring& text() const override { return text_; }
    const std::string& textUtf8() const override { return textUtf8_; }
    const std::string& bannerUrl() const override { return bannerUrl_; }
    const std::vector<char>& bannerData() const override { return bannerData_; }

private:
    std::string id_;
    std::string url_;
    std::wstring text_;
    std::string textUtf8_;
    std::string bannerUrl_;
    std::vector<char> bannerData_;
};

// Fetch threads still running. Never destroyed: a detached fetch may
// outlive the statics of the process.
struct running_fetches {
    boost::mutex mutex;
    boost::condition_variable ended;
    int count = 0;
};

running_fetches& fetches() {
    static running_fetches* running = new running_fetches;
    return *running;
}

// Balances the increment in load, once per fetch: as the last step of the thread, or from load's
// handler when the thread could not be started.
void fetch_ended() {
    running_fetches& running = fetches();
    boost::lock_guard<boost::mutex> lock(running.mutex);
    --running.count;
    running.ended.notify_all();
}

}  // namespace

provider::provider(contexts list) : contexts_(std::move(list)) {}

provider::~provider() = default;

bool provider::load(http::HttpApplicationContext& context, std::string url, std::string application,
                    std::string os, std::string version, std::string region, std::string locale,
                    callback done) {
    {
        // Counted before the thread exists; if the thread did it, a waitForFetches right after
        // load could see zero and return too early.
        boost::lock_guard<boost::mutex> lock(fetches().mutex);
        ++fetches().count;
    }
    try {
        // The captures are built on the calling thread, so the context is copied before load
        // returns. The lambda is mutable because its captures are moved out at the end.
        boost::thread fetch(
            [context = details::sharingCopy(context), url = std::move(url),
             application = std::move(application), os = std::move(os),
             version = std::move(version), region = std::move(region),
             locale = std::move(locale), done = std::move(done)]() mutable {
                details::fetchFeed(context, url, application, os, version, region, locale, done);
                {
                    // What the fetch holds goes before it counts as ended: a
                    // waiter may end the process as soon as none is left.
                    const auto ending = std::move(context);
                    const callback ended = std::move(done);
                }
                fetch_ended();
            });
        fetch.detach();
    } catch (...) {
        // No thread will take the count back, so it is undone here; otherwise waitForFetches would
        // wait out its limit every time.
        fetch_ended();
        throw;
    }
    // Says only that the fetch was started. Download and parse results reach the callback, and a
    // failed start leaves as an exception.
    return true;
}

// Returns true once no fetch is running, at once if there is none, and false when the limit passes
// first. The predicate is tested again after each wake-up, so a spurious one or the end of just
// one of several fetches does not end the wait.
bool provider::waitForFetches(std::chrono::milliseconds limit) {
    running_fetches& running = fetches();
    boost::unique_lock<boost::mutex> lock(running.mutex);
    return running.ended.wait_for(lock, boost::chrono::milliseconds(limit.count()),
                                  [&running] { return running.count == 0; });
}

// Takes the first context whose id is empty or equals the name, then draws one of its banners with
// a chance proportional to its rate. A context without id fits every name, so it hides those after
// it. The result is null when no context fits, it has no banners or the rates sum to 0.
boost::shared_ptr<instance> provider::nextInstance(const std::string& name) {
    const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                    [&name](const boost::shared_ptr<details::context>& c) {
                                        return c->id.empty() || c->id == name;
                                    });
    if (found == contexts_.end()) return {};
    details::context& place = **found;
    if (place.banners.empty()) return {};
    std::uint32_t sum = 0;
    for (const auto& banner : place.banners) sum += banner->rate;
    // Also protects the division by sum below.
    if (sum == 0) return {};
    std::vector<double> weights;
    std::vector<double> cumulative;
    weights.reserve(place.banners.size());
    cumulative.reserve(place.banners.size());
    double running = 0;
    for (const auto& banner : place.banners) {
        weights.push_back(static_cast<double>(banner->rate) / sum);
        running += weights.back();
        cumulative.push_back(running);
    }
    // The upper end is the accumulated total and not 1.0, because rounding can leave the sum of
    // the weights slightly off 1.
    boost::random::uniform_real_distribution<double> draw(0.0, cumulative.back());
    const double u = draw(place.generator);
    // Finds the first banner whose cumulative weight reaches u. Rates 1 and 3 give 0.25 and 1.0,
    // so u = 0.6 passes the first and picks the second. The size test stops at the last banner,
    // keeping the index in range.
    std::size_t chosen = 0;
    while (chosen + 1 < cumulative.size() && cumulative[chosen] < u) ++chosen;
    return boost::make_shared<instance_impl>(*place.banners[chosen]);
}

namespace details {

// Settings and headers are set again after the copy construction, so the copy carries the source's
// values for both however its copy constructor treats them. The result is const: the fetch only
// reads it.
boost::shared_ptr<const http::HttpApplicationContext> sharingCopy(
    const http::HttpApplicationContext& context) {
    auto copy = boost::make_shared<http::HttpApplicationContext>(context);
    copy->setConnectionSettings(context.connectionSettings());
    copy->setHeaders(context.headers());
    return copy;
}

// Two separate try blocks keep the causes apart: what fails up to reading the content is
// DownloadFailed, what fails afterwards is ParseFailed. Failures pass a null provider, and an
// empty callback is skipped.
void fetchFeed(const boost::shared_ptr<const http::HttpApplicationContext>& context,
               const std::string& url, const std::string& application, const std::string& os,
               const std::string& version, const std::string& region, const std::string& locale,
               const provider::callback& done) {
    pthread_setname_np(pthread_self(), "ad-feed");
    std::string body;
    bool fetched = false;
    try {
        http::HttpRequest request = http::HttpRequest::fromContext(*context);
        fetched = request.get(url, false);
        if (fetched) body = request.content();
    } catch (...) {
        // Needed because content() can throw after get() has already set the flag to true.
        fetched = false;
    }
    if (!fetched) {
        if (done) done(provider::State::DownloadFailed, {});
        return;
    }
    try {
        std::istringstream feed(body);
        // A valid feed in which nothing matches is still Ready; its provider has no contexts and
        // nextInstance returns null.
        auto result =
            boost::make_shared<provider>(parseFeed(feed, application, os, version, region, locale));
        if (done) done(provider::State::Ready, result);
    } catch (...) {
        if (done) done(provider::State::ParseFailed, {});
    }
}

}  // namespace details

}  // namespace advertisement
}  // namespace corvane
