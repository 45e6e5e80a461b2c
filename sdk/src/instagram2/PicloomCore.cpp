// The import core: construction, shutdown, the session's reports and the
// component access.
#include "corvane/instagram2/picloom_core.h"

#include "PicloomCoreProbe.h"
#include "corvane/http/crhttpcookie.h"
#include "corvane/instagram/auth_perform.h"
#include "corvane/instagram/instagram_session.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/download_manager.h"
#include "corvane/instagram2/parse_process_controller.h"
#include "corvane/instagram2/receiver_requests.h"
#include "corvane/instagram2/subscriptions.h"
#include "corvane/make_shared_helper.h"
#include "corvane/utils.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cstdint>
#include <future>

namespace corvane {
namespace instagram2 {

namespace {

const char* const kCoreChannel = "PicloomCore";

// The storage folder in one form, so that the names of its files compare
// alike however it was spelled: the folder the system resolves, links first
// and then "..", as far as it exists, and what does not exist yet folded
// onto that; absolute, without a separator at the end. "" stays.
std::wstring normalFolder(const std::wstring& folder) {
    if (folder.empty()) return folder;
    try {
        boost::filesystem::path path =
            boost::filesystem::weakly_canonical(boost::filesystem::absolute(folder));
        // A path that ends in a separator can show "." as its last element. Taking the parent
        // turns "/data/store/" into "/data/store", the same text as the spelling without the
        // separator.
        if (path.filename() == "." && path.has_parent_path()) path = path.parent_path();
        return path.wstring();
    } catch (...) {
        // The system could not resolve the folder, so its name is folded as text alone, with links
        // left as they are. If that throws too, the folder is used as given, so a bad path does
        // not fail the constructor here.
        try {
            return boost::filesystem::absolute(folder).lexically_normal().wstring();
        } catch (...) {
            return folder;
        }
    }
}

class GeneralErrorCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "corvane.picloom.general"; }
    std::string message(int value) const override {
        return value == 1 ? "Operation cancelled" : "corvane.picloom.general error";
    }
};

// The id of the thread that runs `io`'s handlers (a one-thread pool).
std::thread::id threadOf(boost::asio::io_context& io) {
    std::promise<std::thread::id> id;
    auto future = id.get_future();
    boost::asio::post(io, [&id] { id.set_value(std::this_thread::get_id()); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return std::thread::id();
    return future.get();
}

}  // namespace

// Boost compares error categories by address, so every code of this kind has to refer to this one
// static object; a second instance would make equal codes compare unequal.
const boost::system::error_category& generalErrorCategory() {
    static const GeneralErrorCategory category;
    return category;
}

// Pairs the value 1 with the general category, the one value whose message() reads "Operation
// cancelled". Two codes made here compare equal.
boost::system::error_code operationCancelled() {
    return boost::system::error_code(1, generalErrorCategory());
}

// Cuts the time to whole seconds and normalizes it to its local day. The daily counter compares
// `day` values with == and >, so they have to come from this constructor or from localMidnight(),
// which uses it.
DailyEventsCounter::DailyEventsCounter(std::chrono::system_clock::time_point time,
                                       std::int64_t count)
    : count(count) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch());
    day = std::chrono::system_clock::time_point(
        std::chrono::seconds(local_time_normalize(static_cast<std::time_t>(seconds.count()))));
}

// Holds the sign-in object itself rather than a snapshot, so each getter reads its current values.
// A token made after shutdown holds null and answers with empty values.
AuthToken::AuthToken(boost::shared_ptr<instagram::AuthPerform> auth) : auth_(std::move(auth)) {}

http::StringMap AuthToken::sessionData() const {
    return auth_ ? auth_->sessionCookies() : http::StringMap();
}

std::string AuthToken::userName() const {
    return auth_ ? auth_->username() : std::string();
}

// Forwards the session's reports to the core while it lives; the session
// outlives the core in performers still holding it.
struct PicloomCore::SessionEvents {
    // Weak, because the core holds the session and the session's callbacks hold this object: a
    // shared pointer would close a cycle. It stays empty until createAuthPerform() sets it, and
    // reports arriving before that are dropped.
    boost::weak_ptr<PicloomCore> core;

    // The locked pointer keeps the core alive for the whole call of `f`. It may turn out to be the
    // last reference, in which case the core is deleted from the thread that made the report.
    template <class F>
    void with(F f) {
        if (PicloomCorePtr locked = core.lock()) f(*locked);
    }
};

