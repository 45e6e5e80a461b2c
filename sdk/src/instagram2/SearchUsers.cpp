// The following list of a user. The listing's members are read and written
// on the working pool only: the parse tasks work on copies and post their
// results back, and every answer or result is checked against the listing
// it was sent for, so a replaced listing's late answers change nothing.
#include "corvane/instagram2/search_users.h"

#include "corvane/http/http_utils.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/user_parsers.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/make_shared_helper.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <locale>

namespace corvane {
namespace instagram2 {

namespace {

const char* const kSearchUsersChannel = "SearchUsers";
// Compared without regard to case in step(), so "Follows:alice" is accepted as well.
const char* const kPrefix = "follows:";
// The number of users asked for in each relationship request.
const int kPageSize = 24;

// The second ":"-separated field: "follows:alice:x" gives "alice".
std::string userNameOf(const std::string& query) {
    const std::size_t first = query.find(':');
    if (first == std::string::npos) return std::string();
    const std::size_t second = query.find(':', first + 1);
    // In "follows:alice:x" the colons are at 7 and 13, so 13 - 7 - 1 = 5 characters are taken.
    // Without a second colon the name runs to the end of the query.
    return query.substr(first + 1,
                        second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

// One parsed page of the following list.
struct SearchUsers::Page {
    // Filled by the parse task and read on the working pool afterwards; the shared pointer to the
    // page is what passes between the two.
    Users users;
    bool hasPreviousPage = false;
    bool hasNextPage = false;
    std::string startCursor;
    std::string endCursor;
    // Tells "no further page" apart from an answer that said nothing about pages, since
    // hasNextPage is false in both cases.
    bool pageInfoPresent = false;
    // Empty when the page was parsed, otherwise the exception's text.
    std::string failure;
};

boost::shared_ptr<SearchUsers> SearchUsers::create(const PicloomCorePtr& core) {
    return boost::make_shared<MakeSharedHelper<SearchUsers>>(core);
}

// The core keeps this object in a slot of its own, so the way back is a weak reference. Each use
// locks it and has to allow for a core that is gone.
SearchUsers::SearchUsers(const PicloomCorePtr& core) : core_(core) {}

SearchUsers::~SearchUsers() = default;

SubscripriptionInfo SearchUsers::userInfoOf(const instagram::UserDescription& user) {
    SubscripriptionInfo info;
    info.query = user.username;
    info.full_name = user.full_name;
    info.profile_pic_url = user.profile_pic_url;
    info.is_private = user.is_private;
    info.followed_by_viewer = user.followed_by_viewer;
    info.media_count = user.media_count;
    // Denied only when the account is private and the viewer is known not to follow it. A private
    // account whose followed_by_viewer is unset doesn't count as denied.
    info.access_denied =
        user.is_private.value_or(false) && user.followed_by_viewer && !*user.followed_by_viewer;
    return info;
}

// Returns before any work is done, and reports nothing if the core is already gone.
void SearchUsers::start(const std::string& query, const Handlers& handlers,
                        const Controller::ImplPtr& controller) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    // The controller is recorded on the working pool, where the steps of a
    // listing still under way read it.
    core->post([self, query, handlers, controller] { self->restart(query, handlers, controller); });
}

// Replaces whatever listing is under way. Dropping the old coroutine is enough to end it, because
// its late answers no longer match coroutine_; this method does not call its onFinished.
void SearchUsers::restart(const std::string& query, const Handlers& handlers,
                          const Controller::ImplPtr& controller) {
    controller_ = controller;
    coroutine_.reset();
    // Checked after the reset, so even a request that was stopped before it began ends the earlier
    // listing.
    if (controller_ && controller_->is_stopped()) return;
    // The new object does two jobs: it makes step() begin at its top, and its address identifies
    // this listing in the callbacks.
    coroutine_ = boost::make_shared<boost::asio::coroutine>();
    query_ = query;
    handlers_ = handlers;
    // Has to be cleared here, since onUserPage only ever sets it to true.
    userPageReceived_ = false;
    hasPreviousPage_ = false;
    hasNextPage_ = false;
    startCursor_.clear();
    // An empty end cursor makes the first relationship request start at the beginning of the list.
    endCursor_.clear();
    pageInfoPresent_ = false;
    parseFailure_.clear();
    (*this)();
}

// Resumes the listing at the point where step() last yielded. restart() calls it once, then each
// finished request or parse calls it again. The local copy keeps the coroutine alive during the
// step and allows the comparison afterwards.
void SearchUsers::operator()() {
    const CoroutinePtr listing = coroutine_;
    if (!listing) return;
    const PicloomCorePtr core = core_.lock();
    if (!core) {
        coroutine_.reset();
        return;
    }
    // A stopped listing ends here without a call to onFinished.
    if (controller_ && controller_->is_stopped()) {
        coroutine_.reset();
        if (Log* log = core->logger())
            log->write_format(4, kSearchUsersChannel,
                              boost::format("listing of %1% stopped") % query_);
        return;
    }
    try {
        step(core);
    } catch (...) {
        fail(*core, boost::current_exception_diagnostic_information());
        // An exception thrown while a request is being started leaves the coroutine standing at
        // that yield and not complete, so it is dropped explicitly. The comparison spares a newer
        // listing.
        if (coroutine_ == listing) coroutine_.reset();
        return;
    }
    // A plain return in step(), or reaching its end, completes the coroutine, while leaving
    // through a yield does not.
    if (listing->is_complete() && coroutine_ == listing) coroutine_.reset();
}

// Each call runs from the last yield to the next one. Locals don't survive a yield, so whatever a
// later part needs is kept in members, and the core is passed in anew each time.
void SearchUsers::step(const PicloomCorePtr& core) {
    const CoroutinePtr listing = coroutine_;
    BOOST_ASIO_CORO_REENTER(*listing) {
        lastError_ = boost::system::error_code();
        if (!boost::algorithm::istarts_with(query_, kPrefix, std::locale())) {
            finish(false);
            return;
        }
        userName_ = userNameOf(query_);
        // Encoded like the user page of a subscription.
        userPageUrl_ =
            instagram::serviceAddresses().webOrigin + "/" + http::urlEncode(userName_) + "/";
        cookieValues_.clear();
        // Starts from the session's cookies; those of later answers are merged in and go out with
        // the following requests.
        cookieValues_ = core->authToken()->sessionData();
        BOOST_ASIO_CORO_YIELD requestUserPage(core);
        // Still false after a failed request, and also after a page in which no user data was
        // found.
        if (!userPageReceived_) {
            finish(false);
            return;
        }
        BOOST_ASIO_CORO_YIELD parseUser(core);
        // Tested before the id, because a failed parse may leave userInfo_ only partly filled.
        if (!parseFailure_.empty()) {
            fail(*core, parseFailure_);
            return;
        }
        // Without an id there is no list to ask for.
        if (userInfo_.id.empty()) {
            finish(false);
            return;
        }
        // The first page is requested before anything is known about others, hence the test at the
        // end. If a page reports a next one and end cursor "abc", the following round asks from
        // "abc" on.
        do {
            BOOST_ASIO_CORO_YIELD requestRelationshipPage(core);
            if (!parseFailure_.empty()) {
                fail(*core, parseFailure_);
                return;
            }
            // Without page details it can't be told whether the list is complete, so this counts
            // as a failure, although the users already handed to onUsers stay delivered.
            if (lastError_ || !pageInfoPresent_) {
                finish(false);
                return;
            }
        } while (hasNextPage_);
        // Reached only when a page stated its paging details and reported no next page.
        finish(true);
    }
}

// Made without the retry policy that requestRelationshipPage passes. The callback carries the
// listing it was sent for, which onUserPage compares with coroutine_.
void SearchUsers::requestUserPage(const PicloomCorePtr& core) {
    const auto executor = HttpRequestPerform::create(core, controller_);
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    const CoroutinePtr listing = coroutine_;
    executor->perform(instagram::createPageRequest(userPageUrl_, cookieValues_),
                      [self, listing](http::HttpSimpleResponse&& response) {
                          self->onUserPage(listing, response);
                      });
}

void SearchUsers::onUserPage(const CoroutinePtr& listing,
                             const http::HttpSimpleResponse& response) {
    if (listing != coroutine_) return;
    lastError_ = response.error;
    if (!lastError_) {
        http::insertMapValues(cookieValues_, response.cookies);
        const std::string user =
            instagram::extractUserJson(instagram::extractGraphqlJson(response.content));
        // An empty result sets nothing; step() then sees userPageReceived_ still false and
        // finishes with false.
        if (!user.empty()) {
            userJson_ = user;
            userPageReceived_ = true;
        }
    }
    (*this)();
}

// Copies the JSON and the name into the task, as the members may change on the working pool
// meanwhile. An exception is turned into text, so that it reaches step() on the working pool
// instead of leaving the parse task.
void SearchUsers::parseUser(const PicloomCorePtr& core) {
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    const CoroutinePtr listing = coroutine_;
    const std::string json = userJson_;
    const std::string name = userName_;
    core->postParse([self, listing, json, name] {
        auto info = boost::make_shared<SubscripriptionInfo>();
        info->query = name;
        info->type = 1;
        std::string failure;
        try {
            std::vector<instagram::InstagramElementDescription> media;
            PageInfo pageInfo;
            parse_json_response2(json, media, pageInfo, *info);
        } catch (...) {
            failure = boost::current_exception_diagnostic_information();
        }
        self->resumeOnWorkingPool(listing, [self, info, failure] {
            self->userInfo_ = *info;
            self->parseFailure_ = failure;
            (*self)();
        });
    });
}

// Asks for the page after endCursor_, using the id from the parsed user page and the cookies
// gathered so far.
void SearchUsers::requestRelationshipPage(const PicloomCorePtr& core) {
    const http::HttpSimpleRequest request = instagram::createRelationshipRequest(
        core->internalSettings(), cookieValues_, userPageUrl_, userInfo_.id, endCursor_, kPageSize,
        instagram::RelationshipFollowing);
    const auto executor =
        HttpRequestPerform::create(core, HttpRequestPerform::RetryPolicy(), controller_);
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    const CoroutinePtr listing = coroutine_;
    executor->perform(request, [self, listing](http::HttpSimpleResponse&& response) {
        self->onRelationshipPage(listing, response);
    });
}

void SearchUsers::onRelationshipPage(const CoroutinePtr& listing,
                                     const http::HttpSimpleResponse& response) {
    if (listing != coroutine_) return;
    // The previous page's state is cleared before the error check, so a failed request can't leave
    // an old hasNextPage_ or cursor behind.
    hasPreviousPage_ = false;
    hasNextPage_ = false;
    startCursor_.clear();
    endCursor_.clear();
    pageInfoPresent_ = false;
    lastError_ = response.error;
    const PicloomCorePtr core = core_.lock();
    // There is nothing to parse, so the listing is resumed directly: step() ends on lastError_,
    // and with the core gone operator() drops the listing.
    if (lastError_ || !core) {
        (*this)();
        return;
    }
    http::insertMapValues(cookieValues_, response.cookies);
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    const std::string body = response.content;
    core->postParse([self, listing, body] { parseRelationshipPage(self, listing, body); });
}

// Runs as a parse task and touches no members of self; the results travel in the page. Missing
// cursors become "" and missing flags false.
void SearchUsers::parseRelationshipPage(const boost::shared_ptr<SearchUsers>& self,
                                        const CoroutinePtr& listing, const std::string& body) {
    const auto page = boost::make_shared<Page>();
    try {
        std::vector<instagram::UserDescription> users;
        instagram::PageInfoDescription pageInfo;
        instagram::parseUsersJson(body, users, pageInfo);
        page->startCursor = pageInfo.start_cursor.value_or(std::string());
        page->endCursor = pageInfo.end_cursor.value_or(std::string());
        page->hasNextPage = pageInfo.has_next_page.value_or(false);
        page->hasPreviousPage = pageInfo.has_previous_page.value_or(false);
        // Tests whether either flag was given, not its value. A has_next_page that is present and
        // false gives true here, so the listing can end successfully; with both absent it ends as
        // failed.
        page->pageInfoPresent = pageInfo.has_previous_page || pageInfo.has_next_page;
        page->users.reserve(users.size());
        for (const auto& user : users) page->users.push_back(userInfoOf(user));
    } catch (...) {
        page->failure = boost::current_exception_diagnostic_information();
    }
    self->resumeOnWorkingPool(listing, [self, page] { self->onPage(page); });
}

// Stores the page's state, hands the users over and only then resumes, so onUsers has returned
// before the next page is requested.
void SearchUsers::onPage(const boost::shared_ptr<Page>& page) {
    hasPreviousPage_ = page->hasPreviousPage;
    hasNextPage_ = page->hasNextPage;
    startCursor_ = page->startCursor;
    endCursor_ = page->endCursor;
    pageInfoPresent_ = page->pageInfoPresent;
    parseFailure_ = page->failure;
    // A stop while the page was parsed reports nothing.
    const bool stopped = controller_ && controller_->is_stopped();
    // When stopped, the users are withheld but the listing is still resumed, which lets operator()
    // notice the stop and drop it.
    if (!stopped && parseFailure_.empty() && handlers_.onUsers) handlers_.onUsers(page->users);
    (*this)();
}

// The comparison is made inside the posted task, because the listing may be replaced between
// posting and running. A result that no longer matches is discarded without calling resume.
void SearchUsers::resumeOnWorkingPool(const CoroutinePtr& listing, boost::function<void()> resume) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    const boost::shared_ptr<SearchUsers> self = shared_from_this();
    core->post([self, listing, resume] {
        if (self->coroutine_ == listing) resume();
    });
}

// Logs and reports failure but does not drop the listing; operator() does that once the step has
// returned.
void SearchUsers::fail(PicloomCore& core, const std::string& diagnostic) {
    if (Log* log = core.logger())
        log->write_format(2, kSearchUsersChannel,
                          boost::format("unexpected exception for %1%: %2%") % query_ % diagnostic);
    finish(false);
}

// The handler is copied because restart() may replace handlers_ before the posted task runs.
// Posting keeps the caller's code out of the running step. If the core is gone, the outcome goes
// unreported.
void SearchUsers::finish(bool outcome) {
    const std::function<void(bool)> onFinished = handlers_.onFinished;
    if (!onFinished) return;
    if (const PicloomCorePtr core = core_.lock())
        core->post([onFinished, outcome] { onFinished(outcome); });
}

}  // namespace instagram2
}  // namespace corvane
