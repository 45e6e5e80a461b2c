// The import core: one object per application facade that owns everything
// the photo import needs. It is an AsyncContext (HTTP context and working
// pool) with a second one-thread pool for parsing, and holds the storage
// folder and database, the subscriptions, the service session with its
// sign-in state machine, the download manager, the parse-process controller,
// the limits and daily counter, and the moderator that spaces requests after
// a 429 answer.
//
// Always held by boost::shared_ptr (made only by create). Subscriptions, the
// container and photos hold it weakly. The last holder may let go on any
// thread, one of the core's own among them: the shutdown then runs on a
// thread of its own, since it joins the core's threads.
//
// Locks: mutex_ guards the limits, the daily counter, the allowed kinds, the
// challenge state and the shutdown flag; no callback is called under it.
// stateMutex_ guards the members that a load replaces (database,
// subscriptions, internal settings).
#pragma once

#include "corvane/async_context.h"
#include "corvane/controller.h"
#include "corvane/http/string_map.h"
#include "corvane/inheritable_enable_shared_from_this.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/application_context.h"
#include "corvane/instagram2/blended_search.h"
#include "corvane/instagram2/picloom_core_fwd.h"
#include "corvane/instagram2/search_users.h"
#include "corvane/line_log.h"
#include "corvane/thread_pool.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace http {
class cookie_store;
}
namespace instagram {
class AuthPerform;
class InstagramSession;
class InternalSettigns;
}  // namespace instagram

namespace instagram2 {

class DataBase;
using DataBasePtr = boost::shared_ptr<DataBase>;
class Subscriptions;
using SubscriptionsPtr = boost::shared_ptr<Subscriptions>;
class DownloadManager;
class ParseProcessController;

struct PicloomCoreSettings {
    int maxActiveProcesses = 2;
    boost::shared_ptr<Log> logger;
    // The database file is "." + name + ".sqlite" in the storage folder.
    std::string dataBaseName;
};

// Shared by every request of one core: set while a 429 answer is retried.
struct HttpErrorModerator {
    boost::mutex mutex;
    bool errorActive = false;
    std::chrono::system_clock::time_point lastEventTime{};
};
using HttpErrorModeratorPtr = boost::shared_ptr<HttpErrorModerator>;

// Downloads counted on one local day; `day` is that day's local midnight.
struct DailyEventsCounter {
    DailyEventsCounter(std::chrono::system_clock::time_point time, std::int64_t count);
    std::chrono::system_clock::time_point day;
    std::int64_t count;
};

// "corvane.picloom.general": 1 is "Operation cancelled".
const boost::system::error_category& generalErrorCategory();
boost::system::error_code operationCancelled();

// What a request of the import needs: the session cookies and the user name.
class AuthToken {
public:
    explicit AuthToken(boost::shared_ptr<instagram::AuthPerform> auth);
    http::StringMap sessionData() const;
    std::string userName() const;

private:
    boost::shared_ptr<instagram::AuthPerform> auth_;
};

class PicloomCore : public AsyncContext, public inheritable_enable_shared_from_this<PicloomCore> {
public:
    using inheritable_enable_shared_from_this<PicloomCore>::shared_from_this;
    using AuthState = ApplicationContext::AuthState;
    using AuthCallback = ApplicationContext::AuthCallback;
    using ErrorCode = ApplicationContext::ErrorCode;
    using LoadFolderCallback = ApplicationContext::LoadFolderCallback;
    using Clock = std::chrono::system_clock;

    static PicloomCorePtr create(const std::wstring& storageFolder, bool keepThumbnailsInMemory,
                                 const PicloomCoreSettings& settings);
    // With the default settings and the given log target (may be empty).
    static PicloomCorePtr create(const std::wstring& storageFolder,
                                 const boost::shared_ptr<Log>& logger);
    ~PicloomCore() override;

