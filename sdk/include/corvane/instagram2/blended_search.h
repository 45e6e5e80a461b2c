// The service's blended top search: the users, hashtags and places that
// match a text, merged into one list ordered by the rank the service gave
// each of them.
//
// One object per import core, made on the core's first search and kept;
// it holds the core weakly. Searches are queued and sent one at a time in
// the order they were issued: the next request goes out once the current
// search has finished (results handed over, request failed, cancelled).
// The queue lives on the core's working pool; the callback of a search is
// called there, once, and not at all for a failed or cancelled search.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace corvane {
namespace http {
struct HttpSimpleResponse;
}
namespace instagram2 {

// One user, hashtag or place of a search answer; exactly the part named by
// `kind` is present.
struct BlendedSearchResult {
    enum Kind : std::uint32_t { User = 1, Hashtag = 2, Place = 3 };

    struct UserInfo {
        std::string id;
        std::string username;
        std::string fullName;
        std::string profilePicUrl;
        boost::optional<bool> isPrivate;
        boost::optional<bool> isVerified;
        // The signed-in account follows the user.
        boost::optional<bool> following;
    };
    struct TagInfo {
        std::string name;
        std::string searchResultSubtitle;
        boost::optional<std::int64_t> mediaCount;
    };
    struct PlaceInfo {
        std::string pk;
        std::string name;
        std::string address;
        std::string city;
        std::string subtitle;
        boost::optional<double> lat;
        boost::optional<double> lng;
    };

    Kind kind = User;
    boost::optional<UserInfo> user;
    boost::optional<TagInfo> hashtag;
    boost::optional<PlaceInfo> place;
    // The rank in the answer; absent when the answer gave none.
    boost::optional<std::uint64_t> position;
};

typedef std::vector<BlendedSearchResult> BlendedSearchResults;

// Orders by position, records without one after all others (as if their
// position were the largest 64-bit value).
bool searchPositionLess(const BlendedSearchResult& a, const BlendedSearchResult& b);

class BlendedSearch : public boost::enable_shared_from_this<BlendedSearch> {
public:
    typedef boost::function<void(const BlendedSearchResults&)> Callback;

    static boost::shared_ptr<BlendedSearch> create(const PicloomCorePtr& core);

    // Queues a search of `text` and returns at once; any thread. The
    // search is dropped without a call when the core is gone or shutting
    // down, and when `controller` (may be empty) is stopped before the
    // answer is handed over. `callback` must not be empty.
    void search(const std::string& text, const Controller::ImplPtr& controller,
                const Callback& callback);

protected:
    explicit BlendedSearch(const PicloomCorePtr& core);

private:
    struct PendingSearch {
        Controller::ImplPtr controller;
        std::string text;
        Callback callback;
    };

    void run();
    void doOnSearchFinished(const http::HttpSimpleResponse& response);
    // Drops the finished head of the queue and sends the next search.
    void next();
    BlendedSearchResults searchResults(const std::string& body) const;
    void write(int level, const std::string& message) const;

    PicloomCoreWeakPtr core_;
    // The head is the search being run. Working pool only.
    std::list<PendingSearch> queue_;
};

}  // namespace instagram2
}  // namespace corvane
