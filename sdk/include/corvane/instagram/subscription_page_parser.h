// Paging and account data of a subscription's page, and page_info objects.
//
// parse_json_response2 reads the JSON object that describes a subscribed
// account, hashtag or location on its web page: it appends the posts under
// media.nodes, fills the page's paging record and completes the
// subscription's description. parsePageInfo reads one page_info object. Both
// run the event walker and compare whole paths ignoring letter case. No
// state, no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

// Paging state of a subscription page.
struct PageInfo {
    bool has_previous_page = false;
    bool has_next_page = false;
    std::string start_cursor;
    std::string end_cursor;
    // The answer carried has_next_page under media.page_info.
    bool page_info_received = false;
    // The answer's status is not "fail".
    bool status_ok = false;
    std::string message;
    // The number of posts the list says the account holds, when given.
    boost::optional<std::int32_t> count;
};

// What the fetching side knows of the account, hashtag or location behind
// a subscription. The caller sets `query` and `type` before parsing.
struct SubscripriptionInfo {
    std::string query;
    // User id, location id, or for a hashtag its name.
    std::string id;
    // A location's name.
    std::string name;
    std::string full_name;
    std::string profile_pic_url;
    std::string slug;
    // 1 user, 2 hashtag, 3 location, 4 saved posts.
    std::int32_t type = 0;
    boost::optional<bool> is_private;
    boost::optional<bool> followed_by_viewer;
    boost::optional<std::uint64_t> media_count;
    boost::optional<bool> access_denied;
};

// Appends the nodes under root.media.nodes (kept even when they do not
// parse), replaces `pageInfo` with a new record and `info` with the
// completed copy. False when the walker rejects the text (`info` then
// unchanged) or the status is "fail" in any case; true otherwise.
bool parse_json_response2(const std::string& text,
                          std::vector<corvane::instagram::InstagramElementDescription>& elements,
                          PageInfo& pageInfo, SubscripriptionInfo& info);

}  // namespace instagram2

namespace instagram {

// Replaces `pageInfo` as a whole with the four paging fields read (a null
// member gives an absent field). Returns the walker's result.
bool parsePageInfo(const char* text, int length, PageInfoDescription& pageInfo);
bool parsePageInfo(const std::string& text, PageInfoDescription& pageInfo);

// The same over the document model; raises the parse error of a malformed
// text, leaving `pageInfo` unchanged. Returns true.
bool parsePageInfoDocument(const std::string& text, PageInfoDescription& pageInfo);

}  // namespace instagram
}  // namespace corvane
