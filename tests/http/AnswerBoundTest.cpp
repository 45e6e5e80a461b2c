// A request's own bound on its answer: the read stops there, whichever way
// the body comes, and a Content-Length above it is refused before the body.
#include "../support/HostilePeer.h"
#include "RequestTestSupport.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/request_perform.h"

#include <gtest/gtest.h>

#include <string>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequestPerformImpl;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

const std::uint64_t bound = 1u << 20;

HttpSimpleResponse fetch(HttpApplicationContext& context, const std::string& url,
                         std::uint64_t limit) {
    HttpSimpleRequest request;
    request.url = url;
    request.maxContentSize = limit;
    ResponseSlot slot;
    const auto performer = HttpRequestPerformImpl::create(context, {}, false);
    performer->perform(request, [&slot](HttpSimpleResponse&& r) { slot.set(std::move(r)); });
    EXPECT_TRUE(slot.wait()) << url;
    return slot.count() ? slot.at(0) : HttpSimpleResponse();
}

TEST(AnswerBound, TheReadStopsAtTheRequestsBound) {
    HostilePeer peer;
    HttpApplicationContext context({});
    const std::string over = std::to_string(4 * bound);
    struct Case {
        const char* what;
        std::string target;
        std::uint64_t limit;
        bool refused;
    };
    const Case cases[] = {
        {"Content-Length above the bound", "/cut?length=" + over + "&send=" + over, bound, true},
        // One byte a minute: only a refusal at the head ends this one.
        {"Content-Length above the bound, body dripping", "/drip?every=60000&length=" + over, bound,
         true},
        {"chunked without end", "/endless", bound, true},
        {"gzip inflating past the bound", "/bomb?size=" + over, bound, true},
        {"ended by the close", "/close-delimited?send=" + over, bound, true},
        {"no bound of its own: the settings' bound", "/cut?length=" + over + "&send=" + over, 0,
         false},
        {"within the bound", "/bomb?size=" + std::to_string(bound), bound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpSimpleResponse response = fetch(context, peer.url(c.target), c.limit);
        if (c.refused) {
            EXPECT_EQ(response.error, corvane::http::error::make_error_code(
                                          corvane::http::error::content_too_large));
            EXPECT_LE(response.content.size(), bound);
        } else {
            EXPECT_FALSE(response.error) << response.error.message();
            EXPECT_EQ(response.content.size(), c.limit ? bound : 4 * bound);
        }
    }
}

}  // namespace
