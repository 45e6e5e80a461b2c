// The import core's operations on stored subscriptions: removal and new
// filters, acting on the list and the database at once.
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscriptions.h"

#include <boost/exception/diagnostic_information.hpp>

namespace corvane {
namespace instagram2 {

bool PicloomCore::removeSubscription(const SubscriptionPtr& subscription) {
    if (!subscription) return false;
    const SubscriptionsPtr list = subscriptions();
    try {
        dataBase()->removeSubscription(list->find(subscription));
    } catch (...) {
        write(2, "remove subscription: database error: " +
                     boost::current_exception_diagnostic_information());
        // Dropped from the list only, it would come back at the next start.
        return false;
    }
    return list->remove(subscription);
}

void PicloomCore::updateSubscriptionFilters(const SubscriptionPtr& subscription,
                                            const SubscriptionFilters& filters) {
    if (!subscription) return;
    const SubscriptionImplPtr found = subscriptions()->find(subscription);
    if (!found) return;
    found->filters() = filters;
    try {
        dataBase()->saveSubscription(found);
    } catch (...) {
        write(2, "updateSubscriptionFilters: database error: " +
                     boost::current_exception_diagnostic_information());
    }
}

}  // namespace instagram2
}  // namespace corvane
