// The blended top search. Every step after `search` runs on the core's
// working pool (one thread), where the executor delivers its answers, the
// cancellation answer included: the queue needs no lock.
#include "corvane/instagram2/blended_search.h"

#include "corvane/http/http_utils.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/search_parsers.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/make_shared_helper.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <limits>

namespace corvane {
namespace instagram2 {

namespace {

const char* const kBlendedSearchChannel = "BlendedSearch";

// Blanks and underscores both reach the service as "+".
std::string topSearchUrl(const std::string& text) {
    // The "+" goes in after the encoding, since an encoder would turn it into "%2B". Until then
    // the underscore holds its place: "new york_city" becomes "new_york_city" and ends as
    // "new+york+city".
    std::string query = boost::algorithm::replace_all_copy(text, " ", "_");
    query = http::urlEncode(query);
    boost::algorithm::replace_all(query, "_", "+");
    return instagram::serviceAddresses().webOrigin +
           "/web/search/topsearch/?context=blended&query=" + query;
}

// A result without a position gets the largest possible key and so sorts behind those with a
// smaller one; position 0 comes first.
std::uint64_t positionKey(const BlendedSearchResult& result) {
    return result.position ? *result.position : std::numeric_limits<std::uint64_t>::max();
}

BlendedSearchResult userResult(const instagram::UserDescription& user) {
    BlendedSearchResult result;
    result.kind = BlendedSearchResult::User;
    BlendedSearchResult::UserInfo info;
    info.id = user.id;
    info.username = user.username;
    info.fullName = user.full_name;
    info.profilePicUrl = user.profile_pic_url;
    info.isPrivate = user.is_private;
    info.isVerified = user.is_verified;
    info.following = user.followed_by_viewer;
    result.user = std::move(info);
    result.position = user.position;
    return result;
}

BlendedSearchResult tagResult(const instagram::TagDescription& tag) {
    BlendedSearchResult result;
    result.kind = BlendedSearchResult::Hashtag;
    // The values are matched to the members by order alone, here and in placeResult, so a
    // reordering of either struct must be repeated in these lists.
    result.hashtag =
        BlendedSearchResult::TagInfo{tag.name, tag.search_result_subtitle, tag.media_count};
    result.position = tag.position;
    return result;
}

BlendedSearchResult placeResult(const instagram::PlaceDescription& place) {
    BlendedSearchResult result;
    result.kind = BlendedSearchResult::Place;
    result.place = BlendedSearchResult::PlaceInfo{
        place.id, place.name, place.address, place.city, place.subtitle, place.lat, place.lng};
    result.position = place.position;
    return result;
}

}  // namespace

// Equal keys compare false both ways, as std::sort demands; the order among such results is
// therefore not fixed.
bool searchPositionLess(const BlendedSearchResult& a, const BlendedSearchResult& b) {
    return positionKey(a) < positionKey(b);
}

// The object has to be owned by a shared pointer, because search and run call shared_from_this.
boost::shared_ptr<BlendedSearch> BlendedSearch::create(const PicloomCorePtr& core) {
    return boost::make_shared<MakeSharedHelper<BlendedSearch>>(core);
}

// The core is held weakly, so a search does not keep it alive. Each step locks it again and gives
// up if it is gone.
BlendedSearch::BlendedSearch(const PicloomCorePtr& core) : core_(core) {}

void BlendedSearch::search(const std::string& text, const Controller::ImplPtr& controller,
                           const Callback& callback) {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    const boost::shared_ptr<BlendedSearch> self = shared_from_this();
    core->post([self, text, controller, callback] {
        self->queue_.push_back(PendingSearch{controller, text, callback});
        // Only a search that finds the queue empty starts the work. With A, B and C posted in
        // turn, A sees size 1 and runs, while B and C see 2 and 3 and wait for next().
        if (self->queue_.size() == 1) self->run();
    });
}

// Drops cancelled searches from the front without calling them back, then sends one request for
// the first live one. That entry stays in the queue while its request is under way, which is what
// stops search from starting a second.
void BlendedSearch::run() {
    const PicloomCorePtr core = core_.lock();
    if (!core) return;
    while (!queue_.empty()) {
        const PendingSearch& head = queue_.front();
        if (head.controller && head.controller->is_stopped()) {
            write(4, "run: controller is canceled");
            // head refers to the element removed here and must not be used after this line.
            queue_.pop_front();
            continue;
        }
        write(4, (boost::format("run: perform '%1%' blended request") % head.text).str());
        boost::shared_ptr<HttpRequestPerform> executor;
        try {
            executor = HttpRequestPerform::create(core, head.controller);
        } catch (const std::runtime_error&) {
            // The entry stays queued, so later searches do not start on a core that is going down.
            return;  // the core is shutting down
        }
        const http::HttpSimpleRequest request =
            instagram::createPageRequest(topSearchUrl(head.text), core->authToken()->sessionData());
        // The handler's copy of self keeps this object alive until the answer has been dealt with.
        const boost::shared_ptr<BlendedSearch> self = shared_from_this();
        executor->perform(request, [self](http::HttpSimpleResponse&& response) {
            self->doOnSearchFinished(response);
        });
        return;
    }
}

void BlendedSearch::doOnSearchFinished(const http::HttpSimpleResponse& response) {
    if (queue_.empty()) return;
    // A copy, because next() removes the front entry while its callback and controller may still
    // be needed.
    const PendingSearch head = queue_.front();
    // Tested again because the search may have been cancelled while its request was under way; its
    // callback is then left out.
    if (head.controller && head.controller->is_stopped()) {
        write(4, "doOnSearchFinished: controller is canceled");
        next();
        return;
    }
    if (core_.lock()) {
        // A failed request is logged and the callback is not called, whereas a body that cannot be
        // parsed does reach it, as an empty list.
        if (response.error) {
            // The body of a refused search is not logged, only its size.
            write(2, (boost::format("doOnSearchFinished: blended request error: ec = %1%; "
                                    "content length = %2%") %
                      response.error % response.content.size())
                         .str());
        } else if (head.callback) {
            head.callback(searchResults(response.content));
        }
    }
    // Must follow a failure too: an entry left at the front would keep the queue from ever being
    // empty, and no later search would start.
    next();
}

// Needs a queue that is not empty, which doOnSearchFinished has checked before it gets here.
void BlendedSearch::next() {
    queue_.pop_front();
    if (!queue_.empty()) run();
}

BlendedSearchResults BlendedSearch::searchResults(const std::string& body) const {
    try {
        std::vector<instagram::PlaceDescription> places;
        std::vector<instagram::UserDescription> users;
        std::vector<instagram::TagDescription> tags;
        instagram::parseTopSearchJson(body, places, users, tags);
        BlendedSearchResults results;
        results.reserve(users.size() + tags.size() + places.size());
        for (const auto& user : users) results.push_back(userResult(user));
        for (const auto& tag : tags) results.push_back(tagResult(tag));
        for (const auto& place : places) results.push_back(placeResult(place));
        // The three groups are merged by the position the service gave: a user at 2, a tag at 0
        // and a place at 1 come out as tag, place, user.
        std::sort(results.begin(), results.end(), searchPositionLess);
        return results;
    } catch (...) {
        // Whatever the parser raises ends here as an empty list, so the callback cannot tell an
        // unreadable body from a search without hits.
        write(2, (boost::format("searchResults: can't parse blended response: content length = "
                                "%1%") %
                  body.size())
                     .str());
        return BlendedSearchResults();
    }
}

// Writes nothing when the core is gone or has no logger, so it can be called at any step.
void BlendedSearch::write(int level, const std::string& message) const {
    const PicloomCorePtr core = core_.lock();
    if (core && core->logger()) core->logger()->write(level, kBlendedSearchChannel, message);
}

}  // namespace instagram2
}  // namespace corvane
