// The import core's subscription operations: adding and updating a
// subscription start an import process each.
#include "corvane/instagram2/parse_process.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/format.hpp>

#include <stdexcept>

namespace corvane {
namespace instagram2 {

// Hands this core, as a shared pointer, to a new import process and returns only that process's
// controller; nothing of the process is stored here. shared_from_this() needs the core to be owned
// by a shared pointer already, so this can't be called from its constructor.
Controller PicloomCore::addSubscription(const std::string& query,
                                        const SubscriptionFilters& filters,
                                        const ApplicationContext::LoadUserCallback& callbacks) {
    return InstagramParseProcess::createForQuery(shared_from_this(), query, filters, callbacks)
        ->controller();
}

Controller PicloomCore::addSubscription(
    const std::string& query, const boost::function<void(const std::string&, bool)>& resolved) {
    return InstagramParseProcess::createForQuery(shared_from_this(), query, resolved)->controller();
}

// Throws on a null subscription, unlike removeSubscription and updateSubscriptionFilters, which
// just return. The check has to stay ahead of the log line, which dereferences the subscription.
Controller PicloomCore::updateSubscription(const SubscriptionPtr& subscription,
                                           const ApplicationContext::LoadUserCallback& callbacks,
                                           bool retryGone) {
    if (!subscription) throw std::invalid_argument("updateSubscription: no subscription");
    // The logger is optional; without one the update starts unlogged.
    if (logger_)
        logger_->write_format(
            4, "", boost::format("update for subscription %1%;") % subscription->rawQuery());
    return InstagramParseProcess::createForSubscription(shared_from_this(), subscription, callbacks,
                                                        retryGone)
        ->controller();
}

}  // namespace instagram2
}  // namespace corvane
