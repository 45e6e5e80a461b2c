// Pages of media: the lists ("edges") of posts of a user, a hashtag, a
// location, the saved posts, the feed, the collections or the posts a user
// is tagged in, each with its paging state and total.
//
// The map form reads the answer as a stream, yet as a walk of its whole
// document would, and returns every list found, keyed by its kind; the
// pointer form walks the text with the event walker and collects the nodes
// of every list whose key ends in "media" with one paging record. No state,
// no locks; any thread.
#pragma once

#include "corvane/instagram/records.h"

#include <boost/function.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace instagram {

using MediaPage = std::pair<std::vector<InstagramElementDescription>, PageInfoDescription>;
using MediaPages = std::map<SearchPhotosType, MediaPage>;

// Adds one entry per list found in a depth-first walk (keys in ascending
// byte order); an entry already in `pages` stays, so the first list of a
// kind wins. Known list keys are matched ignoring letter case, any other
// key of the form edge_...media (case counting) is kind 0. Raises the parse
// error of a malformed text and the type error of a list "count" that is
// neither a number nor a boolean (entries added before it stay). Returns
// true.
bool parseMediaJson(const std::string& text, MediaPages& pages);

// The list of one kind out of the map form: replaces `elements` and every
// field of `pageInfo` and returns true, or leaves both untouched and returns
// false when the answer holds no such list. Errors of the map form pass.
bool parseMediaJsonByType(const std::string& text, SearchPhotosType type,
                          std::vector<InstagramElementDescription>& elements,
                          PageInfoDescription& pageInfo);

// What a caller that reads large answers may add to the map form: a stop
// check, made every few thousand events of the read, whose true ends the
// read with ParseStopped; and a test that each element read from a list
// passes before it is kept (false drops it at once). Either may be empty;
// what either raises passes out of the read.
struct MediaPageReadOptions {
    boost::function<bool()> stopped;
    boost::function<bool(InstagramElementDescription&)> keep;
};

class ParseStopped : public std::runtime_error {
public:
    ParseStopped();
};

// The map form with options. Either form holds the lists found and the
// node being read, never a document of the whole answer, and refuses a page
// of more than 4096 lists with a parse error.
bool parseMediaJson(const std::string& text, MediaPages& pages,
                    const MediaPageReadOptions& options);
bool parseMediaJsonByType(const std::string& text, SearchPhotosType type,
                          std::vector<InstagramElementDescription>& elements,
                          PageInfoDescription& pageInfo, const MediaPageReadOptions& options);

// Appends every node at ...media.edges.node (read with
// parseElementJsonGraphql, kept even when it does not parse) and replaces
// `pageInfo` with the last ...media.page_info object. "count" is not read.
// Returns the walker's result; throws nothing of its own.
bool parseMediaJson(const char* text, int length,
                    std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo);
bool parseMediaJson(const std::string& text, std::vector<InstagramElementDescription>& elements,
                    PageInfoDescription& pageInfo);

}  // namespace instagram
}  // namespace corvane
