// Photo rows of the import database and the linking step of the load.
#include "corvane/instagram2/database_sqlite.h"

#include "DatabaseAdapters.h"

#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteStatement.h"
#include "corvane/text_convert.h"

#include <boost/filesystem/path.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace corvane {
namespace instagram2 {

namespace adapters {

namespace {

// An unset optional counts as false, so unset and false are stored alike, and a loaded element has
// false where it once had no value.
bool flag(const boost::optional<bool>& value) {
    return value.value_or(false);
}

// The row written for a photo; its texts live here until the statement ran.
PhotoRow photoRow(const PhotoImpl& photo, const SubscriptionImpl& subscription) {
    const instagram::InstagramElementDescription& element = photo.description();
    PhotoRow row;
    row.id = photo.id();
    // Dereferenced without a test: addPhoto refuses a subscription without an id before it calls
    // this.
    row.subscriptionId = *subscription.id;
    row.query = subscription.query();
    row.instagramId = element.id;
    row.webUrl = element.post_url;
    row.thumbnailUrl = element.thumbnail_src;
    // The table has one media column for two addresses. A video with a video address stores that
    // one, anything else stores the display picture; attachPhotos copies the column back into
    // video_url for videos.
    row.mediaUrl = flag(element.is_video) && !element.video_url.empty() ? element.video_url
                                                                        : element.display_url;
    row.title = element.caption;
    // Goes into the column named is_video, which holds the whole set of bits and not just a yes or
    // no.
    row.kind = kindBits(element);
    row.createdTime = element.taken_at;
    // Relative to the storage folder, so the folder can move with its files.
    row.thumbnailFile = corvane::to_utf8(photo.relativeThumbnailPath());
    row.file = corvane::to_utf8(photo.relativeFilePath());
    row.state = photo.stateColumn();
    if (element.location) {
        row.locationId = element.location->id;
        row.locationName = element.location->name;
    }
    row.ownerName = element.owner_username;
    row.photoId = photo.storedOwnId();
    return row;
}

}  // namespace

// Packs the six marks into one number, so a video inside a sidecar gives KindVideo | KindSidecar.
// PhotoPullAdapter::from tests the same bits one by one. The numbers are kept in the database, so
// giving a constant another value changes the meaning of rows already written.
int kindBits(const instagram::InstagramElementDescription& element) {
    return (flag(element.is_video) ? KindVideo : 0) | (flag(element.in_sidecar) ? KindSidecar : 0) |
           (flag(element.is_story) ? KindStory : 0) |
           (flag(element.is_profile_pic) ? KindProfilePicture : 0) |
           (flag(element.is_highlight) ? KindHighlight : 0) |
           (flag(element.is_tagged) ? KindTagged : 0);
}

// Reverses photoRow for one loaded row. The query text is not carried over, since readPhotos does
// not select it.
PhotoPullAdapter PhotoPullAdapter::from(const PhotoRow& row) {
    PhotoPullAdapter record;
    record.id = row.id;
    record.subscriptionId = row.subscriptionId;
    instagram::InstagramElementDescription& element = record.element;
    element.id = row.instagramId;
    element.post_url = row.webUrl;
    element.thumbnail_src = row.thumbnailUrl;
    element.display_url = row.mediaUrl;
    element.caption = row.title;
    element.is_video = (row.kind & KindVideo) != 0;
    element.in_sidecar = (row.kind & KindSidecar) != 0;
    element.is_story = (row.kind & KindStory) != 0;
    element.is_profile_pic = (row.kind & KindProfilePicture) != 0;
    element.is_highlight = (row.kind & KindHighlight) != 0;
    element.is_tagged = (row.kind & KindTagged) != 0;
    element.taken_at = row.createdTime;
    record.thumbnailFile = row.thumbnailFile;
    // Has to happen before staysInStorage looks at the path: where a backslash is an ordinary
    // character, "..\x" would pass as a single file name.
    std::replace(record.thumbnailFile.begin(), record.thumbnailFile.end(), '\\', '/');
    record.file = row.file;
    std::replace(record.file.begin(), record.file.end(), '\\', '/');
    // One column holds both facts. State 0 is a stored photo, 1 is not stored with no misses, and
    // 3 is not stored with 3 - 1 = 2 misses. A negative state reads as not stored with no misses.
    record.stored = row.state == 0;
    record.misses = row.state > 1 ? static_cast<int>(row.state) - 1 : 0;
    record.firstMissTime = row.firstMissTime.value_or(0);
    record.photoId = row.photoId;
    // The location is set even if both columns are empty, so later code has to test its id and not
    // just whether a location is there.
    element.location = instagram::SimpleLocation{};
    element.location->id = row.locationId;
    element.location->name = row.locationName;
    element.owner_username = row.ownerName;
    return record;
}

// Gives the part before the first underscore: "123_45" gives "123". Without an underscore find
// returns npos and the whole id comes back. The view points into the argument, so the string must
// outlive it.
std::string_view idPrefix(const std::string& id) {
    return std::string_view(id).substr(0, id.find('_'));
}

bool operator<(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return photoOrderLess(a.element, b.element);
}

// Equal means that neither sorts before the other. Only the elements are compared, so two records
// with different row ids, files or states can be equal.
bool operator==(const PhotoPullAdapter& a, const PhotoPullAdapter& b) {
    return !(a < b) && !(b < a);
}

// Reads a column where a failure must not end the work: whatever the reader throws becomes an
// empty text. readPhotos needs this to describe a row that has just failed to load.
std::string columnText(sqlite::Connection::LockType& lock, sqlite::DataReader& reader, int column) {
    try {
        std::string text;
        reader.getString(lock, column, text);
        return text;
    } catch (...) {
        return std::string();
    }
}

// Judges the text of the path alone, so the file need not exist. "a/../b.jpg" becomes "b.jpg" and
// passes; "a/../../b.jpg" becomes "../b.jpg" and is refused, as are an empty path and "a/..",
// which is the folder itself.
bool staysInStorage(const std::string& storedPath) {
    const boost::filesystem::path path(storedPath);
    // A path with a root would not be resolved below the storage folder.
    if (path.has_root_name() || path.has_root_directory()) return false;
    const boost::filesystem::path normal = path.lexically_normal();
    // In a normalised relative path ".." can be left only at the front, so looking at the first
    // element is enough.
    return !normal.empty() && normal != "." && *normal.begin() != "..";
}

}  // namespace adapters

// Inserts a photo whose id is below 1 and updates the row of any other. The id of a new row is
// only returned, not set on the photo here.
std::int64_t DataBaseSQLite::addPhoto(const PhotoImplPtr& photo) {
    if (!photo) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: invalid pointer"));
    const SubscriptionImplPtr subscription = photo->subscription();
    if (!subscription) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: invalid pointer"));
    // Without an id the subscription has no row that the photo could refer to.
    if (!subscription->id) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: transient owner"));
    const adapters::PhotoRow row = adapters::photoRow(*photo, *subscription);
    LockType lock(*connection);
    if (photo->id() < 1) {
        const sqlite::StatementPtr statement = connection->statement(
            lock,
            "INSERT INTO photos (subscriptionId, query, instagram_id, web_url, thumbnail_url, "
            "media_url, title, is_video, created_time, thumbnail_file, file, state, locationId, "
            "ownerName, locationName, photo_id)VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, "
            "?)");
        // The numbers are field positions in PhotoRow, in the order of the placeholders. Position
        // 0, the id, is left to the database, and 16, the time of the first miss, is not written
        // on insert. A change to the column list needs the same change here.
        statement->bind<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17>(lock, row);
        statement->execute(lock);
        // Read under the lock that covered the insert, as another insert on this connection would
        // replace the value.
        return connection->last_insert_rowid(lock);
    }
    const sqlite::StatementPtr statement = connection->statement(
        lock,
        "UPDATE photos SET query = ?, instagram_id = ?, web_url = ?, thumbnail_url = ?, "
        "media_url = ?, title = ?, is_video = ?, created_time = ?, thumbnail_file = ?, file = ?, "
        "state = ?, locationId = ?, ownerName = ?, locationName = ?, photo_id = ? WHERE id = ?");
    // Position 0 comes last because the id fills the WHERE clause. The subscription id (1) and the
    // first miss time (16) are left out, so the row keeps both.
    statement->bind<2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 0>(lock, row);
    statement->execute(lock);
    return photo->id();
}

// Writes just the state and the first miss time, leaving the other columns as they are. The result
// is -1 if the statement touched no row.
std::int64_t DataBaseSQLite::updatePhotoState(const PhotoImplPtr& photo) {
    if (!photo) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: invalid pointer"));
    if (photo->id() < 0) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: transient object"));
    adapters::PhotoRow row;
    row.id = photo->id();
    row.state = photo->stateColumn();
    // Without misses the time stays unset, so the time of an earlier series of misses does not
    // linger in the row.
    if (photo->misses() > 0) row.firstMissTime = photo->firstMissTime();
    LockType lock(*connection);
    const sqlite::StatementPtr statement = connection->statement(
        lock, "UPDATE photos SET state = ?, first_miss_time = ? WHERE id = ?");
    statement->bind<12, 16, 0>(lock, row);
    return statement->execute(lock) == 0 ? -1 : photo->id();
}

// Lists thumbnail and main file of each row, leaving out empty names and keeping duplicates.
// Slashes are turned as in PhotoPullAdapter::from, so these names compare equal to those of loaded
// records. Rows that readPhotos would refuse are listed too.
std::vector<std::string> DataBaseSQLite::photoFileNames() {
    LockType lock(*connection);
    const sqlite::StatementPtr statement = connection->statement(
        lock, "SELECT ifnull(thumbnail_file, ''), ifnull(file, '') FROM photos");
    std::vector<std::string> names;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    for (; !reader->isEnd(); reader->next(lock))
        for (int column = 0; column < 2; ++column) {
            std::string name = adapters::columnText(lock, *reader, column);
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!name.empty()) names.push_back(std::move(name));
        }
    return names;
}

