// The job that adds one subscription (a user, a hashtag, a location or a
// user's saved posts) or brings a stored one up to date: it resolves the
// query, reads the account, stores the subscription and makes its folders,
// receives stories, highlights and tagged posts when the filters ask for
// them, then walks the media pages from the newest and downloads every new
// element with its thumbnail. Download intervals let a later run go on where
// an interrupted walk stopped.
//
// A stackless coroutine: every step runs on the core's working pool (one
// thread, so the members need no lock), and a step that waits for the
// network starts one request operation and returns; the operation resumes
// the process through an InstagramParseProcessHandler. Download results
// arrive on the download manager's threads and are posted to the working
// pool before they touch the process.
//
// The process is owned by what refers to it: the posted first step, the
// pending operation or controller grant, posted stop completions and the
// result functions of its queued downloads. It reports exactly one finish
// code (the first one), and its controller is marked idle on every way out,
// also when it dies unreported because the core dropped its posts at
// shutdown.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/application_context.h"
#include "corvane/instagram2/download_manager.h"
#include "corvane/instagram2/parse_result.h"
#include "corvane/instagram2/picloom_core_fwd.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/instagram2/update_media_info_async.h"

#include <boost/asio/coroutine.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

class DataBase;
class Subscriptions;

// "filter: [from date: 100; photos; videos]", or "" when nothing is set.
std::string filterText(const SubscriptionFilters& filters);
// The query form of what is known of an account: the name, "#name",
// "loc:name" or "saved:name" by type; "" for an unknown type.
std::string infoQueryText(const SubscripriptionInfo& info);
// The stem of an element's file names: its post time in local time
// ("%Y-%m-%d %H.%M.%S ", only with a time) and its id made a plain file name
// (no separators or control characters, never "." or "..").
std::wstring elementFileName(const instagram::InstagramElementDescription& element);
// The id under which an element as the service sent it is stored:
// "<id>_<owner>". A post whose own id already ends in "_<owner>" gets the
// suffix once more, so posts "777" and "777_4242" stay apart; other ids
// holding a "_" (stories and highlights come as "<media>_<owner>") stay as
// they are. Apply once to an id as received.
std::string storedElementId(const instagram::InstagramElementDescription& element,
                            const std::string& owner);