// Deletes a core on a thread that the core's shutdown does not join.
class PicloomCore::Deleter {
public:
    // The last reference can be dropped inside a handler on one of the core's own threads. The
    // destructor runs shutdown(), which would then wait for the thread it runs on, so the deletion
    // moves to a detached thread. From any other thread the core is deleted in place.
    void operator()(PicloomCore* core) const {
        if (core->onOwnThread()) {
            try {
                std::thread([core] { delete core; }).detach();
                return;
            } catch (const std::system_error&) {
                // No thread to hand over to: fall through and accept the
                // wait, which dispose() answers by running its teardown here.
            }
        }
        delete core;
    }
};

// Builds the core in two steps, because shared_from_this() works only once a shared pointer owns
// the object. The subscriptions and the sign-in object both need that pointer, so they are made
// here and not in the constructor.
PicloomCorePtr PicloomCore::create(const std::wstring& storageFolder, bool keepThumbnailsInMemory,
                                   const PicloomCoreSettings& settings) {
    PicloomCorePtr core(
        new MakeSharedHelper<PicloomCore>(storageFolder, keepThumbnailsInMemory, settings),
        Deleter());
    core->resetSubscriptions();
    core->createAuthPerform();
    return core;
}

// Shorthand with default settings apart from the logger, and with thumbnails not kept in memory.
PicloomCorePtr PicloomCore::create(const std::wstring& storageFolder,
                                   const boost::shared_ptr<Log>& logger) {
    PicloomCoreSettings settings;
    settings.logger = logger;
    return create(storageFolder, false, settings);
}

PicloomCore::PicloomCore(const std::wstring& storageFolder, bool keepThumbnailsInMemory,
                         const PicloomCoreSettings& settings)
    : AsyncContext(ExceptionHandler()),
      logger_(settings.logger),
      storageFolder_(normalFolder(storageFolder)),
      dataBaseName_(settings.dataBaseName),
      keepThumbnailsInMemory_(keepThumbnailsInMemory),
      dataBaseStub_(DataBase::createStub()),
      downloadManager_(DownloadManager::create(getHttpContext())),
      internalSettingsSource_(std::make_shared<Probe>(getHttpContext())),
      internalSettings_(instagram::makeDefaultInternalSettigns()),
      httpErrorModerator_(boost::make_shared<HttpErrorModerator>()),
      cookieStore_(std::make_shared<http::cookie_store>()),
      sessionEvents_(boost::make_shared<SessionEvents>()) {
    // The callbacks capture this local pointer and not `this`: no shared pointer to the core
    // exists yet, and the session may still call them after the core is gone.
    const boost::shared_ptr<SessionEvents> events = sessionEvents_;
    session_ = instagram::InstagramSession::create(
        cookieStore_,
        [events](const std::string& reason) {
            events->with([&](PicloomCore& core) { core.onReloginRequired(reason); });
        },
        [events](const std::string& id) {
            events->with([&](PicloomCore& core) { core.onNewSessionReceived(id); });
        },
        [events](const std::string& type) {
            events->with([&](PicloomCore& core) { core.onChallengeReceived(type); });
        },
        [events] { events->with([](PicloomCore& core) { core.clearReportedChallenges(); }); });
    parseProcessController_ =
        ParseProcessControllerImplThread::create(getWorkingService(), settings.maxActiveProcesses);
    // One thread, so parse tasks run one after another and need no locking among themselves.
    parsePool_.emplace(1);
    // The ids are collected before the core is shared with anyone, which is why onOwnThread() can
    // read the list without a lock.
    ownThreads_.push_back(threadOf(getWorkingService()));
    ownThreads_.push_back(threadOf(getHttpService()));
    ownThreads_.push_back(threadOf(parsePool_->io_context()));
    getHttpContext().setUserAgent(kReceiverUserAgent);
    // No answer of the service leads the import's requests around for ever.
    auto& redirects = getHttpContext().connectionSettings()->maxRedirects;
    // The limit is only ever lowered. Were the import's maximum 5, a context allowing 20 would be
    // cut to 5, while one allowing 3 would keep 3.
    redirects = std::min<std::uint64_t>(redirects, DownloadLimits().maxRedirects);
}

// Does nothing more if a holder has already called shutdown(). Otherwise the teardown runs here,
// where no shared pointer to the core can be obtained any more.
PicloomCore::~PicloomCore() {
    shutdown();
}

void PicloomCore::resetSubscriptions() {
    SubscriptionsPtr fresh = boost::make_shared<Subscriptions>(shared_from_this());
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    subscriptions_ = fresh;
}

