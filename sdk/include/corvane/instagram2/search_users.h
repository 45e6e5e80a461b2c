// The accounts a user of the photo service follows, listed page by page.
//
// The query is "follows:" (any letter case) and the user name. The listing
// reads the user's profile page for the user id, then asks for the
// following list 24 accounts at a time, handing each page to `onUsers` and
// reporting once through `onFinished` whether every page arrived. A stop of
// the listing's controller ends it at its next step without any call.
//
// One object per import core, made on the core's first user search and
// kept; it holds the core weakly. `start` may be called from any thread;
// everything else runs on the core's working pool, the parsing on the
// core's parse pool, and both handlers are called on the working pool. A
// new `start` replaces a listing still under way, whose late answers are
// then ignored.
#pragma once

#include "corvane/controller.h"
#include "corvane/http/string_map.h"
#include "corvane/instagram/subscription_page_parser.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/asio/coroutine.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace http {
struct HttpSimpleResponse;
}
namespace instagram {
struct UserDescription;
struct PageInfoDescription;
}  // namespace instagram
namespace instagram2 {

class SearchUsers : public boost::enable_shared_from_this<SearchUsers> {
public:
    typedef std::vector<SubscripriptionInfo> Users;
    struct Handlers {
        // One page of accounts (may be empty: pages are then not reported).
        boost::function<void(const Users&)> onUsers;
        // True when every page was received (may be empty).
        std::function<void(bool)> onFinished;
    };

    static boost::shared_ptr<SearchUsers> create(const PicloomCorePtr& core);
    virtual ~SearchUsers();

    // Starts a new listing and returns at once; `controller` may be empty.
    void start(const std::string& query, const Handlers& handlers,
               const Controller::ImplPtr& controller);

    // Continues the running listing (working pool).
    void operator()();

    // The record of one listed account: name, full name, picture, the
    // private and followed values, the media count, and access denied when
    // the account is private and not followed.
    static SubscripriptionInfo userInfoOf(const instagram::UserDescription& user);

protected:
    explicit SearchUsers(const PicloomCorePtr& core);

private:
    typedef boost::shared_ptr<boost::asio::coroutine> CoroutinePtr;
    struct Page;

    void restart(const std::string& query, const Handlers& handlers,
                 const Controller::ImplPtr& controller);
    void step(const PicloomCorePtr& core);
    void requestUserPage(const PicloomCorePtr& core);
    void onUserPage(const CoroutinePtr& listing, const http::HttpSimpleResponse& response);
    void parseUser(const PicloomCorePtr& core);
    void requestRelationshipPage(const PicloomCorePtr& core);
    void onRelationshipPage(const CoroutinePtr& listing, const http::HttpSimpleResponse& response);
    static void parseRelationshipPage(const boost::shared_ptr<SearchUsers>& self,
                                      const CoroutinePtr& listing, const std::string& body);
    void onPage(const boost::shared_ptr<Page>& page);
    // Runs `resume` on the working pool if `listing` is still the running one.
    void resumeOnWorkingPool(const CoroutinePtr& listing, boost::function<void()> resume);
    // Logs the diagnostic text of an exception and reports false.
    void fail(PicloomCore& core, const std::string& diagnostic);
    void finish(bool outcome);

    PicloomCoreWeakPtr core_;
    bool userPageReceived_ = false;
    boost::system::error_code lastError_;
    http::StringMap cookieValues_;
    std::string query_;
    Handlers handlers_;
    CoroutinePtr coroutine_;
    std::string userName_;
    std::string userPageUrl_;
    std::string userJson_;
    SubscripriptionInfo userInfo_;
    bool hasPreviousPage_ = false;
    bool hasNextPage_ = false;
    std::string startCursor_;
    std::string endCursor_;
    bool pageInfoPresent_ = false;
    // Set when a parse task failed: the diagnostic text of its exception.
    std::string parseFailure_;
    Controller::ImplPtr controller_;
};

}  // namespace instagram2
}  // namespace corvane
