// The import core's searches: the blended top search and the listing of
// the accounts a user follows, each through one object made on first use.
#include "corvane/instagram2/picloom_core.h"

#include <boost/thread/lock_guard.hpp>

namespace corvane {
namespace instagram2 {

Controller PicloomCore::search(const std::string& text, const BlendedSearch::Callback& callback) {
    const Controller::ImplPtr job = Controller::make_impl();
    boost::shared_ptr<BlendedSearch> searcher;
    {
        boost::lock_guard<boost::mutex> lock(searchMutex_);
        if (!blendedSearch_) blendedSearch_ = BlendedSearch::create(shared_from_this());
        searcher = blendedSearch_;
    }
    searcher->search(text, job, callback);
    return Controller(job);
}

Controller PicloomCore::searchUsers(const std::string& query,
                                    const SearchUsers::Handlers& handlers) {
    const Controller::ImplPtr job = Controller::make_impl();
    boost::shared_ptr<SearchUsers> searcher;
    {
        boost::lock_guard<boost::mutex> lock(searchMutex_);
        if (!searchUsers_) searchUsers_ = SearchUsers::create(shared_from_this());
        searcher = searchUsers_;
    }
    searcher->start(query, handlers, job);
    return Controller(job);
}

}  // namespace instagram2
}  // namespace corvane
