// Rows of the import database as Fusion-adapted records: one field per
// column, numbered as in the INSERT and SELECT statements, so a statement
// binds or reads the fields it names by number.
#pragma once

#include "corvane/SQLiteConnection.h"
#include "corvane/SQLiteDataReader.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/subscription.h"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {
namespace instagram2 {
namespace adapters {

// Table subscriptions.
struct SubscriptionAdapter {
    boost::uuids::uuid id{};
    std::string query;
    int type = 0;
    int finished = 0;
    int isPrivate = 0;
    std::string dateAdded;
    std::string instagramId;
    int overflowBehavior = 0;
    std::int64_t fromDateTime = -1;
    std::int64_t toDateTime = -1;
    int downloadPhotos = 0;
    int downloadVideos = 0;
    int downloadStories = 0;
    int downloadHighlights = 0;
    int downloadTaggedPosts = 0;
    std::string attributes;
    std::string displayName;
    std::int64_t lastUpdateTime = 0;
    std::string rawQuery;
    int initialized = 0;
    // The last look for photos given up (SubscriptionImpl::lastGoneCheck);
    // none before the first.
    boost::optional<std::int64_t> lastGoneCheck;

    // The values to write; the texts live here until the statement has run.
    static SubscriptionAdapter from(const SubscriptionImpl& subscription);
    // Sets every read field on the subscription, without saving. An added
    // time that cannot be read becomes the last update time; the reason is
    // returned ("" when it was read).
    std::string applyTo(SubscriptionImpl& subscription) const;
};

// Table intervals.
struct IntervalAdapter {
    std::int64_t id = 0;
    boost::uuids::uuid subscriptionId{};
    std::string query;
    std::string lastId;
    std::int64_t ts = 0;
    std::int64_t depth = 0;
};

// Table photos.
struct PhotoRow {
    std::int64_t id = -1;
    boost::uuids::uuid subscriptionId{};
    std::string query;
    std::string instagramId;
    std::string webUrl;
    std::string thumbnailUrl;
    std::string mediaUrl;
    std::string title;
    int kind = 0;
    boost::optional<std::int64_t> createdTime;
    std::string thumbnailFile;
    std::string file;
    int state = 1;
    std::string locationId;
    std::string ownerName;
    std::string locationName;
    // When the first miss of a waiting photo was (PhotoImpl::misses).
    boost::optional<std::int64_t> firstMissTime;
    // The own id of a photo stored under its post's id (PhotoImpl::ownId).
    std::string photoId;
};

// Kind bits of the column is_video.
enum PhotoKindBits : int {
    KindVideo = 1,
    KindSidecar = 2,
    KindStory = 4,
    KindProfilePicture = 8,
    KindHighlight = 16,
    KindTagged = 32,
};

int kindBits(const instagram::InstagramElementDescription& element);

// One photo as read from its row.
struct PhotoPullAdapter {
    instagram::InstagramElementDescription element;
    std::int64_t id = -1;
    boost::uuids::uuid subscriptionId{};
    std::string thumbnailFile;
    std::string file;
    bool stored = false;
    // Not-found answers of earlier runs and when the first was (see
    // PhotoImpl::misses).
    int misses = 0;
    std::int64_t firstMissTime = 0;
    std::string photoId;

    static PhotoPullAdapter from(const PhotoRow& row);
};

// Oldest first (photoOrderLess of photo.h): by the taken time, a missing or
// non-positive one counting as 0, then by the id before its first "_"
// (shorter first, then byte by byte). Equal in both, records are equivalent.
bool operator<(const PhotoPullAdapter& a, const PhotoPullAdapter& b);
bool operator==(const PhotoPullAdapter& a, const PhotoPullAdapter& b);
inline bool operator>(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return b < a;
}
inline bool operator!=(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return !(a == b);
}
inline bool operator<=(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return !(b < a);
}
inline bool operator>=(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return !(a < b);
}

// A column of the reader's current row as text, for a log line; never
// throws.
std::string columnText(sqlite::Connection::LockType& lock, sqlite::DataReader& reader, int column);

// Whether a stored file path names a file inside the storage folder: a
// relative path that never climbs above it. An empty thumbnail path is
// allowed (no thumbnail file).
bool staysInStorage(const std::string& storedPath);

// The text of an element id before its first "_", the whole id without one;
// a view into `id`, so the sort of the load copies nothing.
std::string_view idPrefix(const std::string& id);

}  // namespace adapters
}  // namespace instagram2
}  // namespace corvane

BOOST_FUSION_ADAPT_STRUCT(corvane::instagram2::adapters::SubscriptionAdapter, id, query, type,
                          finished, isPrivate, dateAdded, instagramId, overflowBehavior,
                          fromDateTime, toDateTime, downloadPhotos, downloadVideos, downloadStories,
                          downloadHighlights, downloadTaggedPosts, attributes, displayName,
                          lastUpdateTime, rawQuery, initialized, lastGoneCheck)

BOOST_FUSION_ADAPT_STRUCT(corvane::instagram2::adapters::IntervalAdapter, id, subscriptionId, query,
                          lastId, ts, depth)

BOOST_FUSION_ADAPT_STRUCT(corvane::instagram2::adapters::PhotoRow, id, subscriptionId, query,
                          instagramId, webUrl, thumbnailUrl, mediaUrl, title, kind, createdTime,
                          thumbnailFile, file, state, locationId, ownerName, locationName,
                          firstMissTime, photoId)