// Sorts the rows into groups by subscription id; the caller already holds the lock. A row that
// cannot be used is reported through skipped and the load goes on with the next.
void DataBaseSQLite::readPhotos(LockType& lock, PhotoGroups& groups, const RowSkipped& skipped) {
    const sqlite::StatementPtr statement = connection->statement(
        lock,
        "SELECT id, subscriptionId, instagram_id, web_url, thumbnail_url, media_url, title, "
        "is_video, created_time, thumbnail_file, file, state, locationId, ownerName, "
        "locationName, first_miss_time, ifnull(photo_id, '') FROM photos");
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    for (; !reader->isEnd(); reader->next(lock)) {
        // Holds the reason for leaving the row out. The callback runs after the try block, so an
        // exception it throws is not mistaken for a fault of the row.
        std::string refused;
        try {
            adapters::PhotoRow row;
            // Position 2, the query, is missing here and in the SELECT; from there on, select
            // columns and PhotoRow positions differ by one.
            reader->get<0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17>(lock, row);
            adapters::PhotoPullAdapter record = adapters::PhotoPullAdapter::from(row);
            // A path out of the folder would have the next update write there.
            if (!adapters::staysInStorage(record.file) ||
                (!record.thumbnailFile.empty() && !adapters::staysInStorage(record.thumbnailFile)))
                refused = "a file path outside the storage folder";
            else
                groups[row.subscriptionId].push_back(std::move(record));
        } catch (const std::exception& error) {
            refused = error.what();
        }
        // The row may have failed halfway, so its id and instagram_id are read again from the
        // reader. Here 0 and 2 count columns of the SELECT, where instagram_id is 2, not 3 as in
        // PhotoRow.
        if (!refused.empty())
            skipped("photos row " + adapters::columnText(lock, *reader, 0) + " (instagram_id '" +
                    adapters::columnText(lock, *reader, 2) + "'): " + refused);
    }
}