// The weak pointer is set first, so that reports the session makes from here on reach the core. It
// needs an owning shared pointer, hence the call from create().
void PicloomCore::createAuthPerform() {
    sessionEvents_->core = shared_from_this();
    const auto auth = instagram::AuthPerform::create(shared_from_this(), session_, logger_);
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    authPerform_ = auth;
}

// Returns a copy taken under the lock. Shutdown may take the member away at any moment, but the
// copy keeps the object alive for the caller; after shutdown the result is null, which callers
// have to check.
boost::shared_ptr<instagram::AuthPerform> PicloomCore::auth() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return authPerform_;
}

// Tells whether the caller runs on the working, HTTP or parse thread. The deleter asks this to
// avoid ending a thread from within itself.
bool PicloomCore::onOwnThread() const {
    const auto self = std::this_thread::get_id();
    for (const auto& id : ownThreads_)
        if (id == self) return true;
    return false;
}

// Takes the core apart in a fixed order: parse processes, downloads, sign-in, the asynchronous
// context, the parse pool and last the database. The first call does the work; a later or
// concurrent one returns at once, possibly before the first has finished.
void PicloomCore::shutdown() {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (shutDown_) return;
        // Set before the teardown begins, so that long tasks asking isShuttingDown() can stop
        // early. The mutex is let go again because those tasks need it to ask.
        shutDown_ = true;
    }
    // Called by a holder, the core must not reach its destructor inside the
    // disposal (tasks dropped there may hold the last other reference).
    const boost::shared_ptr<MultipleInheritableEnableSharedFromThis> self =
        MultipleInheritableEnableSharedFromThis::weak_from_this().lock();
    // Swapped out under the lock but released after it, so that the controller's destructor does
    // not run while stateMutex_ is held. The sign-in object below is handled the same way.
    boost::shared_ptr<ParseProcessController> controller;
    {
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        controller.swap(parseProcessController_);
    }
    controller.reset();
    // Its copy of the HTTP context would keep the I/O thread running past
    // the disposal, to end in whichever thread lets go of the core last.
    downloadManager_->shutdown();
    // Its timer lives on the working pool: it goes before the pool does.
    boost::shared_ptr<instagram::AuthPerform> auth;
    {
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        auth.swap(authPerform_);
    }
    auth.reset();
    dispose();
    {
        // The exclusive lock waits for postParse() calls that are still using the pool. Later
        // calls find the pool empty and drop their task.
        boost::unique_lock<boost::shared_mutex> lock(parseLock_);
        parsePool_.reset();
    }
    try {
        // Closed after the pools have gone, so that work still finishing there has its database.
        // If none was opened, this closes the stub.
        dataBase()->close();
    } catch (const std::exception& error) {
        // Logged and not thrown on, because shutdown() also runs from the destructor, where an
        // escaping exception would end the program.
        write(2, std::string("shutdown: database close error: ") + error.what());
    }
}

bool PicloomCore::isShuttingDown() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return shutDown_;
}

// Queues a task on the parse thread. Once shutdown has begun to end the pool the task is silently
// dropped, so a caller must not count on it running.
void PicloomCore::postParse(boost::function<void()> task) {
    // Tries the lock instead of waiting: a parse task may call this while shutdown holds the lock
    // and waits for that same task's thread, and a blocking lock would then hang both.
    boost::shared_lock<boost::shared_mutex> lock(parseLock_, boost::try_to_lock);
    if (!lock.owns_lock() || !parsePool_) return;
    thread_pool* pool = &*parsePool_;
    boost::asio::post(pool->io_context(), [pool, task = std::move(task)] {
        pool->begin_task();
        try {
            task();
        } catch (...) {
            // Keeps begin_task() and end_task() paired when the task throws, before the exception
            // goes on to the pool's thread.
            pool->end_task();
            throw;
        }
        pool->end_task();
    });
}

DataBasePtr PicloomCore::dataBase() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return dataBase_ ? dataBase_ : dataBaseStub_;
}

// Passing null brings dataBase() back to the stub.
void PicloomCore::setDataBase(const DataBasePtr& dataBase) {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    dataBase_ = dataBase;
}

SubscriptionsPtr PicloomCore::subscriptions() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return subscriptions_;
}

boost::shared_ptr<ParseProcessController> PicloomCore::parseProcessController() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return parseProcessController_;
}

boost::shared_ptr<instagram::InternalSettigns> PicloomCore::internalSettings() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return internalSettings_;
}

boost::shared_ptr<AuthToken> PicloomCore::authToken() const {
    return boost::make_shared<AuthToken>(auth());
}