    // ---- component access
    // The log target of the import, null without one.
    Log* logger() const { return logger_.get(); }
    boost::shared_ptr<Log> loggerPtr() const { return logger_; }
    std::wstring storageFolder() const { return storageFolder_; }
    const std::string& dataBaseName() const { return dataBaseName_; }
    bool keepThumbnailsInMemory() const { return keepThumbnailsInMemory_; }
    // The opened database, or a stub that stores nothing until one is set.
    DataBasePtr dataBase() const;
    // Replaces the opened database; an empty pointer goes back to the stub.
    void setDataBase(const DataBasePtr& dataBase);
    SubscriptionsPtr subscriptions() const;
    boost::shared_ptr<instagram::InstagramSession> session() const { return session_; }
    std::shared_ptr<http::cookie_store> cookieStore() const { return cookieStore_; }
    HttpErrorModeratorPtr httpErrorModerator() const { return httpErrorModerator_; }
    boost::shared_ptr<ParseProcessController> parseProcessController() const;
    boost::shared_ptr<DownloadManager> downloadManager() const { return downloadManager_; }
    boost::shared_ptr<instagram::InternalSettigns> internalSettings() const;
    boost::shared_ptr<AuthToken> authToken() const;

    // Runs `task` on the parse pool; dropped while the core shuts down or
    // after it, like AsyncContext::post.
    void postParse(boost::function<void()> task);
    // True from the start of shutdown on: a long parse checks it and ends.
    bool isShuttingDown() const;

    // ---- sign-in state, forwarded to the sign-in state machine
    void setUserName(const std::string& name);
    std::string sessionId() const;
    bool isTwoFactorRequired() const;
    std::string twoFactorPhoneNumber() const;
    std::string errorMessage() const;
    bool isCheckpointRequired() const;
    std::vector<std::string> checkpointChoices() const;
    static AuthState authStateOf(const instagram::AuthPerform& auth);

    // ---- sign-in; callbacks run on the core's working pool
    void performAuth(const std::string& login, const std::string& password,
                     const AuthCallback& callback);
    void checkAuth(const AuthCallback& callback);
    void authTwoFactor(const std::string& code, const AuthCallback& callback);
    void authTwoFactorResend(const AuthCallback& callback);
    void checkpointSelect(int index, const AuthCallback& callback);
    void checkpointConfirm(const std::string& code, const AuthCallback& callback);
    void logOut();
    // Installs a session id as the secure "sessionid" cookie of the service.
    void setSession(const std::string& sessionId);

    // ---- notifications; set them before the reports they serve can arrive
    void setReloginRequiredCallback(const AuthCallback& callback);
    void setSessionStateCallback(const AuthCallback& callback);
    void setChallengeCallback(const boost::function<void(const std::string&)>& callback);

    // ---- the session's reports
    void onNewSessionReceived(const std::string& sessionId);
    void onReloginRequired(const std::string& reason);
    void onChallengeReceived(const std::string& challengeType);
    void clearReportedChallenges();

    // ---- limits, daily counter, allowed kinds, element cache
    void setDailyLimit(int limit);
    int dailyLimit() const;
    void setPhotosLimit(int limit);
    int photosLimit() const;
    void initDailyEvents(Clock::time_point day, std::int64_t count,
                         const boost::function<void(Clock::time_point)>& dayChanged,
                         const boost::function<void(std::int64_t)>& countChanged);
    int dailyEventsCount() const;
    void incrementDailyEvents();
    void resetDailyEvents();
    void setAllowedContentTypes(const std::set<int>& types);
    bool isContentTypeAllowed(int type) const;
    void cacheElement(const std::string& key,
                      const instagram::InstagramElementDescription& element);
    instagram::InstagramElementDescription cachedElement(const std::string& key);
    // Replaces the clock the daily counter and the misses of media read
    // (tests).
    void setClock(const boost::function<Clock::time_point()>& clock);
    Clock::time_point currentTime() const { return now(); }

