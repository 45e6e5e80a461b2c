// The record a parse process lends to each of its request operations (query
// resolution, account page, post refresh, media pages, receivers). One value
// is reused by every step; an operation writes its outcome here before it
// resumes the process, and the process reads it only after that resumption,
// so the record needs no lock.
#pragma once

#include "corvane/instagram/records.h"
#include "corvane/instagram/subscription_page_parser.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

struct ParseResult {
    // What the current step received: the query's post, stories, highlight
    // items, tagged posts or one media page.
    std::vector<instagram::InstagramElementDescription> elements;
    // The page loop goes on after this page.
    bool hasNext = false;
    // The last operation failed.
    bool failed = false;
    PageInfo pageInfo;
    // The finish code of the last failure.
    std::int32_t code = 0;
    boost::system::error_code error;
    // The text of the last answer that could not be read.
    std::string responseText;
    // A receiver ended without failing but could not read its answer, so
    // what it received is not the whole listing.
    bool unread = false;
    // For the highlights receiver: highlights to ask for besides those the
    // account lists (those of waiting highlight items); and, once it has
    // read, the highlights whose own answer told their items: those the
    // answer held (with or without items), and those asked for besides the
    // list that the answer did not hold.
    std::vector<std::string> reelsToAsk;
    std::set<std::string> reelsSaid;
};

}  // namespace instagram2
}  // namespace corvane