void PicloomCore::write(int level, const std::string& message) const {
    if (logger_) logger_->write(level, kCoreChannel, message);
}

// ---- session reports and notifications

void PicloomCore::setReloginRequiredCallback(const AuthCallback& callback) {
    reloginRequiredCallback_ = callback;
}

void PicloomCore::setSessionStateCallback(const AuthCallback& callback) {
    sessionStateCallback_ = callback;
}

// Uses the mutex under which onChallengeReceived() copies the callback, so it can be replaced
// while reports arrive.
void PicloomCore::setChallengeCallback(const boost::function<void(const std::string&)>& callback) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    challengeCallback_ = callback;
}

// The order decides when several flags are set: signed in wins, then two-factor, then checkpoint.
// With both of the latter pending, the two-factor state is reported.
PicloomCore::AuthState PicloomCore::authStateOf(const instagram::AuthPerform& auth) {
    if (auth.authState()) return ApplicationContext::Authenticated;
    if (auth.isTwoFactorRequired()) return ApplicationContext::TwoFactorRequired;
    if (auth.isCheckpointRequired()) return ApplicationContext::CheckpointRequired;
    return ApplicationContext::NotAuthenticated;
}

// Ignored during a log-out and while a sign-in operation runs, since that operation reports its
// own outcome. It returns quietly after shutdown, where startAuth() would throw.
void PicloomCore::onNewSessionReceived(const std::string& sessionId) {
    const auto authPerform = auth();
    if (loggingOut_ || !authPerform || authOperations_ > 0) return;
    authPerform->setSessionId(sessionId);
    const PicloomCorePtr self = shared_from_this();
    // The log gets the length alone, because the id itself is a credential.
    const std::size_t length = sessionId.size();
    // Raised before the check starts, so that another session id received meanwhile does not begin
    // a second check. The wrapper from finishing() lowers it again.
    ++authOperations_;
    authPerform->checkAuth(
        finishing([self, length](boost::shared_ptr<instagram::AuthPerform> auth) {
            const AuthState state = authStateOf(*auth);
            self->write(3, (boost::format("new session received, length: %1%, state: %2%, "
                                          "username: %3%") %
                            length % static_cast<int>(state) % auth->username())
                               .str());
            if (self->sessionStateCallback_)
                self->sessionStateCallback_(state, auth->username(), "");
        }));
}

void PicloomCore::onReloginRequired(const std::string& reason) {
    if (loggingOut_) return;
    write(3, "relogin required, reason: " + reason);
    if (reloginRequiredCallback_)
        reloginRequiredCallback_(ApplicationContext::NotAuthenticated, "", "");
}

// Passes on each challenge type once until clearReportedChallenges() runs: the types a, a, b lead
// to two calls. The type is recorded before the call, so a repeat arriving during the callback is
// dropped too.
void PicloomCore::onChallengeReceived(const std::string& challengeType) {
    boost::function<void(const std::string&)> callback;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Without a callback the type is not recorded, so it is still reported if it comes again
        // after one has been set.
        if (!challengeCallback_ || reportedChallenges_.count(challengeType)) return;
        reportedChallenges_.insert(challengeType);
        callback = challengeCallback_;
    }
    // Called after the lock is let go, so that it may call the core again.
    callback(challengeType);
}

void PicloomCore::clearReportedChallenges() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    reportedChallenges_.clear();
}

// ---- sign-in state; after shutdown the forwards give empty answers

void PicloomCore::setUserName(const std::string& name) {
    if (const auto a = auth()) a->setUsername(name);
}
// Like its neighbours, works on a local copy from auth(), so a shutdown on another thread cannot
// destroy the object in the middle of the call.
std::string PicloomCore::sessionId() const {
    const auto a = auth();
    return a ? a->sessionId() : std::string();
}
bool PicloomCore::isTwoFactorRequired() const {
    const auto a = auth();
    return a && a->isTwoFactorRequired();
}
std::string PicloomCore::twoFactorPhoneNumber() const {
    const auto a = auth();
    return a ? a->twoFactorPhoneNumber() : std::string();
}
std::string PicloomCore::errorMessage() const {
    const auto a = auth();
    return a ? a->errorMessage() : std::string();
}
bool PicloomCore::isCheckpointRequired() const {
    const auto a = auth();
    return a && a->isCheckpointRequired();
}
std::vector<std::string> PicloomCore::checkpointChoices() const {
    const auto a = auth();
    return a ? a->checkpointChoices() : std::vector<std::string>();
}

}  // namespace instagram2
}  // namespace corvane