    // ---- loading and storage
    // URLs of the internal-settings JSON fetched at the next load.
    void setInternalSettings(const std::vector<std::string>& urls);
    Controller load(const LoadFolderCallback& callback);
    void loadImpl(const Controller::ImplPtr& controller, const LoadFolderCallback& callback);
    int createDataBase();
    int loadDataBase();
    int backupDataBase();
    void reloadInternalSettings();
    std::string dataBaseFileName() const;
    std::string dataBaseBackupFileName() const;
    void resetSubscriptions();
    // Moves a storage folder on a thread of its own and reports the outcome
    // there: false for a missing source, an existing destination or one
    // inside the source.
    static void moveStorageFolder(const std::wstring& source, const std::wstring& destination,
                                  const boost::function<void(bool)>& callback);

    // ---- subscription operations; each starts an import process and hands
    // back its controller (results come through the callbacks)
    Controller addSubscription(const std::string& query, const SubscriptionFilters& filters,
                               const ApplicationContext::LoadUserCallback& callbacks);
    // Resolves the query only, with photos, videos, stories and highlights
    // as the filters; `resolved` gets the query text and the private flag.
    Controller addSubscription(const std::string& query,
                               const boost::function<void(const std::string&, bool)>& resolved);
    // Throws std::invalid_argument for an empty pointer. With `retryGone`
    // the photos given up on earlier runs are asked for again.
    Controller updateSubscription(const SubscriptionPtr& subscription,
                                  const ApplicationContext::LoadUserCallback& callbacks,
                                  bool retryGone = false);

    // ---- searches; each call gets a controller of its own, results come on
    // the working pool (see BlendedSearch and SearchUsers)
    Controller search(const std::string& text, const BlendedSearch::Callback& callback);
    Controller searchUsers(const std::string& query, const SearchUsers::Handlers& handlers);

    // ---- subscription operations, on the caller's thread
    // Deletes the subscription from the database, then from the list. False
    // for an empty pointer, one the list does not hold, or a deletion the
    // database refused: the subscription then stays in the list, as it
    // stays in the file. The photo files stay; their thumbnails go, and
    // their names are free again.
    bool removeSubscription(const SubscriptionPtr& subscription);
    // Gives the stored subscription the filters and saves it; a failed save
    // is logged and the filters stay in memory for the next save.
    void updateSubscriptionFilters(const SubscriptionPtr& subscription,
                                   const SubscriptionFilters& filters);

    // Stops the import's work: parse controller, downloads, pools, database.
    // Runs once; must not be called on one of the core's own threads. The
    // core's threads are joined when it returns, so a holder may let go of
    // the core later, even after main has returned.
    void shutdown();

    // ---- guards of the import runs
    // 0 when the database is loaded; otherwise the load's finish code (the
    // load's error, or 18 while no load has succeeded). No walk runs
    // without its account's database.
    int dataBaseRefusal() const;
    // One run walks an account at a time. A run that has ended its walk
    // but still waits for downloads drains the account: a claim then waits
    // (`whenFree` is posted once the account is let go); while the walk
    // itself goes on, a claim is refused.
    enum AccountClaim { AccountClaimed, AccountBusy, AccountQueued };
    AccountClaim claimAccount(const std::string& account, boost::function<void()> whenFree);
    void drainAccount(const std::string& account);
    void releaseAccount(const std::string& account);
    // Takes a storage file name (relative to the storage folder) for one
    // photo; false when a stored photo of any subscription holds it.
    bool claimFile(const std::wstring& relativePath);
    // Gives a name taken with claimFile back (its photo's row is gone).
    void releaseFile(const std::wstring& relativePath);

protected:
    PicloomCore(const std::wstring& storageFolder, bool keepThumbnailsInMemory,
                const PicloomCoreSettings& settings);

private:
    struct SessionEvents;
    struct Probe;
    class Deleter;
    friend class Deleter;

