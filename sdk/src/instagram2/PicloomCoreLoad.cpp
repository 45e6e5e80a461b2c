// The import core's loading and storage: the load thread, the database and
// its backup, the handles of stored subscriptions and the folder move.
#include "PicloomCoreProbe.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/instagram2/subscriptions.h"
#include "corvane/path_utils.h"
#include "corvane/text_convert.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <set>

namespace corvane {
namespace instagram2 {

namespace {

using UserHandle = ApplicationContext::UserHandle;
using LoadUserCallback = ApplicationContext::LoadUserCallback;

// Handed out once per loaded subscription. Holding the core and the subscription keeps both alive
// while the receiver has the handle or its load still runs.
class UserHandleImpl : public UserHandle, public boost::enable_shared_from_this<UserHandleImpl> {
public:
    UserHandleImpl(PicloomCorePtr core, Controller::ImplPtr loadController,
                   SubscriptionImplPtr subscription)
        : core_(std::move(core)),
          loadController_(std::move(loadController)),
          subscriptionImpl_(std::move(subscription)) {}

    boost::shared_ptr<Subscription> subscription() const override { return subscriptionImpl_; }

    // Returns at once; the callbacks come on a detached thread. That thread holds the handle, so
    // the caller may drop its own reference straight away.
    void load(LoadUserCallback callback) override {
        const boost::shared_ptr<UserHandleImpl> self = shared_from_this();
        boost::thread([self, callback] { self->loadPhotos(callback); }).detach();
    }

private:
    void loadPhotos(const LoadUserCallback& callback) const {
        try {
            if (callback.subscription) callback.subscription(subscriptionImpl_);
            if (callback.photo) {
                // The count is read once, so photos added during the walk are left for a later
                // load.
                const std::size_t count = subscriptionImpl_->photoCount();
                for (std::size_t i = 0; i < count; ++i) {
                    const PhotoImplPtr photo = subscriptionImpl_->photo(i);
                    // Skips empty slots and photos whose state() is not set.
                    if (photo && photo->state()) callback.photo(photo);
                }
            }
            if (callback.finish) callback.finish(ApplicationContext::success);
        } catch (...) {
            if (Log* log = core_->logger()) log->write_message(2, "Loading data error");
        }
    }

