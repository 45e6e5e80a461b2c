// The parse process: creation, the coroutine of its steps, its completion
// and finish, and the subscription it fills.
#include "corvane/instagram2/parse_process.h"

#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/storage_paths.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/download_thumbnail.h"
#include "corvane/instagram2/get_user_info_async.h"
#include "corvane/instagram2/parse_process_controller.h"
#include "corvane/instagram2/parse_query_async.h"
#include "corvane/instagram2/parse_subscription_async.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/received_elements.h"
#include "corvane/instagram2/subscription_receivers.h"
#include "corvane/instagram2/subscriptions.h"
#include "corvane/instagram2/update_media_info_async.h"
#include "corvane/make_shared_helper.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <set>
#include <stdexcept>

namespace corvane {
namespace instagram2 {

namespace {

const char* const kParseProcessChannel = "InstagramParseProcess";

// Answers whether the folder exists by the end, making missing parents on the way. The result of
// create_directories is not used: it is false when the folder was already there, for instance made
// by someone else in between, so the folder is looked at again. An error of the file system comes
// out as false, which createStorageDirectories turns into code 7.
bool ensureDirectory(const std::wstring& path) {
    try {
        const boost::filesystem::path folder(path);
        if (boost::filesystem::is_directory(folder)) return true;
        boost::filesystem::create_directories(folder);
        return boost::filesystem::is_directory(folder);
    } catch (...) {
        return false;
    }
}

// A bound on the entries looked at for leftovers in one folder.
const std::size_t kMaxFolderEntries = 1000000;

// Whether the process of a decimal id still runs (or may: an id we may not
// signal belongs to a running process of another user).
bool processRuns(const std::string& id) {
    // Ten digits are enough for the largest 32-bit process id, 2147483647, and the cap keeps
    // std::stoull from throwing on overflow. The text must hold digits alone, which
    // removeLeftovers checks before it calls. A longer id counts as not running.
    if (id.size() > 10) return false;
    const unsigned long long value = std::stoull(id);
    // Zero has to go because kill(0, ...) addresses the caller's own process group instead of one
    // process, and a value above the pid_t range would change its meaning in the cast below.
    if (value == 0 || value > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    return ::kill(static_cast<pid_t>(value), 0) == 0 || errno == EPERM;
}

// How often an account holding photos given up is read whole.
const std::int64_t kWholeReadSeconds = 24 * 3600;

// Wall-clock seconds for the time stamp of a page interval. The daily check of photos given up
// uses clockSeconds instead, which asks the core for the time.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Builds the filter part of the log lines. A negative date means that bound is not set, while 0 is
// a real date and is printed. A start date of 100 with photos on gives "filter: [from date: 100;
// photos]"; with nothing set the text is empty, without brackets.
std::string filterText(const SubscriptionFilters& filters) {
    std::string items;
    const auto add = [&items](const std::string& item) {
        if (!items.empty()) items += "; ";
        items += item;
    };
    if (filters.fromDateTime >= 0) add("from date: " + std::to_string(filters.fromDateTime));
    if (filters.toDateTime >= 0) add("to date: " + std::to_string(filters.toDateTime));
    if (filters.downloadPhotos) add("photos");
    if (filters.downloadVideos) add("videos");
    if (filters.downloadStories) add("stories");
    if (filters.downloadHighlights) add("highlights");
    if (filters.downloadTaggedPosts) add("tagged");
    return items.empty() ? std::string() : "filter: [" + items + "]";
}

// Turns the resolved type and name back into one line of query text, such as "#cats" for the
// hashtag "cats", while a user's name stays bare. Besides being handed to the resolved callback,
// the text is the key under which prepareFirstPage looks for a cached post, so changing a prefix
// also changes that lookup. An unlisted type gives an empty text.
std::string infoQueryText(const SubscripriptionInfo& info) {
    switch (info.type) {
        case SubscriptionUser:
            return info.query;
        case SubscriptionHashtag:
            return "#" + info.query;
        case SubscriptionLocation:
            return "loc:" + info.query;
        case SubscriptionSaved:
            return "saved:" + info.query;
        default:
            return std::string();
    }
}

// ---- creation

boost::shared_ptr<InstagramParseProcess> InstagramParseProcess::createForQuery(
    const PicloomCorePtr& core, const std::string& query, const SubscriptionFilters& filters,
    const LoadUserCallback& callbacks) {
    // The object has to be owned by a shared pointer before start runs, because start calls
    // shared_from_this; that is why the constructor does not start the process itself.
    const auto process = boost::make_shared<MakeSharedHelper<InstagramParseProcess>>(
        core, query, filters, callbacks);
    // Set before start, which posts the first step to the core: from then on the coroutine may
    // reach the point where it calls this callback.
    process->queryResolvedCallback = callbacks.queryResolved;
    process->start();
    return process;
}

boost::shared_ptr<InstagramParseProcess> InstagramParseProcess::createForQuery(
    const PicloomCorePtr& core, const std::string& query, const QueryResolvedCallback& resolved) {
    const auto process = boost::make_shared<MakeSharedHelper<InstagramParseProcess>>(
        core, query, SubscriptionFilters(), LoadUserCallback());
    process->queryResolvedCallback = resolved;
    // With this flag steps ends right after the query is resolved: initializeSubscription stores
    // nothing, the database refusal is not looked at, and no account is claimed or walked.
    process->resolveOnly = true;
    process->start();
    return process;
}

boost::shared_ptr<InstagramParseProcess> InstagramParseProcess::createForSubscription(
    const PicloomCorePtr& core, const SubscriptionPtr& subscription,
    const LoadUserCallback& callbacks, bool retryGone) {
    const auto process = boost::make_shared<MakeSharedHelper<InstagramParseProcess>>(
        core, std::string(), SubscriptionFilters(), callbacks);
    // The query is left empty on purpose, as initializeSubscription takes an empty query to mean
    // that a stored subscription is to be updated. If the lookup gives nothing, that method
    // returns false and the coroutine ends before it asks for a slot.
    process->subscription = process->subscriptions->find(subscription);
    process->retryGone_ = retryGone;
    process->start();
    return process;
}

InstagramParseProcess::InstagramParseProcess(const PicloomCorePtr& core, const std::string& query,
                                             const SubscriptionFilters& filters,
                                             const LoadUserCallback& callbacks)
    : core(core),
      query(query),
      callbacks(callbacks),
      subscriptions(core->subscriptions()),
      dataBase(core->dataBase()),
      controllerImpl(Controller::make_impl()),
      filters(filters) {
    log(4, (boost::format("[InstagramParseProcess] create: %1%, counter: %2%") % query % 0).str());
}

// Gives back what finish could not. A process that finished while downloads were running still has
// its account in walkedAccount_, since releaseAccountWhenIdle empties the name only on a real
// release, so the account is let go here and not twice. Exceptions of the slot release are
// swallowed because a destructor must not throw.
InstagramParseProcess::~InstagramParseProcess() {
    if (!finished_) {
        // Dropped unreported (the core shut down with its posts): the slot
        // and the caller's wait are let go all the same.
        try {
            releaseSlot();
        } catch (...) {
        }
        controllerImpl->mark_idle();
    }
    if (!walkedAccount_.empty() && accountClaim_ == PicloomCore::AccountClaimed)
        core->releaseAccount(walkedAccount_);
    log(4,
        (boost::format("[InstagramParseProcess] destroy: %1%, counter: %2%") % query % -1).str());
}

void InstagramParseProcess::start() {
    const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
    // A stop reaches a process that waits for a controller slot or for its
    // last downloads through this signal, as no request of its own ends
    // such a wait. The signal fires under the controller's mutex: the slot
    // only posts, and holds neither the process nor the core (a process
    // alive holds the core, so the core cannot end inside the slot while
    // anything of this job could still touch the controller).
    const boost::weak_ptr<InstagramParseProcess> weakProcess = self;
    const boost::weak_ptr<PicloomCore> weakCore = core;
    // Kept in a member so that the subscription to the stop signal stays tied to this process. The
    // posted part locks the process again, since it may have ended between the signal and its turn
    // in the queue.
    stopConnection_ = controllerImpl->subscribe([weakProcess, weakCore] {
        if (const PicloomCorePtr locked = weakCore.lock())
            locked->post([weakProcess] {
                if (const auto process = weakProcess.lock()) process->onStopSignal();
            });
    });
    // The first step runs from the core's queue and not inside start, so the creator has the
    // returned pointer before a callback of that step can depend on it.
    core->post(InstagramParseProcessHandler(self));
}

// ---- logging and small helpers

void InstagramParseProcess::log(int level, const std::string& message) const {
    if (Log* logger = core->logger()) logger->write_message(level, message);
}

void InstagramParseProcess::logError(const std::string& message) const {
    if (Log* logger = core->logger()) logger->write(2, kParseProcessChannel, message);
}

std::string InstagramParseProcess::displayName() const {
    if (subscription) return subscription->displayName();
    if (pendingSubscription) return pendingSubscription->displayName();
    return std::string();
}

// Runs a member from the core's queue. The captured shared pointer keeps the process alive until
// its turn comes, so the member may finish the process without the object vanishing under it.
void InstagramParseProcess::post(void (InstagramParseProcess::*member)()) {
    const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
    core->post([self, member] { ((*self).*member)(); });
}

// Used with yield to leave the coroutine and come back through run, whose enterChecks then sees a
// flag set just before. This is how steps ends on a limit: it sets the flag, yields here, and the
// next entry posts the matching stop method.
void InstagramParseProcess::resumeLater() {
    core->post(InstagramParseProcessHandler(shared_from_this()));
}

// The callback is emptied before it is called, so it fires at most once even if the caller
// re-enters the process from inside it. The paths for success, failure, stop and exception can
// therefore all call this without asking whether another one did.
void InstagramParseProcess::callQueryResolved(const std::string& text, bool isPrivate) {
    if (!queryResolvedCallback) return;
    const QueryResolvedCallback callback = queryResolvedCallback;
    queryResolvedCallback.clear();
    callback(text, isPrivate);
}

// The slot has three states: not asked for (holdsSlot false), asked for but waiting (holdsSlot
// true, slotGranted_ false) and held (both true). Clearing holdsSlot first makes a second call
// harmless, so complete and finish can both call this and the controller counts the end once.
void InstagramParseProcess::releaseSlot() {
    if (!holdsSlot) return;
    holdsSlot = false;
    // A slot asked for but not granted yet is given back when the grant
    // arrives.
    if (!slotGranted_) return;
    if (const auto controller = core->parseProcessController()) controller->processFinished();
}

// An account is given back at once only when no download is running. Otherwise its name stays in
// walkedAccount_, so that a later call or the destructor still can release it; clearing the name
// in that case would keep the account claimed.
void InstagramParseProcess::releaseAccountWhenIdle() {
    if (walkedAccount_.empty() || accountClaim_ != PicloomCore::AccountClaimed) return;
    if (photosInProgress > 0) {
        // A later run of the account waits for these downloads.
        core->drainAccount(walkedAccount_);
        return;
    }
    core->releaseAccount(walkedAccount_);
    walkedAccount_.clear();
}

// The answer to waitForSlot. With holdsSlot already false, releaseSlot has run during the wait
// without telling the controller, so the grant must be returned here or the slot would stay taken.
// Otherwise run continues the coroutine after its yield.
void InstagramParseProcess::onSlotGranted() {
    if (!holdsSlot) {
        // The process ended while it waited: the slot goes back at once.
        if (const auto controller = core->parseProcessController()) controller->processFinished();
        return;
    }
    slotGranted_ = true;
    waitingForSlot_ = false;
    run();
}

// Runs from the core's queue after a stop. While a request is under way nothing is done here: its
// handler brings the process back to run, which sees the stop and cancels.
void InstagramParseProcess::onStopSignal() {
    if (finished_ || dead || !controllerImpl->is_stopped()) return;
    // Waits that no request of the process ends: a controller slot, an
    // account another run lets go of, or the downloads of a walk that has
    // completed.
    if (!waitingForSlot_ && !waitingForAccount_ && !coroutineDone) return;
    cancel();
}

// Ends the process with code 4. The empty text tells a caller still waiting for the query to be
// resolved that no answer will come; if it has been answered already the call does nothing.
void InstagramParseProcess::cancel() {
    log(6, (boost::format("[InstagramParseProcess] cancel process: '%1%'") %
            (subscription || pendingSubscription ? displayName() : query))
               .str());
    callQueryResolved("", false);
    finish(4);
}

// The single exit of the process, and the first code wins: a later call returns at once, so a
// posted stop and a cancel may both arrive. The slot and the account are let go before the
// callback, and mark_idle comes after it, also when the callback throws, since a caller waiting
// for idle would otherwise wait on.
void InstagramParseProcess::finish(int code) {
    if (finished_) return;
    finished_ = true;
    releaseSlot();
    // Before the caller hears of it, so that a run started from the finish
    // callback finds the account free.
    releaseAccountWhenIdle();
    try {
        if (callbacks.finish) callbacks.finish(static_cast<ApplicationContext::ErrorCode>(code));
    } catch (...) {
        controllerImpl->mark_idle();
        throw;
    }
    controllerImpl->mark_idle();
}

void InstagramParseProcess::stopTooManyPhotosInTag() {
    log(4, (boost::format("[InstagramParseProcess] stopTooManyPhotosInTag, query: '%1%'") % query)
               .str());
    finish(11);
}

void InstagramParseProcess::stopDailyLimitReached() {
    log(4, (boost::format("[InstagramParseProcess] stopDailyLimitReached, query: '%1%'") % query)
               .str());
    finish(13);
}

void InstagramParseProcess::stopDownloadDepthReached() {
    log(4, (boost::format("[InstagramParseProcess] stopDownloadDepthReached, query: '%1%'") % query)
               .str());
    finish(14);
}

void InstagramParseProcess::stopNotEnoughFreeSpace() {
    logError((boost::format("Error not enough free space, query: '%1%'") % query).str());
    finish(8);
}

// ---- the coroutine

bool InstagramParseProcess::enterChecks() {
    // The flags are looked at before the coroutine is resumed, and returning false leaves it
    // suspended where it was. The stop methods are posted and not called directly, so that finish
    // runs in a turn of its own. Several entries may post the same stop; finish ignores the
    // repeats.
    if (tooManyPhotosInTag) {
        post(&InstagramParseProcess::stopTooManyPhotosInTag);
        return false;
    }
    if (dailyLimitReached) {
        post(&InstagramParseProcess::stopDailyLimitReached);
        return false;
    }
    // With downloads still running the coroutine is let through instead, so that steps can mark
    // itself done and leave the ending to the last download.
    if (depthReached && photosInProgress == 0) {
        post(&InstagramParseProcess::stopDownloadDepthReached);
        return false;
    }
    if (notEnoughFreeSpace) {
        post(&InstagramParseProcess::stopNotEnoughFreeSpace);
        return false;
    }
    return true;
}

// Every continuation of the coroutine goes through here. After a stop steps is not entered again,
// so the coroutine stays suspended and cancel ends the process. Requests that are coming back once
// the process is finished or dead are dropped by the first test.
void InstagramParseProcess::run() {
    if (dead || finished_) return;
    if (!enterChecks()) return;
    // Taken before steps runs, so that complete is called on the entry in which the coroutine ends
    // and not on later ones. The depth-limit path sets completionHandled_ itself, because its
    // ending belongs to the last download.
    const bool wasComplete = is_complete();
    try {
        if (!controllerImpl->is_stopped()) steps();
        if (!wasComplete && is_complete() && !completionHandled_) {
            completionHandled_ = true;
            complete();
        }
        // Checked after steps too, as a stop may arrive while it runs. If the coroutine ended in
        // that same entry, complete has returned early without starting the post checks, and code
        // 4 is reported in place of the pending code.
        if (controllerImpl->is_stopped() && !finished_) cancel();
    } catch (...) {
        onStepException();
    }
}

// Must be called from inside a catch block, because the diagnostic text is taken from the
// exception being handled. Setting dead keeps later handlers from resuming a coroutine that was
// left in the middle of a step. The callbacks are each guarded, so a throw from the first does not
// keep finish from reporting code 1.
void InstagramParseProcess::onStepException() {
    logError((boost::format("parsing process: unexpected error: %1%") %
              boost::current_exception_diagnostic_information())
                 .str());
    dead = true;
    completionHandled_ = true;
    try {
        callQueryResolved(infoQueryText(info), info.is_private.value_or(false));
    } catch (...) {
    }
    try {
        finish(1);
    } catch (...) {
    }
}

// A failure goes before the count, so a walk that broke off after some elements is still an error.
// A failure without a code of its own becomes 3, one with code 12 stays 12, a walk that met no
// element gives 5, and one that met at least one gives 0.
int InstagramParseProcess::completionCode() const {
    if (result.failed) return result.code == 0 ? 3 : result.code;
    if (elementsSeen < 1) return 5;
    return 0;
}

// Runs once, when the coroutine has ended on its own. The slot is given back here, before the post
// checks and remaining downloads, so another process can begin its walk meanwhile. The code is
// only kept as pending; the post checks come before it is reported.
void InstagramParseProcess::complete() {
    log(6, (boost::format("[InstagramParseProcess] coro complete, query: '%1%'") % query).str());
    releaseSlot();
    coroutineDone = true;
    if (!result.failed) markFinished = true;
    pendingCode_ = completionCode();
    // A stop is reported as such by the step exit.
    if (controllerImpl->is_stopped()) return;
    // walkEnded_ is false when pages were jumped over or the last page gave no page information,
    // so such a walk does not reset the daily clock and the whole read stays due.
    if (walkEnded_ && pagesAsked_ && subscription) {
        // Read to the end, whatever the counts say: the next whole read is
        // due a day on.
        noteGoneCheck(clockSeconds());
        if (!pagesListedWhole())
            log(4, (boost::format("[InstagramParseProcess] listing not whole: %1% of %2% posts "
                                  "listed%3%, query: '%4%'") %
                    pagePosts_.size() % accountCount_ %
                    (pagesShort_ ? ", some without their photos or pages" : "") % query)
                       .str());
    }
    preparePostChecks();
    checkingPosts_ = true;
    checkNextPost();
}

// Settles the final code and what the database remembers of the walk, then calls finish. The
// subscription must be saved before finish, since a run started from the finish callback reads the
// stored state.
void InstagramParseProcess::finishWalk(int code) {
    // A second sweep of the folders createStorageDirectories listed. The list is empty when the
    // run ended before that point, and then there is nothing to do.
    if (subscription && !leftoverFolders_.empty()) removeLeftovers(leftoverFolders_);
    callQueryResolved(infoQueryText(info), info.is_private.value_or(false));
    // Files that did not arrive keep their rows for the next run, and the
    // run does not pass for done.
    const bool walked = code == 0 || code == 5;
    // Download trouble replaces the code only when the walk itself went well, that is 0 or 5; a
    // real error keeps its own. The order is the ranking: with two failed downloads and one file
    // that was not media, the result is DownloadsFailed.
    if (walked && downloadsFailed_ > 0) {
        log(2, (boost::format("[InstagramParseProcess] downloads failed: %1%, query: '%2%'") %
                downloadsFailed_ % query)
                   .str());
        code = ApplicationContext::DownloadsFailed;
    } else if (walked && notMedia_ > 0) {
        code = ApplicationContext::NotPictures;
    } else if (walked && mediaGone_ > 0) {
        code = ApplicationContext::MediaGone;
    }
    if (result.failed) {
        log(2, (boost::format("[InstagramParseProcess] error: %1% query: '%2%'") % code % query)
                   .str());
    } else if (code == 5) {
        log(6,
            (boost::format("[InstagramParseProcess] empty results, query: '%1%'") % query).str());
    } else if (markFinished && subscription && staleAddresses_ == 0) {
        // Walked to its end: the rows whose files did not arrive are retried
        // from the database by the next run, which need not walk every page.
        subscription->setFinished(true);
        dataBase->saveSubscription(subscription);
    }
    // Stands apart from the chain above, so it also takes effect when the walk failed. The branch
    // that sets finished requires staleAddresses_ to be 0, so the two never contradict each other
    // in one run.
    if (staleAddresses_ > 0 && subscription) {
        // Stored addresses expire: the next run reads the pages again for
        // the addresses they give now.
        log(4, (boost::format("[InstagramParseProcess] stored addresses refused: %1%, the next "
                              "run reads every page, query: '%2%'") %
                staleAddresses_ % query)
                   .str());
        subscription->setFinished(false);
        dataBase->saveSubscription(subscription);
    }
    finish(code);
}

// The request gets pointers to info and result and fills them in place, so the coroutine must not
// touch either until the handler brings it back. The same holds for the user-info request and the
// receivers below.
void InstagramParseProcess::startParseQuery() {
    boost::make_shared<ParseQueryAsync>(core, controllerImpl, query, &info, &result,
                                        InstagramParseProcessHandler(shared_from_this()))
        ->start();
}

void InstagramParseProcess::startUserInfo() {
    boost::make_shared<InstagramGetUserInfoAsync>(core, controllerImpl, &info, &result,
                                                  InstagramParseProcessHandler(shared_from_this()))
        ->start(0);
}

// The element is updated through the pointer, which leads into renameCandidates_ or
// result.elements. Neither vector may grow, shrink or be cleared while the request runs, or the
// pointer would dangle.
void InstagramParseProcess::startPostInformation(instagram::InstagramElementDescription* element) {
    boost::make_shared<UpdateMediaInfoAsync>(core, controllerImpl, element, &mediaFound, false,
                                             InstagramParseProcessHandler(shared_from_this()))
        ->start();
}

// Kind 0 is stories, 1 highlights and any other value tagged posts, the same numbers fetchesKind
// uses. The unread flag is cleared first, so that receiverReadAll judges this receiver and not the
// one before it.
void InstagramParseProcess::startReceiver(int kind) {
    const InstagramParseProcessHandler resume(shared_from_this());
    result.unread = false;
    switch (kind) {
        case 0:
            SubscriptionStoriesReceiver::create(core, controllerImpl, &info, &result, resume)
                ->start();
            break;
        case 1:
            SubscriptionHighlightsReceiver::create(core, controllerImpl, &info, &result, resume)
                ->start();
            break;
        default:
            SubscriptionTaggedPostsReceiver::create(core, controllerImpl, &info, &result, resume)
                ->start();
            break;
    }
}

// Notes how many elements the set held before the page was asked for. On the first page that is
// whatever the receivers and prepareFirstPage put in, for example 2 for a cached post and a
// profile picture; later pages start at 0, as steps clears the set between them.
void InstagramParseProcess::startPage() {
    pageStart_ = result.elements.size();
    log(4,
        (boost::format("[InstagramParseProcess] call ParseSubscriptionAsync (%1%, maxId: '%2%')") %
         displayName() % maxId)
            .str());
    ParseSubscriptionAsync::create(core, controllerImpl, info, maxId, result,
                                   InstagramParseProcessHandler(shared_from_this()))
        ->start();
}

void InstagramParseProcess::startThumbnail() {
    DownloadThumbnailAsync::create(core, controllerImpl, currentElement().thumbnail_src,
                                   &thumbnailBytes,
                                   InstagramParseProcessHandler(shared_from_this()))
        ->start();
}

// A missing controller throws, which run turns into code 1. The captured pointer keeps the process
// alive through the wait, and waitingForSlot_ lets onStopSignal end a wait that no request of the
// process would end. The grant's error code is not looked at.
void InstagramParseProcess::waitForSlot() {
    const auto controller = core->parseProcessController();
    if (!controller) throw std::runtime_error("the parse-process controller is gone");
    waitingForSlot_ = true;
    const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
    controller->post([self](const boost::system::error_code&) { self->onSlotGranted(); });
}

// A negative limit is raised to 0 first, as the cast to an unsigned type would turn it into a huge
// one. With a limit of 500, a subscription of 500 photos stops here and one of 499 goes on. With
// neither subscription set, as when only resolving, the answer is false.
bool InstagramParseProcess::photoLimitReachedAtStart() const {
    const std::size_t limit = static_cast<std::size_t>(std::max(core->photosLimit(), 0));
    return (subscription && subscription->photoCount() >= limit) ||
           (pendingSubscription && pendingSubscription->photoCount() >= limit);
}

// Counts as well as tests, so it must be called once per failed request. Starting from attempt 0
// it allows six repeats, which makes seven requests with the first one: the seventh failure brings
// attempt to 7 and the answer to false.
bool InstagramParseProcess::needsUserInfoRetry() {
    ++attempt;
    return attempt <= 6 && result.failed;
}

// Code 9 is the account not being found. Only a stored user subscription with photos can be
// followed through its posts, and renameTried_ limits the search to one per run, so a new name
// that fails as well does not start it over.
bool InstagramParseProcess::renameApplies() const {
    return !renameTried_ && result.code == 9 && subscription &&
           subscription->type() == SubscriptionUser && subscription->photoCount() > 1;
}

// Gathers up to seven different posts, from the last stored photo backwards. Several photos can
// share one post address, so repeats are skipped to keep from asking for the same post again.
// Profile pictures, stories and highlights are left out. The candidates are copies, so the stored
// photos are not changed by the requests.
void InstagramParseProcess::collectRenameCandidates() {
    renameTried_ = true;
    failingName_ = info.query;
    result.elements.clear();
    renameCandidates_.clear();
    for (std::size_t i = subscription->photoCount(); i > 0 && renameCandidates_.size() < 7; --i) {
        const instagram::InstagramElementDescription& element =
            subscription->photo(i - 1)->description();
        if (element.is_profile_pic.value_or(false) || element.is_story.value_or(false) ||
            element.is_highlight.value_or(false))
            continue;
        bool seen = false;
        for (const auto& collected : renameCandidates_)
            seen = seen || collected.post_url == element.post_url;
        if (!seen) renameCandidates_.push_back(element);
    }
    renameIndex_ = 0;
    attempt = 0;
    mediaFound = false;
}

// Judges the answer for the current candidate. On success mediaFound stays true, which tells steps
// that a name was found and later tells updateSubscription to keep this subscription. On failure
// it is reset and the next candidate is chosen. Names are compared without regard to case, as a
// difference in case alone is no rename.
bool InstagramParseProcess::takeRenamedOwner() {
    ++attempt;
    const std::string owner = renameCandidates_[renameIndex_].owner_username;
    // A post that still shows the failing name proves nothing.
    if (mediaFound && !owner.empty() && !boost::algorithm::iequals(owner, failingName_)) {
        attempt = 0;
        info.query = owner;
        query = owner;
        subscription->setQuery(owner);
        subscription->setDisplayName(owner);
        return true;
    }
    mediaFound = false;
    ++renameIndex_;
    return false;
}

#include <boost/asio/yield.hpp>

// A stackless coroutine of Boost.Asio: yield starts a request and returns from the function, and
// the next entry jumps back to just behind it. Local variables do not survive a yield, so loop
// counters and results live in members, and locals are confined to blocks without a yield. A yield
// break ends the coroutine for good, with the outcome read from result and the flags.
void InstagramParseProcess::steps() {
    reenter(this) {
        controllerImpl->mark_busy();
        if (!resolveOnly && core->dataBaseRefusal() != 0) {
            // Without the account's rows every photo would be fetched again
            // and nothing recorded.
            result.code = core->dataBaseRefusal();
            result.failed = true;
            log(2, (boost::format("[InstagramParseProcess] no database (code %1%), query: '%2%'") %
                    result.code % query)
                       .str());
            yield break;
        }
        if (!initializeSubscription()) {
            log(2, "[InstagramParseProcess] invalid subscription");
            yield break;
        }
        // The caller first hears of the provisional record, so it has something to show during the
        // wait, and gets the resolved subscription from a second call after the walk is prepared.
        if (pendingSubscription && callbacks.subscription)
            callbacks.subscription(pendingSubscription);

        if (photoLimitReachedAtStart()) {
            depthReached = true;
            // The next entry ends the process with code 14.
            yield resumeLater();
        }

        coroutineDone = false;
        markFinished = false;
        // Set before the wait, so that a stop during it is seen by onSlotGranted as a slot to
        // return.
        holdsSlot = true;
        yield waitForSlot();

        log(6, (boost::format("[InstagramParseProcess] start subscription updating: '%1%' %2%") %
                displayName() % filterText(filters))
                   .str());
        // What the stored subscription already knows fills the gaps before the query is parsed. If
        // the id is known afterwards, the user-info requests further down are skipped.
        if (info.id.empty() && subscription && !subscription->instagramId().empty())
            info.id = subscription->instagramId();
        if (info.query.empty() && subscription && !subscription->query().empty())
            info.query = subscription->query();
        // Starting at 1 counts the request below as the first, so the loop that follows adds at
        // most six more, seven in all. A query that still fails but left a name in info goes on to
        // the user-info step.
        attempt = 1;

        yield startParseQuery();
        if (result.failed) {
            log(2, (boost::format("[InstagramParseProcess] can't get info, query: '%1%'") % query)
                       .str());
            while (result.failed && attempt < 7) {
                ++attempt;
                yield startParseQuery();
            }
        }
        if (info.query.empty()) {
            log(2, (boost::format("[InstagramParseProcess] invalid query: '%1%'") % query).str());
            dropNewProvisional();
            yield break;
        }
        // A query naming a single post brings that post along. It is cached under its owner's
        // name, where prepareFirstPage finds it again for a user, and so becomes part of the first
        // set.
        if (!result.elements.empty())
            core->cacheElement(result.elements.front().owner_username, result.elements.front());
        attempt = 0;

        // Asks until the account is known or the failure is final. Codes 9 and 12 are not
        // repeated, apart from the rename search for 9; other failures are tried again up to the
        // bound of needsUserInfoRetry.
        if (info.id.empty() || info.query.empty()) {
            for (;;) {
                yield startUserInfo();
                if (!result.failed) {
                    ++attempt;
                    break;
                }
                if (renameApplies()) {
                    log(2,
                        (boost::format(
                             "[InstagramParseProcess] get user info error, code: %1%, error: %2%") %
                         result.code % result.error.message())
                            .str());
                    log(4,
                        "[InstagramParseProcess] Probably username was changed, trying to get new "
                        "username through the posts");
                    collectRenameCandidates();
                    while (renameIndex_ < renameCandidates_.size() && attempt < 7) {
                        yield startPostInformation(&renameCandidates_[renameIndex_]);
                        if (takeRenamedOwner()) break;
                    }
                    if (!mediaFound) {
                        log(2, "[InstagramParseProcess] probably account was deleted");
                        break;
                    }
                    // The result still carries the failure of the user-info request, as the post
                    // requests do not write to it, so this leads to another round under the new
                    // name that takeRenamedOwner put into info.
                    if (needsUserInfoRetry()) continue;
                    break;
                }
                if (result.code == 9 || result.code == 12) {
                    log(2, (boost::format(
                                "[InstagramParseProcess] can't get info, query: '%1%', code: "
                                "%2%") %
                            query % result.code)
                               .str());
                    // A hashtag can be walked by its name alone, so the name stands in for the id
                    // and the failure is wiped; otherwise the test after the loop would end the
                    // run.
                    if (info.type == SubscriptionHashtag) {
                        info.id = info.query;
                        ++attempt;
                        result.failed = false;
                        result.code = 0;
                    }
                    break;
                }
                if (!needsUserInfoRetry()) break;
            }
            if (result.failed) {
                // The page may be an authenticated one: only its size is
                // logged.
                log(2, (boost::format("[InstagramParseProcess] get user info error, code: %1%, "
                                      "error: %2%, query: %3%, response length: %4%") %
                        result.code % result.error.message() % query % result.responseText.size())
                           .str());
                dropNewProvisional();
                yield break;
            }
        }

        callQueryResolved(infoQueryText(info), info.is_private.value_or(false));
        if (resolveOnly) {
            yield break;
        }

        // The key is the type number, a colon and the id, or the name when there is no id. The
        // type keeps a hashtag and a user with the same text apart, and the id makes two queries
        // for one account meet at the same claim.
        walkedAccount_ = std::to_string(info.type) + ":" + (info.id.empty() ? info.query : info.id);
        // Being queued is not yet a claim: the handler given here wakes the coroutine, and the
        // loop then asks again, since the answer may still be queued or may have become busy.
        while ((accountClaim_ = core->claimAccount(
                    walkedAccount_, InstagramParseProcessHandler(shared_from_this()))) ==
               PicloomCore::AccountQueued) {
            log(4, (boost::format("[InstagramParseProcess] waits for the downloads of an earlier "
                                  "run, query: '%1%'") %
                    query)
                       .str());
            waitingForAccount_ = true;
            // Suspends without starting a request, as the handler for waking up was already handed
            // to claimAccount. The flag around it lets onStopSignal break the wait.
            yield {}
            waitingForAccount_ = false;
        }
        if (accountClaim_ == PicloomCore::AccountBusy) {
            log(2, (boost::format("[InstagramParseProcess] another run walks this account, "
                                  "query: '%1%'") %
                    query)
                       .str());
            // Emptied because this run holds no claim, so neither finish nor the destructor may
            // release the account under the run that does.
            walkedAccount_.clear();
            dropNewProvisional();
            result.code = ApplicationContext::AccountBusy;
            result.failed = true;
            yield break;
        }

        updateSubscription();
        if (info.access_denied.value_or(false)) {
            log(2, (boost::format("[InstagramParseProcess] can't get access to private user, "
                                  "query: %1%") %
                    query)
                       .str());
            result.code = 12;
            result.failed = true;
            yield break;
        }
        if (!createStorageDirectories()) {
            yield break;
        }
        retryWaiting_ = true;
        // Needs the subscription chosen by updateSubscription, and comes before the receivers and
        // the page loop because the latter asks walksOn whether it may jump over pages.
        prepareWalk();
        if (callbacks.subscription) callbacks.subscription(subscription);

        if (fetchesKind(0)) {
            yield startReceiver(0);
            storiesRead_ = receiverReadAll();
        }
        if (fetchesKind(1)) {
            // The list goes in through result and the answers come back the same way. They are
            // swapped into a member and the request list is emptied, so that later requests
            // sharing result do not see either.
            result.reelsToAsk = waitingReels();
            result.reelsSaid.clear();
            yield startReceiver(1);
            highlightsRead_ = receiverReadAll();
            reelsSaid_.swap(result.reelsSaid);
            result.reelsToAsk.clear();
        }
        if (fetchesKind(2)) {
            yield startReceiver(2);
            taggedRead_ = receiverReadAll();
        }

        // Has to follow the receivers: it puts its elements in front of theirs and decides from
        // theirs whether there are highlights to wait for.
        prepareFirstPage();

        for (;;) {
            // Cleared on each round, so a page without page information, or a run that asks for no
            // pages at all, ends the walk instead of following an old answer.
            result.hasNext = false;
            // The first page has an empty cursor and is not noted. Noting the others before they
            // are read is what lets cursorReadBefore catch a chain that leads back, such as A, B,
            // A.
            if (!maxId.empty()) cursorsRead_.insert(maxId);
            // A hashtag that got no id is walked by the query text, so "#cats " becomes "cats".
            if (info.type == SubscriptionHashtag && info.id.empty())
                info.id =
                    boost::algorithm::trim_copy_if(query, boost::algorithm::is_any_of("# \t\n"));
            if (!info.id.empty() && (filters.downloadPhotos || filters.downloadVideos)) {
                pagesAsked_ = true;
                yield startPage();
                log(4,
                    (boost::format("[InstagramParseProcess] call ParseSubscriptionAsync finished "
                                   "(%1%, maxId: '%2%')") %
                     displayName() % maxId)
                        .str());
                if (result.failed) {
                    log(2,
                        (boost::format("[InstagramParseProcess] parse subscriptions error. Code: "
                                       "%1%, message: %2%, query: %3%") %
                         result.code % result.error.message() % query)
                            .str());
                    if (maxId.empty() && info.type == SubscriptionUser) {
                        // The first page refused: an account that is gone has
                        // no page of its own either.
                        yield startUserInfo();
                        if (result.failed && result.code == 9) {
                            log(2, (boost::format("[InstagramParseProcess] account not found, "
                                                  "query: '%1%'") %
                                    query)
                                       .str());
                            result.failed = true;
                            yield break;
                        }
                    }
                    // Set again because the user-info request writes into the same result and may
                    // have cleared the failure of the page. The page failure is then reported as
                    // code 10 whatever that request answered, apart from code 9 above.
                    result.failed = true;
                    result.code = 10;
                    yield break;
                }
                if (result.pageInfo.page_info_received)
                    result.hasNext = result.pageInfo.has_next_page;
                notePage();
            }
            if (subscription->isPrivate() && result.elements.empty()) {
                info.access_denied = true;
                log(2, (boost::format("[InstagramParseProcess] can't get access to private user "
                                      "posts, query: %1%") %
                        query)
                           .str());
                result.code = 12;
                result.failed = true;
                yield break;
            }
            // Done before elementsSeen is raised and before the index loop begins, so what is
            // dropped counts neither as seen nor as a position.
            dropElementsWithoutId();
            for (auto& element : result.elements) appendSiteId(element);
            wholeSetExists = false;
            photosInSet = 0;
            existInSet = 0;
            elementsSeen += static_cast<std::int32_t>(result.elements.size());
            log(6, (boost::format("[InstagramParseProcess] process set, elements: %1%") %
                    result.elements.size())
                       .str());

            expandedEnd_ = 0;
            // The index is a member because the body yields, and currentElement reads it after the
            // coroutine comes back.
            for (current = 0; current < result.elements.size(); ++current) {
                attempt = 0;
                // Up to seven requests for one element. One that is still incomplete afterwards is
                // not an error of the run: it is logged, or noted as lacking children, and the
                // loop goes on.
                while (needsPostInformation() && attempt < 7) {
                    ++attempt;
                    yield startPostInformation(&currentElement());
                    if (currentElement().is_video.value_or(false) &&
                        currentElement().video_url.empty())
                        log(3, (boost::format(
                                    "[InstagramParseProcess] can't obtain video url for %1%") %
                                currentElement().post_url)
                                   .str());
                }
                if (boost::algorithm::iequals(currentElement().type_name, "GraphSidecar") &&
                    currentElement().children.empty())
                    noteChildrenMissing();
                refreshWaiting();
                // Ends the walk early as a success. The failure flag is cleared so that
                // completionCode does not report one, and the interval of the current page is
                // removed because nothing is left to read behind it.
                if (isFullyDownloaded()) {
                    log(6, (boost::format("[InstagramParseProcess] subscription is fully "
                                          "downloaded, query: '%1%'") %
                            query)
                               .str());
                    markFinished = true;
                    result.failed = false;
                    removeCurrentInterval();
                    yield break;
                }
                if (!shouldDownloadCurrentElement()) continue;

                // Counts the elements chosen for download, and is compared after counting: with a
                // limit of 500 the 501st stops the walk. The count may start above 0 when the walk
                // jumped to a stored interval, which brings its own depth along.
                ++depth;
                if (depth > core->photosLimit()) {
                    depthReached = true;
                    downloadUnstoredPostsFromDb();
                    yield resumeLater();
                    // Downloads are still running: the last one ends the
                    // process with code 14.
                    coroutineDone = true;
                    completionHandled_ = true;
                    yield break;
                }
                // The coroutine does not go past this yield: the next entry sees the flag, posts
                // the stop with code 13 and leaves the coroutine suspended, so the current element
                // is not downloaded.
                if (core->dailyEventsCount() >= core->dailyLimit()) {
                    dailyLimitReached = true;
                    yield resumeLater();
                }
                // Comes before the download, so the element carries an owner or a place even when
                // the page did not name one.
                fillFromSubscription();

                attempt = 0;
                // At most two tries. The bytes are reset each time, or those of the element before
                // could pass for this one's. Without a thumbnail address the full picture's is
                // used, and if both tries fail the element is downloaded all the same, without
                // thumbnail bytes.
                do {
                    thumbnailBytes.reset();
                    ++attempt;
                    if (currentElement().thumbnail_src.empty() &&
                        !currentElement().display_url.empty())
                        currentElement().thumbnail_src = currentElement().display_url;
                    yield startThumbnail();
                    if (thumbnailBytes && !thumbnailBytes->empty()) break;
                    log(3,
                        (boost::format("[InstagramParseProcess] can't download thumbnail for %1%") %
                         currentElement().post_url)
                            .str());
                } while (attempt < 2);

                downloadCurrentElement();
            }

            // Both counters start at 0 for each set, so a set in which nothing was counted also
            // passes as existing.
            if (photosInSet == existInSet) wholeSetExists = true;
            log(6,
                (boost::format("[InstagramParseProcess] photos in set: %1%, current depth: %2%") %
                 photosInSet % depth)
                    .str());
            // Must come before maxId is changed below, since the interval is found by the cursor
            // of the set just handled.
            removeCurrentInterval();

            // A walk that must meet waiting photos reads on, page by page.
            jumps_ = wholeSetExists && !walksOn();
            if (jumps_) {
                const Interval interval = subscription->intervals();
                maxId = interval.lastId;
                if (!maxId.empty()) depth = static_cast<std::int32_t>(interval.depth);
                // Once pages were jumped over the walk cannot count as whole, even if it reaches
                // the last page. The flag therefore stays set for the rest of the run.
                skippedPages_ = skippedPages_ || !maxId.empty();
                log(6, (boost::format("[InstagramParseProcess] found exist, next interval: %1%, "
                                      "depth: %2%, query: '%3%'") %
                        maxId % depth % query)
                           .str());
            }
            if (jumps_ && !maxId.empty() && cursorReadBefore(maxId)) {
                yield break;
            }
            if (!jumps_ || maxId.empty()) {
                if (!result.hasNext) {
                    // Reaching a page without a next one proves the end only if that page really
                    // said so; when no pages were asked for there is nothing to prove.
                    walkEnded_ =
                        !skippedPages_ && (!pagesAsked_ || result.pageInfo.page_info_received);
                    log(4,
                        (boost::format(
                             "[InstagramParseProcess] finish parsing, photos: %1% query: '%2%'") %
                         photosQueued % query)
                            .str());
                    yield break;
                }
                maxId = result.pageInfo.end_cursor;
                // A page that promises more but gives no cursor cannot be followed. The walk ends
                // without an error, but walkEnded_ stays unset, so it does not count as read
                // whole.
                if (maxId.empty()) {
                    log(3, (boost::format("[InstagramParseProcess] maxId empty, finish parsing, "
                                          "photos: %1% query: '%2%'") %
                            photosQueued % query)
                               .str());
                    yield break;
                }
                if (cursorReadBefore(maxId)) {
                    yield break;
                }
                log(6, (boost::format("[InstagramParseProcess] query: '%1%', addInterval: %2%") %
                        query % maxId)
                           .str());
                // Stored before the page is read and removed after its set is handled. If the run
                // breaks off in between, the interval remains, and a later run can jump to it
                // instead of losing the pages behind it.
                subscription->addInterval(Interval{maxId, nowSeconds(), depth});
            }
            // The next page must start with an empty set, or the elements just handled would be
            // counted and examined again.
            result.elements.clear();
            if (highlightsDone && postsDone) {
                log(4, "[InstagramParseProcess] finish by reason of filter");
                markFinished = true;
                yield break;
            }
        }
    }
}

#include <boost/asio/unyield.hpp>

// Decides how thorough the walk must be. Clearing the photos given up comes before the type test,
// so a retry asked for by the user also works for hashtags and places, though these are not read
// whole.
void InstagramParseProcess::prepareWalk() {
    if (retryGone_) clearGone();
    // A hashtag or a place is never read whole: its pages go on for ever.
    const int type = subscription->type();
    if (type != SubscriptionUser && type != SubscriptionSaved) return;
    const std::int64_t now = clockSeconds();
    const std::int64_t last = subscription->lastGoneCheck();
    // Photos given up may be listed again further down: the account is read
    // whole once a day (and at once when the user asks).
    wholeRead_ = retryGone_ || (subscription->goneCount() > 0 &&
                                (last <= 0 || now < last || now - last >= kWholeReadSeconds));
    // Only the media pages are walked: stories, highlights and tagged posts
    // are all received before them.
    const auto onPages = [this](const PhotoImplPtr& photo) {
        if (photo->storyFlag() || photo->highlightFlag() || photo->taggedPostFlag()) return false;
        return filters.downloadPhotos || filters.downloadVideos;
    };
    for (const auto& pending : subscription->pendingPhotos())
        if (!pending.second->state() && !pending.second->gone() && onPages(pending.second))
            unmetWaiting_.insert(pending.first);
    if (wholeRead_ || !unmetWaiting_.empty())
        log(6, (boost::format("[InstagramParseProcess] reads every page: %1%, waiting photos: %2%, "
                              "query: '%3%'") %
                (wholeRead_ ? "yes" : "until met") % unmetWaiting_.size() % query)
                   .str());
}

// Names the highlight reels that hold photos still waiting, so the highlights receiver can be
// asked for them. The set removes repeats, as several waiting photos may lie in one reel, and a
// photo whose address yields no reel is passed over.
std::vector<std::string> InstagramParseProcess::waitingReels() const {
    std::set<std::string> reels;
    for (const auto& pending : subscription->pendingPhotos()) {
        const PhotoImplPtr& photo = pending.second;
        if (photo->state() || photo->gone() || !photo->highlightFlag()) continue;
        const std::string reel = highlightOfAddress(photo->description().post_url);
        if (!reel.empty()) reels.insert(reel);
    }
    return std::vector<std::string>(reels.begin(), reels.end());
}

// The caller's filter and the core's permission must both agree. The same answer decides which
// folders are made and which receivers run, so a receiver does not run without its folder.
bool InstagramParseProcess::fetchesKind(int kind) const {
    const bool asked = kind == 0   ? filters.downloadStories
                       : kind == 1 ? filters.downloadHighlights
                                   : filters.downloadTaggedPosts;
    return asked && core->isContentTypeAllowed(kind);
}

// Has to be asked straight after its receiver, as the next request writes over the flags in
// result.
bool InstagramParseProcess::receiverReadAll() const {
    // Without a signed-in user the receivers read nothing and say so only in
    // the log.
    const auto token = core->authToken();
    return !result.failed && !result.unread && token && !token->userName().empty();
}

// Used both to note a check and to judge whether the next is due, so the two times come from the
// same clock.
std::int64_t InstagramParseProcess::clockSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(core->currentTime().time_since_epoch())
        .count();
}

// While this holds, a set that is already stored does not lead to a jump, because a photo being
// looked for may lie on one of the pages in between.
bool InstagramParseProcess::walksOn() const {
    return wholeRead_ || !unmetWaiting_.empty();
}

void InstagramParseProcess::removeCurrentInterval() {
    subscription->removeInterval(maxId);
    log(6,
        (boost::format("[InstagramParseProcess] query: '%1%', removeInterval: %2%") % query % maxId)
            .str());
}

// Removes the record this run added for a query that came to nothing. One that existed before is
// kept, and so is everything once a resolved subscription is set. The flag is cleared first, so a
// second call does nothing. The row goes before the list entry; if the database throws, the entry
// stays and the run still reports its own failure.
void InstagramParseProcess::dropNewProvisional() {
    if (!provisionalIsNew_ || !pendingSubscription || subscription) return;
    provisionalIsNew_ = false;
    try {
        if (pendingSubscription->id) dataBase->removeSubscriptionById(*pendingSubscription->id);
        subscriptions->remove(pendingSubscription);
    } catch (...) {
        log(2, (boost::format("[InstagramParseProcess] can't remove provisional subscription: "
                              "%1%, query: '%2%'") %
                boost::current_exception_diagnostic_information() % query)
                   .str());
    }
}

// Not a plain test: when the cursor is known it also marks the run as failed with code 10, so the
// caller has just to end the coroutine. Without it, pages that point back at each other would keep
// the walk going round.
bool InstagramParseProcess::cursorReadBefore(const std::string& cursor) {
    if (cursorsRead_.count(cursor) == 0) return false;
    log(2, (boost::format("[InstagramParseProcess] page cursor read before in this run: '%1%', "
                          "query: '%2%'") %
            cursor % query)
               .str());
    result.failed = true;
    result.code = 10;
    return true;
}

// Children are cleaned before the posts themselves. A post that loses its children this way stays
// in the set, and one of type GraphSidecar is then treated by steps as having none.
void InstagramParseProcess::dropElementsWithoutId() {
    const auto withoutId = [](const instagram::InstagramElementDescription& element) {
        return element.id.empty();
    };
    auto& elements = result.elements;
    for (auto& element : elements) {
        auto& children = element.children;
        const std::size_t before = children.size();
        children.erase(std::remove_if(children.begin(), children.end(), withoutId), children.end());
        if (children.size() != before)
            log(3, (boost::format("[InstagramParseProcess] children without id skipped: %1%, "
                                  "post: %2%") %
                    (before - children.size()) % element.post_url)
                       .str());
    }
    const std::size_t before = elements.size();
    elements.erase(std::remove_if(elements.begin(), elements.end(), withoutId), elements.end());
    // One line for the set, however many there were.
    if (elements.size() != before)
        log(3, (boost::format("[InstagramParseProcess] elements without id skipped: %1%, "
                              "query: '%2%'") %
                (before - elements.size()) % query)
                   .str());
}

// Fills only what is missing, so an owner or place the service named is kept. Hashtags are left
// alone, as their query says nothing about who posted.
void InstagramParseProcess::fillFromSubscription() {
    instagram::InstagramElementDescription& element = currentElement();
    const int type = subscription->type();
    if (element.owner_username.empty() && (type == SubscriptionUser || type == SubscriptionSaved))
        element.owner_username = subscription->query();
    if ((!element.location || element.location->id.empty()) && type == SubscriptionLocation) {
        instagram::SimpleLocation location;
        location.id = subscription->query();
        element.location = location;
    }
}

// Builds the front of the first set. Both inserts go to the beginning, so the order becomes
// profile picture, cached post, then what the receivers brought. An empty shortcode means nothing
// was cached.
void InstagramParseProcess::prepareFirstPage() {
    const instagram::InstagramElementDescription cached = core->cachedElement(infoQueryText(info));
    if (!cached.shortcode.empty()) result.elements.insert(result.elements.begin(), cached);
    if (!info.profile_pic_url.empty() && info.type == SubscriptionUser) {
        instagram::InstagramElementDescription picture;
        // A profile picture has no post id, so one is made from the name, such as
        // "name_profilepic". Without an id dropElementsWithoutId would remove it.
        picture.id = info.query + "_profilepic";
        picture.display_url = info.profile_pic_url;
        picture.owner_username = info.query;
        picture.owner_id = info.id;
        picture.post_url = instagram::serviceAddresses().webOrigin + "/" + info.query;
        picture.taken_at = 0;
        picture.is_profile_pic = true;
        result.elements.insert(result.elements.begin(), picture);
    }
    bool anyHighlight = false;
    for (const auto& element : result.elements)
        anyHighlight = anyHighlight || element.isHighlight();
    // Without this a run that met no highlights could not end by the filter, as the page loop
    // waits for both highlightsDone and postsDone.
    if (!anyHighlight) highlightsDone = true;
    maxId.clear();
}

// ---- the subscription

bool InstagramParseProcess::initializeSubscription() {
    // Kept apart so that the error log can name the record being worked on even after subscription
    // was reset.
    SubscriptionImplPtr initialising = subscription;
    try {
        if (!query.empty()) {
            log(6, (boost::format(
                        "[InstagramParseProcess] initializeSubscription: init query: '%1%', %2%") %
                    query % filterText(filters))
                       .str());
            // Resolving alone stores nothing.
            if (resolveOnly) return true;
            // Must be asked before add, after which the record would be found in either case. The
            // answer decides whether dropNewProvisional may delete it.
            provisionalIsNew_ = !subscriptions->findByRawQuery(query, filters);
            pendingSubscription = subscriptions->add(query, filters);
            initialising = pendingSubscription;
            pendingSubscription->id = dataBase->saveSubscription(pendingSubscription);
            return true;
        }
        if (!subscription) return false;
        log(6, (boost::format("[InstagramParseProcess] initializeSubscription: init subscription "
                              "updating: '%1%' %2%") %
                subscription->displayName() % filterText(filters))
                   .str());
        // A stored subscription that was never resolved is treated like a fresh query: it becomes
        // the provisional record and its raw text is resolved again. It is not marked as new, so a
        // failure leaves it in place for another try.
        if (!subscription->isInitialized()) {
            pendingSubscription = subscription;
            subscription.reset();
            query = pendingSubscription->rawQuery();
            filters = pendingSubscription->filters();
        } else {
            query = subscription->queryText();
            filters = subscription->filters();
        }
        return true;
    } catch (...) {
        log(2, (boost::format("[InstagramParseProcess] initializeSubscription: database error: "
                              "%1%, subscription: '%2%'") %
                boost::current_exception_diagnostic_information() %
                (initialising ? initialising->displayName() : std::string()))
                   .str());
        // A database error does not end the run here; false is kept for the case where there is
        // neither a query nor a subscription.
        return true;
    }
}

void InstagramParseProcess::updateSubscription() {
    try {
        // Both being set means takeRenamedOwner has just confirmed this subscription under its new
        // name, so it is kept without a lookup. Otherwise the record is looked up by id, type and
        // filters, and added if there is none.
        if (!(subscription && mediaFound)) {
            // An account typed under its new name is the one stored under its
            // old name: the service id tells.
            const SubscriptionImplPtr known =
                subscriptions->findByInstagramId(info.id, info.type, filters);
            if (known && known != pendingSubscription) {
                if (known->query() != info.query) {
                    log(4, (boost::format("[InstagramParseProcess] account renamed from '%1%' "
                                          "to '%2%'") %
                            known->query() % info.query)
                               .str());
                    known->setQuery(info.query);
                    if (info.type == SubscriptionUser) known->setDisplayName(info.query);
                }
                subscription = known;
            } else {
                subscription = subscriptions->add(info.query, info.type, filters);
            }
        }
        subscription->filters() = filters;
        subscription->setInitialized(true);
        subscription->setType(info.type);
        subscription->setInstagramId(info.id);
        // An unknown privacy state leaves the stored one as it is; steps reads it later to explain
        // an empty page.
        if (info.is_private) subscription->setPrivate(*info.is_private);
        subscription->setLastUpdateTime(std::chrono::system_clock::now());
        if (info.type == SubscriptionLocation) subscription->setDisplayName(info.name);
        // The provisional record hands over to the resolved one; when the
        // query found the stored subscription itself there is nothing to
        // hand over, and its rows stay.
        if (pendingSubscription && pendingSubscription != subscription) {
            // The attributes and the raw query are copied while the provisional record is still at
            // hand. Keeping the raw query lets findByRawQuery recognise the same input next time
            // instead of making another provisional record.
            subscription->setAttributesText(pendingSubscription->attributesText());
            if (pendingSubscription->id) dataBase->removeSubscriptionById(*pendingSubscription->id);
            subscription->setRawQuery(pendingSubscription->rawQuery());
            subscriptions->remove(pendingSubscription);
        }
        subscription->id = dataBase->saveSubscription(subscription);
    } catch (...) {
        // The run goes on after an error here. If it struck before a subscription was chosen,
        // createStorageDirectories throws, and the process ends with code 1.
        log(2, (boost::format("[InstagramParseProcess] updateSubscription: database error: %1%, "
                              "subscription: '%2%'") %
                boost::current_exception_diagnostic_information() % displayName())
                   .str());
    }
}

// Makes the folders before anything is downloaded; one that cannot be made ends the run with code
// 7. The thumbnail folder is needed only when thumbnails are not kept in memory.
bool InstagramParseProcess::createStorageDirectories() {
    if (!subscription) throw std::runtime_error("createStorageDirectories: no subscription");
    const std::wstring storage = core->storageFolder();
    const SubscriptionRef ref{subscription->type(), subscription->query(),
                              subscription->displayName()};
    const auto fail = [this](const char* format) {
        log(2, (boost::format(format) % info.query).str());
        result.code = 7;
        result.failed = true;
        return false;
    };
    // The folders of the extra kinds only when the run fetches them.
    std::vector<std::wstring> folders{subscriptionFolderPath(storage, ref)};
    if (fetchesKind(0)) folders.push_back(storiesFolderPath(storage, ref));
    if (fetchesKind(1)) folders.push_back(highlightsFolderPath(storage, ref));
    if (fetchesKind(2)) folders.push_back(taggedFolderPath(storage, ref));
    for (const std::wstring& folder : folders) {
        if (!ensureDirectory(folder))
            return fail(
                "[InstagramParseProcess] createStorageDirectories: can't create folder for "
                "subscription: %1%");
    }
    const std::wstring thumbnails =
        thumbnailFilePath(storage, ref, from_utf8(core->dataBaseName()));
    if (!core->keepThumbnailsInMemory() && !ensureDirectory(thumbnails))
        return fail(
            "[InstagramParseProcess] createStorageDirectories: can't create thumbnail folder for "
            "subscription: %1%");
    // Folders an earlier run made for kinds now off are swept too.
    for (const std::wstring& folder :
         {storiesFolderPath(storage, ref), highlightsFolderPath(storage, ref),
          taggedFolderPath(storage, ref), thumbnails})
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    // Remembered for finishWalk, which sweeps the same folders again at the end. Some may not
    // exist, which the sweep tolerates.
    leftoverFolders_ = folders;
    removeLeftovers(folders);
    return true;
}

void InstagramParseProcess::removeLeftovers(const std::vector<std::wstring>& folders) {
    // What a photo's tag rewrite or thumbnail write leaves beside it when its
    // process dies: "<photo file>.tmp<pid>-<n>". Only such files of this
    // account's photos go, and only when that process no longer runs; a
    // user's file of a like name stays.
    std::set<std::string> photoFiles;
    // Paths are put into normal form here and again for the files found, so that two spellings of
    // one path compare equal.
    const auto addFiles = [&photoFiles](const PhotoImplPtr& photo) {
        if (!photo) return;
        for (const std::wstring& path : {photo->filePathWide(), photo->thumbnailPathWide()})
            if (!path.empty())
                photoFiles.insert(boost::filesystem::path(path).lexically_normal().string());
    };
    try {
        for (std::size_t i = 0; i < subscription->photoCount(); ++i)
            addFiles(subscription->photo(i));
        for (const auto& pending : subscription->pendingPhotos()) addFiles(pending.second);
    } catch (const std::exception& error) {
        log(2, std::string("[InstagramParseProcess] leftover sweep skipped: ") + error.what());
        return;
    }
    if (photoFiles.empty()) return;
    // The length bound lets through ids of up to 20 digits; processRuns treats those above ten as
    // not running.
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 20 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (const std::wstring& folder : folders) {
        boost::system::error_code error;
        // Made with an error code, so a missing folder sets the error and the loop is skipped
        // instead of throwing. An error while stepping on ends the sweep of that folder alone.
        boost::filesystem::directory_iterator entry(folder, error);
        for (std::size_t seen = 0;
             !error && entry != boost::filesystem::directory_iterator() && seen < kMaxFolderEntries;
             entry.increment(error), ++seen) {
            const std::string name = entry->path().filename().string();
            // The last ".tmp" is taken, as a photo's own name may contain one. For
            // "a.jpg.tmp4321-7" the position is 5, the tail "4321-7", the process id "4321", and
            // the owner is "a.jpg" in the same folder. A name that begins with ".tmp" has no photo
            // in front of it and is passed over.
            const std::size_t at = name.rfind(".tmp");
            if (at == std::string::npos || at == 0) continue;
            const std::string tail = name.substr(at + 4);
            const std::size_t dash = tail.find('-');
            if (dash == std::string::npos || !digits(tail.substr(0, dash)) ||
                !digits(tail.substr(dash + 1)))
                continue;
            const std::string owner =
                (entry->path().parent_path() / name.substr(0, at)).lexically_normal().string();
            // Files this very process is writing stay as well, since its own id is running.
            if (!photoFiles.count(owner) || processRuns(tail.substr(0, dash))) continue;
            boost::system::error_code ignored;
            // The status is taken without following links, so a symbolic link with a matching name
            // is not a regular file and is left alone.
            if (!boost::filesystem::is_regular_file(
                    boost::filesystem::symlink_status(entry->path(), ignored)))
                continue;
            // A failed removal is not reported; the file stays for a later sweep.
            if (boost::filesystem::remove(entry->path(), ignored))
                log(4, "[InstagramParseProcess] removed a leftover temporary file: " + name);
        }
    }
}

}  // namespace instagram2
}  // namespace corvane