    void createAuthPerform();
    static void reportAuth(const AuthCallback& callback, AuthState state,
                           const instagram::AuthPerform& auth);
    boost::shared_ptr<instagram::AuthPerform> auth() const;
    typedef boost::function<void(boost::shared_ptr<instagram::AuthPerform>)> AuthResult;
    // The state machine to start an operation on, counted as running until
    // its result function (wrapped by finishing) has run; throws once shut
    // down.
    boost::shared_ptr<instagram::AuthPerform> startAuth();
    AuthResult finishing(AuthResult result);
    void notifyDaily(Clock::time_point previousDay, std::int64_t previousCount,
                     std::vector<boost::function<void()>>& calls);
    Clock::time_point now() const;
    void write(int level, const std::string& message) const;
    bool onOwnThread() const;
    // After a removal: frees the names of the subscription's photos and
    // removes their thumbnails, on the working pool.
    void forgetFiles(const SubscriptionImplPtr& subscription);
    // After a load, on the working pool: removes the thumbnails in the
    // accounts' thumbnail folders that no photo and no photo row names
    // (those of a removal that a quit cut short), until a quit; an account
    // or thumbnail folder that is a link is left alone.
    void sweepThumbnails();
    // Stored photos whose thumbnail file is missing get it made again from
    // their stored files.
    void remakeThumbnails();
    // Whether a photo holds the storage file name (relative to the storage
    // folder); the names of the loaded photos are taken first.
    bool fileClaimed(const std::wstring& relativePath);
    void fillClaimedFiles();

    mutable boost::mutex mutex_;
    const boost::shared_ptr<Log> logger_;
    const std::wstring storageFolder_;
    const std::string dataBaseName_;
    const bool keepThumbnailsInMemory_;
    SubscriptionsPtr subscriptions_;
    boost::shared_ptr<instagram::AuthPerform> authPerform_;
    DataBasePtr dataBase_;
    const DataBasePtr dataBaseStub_;
    boost::shared_ptr<DownloadManager> downloadManager_;
    std::map<std::string, instagram::InstagramElementDescription> elementCache_;
    std::shared_ptr<Probe> internalSettingsSource_;
    boost::shared_ptr<instagram::InternalSettigns> internalSettings_;
    std::set<int> allowedContentTypes_;
    HttpErrorModeratorPtr httpErrorModerator_;
    std::shared_ptr<http::cookie_store> cookieStore_;
    boost::shared_ptr<SessionEvents> sessionEvents_;
    boost::shared_ptr<instagram::InstagramSession> session_;
    AuthCallback reloginRequiredCallback_;
    AuthCallback sessionStateCallback_;
    boost::shared_ptr<ParseProcessController> parseProcessController_;
    int dailyLimit_ = 2147483647;
    boost::shared_ptr<DailyEventsCounter> dailyEventsCounter_;
    boost::function<void(Clock::time_point)> dailyEventsDayChanged_;
    boost::function<void(std::int64_t)> dailyEventsCountChanged_;
    int photosLimit_ = 2147483647;
    std::atomic<bool> loggingOut_{false};
    // Sign-in operations under way; a new session reported meanwhile is
    // left to them, as the state machine runs one operation at a time.
    std::atomic<int> authOperations_{0};
    bool shutDown_ = false;
    boost::function<void(const std::string&)> challengeCallback_;
    std::unordered_set<std::string> reportedChallenges_;
    boost::function<Clock::time_point()> clock_;

    // Guards dataBase_, subscriptions_, internalSettings_ and the controller
    // pointer, which the load and shutdown replace on their threads.
    mutable boost::mutex stateMutex_;
    // The parse pool under the same try-lock rule as the working pool.
    boost::shared_mutex parseLock_;
    boost::optional<thread_pool> parsePool_;
    // The threads the core's shutdown joins; the last holder letting go on
    // one of them hands the shutdown to a thread of its own.
    std::vector<std::thread::id> ownThreads_;
    // What the load gave (-1 before any load), the accounts under a walk and
    // the file names of the photos, filled from the loaded ones on first use.
    int loadCode_ = -1;
    struct AccountWalk {
        bool draining = false;
        std::vector<boost::function<void()>> waiting;
    };
    std::map<std::string, AccountWalk> walkedAccounts_;
    bool claimedFilesFilled_ = false;
    std::unordered_set<std::wstring> claimedFiles_;
    // Made on the first search of each kind; they hold the core weakly.
    boost::mutex searchMutex_;
    boost::shared_ptr<BlendedSearch> blendedSearch_;
    boost::shared_ptr<SearchUsers> searchUsers_;
};

}  // namespace instagram2
}  // namespace corvane
