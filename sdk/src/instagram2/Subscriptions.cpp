// The subscriptions container.
#include "corvane/instagram2/subscriptions.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <locale>

namespace corvane {
namespace instagram2 {

namespace {

// Same length and the same upper-case form, byte by byte, in the global
// locale.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // Besides being quick, this keeps b[i] in range in the loop below. "Cats" equals "cATS", but
    // not "cats" with a trailing space.
    if (a.size() != b.size()) return false;
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ctype.toupper(a[i]) != ctype.toupper(b[i])) return false;
    return true;
}

}  // namespace

// The core is held weakly, so this container doesn't keep it alive; add() locks the pointer when
// it creates an entry. Every method that touches list_ does so under mutex_.
Subscriptions::Subscriptions(const PicloomCorePtr& owner) : owner_(owner) {}

// Looks for a stored entry equal to the given one, which need not be the same object. An entry
// matches by query, type and filters, or by raw query and filters; the first match in list order
// wins.
SubscriptionImplPtr Subscriptions::find(const SubscriptionPtr& subscription) {
    if (!subscription) return {};
    // The search values are copied before the lock, so the given subscription's getters don't run
    // under mutex_.
    const std::string query = subscription->query();
    const std::string rawQuery = subscription->rawQuery();
    const int type = subscription->type();
    const SubscriptionFilters filters = subscription->filters();
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const SubscriptionImplPtr& stored : list_) {
        if (!stored) continue;
        const std::string storedQuery = stored->query();
        const std::string storedRaw = stored->rawQuery();
        // The raw query is tried only when the query or the type differs. With "cats" of type 1
        // stored, "CATS" of type 1 is decided by the filters alone, while "CATS" of type 2 goes on
        // to the raw comparison, which ignores the type.
        if (!storedQuery.empty() && equalIgnoringCase(storedQuery, query) &&
            stored->type() == type) {
            if (stored->filters() == filters) return stored;
        } else if (!storedRaw.empty() && equalIgnoringCase(storedRaw, rawQuery)) {
            if (stored->filters() == filters) return stored;
        }
    }
    return {};
}

SubscriptionImplPtr Subscriptions::findByQuery(const std::string& query, int type,
                                               const SubscriptionFilters& filters) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return findByQueryLocked(query, type, filters);
}

SubscriptionImplPtr Subscriptions::findByRawQuery(const std::string& rawQuery,
                                                  const SubscriptionFilters& filters) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return findByRawQueryLocked(rawQuery, filters);
}

// The caller must hold mutex_. boost::mutex is not recursive, so add() and remove() use this form;
// calling findByQuery() from them would lock twice.
SubscriptionImplPtr Subscriptions::findByQueryLocked(const std::string& query, int type,
                                                     const SubscriptionFilters& filters) const {
    // An empty query would otherwise match a stored entry whose own query is empty.
    if (query.empty()) return {};
    for (const SubscriptionImplPtr& stored : list_)
        if (stored && stored->type() == type && equalIgnoringCase(stored->query(), query) &&
            stored->filters() == filters)
            return stored;
    return {};
}

// Needs mutex_ held, like findByQueryLocked(), but takes no type: entries of different types with
// the same raw query and filters are equal here.
SubscriptionImplPtr Subscriptions::findByRawQueryLocked(const std::string& rawQuery,
                                                        const SubscriptionFilters& filters) const {
    if (rawQuery.empty()) return {};
    for (const SubscriptionImplPtr& stored : list_)
        if (stored && equalIgnoringCase(stored->rawQuery(), rawQuery) &&
            stored->filters() == filters)
            return stored;
    return {};
}

// Only initialized entries are considered, and the id is compared exactly, with case, unlike the
// queries.
SubscriptionImplPtr Subscriptions::findByInstagramId(const std::string& instagramId, int type,
                                                     const SubscriptionFilters& filters) {
    if (instagramId.empty()) return nullptr;
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const SubscriptionImplPtr& subscription : list_) {
        if (subscription->isInitialized() && subscription->type() == type &&
            subscription->instagramId() == instagramId && subscription->filters() == filters)
            return subscription;
    }
    return nullptr;
}

// Returns the equal entry if there is one, otherwise creates it. The search and the insertion
// share one lock, so two threads adding the same query can't both miss it and store it twice.
SubscriptionImplPtr Subscriptions::add(const std::string& query, int type,
                                       const SubscriptionFilters& filters) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (SubscriptionImplPtr found = findByQueryLocked(query, type, filters)) return found;
    const SubscriptionImplPtr subscription = SubscriptionImpl::create(owner_.lock());
    subscription->setQuery(query);
    subscription->setType(type);
    subscription->filters() = filters;
    // Stored only once it is filled in, so no search under the mutex meets an entry without its
    // query, type or filters.
    list_.push_back(subscription);
    return subscription;
}

SubscriptionImplPtr Subscriptions::add(const std::string& rawQuery,
                                       const SubscriptionFilters& filters) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // An entry found here is returned unchanged, so the caller can't tell it from a new one.
    if (SubscriptionImplPtr found = findByRawQueryLocked(rawQuery, filters)) return found;
    const SubscriptionImplPtr subscription = SubscriptionImpl::create(owner_.lock());
    subscription->setRawQuery(rawQuery);
    subscription->filters() = filters;
    list_.push_back(subscription);
    return subscription;
}

// Removes the stored entry equal to the given one, by query, type and filters first and then by
// raw query and filters. Returns false for null or when nothing matches.
bool Subscriptions::remove(const SubscriptionPtr& subscription) {
    if (!subscription) return false;
    const SubscriptionFilters filters = subscription->filters();
    boost::lock_guard<boost::mutex> lock(mutex_);
    SubscriptionImplPtr found =
        findByQueryLocked(subscription->query(), subscription->type(), filters);
    if (!found) found = findByRawQueryLocked(subscription->rawQuery(), filters);
    if (!found) return false;
    // The iterator is always valid: found came from list_ under this same lock. std::find compares
    // pointers here, not queries.
    list_.erase(std::find(list_.begin(), list_.end(), found));
    return true;
}

// Takes the entry as it is, without the search that add() makes, so the list can hold equal
// entries. Searches then return the earlier one, and remove() takes out one per call.
void Subscriptions::append(const SubscriptionImplPtr& subscription) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    list_.push_back(subscription);
}

}  // namespace instagram2
}  // namespace corvane
