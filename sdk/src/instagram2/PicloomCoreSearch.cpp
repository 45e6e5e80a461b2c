// The import core's searches: the blended top search and the listing of
// the accounts a user follows, each through one object made on first use.
#include "corvane/instagram2/picloom_core.h"

#include <boost/thread/lock_guard.hpp>

namespace corvane {
namespace instagram2 {

namespace {

// The object in `slot`, made for `core` the first time.
template <class Searcher>
boost::shared_ptr<Searcher> searcherOf(boost::mutex& mutex, boost::shared_ptr<Searcher>& slot,
                                       const PicloomCorePtr& core) {
    boost::lock_guard<boost::mutex> lock(mutex);
    if (!slot) slot = Searcher::create(core);
    return slot;
}

}  // namespace

Controller PicloomCore::search(const std::string& text, const BlendedSearch::Callback& callback) {
    const Controller::ImplPtr job = Controller::make_impl();
    searcherOf(searchMutex_, blendedSearch_, shared_from_this())->search(text, job, callback);
    return Controller(job);
}

Controller PicloomCore::searchUsers(const std::string& query,
                                    const SearchUsers::Handlers& handlers) {
    const Controller::ImplPtr job = Controller::make_impl();
    searcherOf(searchMutex_, searchUsers_, shared_from_this())->start(query, handlers, job);
    return Controller(job);
}

}  // namespace instagram2
}  // namespace corvane
