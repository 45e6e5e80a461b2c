// The advertisement feed's parts: contexts and their banners, the feed
// parse and the matching rules that pick what fits the application. Used by
// the provider's fetch thread; the functions keep no state, any thread.
#pragma once

#include "corvane/advertisement/provider.h"
#include "corvane/http/application_context.h"

#include <boost/random/linear_congruential.hpp>

#include <cstdint>
#include <istream>
#include <string>
#include <utility>

namespace corvane {
namespace advertisement {
namespace details {

struct rotation {
    std::string id;
    std::string url;
    std::string text;
    std::string bannerUrl;
    std::uint32_t rate = 0;
};

struct context {
    context();
    std::string id;
    std::vector<boost::shared_ptr<rotation>> banners;
    // Seeded with the calendar time in seconds, cut to 32 bits.
    boost::random::rand48 generator;
};

// Writes "ADVERTISEMENT: <region>:<locale>" to standard output, reads the
// XML feed and returns the contexts of the groups and entries that fit.
// Throws when the stream is not readable XML.
provider::contexts parseFeed(std::istream& feed, const std::string& application,
                             const std::string& os, const std::string& version,
                             const std::string& region, const std::string& locale);

// True when either text is empty or both are equal byte for byte.
bool matchesValue(const std::string& feedValue, const std::string& own);
// `list`: comma-separated, blanks ignored, any case; "*" or an empty list
// (or an empty own value) fits everything.
bool matchesList(const std::string& list, const std::string& own);
// Four numbers separated by '.' or ',', each ASCII digits worth 0..65535
// (no sign or blank), as one number whose order is the versions' order;
// false when the text is not such a version.
std::pair<bool, std::uint64_t> parseVersion(const std::string& text);
// Both bounds inclusive; a bound that does not parse is open, and a
// version that does not parse fits.
bool matchesVersion(const std::string& minVersion, const std::string& maxVersion,
                    const std::string& version);

// A copy of `context` that shares its connection settings and carries its
// default headers, besides the I/O thread and meter every copy shares. A
// plain copy of the copy would drop them again: hand it on by pointer.
boost::shared_ptr<const http::HttpApplicationContext> sharingCopy(
    const http::HttpApplicationContext& context);

// The body of the fetch thread.
void fetchFeed(const boost::shared_ptr<const http::HttpApplicationContext>& context,
               const std::string& url, const std::string& application, const std::string& os,
               const std::string& version, const std::string& region, const std::string& locale,
               const provider::callback& done);

}  // namespace details
}  // namespace advertisement
}  // namespace corvane
