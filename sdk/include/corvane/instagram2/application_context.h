// The application facade of the photo import: one object that holds the
// import core and forwards every operation to it unchanged, on the caller's
// thread and without a lock of its own; exceptions of the core reach the
// caller. It also declares the vocabulary in which the import speaks to the
// application: the sign-in state, the result codes, the two callback
// records and the handle of one stored subscription.
//
// Callbacks are called on the import's threads (load, I/O, download); an
// empty member is skipped. The records are copied by value when handed on.
// Operations that start background work return a Controller at once. After
// shutdown() only the plain readers may be called.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram2/blended_search.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core_fwd.h"
#include "corvane/instagram2/search_users.h"
#include "corvane/instagram2/subscription.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace http {
class HttpApplicationContext;
}
namespace instagram2 {

struct PicloomCoreSettings;

class ApplicationContext : public boost::enable_shared_from_this<ApplicationContext> {
public:
    enum AuthState {
        NotAuthenticated = 0,
        TwoFactorRequired = 1,
        Authenticated = 2,
        CheckpointRequired = 3,
    };

    // Values below 15 other than 0 end a subscription's processing; the
    // import processes set them.
    enum ErrorCode : int {
        success = 0,
        DatabaseDowngradeError = 15,
        DatabaseUnsupportedVersionError = 16,
        DatabaseCreateError = 17,
        DatabaseLoadError = 18,
        DatabaseBackupError = 19,
        // "Some photos could not be downloaded; the next update tries them
        // again": the walk ended, but media downloads failed.
        DownloadsFailed = 20,
        // "This account is being imported by another run": a second run of
        // one account is refused while the first walks it.
        AccountBusy = 21,
        // "Some photos are gone from the service and are not asked for
        // again": told by the run that gives up on them, once; the
        // subscription's goneCount says how many, and an update with
        // retryGone asks for them again.
        MediaGone = 22,
        // "Some answers of the service were no pictures": files of another
        // format (WebP, PNG, a page, nothing) came for photos, and were not
        // kept; the next update asks again.
        NotPictures = 23,
    };

    using AuthCallback =
        boost::function<void(AuthState, const std::string& userName, const std::string& detail)>;

    class UserHandle;

    struct LoadFolderCallback {
        boost::function<void(const boost::shared_ptr<const UserHandle>&)> user;
        boost::function<void(ErrorCode)> finish;
    };

    struct LoadUserCallback {
        boost::function<void(const boost::shared_ptr<const Subscription>&)> subscription;
        boost::function<void(const boost::shared_ptr<const Photo>&)> photo;
        boost::function<void(ErrorCode)> finish;
        boost::function<void(const boost::shared_ptr<const Photo>&, int)> photoAdded;
        // The subscription's query text once resolved, and a flag.
        boost::function<void(const std::string&, bool)> queryResolved;
        boost::function<void(const boost::shared_ptr<const Photo>&, double)> photoProgress;
    };

    // The handle of one stored subscription.
    class UserHandle {
    public:
        virtual boost::shared_ptr<Subscription> subscription() const = 0;
        virtual void load(LoadUserCallback callback) = 0;
        virtual ~UserHandle() = default;
    };

    using Clock = std::chrono::system_clock;

    // An empty database name becomes "picloom". Throws what the core's
    // creation throws.
    static boost::shared_ptr<ApplicationContext> create(const std::wstring& storageFolder,
                                                        bool keepThumbnailsInMemory,
                                                        const PicloomCoreSettings& settings);
    ApplicationContext(const std::wstring& storageFolder, bool keepThumbnailsInMemory,
                       const PicloomCoreSettings& settings);
    // Lets go of the core, which shuts down once its last holder does.
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    Controller load(const LoadFolderCallback& callback);
    Controller addSubscription(const std::string& query, const SubscriptionFilters& filters,
                               const LoadUserCallback& callbacks);
    Controller addSubscription(const std::string& query,
                               const boost::function<void(const std::string&, bool)>& resolved);
    // With `retryGone` the photos given up on earlier runs (goneCount of the
    // subscription) are asked for again.
    Controller updateSubscription(const SubscriptionPtr& subscription,
                                  const LoadUserCallback& callbacks, bool retryGone = false);
    // False when the subscription is not held or the database refused to
    // delete it (it then stays).
    bool removeSubscription(const SubscriptionPtr& subscription);
    void updateSubscriptionFilters(const SubscriptionPtr& subscription,
                                   const SubscriptionFilters& filters);
    Controller search(const std::string& text, const BlendedSearch::Callback& callback);
    Controller searchUsers(const std::string& account, const SearchUsers::Handlers& handlers);
    static void moveStorageFolder(const std::wstring& source, const std::wstring& destination,
                                  const boost::function<void(bool)>& callback);
    std::string dataBaseFileName() const;
    void setInternalSettings(const std::vector<std::string>& urls);

    void performAuth(const std::string& login, const std::string& password,
                     const AuthCallback& callback);
    void checkAuth(const AuthCallback& callback);
    void authTwoFactor(const std::string& code, const AuthCallback& callback);
    void authTwoFactorResend(const AuthCallback& callback);
    void checkpointSelect(int choice, const AuthCallback& callback);
    void checkpointConfirm(const std::string& code, const AuthCallback& callback);
    void logOut();
    void setSession(const std::string& sessionId);
    void setUserName(const std::string& name);
    std::string sessionId() const;
    bool isTwoFactorRequired() const;
    std::string twoFactorPhoneNumber() const;
    std::string errorMessage() const;
    bool isCheckpointRequired() const;
    std::vector<std::string> checkpointChoices() const;
    void setReloginRequiredCallback(const AuthCallback& callback);
    void setSessionStateCallback(const AuthCallback& callback);
    void setChallengeCallback(const boost::function<void(const std::string&)>& callback);

    void setAllowedContentTypes(const std::set<int>& types);
    int maxActiveProcesses() const;
    void setMaxActiveProcesses(int maximum);
    int photosLimit() const;
    void setPhotosLimit(int limit);
    int dailyLimit() const;
    void setDailyLimit(int limit);
    void initDailyEvents(Clock::time_point day, std::int64_t count,
                         const boost::function<void(Clock::time_point)>& dayChanged,
                         const boost::function<void(std::int64_t)>& countChanged);
    int dailyEventsCount() const;
    // Replaces the clock of the daily counter and of the misses of media.
    void setClock(const boost::function<Clock::time_point()>& clock);
    http::HttpApplicationContext& httpContext();
    void shutdown();

private:
    PicloomCorePtr core_;
};

}  // namespace instagram2
}  // namespace corvane
