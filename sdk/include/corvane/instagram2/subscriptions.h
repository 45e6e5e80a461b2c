// The list of every subscription the import core knows, and the rule for
// when two subscriptions are the same: same query and type, or same raw
// query, always with equal filters, letters compared without regard to case
// (the upper-casing of the process's global locale, byte by byte).
//
// Any thread; the container mutex is held by each operation but items(), and
// no other lock of the import is taken under it.
#pragma once

#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

class Subscriptions {
public:
    explicit Subscriptions(const PicloomCorePtr& owner);
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;

    // The stored subscription that is the same as `subscription`, or empty.
    SubscriptionImplPtr find(const SubscriptionPtr& subscription);
    SubscriptionImplPtr findByQuery(const std::string& query, int type,
                                    const SubscriptionFilters& filters);
    SubscriptionImplPtr findByRawQuery(const std::string& rawQuery,
                                       const SubscriptionFilters& filters);
    // The initialised subscription of the account with this service id, type
    // and filters (an account keeps its id when it is renamed), or empty.
    SubscriptionImplPtr findByInstagramId(const std::string& instagramId, int type,
                                          const SubscriptionFilters& filters);
    // The stored match, or a new subscription appended to the list; nothing
    // is saved.
    SubscriptionImplPtr add(const std::string& query, int type, const SubscriptionFilters& filters);
    SubscriptionImplPtr add(const std::string& rawQuery, const SubscriptionFilters& filters);
    // Removes the stored subscription that matches `subscription` by query
    // and type, else by raw query; false when none does.
    bool remove(const SubscriptionPtr& subscription);
    // Appends without any test (the load).
    void append(const SubscriptionImplPtr& subscription);
    // The list itself, unguarded: only while no other thread changes it.
    std::vector<SubscriptionImplPtr>& items() { return list_; }

private:
    SubscriptionImplPtr findByQueryLocked(const std::string& query, int type,
                                          const SubscriptionFilters& filters) const;
    SubscriptionImplPtr findByRawQueryLocked(const std::string& rawQuery,
                                             const SubscriptionFilters& filters) const;

    boost::mutex mutex_;
    PicloomCoreWeakPtr owner_;
    std::vector<SubscriptionImplPtr> list_;
};

using SubscriptionsPtr = boost::shared_ptr<Subscriptions>;

}  // namespace instagram2
}  // namespace corvane
