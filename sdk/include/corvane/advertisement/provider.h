// The advertisement feed provider: fetches the maker's advertisement feed
// once on a thread of its own, keeps the contexts that fit the running
// application and hands out banners of a named context by a weighted draw.
// Free of Qt.
//
// load returns at once; its callback runs on the fetch thread with the
// outcome. A provider is immutable after the hand-over except for the draw
// engines, so nextInstance calls on one provider must come from one thread
// at a time. Instances are independent copies usable on any thread.
#pragma once

#include "corvane/types.h"

#include <boost/function.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

namespace http {
class HttpApplicationContext;
}

namespace advertisement {

namespace details {
struct context;
}

// One banner, copied out of the feed.
class instance : public interface_base {
public:
    virtual const std::string& id() const = 0;
    virtual const std::string& url() const = 0;
    // The text as wide characters; empty when the feed's text is not UTF-8.
    virtual const std::wstring& text() const = 0;
    virtual const std::string& textUtf8() const = 0;
    virtual const std::string& bannerUrl() const = 0;
    // Room for the image bytes; the provider leaves it empty.
    virtual const std::vector<char>& bannerData() const = 0;
    ~instance() override = default;
};

class provider : public interface_base {
public:
    enum class State { Ready = 1, DownloadFailed = 3, ParseFailed = 4 };
    typedef std::vector<boost::shared_ptr<details::context>> contexts;
    typedef boost::function<void(State, boost::shared_ptr<provider>)> callback;

    // Takes over the matched contexts, in document order.
    explicit provider(contexts list);
    ~provider() override;

    // Starts a detached thread that fetches `url` with a request built from
    // a copy of `context`, parses the feed and calls `done` (when set) on
    // that thread. Returns true at once; throws boost::thread_resource_error
    // when the thread cannot be made.
    static bool load(http::HttpApplicationContext& context, std::string url,
                     std::string application, std::string os, std::string version,
                     std::string region, std::string locale, callback done);

    // Waits at most `limit` for every fetch started by load to end; true
    // when none runs. A fetch still running at exit would use the process's
    // statics (TLS, logs) while they are destroyed.
    static bool waitForFetches(std::chrono::milliseconds limit);

    // A banner of the first context whose id is empty or equal to `name`,
    // drawn by rate; empty when that context has none or all rates are 0.
    boost::shared_ptr<instance> nextInstance(const std::string& name);

private:
    contexts contexts_;
};

}  // namespace advertisement
}  // namespace corvane