    const PicloomCorePtr core_;
    const Controller::ImplPtr loadController_;
    const SubscriptionImplPtr subscriptionImpl_;
};

// Marks a load busy for its whole run.
class BusyScope {
public:
    explicit BusyScope(Controller::ImplPtr controller) : controller_(std::move(controller)) {
        if (controller_) controller_->mark_busy();
    }
    ~BusyScope() {
        // Runs on an exception as well, so a load cannot stay marked busy after it has ended.
        if (controller_) controller_->mark_idle();
    }
    // A copy would mark the controller idle a second time, possibly while the load still runs.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Controller::ImplPtr controller_;
};

std::wstring inFolder(const std::wstring& folder, const std::string& name) {
    return folder + L"/" + utf8_to_wide(name);
}

// A name relative to the storage folder in the one form names are compared
// in: "." and ".." folded, "/" between the parts.
std::wstring normalName(const std::wstring& relativePath) {
    // For example "a/./b/../c.jpg" becomes "a/c.jpg". Names that are claimed, released or looked
    // up all pass through here; one that did not would fail to match.
    return boost::filesystem::path(relativePath).lexically_normal().generic_wstring();
}

}  // namespace

// The leading dot hides the file on Unix systems. A database named "main" lives in ".main.sqlite"
// and its backup in ".main.sqlite.backup".
std::string PicloomCore::dataBaseFileName() const {
    return "." + dataBaseName_ + ".sqlite";
}

std::string PicloomCore::dataBaseBackupFileName() const {
    return dataBaseFileName() + ".backup";
}

// Sets where to look; the settings are fetched by the next reloadInternalSettings(), which a load
// runs as its first step.
void PicloomCore::setInternalSettings(const std::vector<std::string>& urls) {
    internalSettingsSource_->setUrls(urls);
}

// Returns the controller at once while the work runs on a detached thread that holds the core. The
// callbacks are called on that thread, not on the caller's.
Controller PicloomCore::load(const LoadFolderCallback& callback) {
    const Controller::ImplPtr controller = Controller::make_impl();
    const PicloomCorePtr self = shared_from_this();
    boost::thread([self, controller, callback] { self->loadImpl(controller, callback); }).detach();
    return Controller(controller);
}

// Fetches and parses without holding a lock, then swaps the result in. Any failure falls back to
// the default settings, so an unreachable source does not stop the load.
void PicloomCore::reloadInternalSettings() {
    boost::shared_ptr<instagram::InternalSettigns> settings;
    try {
        internalSettingsSource_->probe();
        settings = instagram::makeInternalSettignsFromJson(internalSettingsSource_->text());
    } catch (...) {
        settings = instagram::makeDefaultInternalSettigns();
    }
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    internalSettings_ = settings;
}

void PicloomCore::loadImpl(const Controller::ImplPtr& controller,
                           const LoadFolderCallback& callback) {
    const BusyScope busy(controller);
    reloadInternalSettings();
    // The error code decides how far the load gets: the rows are read only after the database
    // opened, and the subscriptions handed out only after the rows were read.
    int code = createDataBase();
    if (code != 0) {
        write(2, (boost::format("loadImpl: database creation error - %1%") % code).str());
    } else if ((code = loadDataBase()) != 0) {
        write(2, (boost::format("loadImpl: database loading error - %1%") % code).str());
    } else {
        // The subscriptions are in memory whether or not the backup was
        // written: they are handed out either way, and its failure told last.
        const PicloomCorePtr sweeper = shared_from_this();
        // Posted to the working pool so that the disk work does not hold up the load. It has to
        // come after loadDataBase(), because the sweep relies on the loaded subscriptions.
        post([sweeper] { sweeper->sweepThumbnails(); });
        code = backupDataBase();
        if (code != 0)
            write(2, (boost::format("loadImpl: database backup error - %1%") % code).str());
        if (callback.user) {
            const PicloomCorePtr self = shared_from_this();
            const SubscriptionsPtr loaded = subscriptions();
            for (const SubscriptionImplPtr& subscription : loaded->items())
                callback.user(boost::make_shared<UserHandleImpl>(self, controller, subscription));
        }
    }
    {
        // A failed backup leaves the loaded subscriptions usable.
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        loadCode_ = code == ApplicationContext::DatabaseBackupError ? 0 : code;
    }
    // Receives the code as it is, including a backup error that loadCode_ records as 0. The caller
    // can thus be warned about the backup while the core goes on accepting work.
    if (callback.finish) callback.finish(static_cast<ErrorCode>(code));
}

// Gives 0 when the last load succeeded and a database is open. Otherwise it gives the load's
// positive error code, or DatabaseLoadError where there is none.
int PicloomCore::dataBaseRefusal() const {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    if (loadCode_ == 0 && dataBase_) return 0;
    return loadCode_ > 0 ? loadCode_ : static_cast<int>(ApplicationContext::DatabaseLoadError);
}

// Lets one walk at a time hold an account. A free account is claimed, a held one is refused as
// busy, and one whose walk is draining takes the caller into its queue. `whenFree` is kept in that
// last case only.
PicloomCore::AccountClaim PicloomCore::claimAccount(const std::string& account,
                                                    boost::function<void()> whenFree) {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    const auto held = walkedAccounts_.find(account);
    if (held == walkedAccounts_.end()) {
        walkedAccounts_.emplace(account, AccountWalk());
        return AccountClaimed;
    }
    if (!held->second.draining) return AccountBusy;
    held->second.waiting.push_back(std::move(whenFree));
    return AccountQueued;
}

// Marks the holder's walk as nearly over: from now on claims wait in the queue instead of being
// refused. An account nobody holds is left alone.
void PicloomCore::drainAccount(const std::string& account) {
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    const auto held = walkedAccounts_.find(account);
    if (held != walkedAccounts_.end()) held->second.draining = true;
}

// Frees the account and wakes those who waited. The claim is not handed on: a resumed task has to
// call claimAccount() again and may find that another was faster. A second release does nothing.
void PicloomCore::releaseAccount(const std::string& account) {
    std::vector<boost::function<void()>> waiting;
    {
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        const auto held = walkedAccounts_.find(account);
        if (held == walkedAccounts_.end()) return;
        waiting.swap(held->second.waiting);
        walkedAccounts_.erase(held);
    }
    // Posted after the lock is let go, because the resumed tasks take the same mutex.
    for (auto& resume : waiting) post(std::move(resume));
}

// Returns true for the first claimer of a name and false afterwards. Names of stored photos count
// as taken, so after a load "a/x.jpg" is refused if a photo uses it, also when spelled
// "a/./x.jpg".
bool PicloomCore::claimFile(const std::wstring& relativePath) {
    fillClaimedFiles();
    const std::wstring name = normalName(relativePath);
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return claimedFiles_.insert(name).second;
}

bool PicloomCore::fileClaimed(const std::wstring& relativePath) {
    fillClaimedFiles();
    const std::wstring name = normalName(relativePath);
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    return claimedFiles_.count(name) != 0;
}

// Gathers the stored names once, from the subscriptions held at the first call, so that call has
// to come after the load has put them in place.
void PicloomCore::fillClaimedFiles() {
    SubscriptionsPtr loaded;
    {
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        // Left null when the names are already in, which skips the walk below.
        if (!claimedFilesFilled_) loaded = subscriptions_;
    }
    std::vector<std::wstring> stored;
    if (loaded) {
        // Walks the photos without holding stateMutex_, so the core's accessors stay available to
        // other threads meanwhile.
        for (const SubscriptionImplPtr& subscription : loaded->items()) {
            if (!subscription) continue;
            std::vector<PhotoImplPtr> photos;
            const std::size_t count = subscription->photoCount();
            for (std::size_t i = 0; i < count; ++i) photos.push_back(subscription->photo(i));
            // Pending photos are not among the counted ones, yet their files are spoken for as
            // well.
            for (const auto& pending : subscription->pendingPhotos())
                photos.push_back(pending.second);
            for (const PhotoImplPtr& photo : photos) {
                if (!photo) continue;
                stored.push_back(normalName(photo->relativeFilePath()));
                stored.push_back(normalName(photo->relativeThumbnailPath()));
            }
        }
    }
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    // Checked again because two threads may have gathered the names at the same time. The first
    // one stores them; the second would otherwise bring back names released since.
    if (!claimedFilesFilled_) {
        claimedFilesFilled_ = true;
        claimedFiles_.insert(stored.begin(), stored.end());
    }
}

// Removes thumbnail files that neither a database row nor a claim names, then makes missing ones
// again. With thumbnails kept in memory there is nothing to do on disk.
void PicloomCore::sweepThumbnails() {
    if (keepThumbnailsInMemory_) return;
    namespace fs = boost::filesystem;
    // The thumbnail folder of this database in each account's folder.
    std::wstring name = L".thumb." + from_utf8(dataBaseName_);
    // A database name may contain "/", which would split the folder in two: "a/b" gives
    // ".thumb.a_b".
    std::replace(name.begin(), name.end(), L'/', L'_');
    const fs::path storage(storageFolder_);
    // Every name a row holds stays, also that of a row the load could not
    // read.
    std::set<std::wstring> named;
    try {
        for (const std::string& file : dataBase()->photoFileNames())
            named.insert(normalName(from_utf8(file)));
    } catch (const std::exception& error) {
        write(2, std::string("thumbnail sweep skipped, the rows' files unread: ") + error.what());
        // Without the full list of names, thumbnails in use would look abandoned, so nothing is
        // deleted.
        return;
    }
    // Bounds on the entries looked at: a storage folder holds accounts and a
    // few files, an account's thumbnails one per photo.
    const std::size_t kMaxEntries = 1000000;
    // Shared by both loops, so the bound holds for the accounts and their files together.
    std::size_t looked = 0;
    std::size_t removed = 0;
    const auto isFolder = [](const fs::path& path) {
        // A link is never followed: what it leads to is not the import's.
        boost::system::error_code ignored;
        return fs::is_directory(fs::symlink_status(path, ignored));
    };
    boost::system::error_code error;
    for (fs::directory_iterator account(storage, error), end; !error && account != end;
         account.increment(error)) {
        if (isShuttingDown() || ++looked > kMaxEntries) break;
        const fs::path folder = account->path() / name;
        if (!isFolder(account->path()) || !isFolder(folder)) continue;
        boost::system::error_code ignored;
        for (fs::directory_iterator entry(folder, ignored); !ignored && entry != end;
             entry.increment(ignored)) {
            // A quit does not wait for the disk.
            if (isShuttingDown() || ++looked > kMaxEntries) break;
            const fs::path file = entry->path();
            boost::system::error_code failed;
            if (file.extension() != ".jpg" ||
                !fs::is_regular_file(fs::symlink_status(file, failed)))
                continue;
            // Named as the photos name their thumbnails: relative to the
            // storage folder.
            const std::wstring stored =
                normalName((account->path().filename() / name / file.filename()).wstring());
            // Claims are asked for file by file, because a running import can claim a name after
            // the list of rows was read.
            if (named.count(stored) || fileClaimed(stored)) continue;
            // A file that cannot be removed is left uncounted, and the sweep goes on.
            if (fs::remove(file, failed)) ++removed;
        }
    }
    if (removed > 0)
        write(4, (boost::format("thumbnails no photo names removed: %1%") % removed).str());
    remakeThumbnails();
}

void PicloomCore::remakeThumbnails() {
    namespace fs = boost::filesystem;
    const SubscriptionsPtr loaded = subscriptions();
    if (!loaded) return;
    std::size_t made = 0;
    for (const SubscriptionImplPtr& subscription : loaded->items()) {
        if (!subscription) continue;
        const std::size_t count = subscription->photoCount();
        for (std::size_t i = 0; i < count; ++i) {
            // Asked before each photo, since making a thumbnail can take time and shutdown waits
            // for this thread.
            if (isShuttingDown()) return;
            const PhotoImplPtr photo = subscription->photo(i);
            if (photo && photo->remakeThumbnail()) ++made;
        }
    }
    if (made > 0)
        write(4,
              (boost::format("missing thumbnails made again from their photos: %1%") % made).str());
}

// Gives the name back, so that claimFile() can succeed for it again. A name that is not claimed is
// ignored.
void PicloomCore::releaseFile(const std::wstring& relativePath) {
    const std::wstring name = normalName(relativePath);
    boost::lock_guard<boost::mutex> lock(stateMutex_);
    claimedFiles_.erase(name);
}

// Opens the database once; a repeated load goes on with the one already open. The two version
// errors keep codes of their own, so the caller can tell them from a general failure.
int PicloomCore::createDataBase() {
    {
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        if (dataBase_) return 0;
    }
    try {
        setDataBase(DataBase::create(inFolder(storageFolder_, dataBaseFileName())));
        return 0;
    } catch (const DatabaseUnsupportedVersionException&) {
        write(2, "create database error: " + boost::current_exception_diagnostic_information());
        return ApplicationContext::DatabaseUnsupportedVersionError;
    } catch (const DatabaseVersionDowngradingException&) {
        write(2, "create database error: " + boost::current_exception_diagnostic_information());
        return ApplicationContext::DatabaseDowngradeError;
    } catch (...) {
        write(2, "create database error: " + boost::current_exception_diagnostic_information());
        return ApplicationContext::DatabaseCreateError;
    }
}

int PicloomCore::loadDataBase() {
    try {
        const SubscriptionsPtr loaded = dataBase()->loadSubscriptions(shared_from_this());
        boost::lock_guard<boost::mutex> lock(stateMutex_);
        // Replaced only when everything was read, so a failed load leaves the previous
        // subscriptions in place.
        subscriptions_ = loaded;
        return 0;
    } catch (...) {
        write(2, "load from database error: " + boost::current_exception_diagnostic_information());
        return ApplicationContext::DatabaseLoadError;
    }
}

// Tries the database's own backup first and falls back to copying the file. An error is returned
// only when both have failed.
int PicloomCore::backupDataBase() {
    const std::wstring path = inFolder(storageFolder_, dataBaseBackupFileName());
    const DataBasePtr base = dataBase();
    try {
        base->backup(path);
    } catch (...) {
        write(2, "backup database error: " + boost::current_exception_diagnostic_information());
        // A plain copy of the file: only complete once the log is written
        // into it, and put in place only whole.
        boost::system::error_code error;
        try {
            base->checkpoint();
        } catch (...) {
            // A failed checkpoint is turned into an error code, which skips the copy and the
            // rename and leads to the clean-up below.
            error = boost::system::errc::make_error_code(boost::system::errc::io_error);
        }
        // Written beside the target so that the rename stays within one folder. Until then an
        // earlier backup remains untouched, and a leftover ".part" file is simply overwritten.
        const boost::filesystem::path temporary(path + L".part");
        if (!error)
            boost::filesystem::copy_file(inFolder(storageFolder_, dataBaseFileName()), temporary,
                                         boost::filesystem::copy_options::overwrite_existing,
                                         error);
        if (!error) boost::filesystem::rename(temporary, path, error);
        if (error) {
            boost::system::error_code ignored;
            boost::filesystem::remove(temporary, ignored);
            write(2, (boost::format("copy database error: %1%:%2%") % error.category().name() %
                      error.value())
                         .str());
            return ApplicationContext::DatabaseBackupError;
        }
    }
    write(4, "database backup file: " + to_utf8(path));
    return 0;
}

// Works on a detached thread and calls back from there with the outcome. It does not change the
// folder a core was created with.
void PicloomCore::moveStorageFolder(const std::wstring& source, const std::wstring& destination,
                                    const boost::function<void(bool)>& callback) {
    boost::thread([source, destination, callback] {
        bool result = false;
        try {
            // The checks run from left to right: an existing destination is refused before
            // anything is created, so its contents are not touched.
            if (fs_exists(source) && !fs_exists(destination) &&
                fs_create_directories(destination)) {
                // The destination exists by now, so the check sees real paths. If it fails, the
                // folder just created is removed again and the result stays false.
                if (fs_is_inside(source, destination)) {
                    fs_remove(destination);
                } else {
                    result = fs_move(source, destination);
                }
            }
        } catch (...) {
            // Any exception counts as a failed move, so the callback still gets its answer.
            result = false;
        }
        if (callback) callback(result);
    }).detach();
}

}  // namespace instagram2
}  // namespace corvane
