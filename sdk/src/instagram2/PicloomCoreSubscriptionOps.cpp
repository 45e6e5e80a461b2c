// The import core's operations on stored subscriptions: removal and new
// filters, acting on the list and the database at once.
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscriptions.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>

#include <vector>

namespace corvane {
namespace instagram2 {

bool PicloomCore::removeSubscription(const SubscriptionPtr& subscription) {
    if (!subscription) return false;
    const SubscriptionsPtr list = subscriptions();
    const SubscriptionImplPtr found = list->find(subscription);
    try {
        dataBase()->removeSubscription(found);
    } catch (...) {
        write(2, "remove subscription: database error: " +
                     boost::current_exception_diagnostic_information());
        // Dropped from the list only, it would come back at the next start.
        return false;
    }
    if (!list->remove(subscription)) return false;
    forgetFiles(found);
    return true;
}

void PicloomCore::forgetFiles(const SubscriptionImplPtr& subscription) {
    std::vector<PhotoImplPtr> photos;
    for (std::size_t i = 0; i < subscription->photoCount(); ++i)
        photos.push_back(subscription->photo(i));
    for (const auto& pending : subscription->pendingPhotos()) photos.push_back(pending.second);
    // On the working pool, ahead of any run that adds the account again:
    // its photos take their names anew. The photos stay where they are;
    // the thumbnails, which no row names any more, go.
    const PicloomCorePtr self = shared_from_this();
    post([self, photos] {
        for (const PhotoImplPtr& photo : photos) {
            // A quit does not wait for the disk.
            if (self->isShuttingDown()) return;
            if (!photo) continue;
            self->releaseFile(photo->relativeFilePath());
            self->releaseFile(photo->relativeThumbnailPath());
            if (self->keepThumbnailsInMemory()) continue;
            boost::system::error_code error;
            const boost::filesystem::path thumbnail(photo->thumbnailPathWide());
            if (boost::filesystem::is_regular_file(
                    boost::filesystem::symlink_status(thumbnail, error)))
                boost::filesystem::remove(thumbnail, error);
            if (error)
                self->write(3, "remove subscription: thumbnail not removed: " + error.message());
        }
    });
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