class InstagramParseProcess : public boost::enable_shared_from_this<InstagramParseProcess>,
                              public boost::asio::coroutine {
public:
    using LoadUserCallback = ApplicationContext::LoadUserCallback;
    using QueryResolvedCallback = boost::function<void(const std::string&, bool)>;

    // A new query with the caller's filters and callbacks; started.
    static boost::shared_ptr<InstagramParseProcess> createForQuery(
        const PicloomCorePtr& core, const std::string& query, const SubscriptionFilters& filters,
        const LoadUserCallback& callbacks);
    // Resolves the query only and reports it through `resolved`; started.
    static boost::shared_ptr<InstagramParseProcess> createForQuery(
        const PicloomCorePtr& core, const std::string& query,
        const QueryResolvedCallback& resolved);
    // Updates the stored subscription equal to `subscription`; started.
    // With `retryGone` the photos given up on earlier runs are asked for
    // again.
    static boost::shared_ptr<InstagramParseProcess> createForSubscription(
        const PicloomCorePtr& core, const SubscriptionPtr& subscription,
        const LoadUserCallback& callbacks, bool retryGone = false);

    InstagramParseProcess(const InstagramParseProcess&) = delete;
    InstagramParseProcess& operator=(const InstagramParseProcess&) = delete;
    ~InstagramParseProcess();

    // Posts the first step to the working pool (dropped while the core
    // shuts down).
    void start();
    Controller controller() const { return Controller(controllerImpl); }
    // The coroutine step; every resumption comes here.
    void run();

protected:
    InstagramParseProcess(const PicloomCorePtr& core, const std::string& query,
                          const SubscriptionFilters& filters, const LoadUserCallback& callbacks);

private:
    friend class InstagramParseProcessHandler;

    // The coroutine body, between the entry checks and the step exit.
    void steps();
    bool enterChecks();
    void complete();
    int completionCode() const;
    void finishWalk(int code);
    void finish(int code);
    void cancel();
    void onStepException();
    void onStopSignal();
    void post(void (InstagramParseProcess::*member)());
    void resumeLater();
    void callQueryResolved(const std::string& text, bool isPrivate);

    void waitForSlot();
    void onSlotGranted();
    void releaseSlot();
    // Lets go of the walked account once no download of it is in flight.
    void releaseAccountWhenIdle();
    void removeLeftovers(const std::vector<std::wstring>& folders);

    void startParseQuery();
    void startUserInfo();
    void startPostInformation(instagram::InstagramElementDescription* element);
    // 0 stories, 1 highlights, 2 tagged posts.
    void startReceiver(int kind);
    // Whether this run fetches the kind a receiver reads (0 stories, 1
    // highlights, 2 tagged posts): its filter is on and the core allows it.
    bool fetchesKind(int kind) const;
    void startPage();
    void startThumbnail();

    bool photoLimitReachedAtStart() const;
    bool needsUserInfoRetry();
    bool renameApplies() const;
    bool takeRenamedOwner();
    void removeCurrentInterval();
    // Ends the walk with code 10 when `cursor` was read before in this run.
    bool cursorReadBefore(const std::string& cursor);
    // Removes the provisional subscription this run made for a query that
    // found no account.
    void dropNewProvisional();
    // Drops the elements (and sidecar children) without a usable id.
    void dropElementsWithoutId();
    // Whether the subscription holds the element, and for a sidecar every
    // one of its children.
    bool storedWhole(const instagram::InstagramElementDescription& element);
    // The row of each photo of a multi-photo post (ids as stored): its own
    // row, the post's row where that row holds this very photo, else the id
    // a new row takes (the post's for the first photo of a post not stored
    // yet). A row stored while the post was shown as one photo alone holds
    // the photo showing its picture; so does the post's row of an older
    // program, which kept no photo's own id. `certain` is false for none of
    // them.
    struct ChildRow {
        std::string id;
        bool certain = false;
    };
    std::vector<ChildRow> childRows(const instagram::InstagramElementDescription& post);
    // The photos at `unheld` (places in the post's photos) that were stored
    // while the post was shown as that photo alone: their rows hold them,
    // and they leave `unheld`.
    void meetPhotosStoredAlone(const instagram::InstagramElementDescription& post,
                               std::vector<ChildRow>& rows, std::vector<std::size_t>& unheld);
    void fillFromSubscription();

    bool initializeSubscription();
    void updateSubscription();
    bool createStorageDirectories();
    void collectRenameCandidates();
    void prepareFirstPage();

    void stopTooManyPhotosInTag();
    void stopDailyLimitReached();
    void stopDownloadDepthReached();
    void stopNotEnoughFreeSpace();

    // The page loop's work on the element at `current`.
    bool needsPostInformation() const;
    bool shouldDownloadCurrentElement();
    bool isFullyDownloaded();
    void expandSidecar();
    void downloadCurrentElement();
    void downloadUnstoredPostsFromDb();
    // A waiting photo the page lists takes the address the page gives now
    // and is downloaded with it.
    void refreshWaiting();
    void refreshWaitingPhoto(const std::string& id,
                             const instagram::InstagramElementDescription& listed);
    // Whether `post` (listed or paged, its id as stored) is shown as one
    // photo while its row is a photo of a multi-photo post: the post's id
    // and one picture, whose photo no id tells.
    bool shownAsOnePhoto(const instagram::InstagramElementDescription& post) const;
    // The rows of the post's photos: its own row, and those of its other
    // photos, stored or waiting, which share its page; none without the
    // post's row.
    std::vector<PhotoImplPtr> rowsOfPost(const instagram::InstagramElementDescription& post) const;
    // Those showing the picture `post` shows: one tells its photo, none a
    // photo no row holds.
    std::vector<PhotoImplPtr> rowsShowing(const instagram::InstagramElementDescription& post) const;
    // Of several rows of a post showing its one picture, the one that holds
    // it, alike on every run: a stored row, else a waiting one, else one
    // given up; among those the first of rowsShowing (the post's own row
    // first). The others the post no longer holds.
    static PhotoImplPtr holderOf(const std::vector<PhotoImplPtr>& showing);
    // The post shown as a photo no row holds becomes that photo, under an
    // id of its own told by its picture; false when it shows no picture.
    bool takeAsPhotoOfItsOwn(instagram::InstagramElementDescription& post) const;
    void addDownload(const std::string& key, const PhotoImplPtr& photo);
    // Whether the walk goes on past stored posts: the run reads the whole
    // account, or a waiting photo has not been met yet.
    bool walksOn() const;
    // Whether the photo's own source said in this run that it is gone: a
    // story past its end, a highlight whose own answer came without it, a
    // post whose own page is not found, or no longer holds it or tags the
    // account.
    bool saidGone(const PhotoImplPtr& photo) const;
    // The media pages were read to their end and listed every post the
    // account counts, each with its photos (told in the log only: a
    // listing's count says nothing of one photo).
    bool pagesListedWhole() const;
    // After the walk: the pages of the waiting posts it did not meet are
    // asked for, one after the other, then the waiting photos are retried.
    void preparePostChecks();
    void checkNextPost();
    void onPostChecked();
    void notePostCheck();
    void afterPostChecks();
    // What the page just read adds to the listing of the walk.
    void notePage();
    // The element at `current` is a multi-photo post that came without its
    // photos: its listing is not whole.
    void noteChildrenMissing();
    // The time of the last look for photos given up (a whole read, or a
    // photo just given up), kept with the subscription.
    void noteGoneCheck(std::int64_t seconds);
    // "Try again": the photos given up wait again.
    void clearGone();
    // Before the walk: whether it reads the whole account, and the waiting
    // photos it is to meet.
    void prepareWalk();
    // The highlights of the waiting highlight items.
    std::vector<std::string> waitingReels() const;
    // The receiver that has just ended read its whole listing.
    bool receiverReadAll() const;
    // The core's clock (which tests may set), in seconds since 1970.
    std::int64_t clockSeconds() const;
    void onDownloadPhotoCallback(bool onWorkingPool, const PhotoImplPtr& photo,
                                 DownloadManager::State state);
    void recordDownloaded(const PhotoImplPtr& photo);
    // What a download that stored nothing counts for the run's end: a
    // failure, a miss, a refused address, an answer of another kind.
    void countUnstored(const PhotoImplPtr& photo, DownloadManager::State state);
    // A miss of a waiting photo on its source's word: counted across runs,
    // it gives the photo up once the misses span the days asked for.
    void countMiss(const PhotoImplPtr& photo);
    // A waiting photo whose picture another row of its post holds, as the
    // post's own word shows it: a miss without a download, once a run.
    void missHeldByAnother(const PhotoImplPtr& photo);
    // The stored id of an element as received (storedElementId).
    void appendSiteId(instagram::InstagramElementDescription& element) const;
    instagram::InstagramElementDescription& currentElement() { return result.elements[current]; }
    std::string displayName() const;

    void log(int level, const std::string& message) const;
    void logError(const std::string& message) const;

    PicloomCorePtr core;
    std::string query;
    LoadUserCallback callbacks;
    QueryResolvedCallback queryResolvedCallback;
    bool resolveOnly = false;
    SubscripriptionInfo info;
    std::string maxId;
    ParseResult result;
    std::size_t current = 0;
    bool markFinished = false;
    bool coroutineDone = false;
    std::int32_t elementsSeen = 0;
    boost::shared_ptr<Subscriptions> subscriptions;
    SubscriptionImplPtr pendingSubscription;
    SubscriptionImplPtr subscription;
    boost::shared_ptr<DataBase> dataBase;
    boost::shared_ptr<std::vector<unsigned char>> thumbnailBytes;
    Controller::ImplPtr controllerImpl;
    std::int32_t photosQueued = 0;
    std::int32_t photosInProgress = 0;
    std::int32_t attempt = 0;
    std::int32_t photosInSet = 0;
    std::int32_t depth = 0;
    bool highlightsDone = false;
    bool postsDone = false;
    std::int32_t existInSet = 0;
    bool wholeSetExists = false;
    bool tooManyPhotosInTag = false;
    bool dailyLimitReached = false;
    bool depthReached = false;
    std::int32_t downloadsThisRun = 0;
    bool dead = false;
    SubscriptionFilters filters;
    bool holdsSlot = false;
    bool notEnoughFreeSpace = false;
    bool mediaFound = false;

    // A finish code was reported; later ones are dropped.
    bool finished_ = false;
    // The completion of the coroutine has run (or was skipped for a stop
    // that waits for the last download).
    bool completionHandled_ = false;
    // What the last download reports when the walk ended with downloads in
    // flight.
    int pendingCode_ = 0;
    // The controller slot: asked for (holdsSlot), granted.
    bool slotGranted_ = false;
    bool waitingForSlot_ = false;
    // The rename recovery ran in this process.
    bool renameTried_ = false;
    std::string failingName_;
    std::vector<instagram::InstagramElementDescription> renameCandidates_;
    std::size_t renameIndex_ = 0;
    // The page cursors read in this run: one seen again ends the walk.
    std::set<std::string> cursorsRead_;
    // The provisional subscription was made by this run (not found stored).
    bool provisionalIsNew_ = false;
    // Answers of this run that were no picture or video of the kind asked
    // for (their rows wait for the next run).
    std::int32_t notMedia_ = 0;
    // The account's folders, swept for leftovers at the start and again at
    // the end of the walk (photos first met in this run are known then).
    std::vector<std::wstring> leftoverFolders_;
    // Downloads of this run that failed (their rows wait for the next run).
    std::int32_t downloadsFailed_ = 0;
    // Media this run found gone for good (not asked for again).
    std::int32_t mediaGone_ = 0;
    // Photos queued in this run, and those whose address the page gave in
    // this run: only a "not found" for such an address is a miss.
    std::set<PhotoImplPtr> queued_;
    std::set<PhotoImplPtr> freshAddress_;
    // Waiting photos whose stored address the media host refused or did not
    // know: the next run reads the pages again for fresh ones.
    std::int32_t staleAddresses_ = 0;
    // The walk began: the waiting photos it does not meet are retried with
    // their stored addresses when it ends.
    bool retryWaiting_ = false;
    bool retryGone_ = false;
    // Element ids the walk met in this run.
    std::set<std::string> listed_;
    // The run reads every page: asked to, or a day has passed since the last
    // whole read of an account holding photos given up.
    bool wholeRead_ = false;
    // Waiting photos (not given up) the walk has not met yet.
    std::set<std::string> unmetWaiting_;
    // The walk jumped to a stored interval, past pages it did not read.
    bool skippedPages_ = false;
    // The page just handled was stored whole and the walk continues at the
    // stored interval.
    bool jumps_ = false;
    // Media pages were asked for; the walk read them from the first to the
    // last without a jump.
    bool pagesAsked_ = false;
    bool walkEnded_ = false;
    // The posts the media pages listed in this run, the most posts a page
    // said the account holds (-1: none said), and whether a page or a post
    // left something out (a page without posts that announced more, a
    // multi-photo post without its photos).
    std::set<std::string> pagePosts_;
    std::int64_t accountCount_ = -1;
    bool pagesShort_ = false;
    // The elements before the page being read.
    std::size_t pageStart_ = 0;
    // The current stories, the highlights and the tagged posts were read.
    bool storiesRead_ = false;
    bool highlightsRead_ = false;
    bool taggedRead_ = false;
    // Waiting photos whose own source said in this run that they are gone:
    // the media host's "not found" or refusal of their stored address is a
    // miss.
    std::set<PhotoImplPtr> saidGone_;
    // Waiting photos whose picture another row of their post holds, judged
    // in this run: their stored address is not asked for.
    std::set<PhotoImplPtr> heldByAnother_;
    // The highlights whose own answer told their items in this run.
    std::set<std::string> reelsSaid_;
    // The post pages asked for after the walk, by page address, with the
    // waiting photos of each.
    struct PostCheck {
        instagram::InstagramElementDescription element;
        std::vector<PhotoImplPtr> photos;
        bool found = false;
        PostWord word;
    };
    std::vector<PostCheck> postChecks_;
    // The own id of the first photo of a multi-photo post stored in this
    // run under the post's id, by that id.
    std::map<std::string, std::string> firstChildOf_;
    // The end of the photos of the multi-photo post last spread into the
    // page's elements: a stored one ends no walk before its siblings.
    std::size_t expandedEnd_ = 0;
    std::size_t postCheck_ = 0;
    // The post pages are being asked for: the last download does not end
    // the run.
    bool checkingPosts_ = false;
    // The account this run walks, claimed on the core; "" when none.
    std::string walkedAccount_;
    int accountClaim_ = 0;
    // Waits for an earlier run's last downloads of the same account.
    bool waitingForAccount_ = false;
    boost::signals2::scoped_connection stopConnection_;
};

// Resumes a process; the error code of a controller grant is ignored.
class InstagramParseProcessHandler {
public:
    explicit InstagramParseProcessHandler(boost::shared_ptr<InstagramParseProcess> process)
        : process_(std::move(process)) {}
    void operator()() const { process_->run(); }
    void operator()(const boost::system::error_code&) const { process_->run(); }

private:
    boost::shared_ptr<InstagramParseProcess> process_;
};

}  // namespace instagram2
}  // namespace corvane
