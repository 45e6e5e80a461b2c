// Turns what a user typed to add a subscription into a name and a type:
// "#tag" (2), "loc:<id>" (3), "saved:<user>" (4), a user name (1), or an
// address on the service. A user, tag or location address is read as it
// stands; a post address resolves to the post's owner (type 1) after the
// post was refreshed from the service, and the post is appended to the
// result's elements; any other address is downloaded and named by the
// page's canonical link.
//
// Made with boost::make_shared, started on the core's working pool; pending
// requests and the posted completion hold the operation. The outcome goes
// into the caller's SubscripriptionInfo (query, type) and ParseResult
// (failed, code, error, elements): code 1 when nothing was resolved, 2 when
// the page download failed (error holds its error), 3 when the page named
// nothing, 0 on success. The callback runs once on the core's working pool,
// and not at all once the core shuts down. The caller leaves both records
// alone until then.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/parse_result.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>

#include <string>

namespace corvane {
namespace http {
struct HttpSimpleResponse;
}

namespace instagram2 {

// The shortcode of a post address on the service's web host, or "".
std::string shortcodeFromPostUrl(const std::string& url);

class ParseQueryAsync : public boost::enable_shared_from_this<ParseQueryAsync> {
public:
    ParseQueryAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                    const std::string& query, SubscripriptionInfo* info, ParseResult* result,
                    const boost::function<void()>& callback);

    // Classifies the query and starts its resolution; returns at once.
    // Throws boost::bad_weak_ptr when not held by a shared pointer.
    void start();

private:
    void onPostRefreshed();
    void onPage(const http::HttpSimpleResponse& response);
    void complete(const std::string& name, int type);

    PicloomCorePtr core_;
    Controller::ImplPtr controller_;
    std::string query_;
    SubscripriptionInfo* info_;
    ParseResult* result_;
    boost::function<void()> callback_;
    instagram::InstagramElementDescription post_;
    bool postFound_ = false;
};

}  // namespace instagram2
}  // namespace corvane