namespace {

// Turns one subscription's records into its photos, oldest first.
void attachPhotos(const PicloomCorePtr& owner, const SubscriptionImplPtr& subscription,
                  std::vector<adapters::PhotoPullAdapter>& records) {
    std::sort(records.begin(), records.end());
    for (adapters::PhotoPullAdapter& record : records) {
        instagram::InstagramElementDescription& element = record.element;
        if (!record.stored) element.thumbnail_src.clear();
        // from put the single media address into display_url; a video needs it in video_url as
        // well, where photoRow looks first when the row is written again.
        if (element.is_video.value_or(false)) element.video_url = element.display_url;
        // For a user subscription the query is the user name, so it can stand in for a missing
        // owner.
        if (element.owner_username.empty() && subscription->type() == SubscriptionUser)
            element.owner_username = subscription->query();
        // The same for a location subscription, whose query is the location id. The location is
        // replaced as a whole, so a stored name without an id is dropped.
        if ((!element.location || element.location->id.empty()) &&
            subscription->type() == SubscriptionLocation) {
            element.location = instagram::SimpleLocation{};
            element.location->id = subscription->query();
        }
        const PhotoImplPtr photo = PhotoImpl::create(owner, subscription, element, ByteVectorPtr(),
                                                     corvane::from_utf8(record.thumbnailFile),
                                                     corvane::from_utf8(record.file));
        // Ties the photo to its row; without it addPhoto would insert the photo a second time.
        photo->setId(record.id);
        photo->setState(record.stored);
        // Misses of an older program, without the time of the first, count
        // as none: it gave photos up on runs seconds apart.
        photo->setMisses(record.misses, record.firstMissTime);
        photo->setOwnId(record.photoId);
        subscription->addPhoto(photo);
    }
    // Runs after the loop, when each photo has its state and misses set.
    subscription->countGone();
}

}  // namespace

// Hands each subscription its photos and intervals and removes the groups it used. What is left in
// the two maps afterwards belongs to ids that no listed subscription has, which the caller can
// still see.
void DataBaseSQLite::attachRecords(const PicloomCorePtr& owner, Subscriptions& subscriptions,
                                   PhotoGroups& photos, IntervalGroups& intervals) {
    for (const SubscriptionImplPtr& subscription : subscriptions.items()) {
        if (!subscription || !subscription->id) continue;
        const auto photoGroup = photos.find(*subscription->id);
        if (photoGroup != photos.end()) {
            attachPhotos(owner, subscription, photoGroup->second);
            photos.erase(photoGroup);
        }
        const auto intervalGroup = intervals.find(*subscription->id);
        if (intervalGroup != intervals.end()) {
            subscription->swapIntervals(intervalGroup->second);
            intervals.erase(intervalGroup);
        }
    }
}

}  // namespace instagram2
}  // namespace corvane
