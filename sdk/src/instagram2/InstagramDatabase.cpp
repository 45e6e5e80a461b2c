// The import database: opening, schema, legacy upgrade, migrations, and the
// subscription, interval and load operations.
#include "corvane/instagram2/database_sqlite.h"

#include "DatabaseAdapters.h"

#include "corvane/SQLiteDataReader.h"
#include "corvane/SQLiteDbMetadata.h"
#include "corvane/SQLiteStatement.h"
#include "corvane/SQLiteTransaction.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/line_log.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

namespace corvane {
namespace instagram2 {

namespace {

// applySettings runs these in this order, one statement each. With exclusive locking set before
// the switch to WAL, SQLite keeps the log's index in its own memory instead of a shared file, and
// other processes stay locked out. Foreign keys are enforced per connection, so that setting is
// not stored in the file.
const char* const connectionSettings[] = {
    "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA foreign_keys = ON",  "PRAGMA synchronous = NORMAL",
    "PRAGMA temp_store = MEMORY",      "PRAGMA journal_mode = WAL",
};

// The table for a new file. It lacks last_gone_check, which addLateColumns adds;
// selectSubscriptions and the two writing statements name that column, so they work only after
// that step.
const char* const createSubscriptions =
    "CREATE TABLE IF NOT EXISTS subscriptions (id BLOB PRIMARY KEY, query TEXT, type INTEGER, "
    "finished INTEGER, private INTEGER, date_added TEXT, instagram_id TEXT, overflow_behavior "
    "INTEGER, from_date_time INTEGER, to_date_time INTEGER, downloadPhotos INTEGER, "
    "downloadVideos INTEGER, downloadStories INTEGER, downloadHighlights INTEGER, "
    "downloadTaggedPosts INTEGER, attributes TEXT, display_name TEXT, last_update_time INTEGER, "
    "raw_query TEXT, initialized INTEGER) WITHOUT ROWID";

// The layout of version 16, for an older file without this table. The first migration list reads
// only_videos and content_type to derive the download flags, so creating the new layout here would
// make that list fail.
const char* const createLegacySubscriptions =
    "CREATE TABLE IF NOT EXISTS subscriptions (id BLOB PRIMARY KEY, query TEXT, type INTEGER, "
    "finished INTEGER, private INTEGER, date_added TEXT, instagram_id TEXT, overflow_behavior "
    "INTEGER, from_date_time INTEGER, to_date_time INTEGER, only_videos INTEGER, content_type "
    "INTEGER, attributes TEXT, display_name TEXT, last_update_time INTEGER, raw_query TEXT, "
    "initialized INTEGER) WITHOUT ROWID";

// The foreign key has no delete action: while keys are enforced, a subscription cannot go before
// its intervals. removeSubscriptionById deletes in that order.
const char* const createIntervals =
    "CREATE TABLE IF NOT EXISTS intervals (id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId "
    "BLOB, query TEXT, lastId TEXT, ts INTEGER, depth INTEGER, FOREIGN KEY(subscriptionId) "
    "REFERENCES subscriptions(id))";

// The columns first_miss_time and photo_id are not here; addLateColumns adds them to new and old
// files alike.
const char* const createPhotos =
    "CREATE TABLE IF NOT EXISTS photos ( id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId "
    "BLOB, query TEXT, instagram_id TEXT, web_url TEXT, thumbnail_url TEXT, media_url TEXT, title "
    "TEXT, is_video INTEGER, created_time INTEGER, thumbnail_file TEXT, file TEXT, state INTEGER, "
    "locationId TEXT, ownerName TEXT, locationName TEXT, FOREIGN KEY(subscriptionId) REFERENCES "
    "subscriptions(id))";

// From version 16: rebuild the three tables, derive the download flags from
// the old content columns, add the foreign keys.
const std::vector<std::string> listA = {
    "CREATE TABLE intervalsTmp (id INTEGER PRIMARY KEY, subscriptionId BLOB, query TEXT, lastId "
    "TEXT, ts INTEGER, depth INTEGER) WITHOUT ROWID",
    "INSERT INTO intervalsTmp (id, subscriptionId, query, lastId, ts, depth) SELECT id, "
    "subscriptionId, query, lastId, ts, depth FROM intervals ORDER BY id",
    "DROP TABLE intervals",
    "CREATE TABLE photosTmp (id INTEGER PRIMARY KEY, subscriptionId BLOB, query TEXT, "
    "instagram_id TEXT, web_url TEXT, thumbnail_url TEXT, media_url TEXT, title TEXT, is_video "
    "INTEGER, created_time INTEGER, thumbnail_file TEXT, file TEXT, state INTEGER, locationId "
    "TEXT, ownerName TEXT, locationName TEXT) WITHOUT ROWID",
    "INSERT INTO photosTmp (id, subscriptionId, query, instagram_id, web_url, thumbnail_url, "
    "media_url, title, is_video, created_time, thumbnail_file, file, state, locationId, "
    "ownerName, locationName) SELECT id, subscriptionId, query, instagram_id, web_url, "
    "thumbnail_url, media_url, title, is_video, created_time, thumbnail_file, file, state, "
    "locationId, ownerName, locationName FROM photos ORDER BY id",
    "DROP TABLE photos",
    "CREATE TABLE subscriptionsTmp (id BLOB PRIMARY KEY, query TEXT, type INTEGER, finished "
    "INTEGER, private INTEGER, date_added TEXT, instagram_id TEXT, overflow_behavior INTEGER, "
    "from_date_time INTEGER, to_date_time INTEGER, downloadPhotos INTEGER, downloadVideos "
    "INTEGER, downloadStories INTEGER, downloadHighlights INTEGER, attributes TEXT, display_name "
    "TEXT, last_update_time INTEGER, raw_query TEXT, initialized INTEGER) WITHOUT ROWID",
    "INSERT INTO subscriptionsTmp (id, query, type, finished, private, date_added, instagram_id, "
    "overflow_behavior, from_date_time, to_date_time, attributes, display_name, "
    "last_update_time, raw_query, initialized, downloadPhotos, downloadVideos, downloadStories, "
    "downloadHighlights) SELECT id, query, type, finished, private, date_added, instagram_id, "
    "overflow_behavior, from_date_time, to_date_time, attributes, display_name, "
    "last_update_time, raw_query, initialized, CASE WHEN 0 == content_type OR 3 == content_type "
    "THEN 1 ELSE 0 END, CASE WHEN 1 == only_videos OR 0 == content_type OR 1 == content_type "
    "THEN 1 ELSE 0 END, CASE WHEN 0 == content_type OR 2 == content_type THEN 1 ELSE 0 END, "
    "CASE WHEN 0 == content_type OR 2 == content_type THEN 1 ELSE 0 END FROM subscriptions",
    "DROP TABLE subscriptions",
    "ALTER TABLE subscriptionsTmp RENAME TO subscriptions",
    "CREATE TABLE intervals (id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId BLOB, query "
    "TEXT, lastId TEXT, ts INTEGER, depth INTEGER, FOREIGN KEY(subscriptionId) REFERENCES "
    "subscriptions(id))",
    "INSERT INTO intervals (subscriptionId, query, lastId, ts, depth) SELECT subscriptionId, "
    "query, lastId, ts, depth FROM intervalsTmp ORDER BY id",
    "DROP TABLE intervalsTmp",
    "CREATE TABLE photos ( id INTEGER PRIMARY KEY AUTOINCREMENT, subscriptionId BLOB, query "
    "TEXT, instagram_id TEXT, web_url TEXT, thumbnail_url TEXT, media_url TEXT, title TEXT, "
    "is_video INTEGER, created_time INTEGER, thumbnail_file TEXT, file TEXT, state INTEGER, "
    "locationId TEXT, ownerName TEXT, locationName TEXT, FOREIGN KEY(subscriptionId) REFERENCES "
    "subscriptions(id))",
    "INSERT INTO photos (subscriptionId, query, instagram_id, web_url, thumbnail_url, media_url, "
    "title, is_video, created_time, thumbnail_file, file, state, locationId, ownerName, "
    "locationName) SELECT subscriptionId, query, instagram_id, web_url, thumbnail_url, "
    "media_url, title, is_video, created_time, thumbnail_file, file, state, locationId, "
    "ownerName, locationName FROM photosTmp ORDER BY id",
    "DROP TABLE photosTmp",
};

// Up to version 18: highlight ids end with their subscription's service id;
// duplicate photos within one subscription go (the rows of another
// subscription holding the same post stay, and so do rows without an id,
// which are no duplicates of each other).
const std::vector<std::string> listB = {
    "UPDATE photos SET instagram_id = SUBSTR(instagram_id, INSTR(instagram_id, '_') + 1) || '_' "
    "|| (SELECT subscriptions.instagram_id FROM subscriptions WHERE subscriptions.id == "
    "photos.subscriptionId) WHERE (16 == photos.is_video OR 17 == photos.is_video) AND "
    "SUBSTR(instagram_id, INSTR(instagram_id, '_')) != (SELECT '_' || subscriptions.instagram_id "
    "FROM subscriptions WHERE subscriptions.id == photos.subscriptionId)",
    "DELETE FROM photos WHERE subscriptionId IS NOT NULL AND instagram_id IS NOT NULL AND id NOT "
    "IN (SELECT MIN(rowid) FROM photos WHERE subscriptionId IS NOT NULL AND instagram_id IS NOT "
    "NULL GROUP BY subscriptionId, instagram_id)",
};

// Up to version 19: the tagged-posts filter.
const std::vector<std::string> listC = {
    "ALTER TABLE subscriptions ADD COLUMN downloadTaggedPosts INTEGER",
    "UPDATE subscriptions SET downloadTaggedPosts = 0",
};

// The column order is that of the adapter's fields, since readSubscriptions fills a whole row by
// position: a column added here needs its place in the adapter and in insertSubscription too.
// Dates written by dateTimeText are ISO text, so sorting them as text sorts them by time.
const char* const selectSubscriptions =
    "SELECT id, query, type, finished, private, date_added, instagram_id, overflow_behavior, "
    "from_date_time, to_date_time, downloadPhotos, downloadVideos, downloadStories, "
    "downloadHighlights, downloadTaggedPosts, attributes, display_name, last_update_time, "
    "raw_query, initialized, last_gone_check FROM subscriptions ORDER BY date_added ASC";

// Twenty-one columns and as many placeholders, in the order of selectSubscriptions, because the
// whole adapter row is bound at once.
const char* const insertSubscription =
    "INSERT INTO subscriptions (id, query, type, finished, private, date_added, instagram_id, "
    "overflow_behavior, from_date_time, to_date_time, downloadPhotos, downloadVideos, "
    "downloadStories, downloadHighlights, downloadTaggedPosts, attributes, display_name, "
    "last_update_time, raw_query, initialized, last_gone_check) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// date_added is left out on purpose: it is written once, at the insert. The id comes last, for the
// WHERE clause, so the bind in saveSubscription lists its fields in this order and not in the
// table's.
const char* const updateSubscription =
    "UPDATE subscriptions SET query = ?, type = ?, finished = ?, private = ?, instagram_id = ?, "
    "overflow_behavior = ?, from_date_time = ?, to_date_time = ?, downloadPhotos = ?, "
    "downloadVideos = ?, downloadStories = ?, downloadHighlights = ?, downloadTaggedPosts = ?, "
    "attributes = ?, display_name = ?, last_update_time = ?, raw_query = ?, initialized = ?, "
    "last_gone_check = ? WHERE id = ?";

// Writes the diagnostic text of the exception in flight to standard error,
// rolls back, and rethrows.
[[noreturn]] void abandon(sqlite::Connection& connection,
                          const sqlite::TransactionPtr& transaction) {
    // Must be called from a catch block: both this text and the bare throw at the end need an
    // exception in flight, and without one the throw would end the program.
    std::cerr << boost::current_exception_diagnostic_information(true) << std::endl;
    if (transaction) {
        // The lock is taken afresh. A lock held inside the caller's try block was released by
        // unwinding before its handler ran.
        sqlite::Connection::LockType lock(connection);
        transaction->rollback(lock);
    }
    throw;
}

// Seconds since the epoch as a time point, held to the clock's range: a
// hand-edited value beyond it would overflow the nanosecond count.
std::chrono::system_clock::time_point timeFromSeconds(std::int64_t seconds) {
    using std::chrono::system_clock;
    // The casts round toward zero, so turning either bound back into the clock's own unit cannot
    // overflow. With a 64-bit nanosecond clock the top is 9223372036 seconds, in the year 2262,
    // and the bottom lies in 1677.
    constexpr std::int64_t latest =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    constexpr std::int64_t earliest =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::min()).count();
    // On such a clock a stored year 9999 therefore becomes the latest time of 2262 instead of
    // wrapping round to some other date.
    return system_clock::time_point(std::chrono::seconds(std::clamp(seconds, earliest, latest)));
}

// Fractions of a second are cut toward zero, so a time saved and loaded again comes back in whole
// seconds.
std::int64_t secondsSinceEpoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Writes the form parseDateTime reads back: 90061 seconds, which is one day, one hour, one minute
// and one second, gives "1970-01-02T01:01:01". The text carries no time zone; both directions
// count from the epoch without any shift.
std::string dateTimeText(std::chrono::system_clock::time_point time) {
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return boost::posix_time::to_iso_extended_string(
        epoch + boost::posix_time::seconds(secondsSinceEpoch(time)));
}

// The stored text for a log line: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // A line feed becomes \x0a, so a damaged text cannot break the log line in two.
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            // The high four bits pick the first digit and the low four the second: byte 0xe9 gives
            // "e9".
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
    }
    return shown;
}

// Splits `text` at any of `separators`; empty fields are kept.
std::vector<std::string> fields(const std::string& text, const char* separators) {
    // Starting with one empty part means the result has one field more than the text has
    // separators: "" gives one empty field and "1--2" gives three. The caller relies on this to
    // count the fields and to refuse the empty ones.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (std::strchr(separators, c)) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// One to `most` decimal digits, within [low, high].
boost::optional<int> number(const std::string& text, std::size_t most, int low, int high) {
    // The length is checked before the digits are added up. The longest field asked for has nine
    // digits, so the value stays below 1000000000 and fits an int.
    if (text.empty() || text.size() > most) return boost::none;
    int value = 0;
    for (const char c : text) {
        // A sign or a space is refused like any other character that is not a digit, while leading
        // zeros pass: "07" is 7.
        if (c < '0' || c > '9') return boost::none;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return boost::none;
    return value;
}

// A month as a number or an English name or its three-letter short form.
boost::optional<int> month(const std::string& text) {
    // A numeric month out of range, such as "13", falls through to the names, matches none of them
    // and is refused there.
    if (const auto value = number(text, 2, 1, 12)) return value;
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    std::string lower;
    for (const char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (int i = 0; i < 12; ++i) {
        const std::string name = names[i];
        // Just the full name or exactly three letters match: "sep" and "september" give 9, "sept"
        // gives nothing.
        if (lower == name || lower == name.substr(0, 3)) return i + 1;
    }
    return boost::none;
}

// The stored added time: a calendar date (year, month, day, separated by one
// of ",-./"), a 'T' or a space, then hours, minutes and seconds with an
// optional fraction, separated by one of ":,-.". Every field is checked for
// its digits and range before a calendar sees it: a hand-edited or damaged
// text is refused as a whole, never half read.
std::chrono::system_clock::time_point parseDateTime(std::string text) {
    // The text is changed below, so the message quotes this untouched copy.
    const std::string stored = text;
    const auto refuse = [&stored](const char* why) {
        return std::out_of_range(std::string("date_added ") + why + ": '" + printable(stored) +
                                 "'");
    };
    std::replace(text.begin(), text.end(), 'T', ' ');
    // The first space divides date from clock. A second space right after it lands in the hours
    // field, which then fails its digit check.
    const std::size_t space = text.find(' ');
    // A date alone is refused, as Boost reads it to a time without a clock.
    if (space == std::string::npos) BOOST_THROW_EXCEPTION(refuse("without a time"));
    const std::vector<std::string> date = fields(text.substr(0, space), ",-./");
    const std::vector<std::string> clock = fields(text.substr(space + 1), ":,-.");
    // Three clock fields mean no fraction, four mean one: "12:30:05" and "12:30:05.250" both pass.
    if (date.size() != 3 || clock.size() < 3 || clock.size() > 4)
        BOOST_THROW_EXCEPTION(refuse("not a date and time"));
    // 1400 to 9999 is the range of Boost's calendar. Checking it here lets a bad year be refused
    // with the stored text in the message.
    const auto year = number(date[0], 4, 1400, 9999);
    const auto monthOfYear = month(date[1]);
    const auto day = number(date[2], 2, 1, 31);
    const auto hours = number(clock[0], 2, 0, 23);
    const auto minutes = number(clock[1], 2, 0, 59);
    const auto seconds = number(clock[2], 2, 0, 59);
    // The fraction is checked for its digits and then dropped.
    const bool fraction = clock.size() == 3 || number(clock[3], 9, 0, 999999999);
    if (!year || !monthOfYear || !day || !hours || !minutes || !seconds || !fraction)
        BOOST_THROW_EXCEPTION(refuse("out of range"));
    boost::gregorian::date calendar;
    // The range check lets day 31 through for each month, so 30 February gets this far. Boost then
    // throws an out_of_range, which is replaced by one that quotes the stored text.
    try {
        calendar = boost::gregorian::date(static_cast<unsigned short>(*year),
                                          static_cast<unsigned short>(*monthOfYear),
                                          static_cast<unsigned short>(*day));
    } catch (const std::out_of_range&) {
        BOOST_THROW_EXCEPTION(refuse("past the end of its month"));
    }
    // Days and seconds apart, in 64 bits: the calendar reaches the year 9999.
    const std::int64_t days = (calendar - boost::gregorian::date(1970, 1, 1)).days();
    // For "2020-02-29T12:30:05" there are 18321 days, so the sum is 1582934400 + 43200 + 1800 + 5
    // = 1582979405. timeFromSeconds then holds the result to the clock's range.
    return timeFromSeconds(days * 86400 + *hours * 3600 + *minutes * 60 + *seconds);
}

}  // namespace

namespace adapters {

// Copies a subscription into the flat row that the statements bind. A subscription without an id
// leaves the row's id at its default, so saveSubscription assigns the id before calling this.
SubscriptionAdapter SubscriptionAdapter::from(const SubscriptionImpl& subscription) {
    SubscriptionAdapter row;
    if (subscription.id) row.id = *subscription.id;
    // Spaces, tabs and line feeds are cut from both ends of the query for the stored row; the
    // subscription object keeps its text as it was.
    row.query =
        boost::algorithm::trim_copy_if(subscription.query(), boost::algorithm::is_any_of(" \t\n"));
    row.type = subscription.type();
    row.finished = subscription.isFinished() ? 1 : 0;
    row.isPrivate = subscription.isPrivate() ? 1 : 0;
    row.dateAdded = dateTimeText(subscription.dateAdded());
    row.instagramId = subscription.instagramId();
    row.overflowBehavior = subscription.state();
    const SubscriptionFilters filters = subscription.filters();
    row.fromDateTime = filters.fromDateTime;
    row.toDateTime = filters.toDateTime;
    row.downloadPhotos = filters.downloadPhotos;
    row.downloadVideos = filters.downloadVideos;
    row.downloadStories = filters.downloadStories;
    row.downloadHighlights = filters.downloadHighlights;
    row.downloadTaggedPosts = filters.downloadTaggedPosts;
    row.attributes = subscription.attributesText();
    row.displayName = subscription.displayName();
    row.lastUpdateTime = secondsSinceEpoch(subscription.lastUpdateTime());
    row.rawQuery = subscription.rawQuery();
    row.initialized = subscription.isInitialized() ? 1 : 0;
    // Zero stands for no check yet and leaves the field unset; applyTo turns an unset field back
    // into zero.
    if (subscription.lastGoneCheck() != 0) row.lastGoneCheck = subscription.lastGoneCheck();
    return row;
}

// The way back from a row to a subscription. Returns an empty string, or the reason why the added
// time could not be read; the caller logs that and still keeps the row.
std::string SubscriptionAdapter::applyTo(SubscriptionImpl& subscription) const {
    subscription.id = id;
    subscription.setQuery(query);
    subscription.setType(type);
    subscription.setFinished(finished != 0);
    subscription.setPrivate(isPrivate != 0);
    // An unreadable added time costs the row nothing but that time: the
    // last update stands in for it (the epoch when there was none), and the
    // stored text stays, since an update never writes it.
    std::string dateProblem;
    // This inner catch holds a date failure to the date alone. Without it the exception would
    // reach readSubscriptions, which would skip the whole subscription.
    try {
        subscription.setDateAdded(parseDateTime(dateAdded));
    } catch (const std::exception& error) {
        dateProblem = error.what();
        // A negative last update counts as none: -5 becomes 0 and so the epoch.
        subscription.setDateAdded(timeFromSeconds(std::max<std::int64_t>(lastUpdateTime, 0)));
    }
    subscription.setInstagramId(instagramId);
    subscription.setState(overflowBehavior, false);
    SubscriptionFilters& filters = subscription.filters();
    filters.fromDateTime = fromDateTime;
    filters.toDateTime = toDateTime;
    // Stored flags may hold other numbers in a hand-edited file; anything but zero becomes 1.
    filters.downloadPhotos = downloadPhotos != 0 ? 1 : 0;
    filters.downloadVideos = downloadVideos != 0 ? 1 : 0;
    filters.downloadStories = downloadStories != 0 ? 1 : 0;
    filters.downloadHighlights = downloadHighlights != 0 ? 1 : 0;
    filters.downloadTaggedPosts = downloadTaggedPosts != 0 ? 1 : 0;
    subscription.setAttributesText(attributes);
    subscription.setDisplayName(displayName);
    subscription.setLastUpdateTime(timeFromSeconds(lastUpdateTime));
    subscription.setRawQuery(rawQuery);
    subscription.setInitialized(initialized != 0);
    subscription.setLastGoneCheck(lastGoneCheck.value_or(0));
    return dateProblem;
}

}  // namespace adapters

// Callers hold the outer DataBase and need not know which implementation stands behind it.
DataBasePtr DataBase::create(const std::wstring& path) {
    return boost::make_shared<DataBase>(std::make_unique<DataBaseSQLite>(path));
}

DataBasePtr DataBase::createStub() {
    return boost::make_shared<DataBase>(std::make_unique<DataBaseStub>());
}

DataBase::DataBase(std::unique_ptr<DataBaseImpl> impl) : impl_(std::move(impl)) {}

// Opens the file and brings it to currentVersion before the object can be used. A new file gets
// the schema at once; versions 10 to 15 are first lifted to 16 and then migrated; 16 and later are
// just migrated. Version numbers from 0 to 9, or above currentVersion, are refused with an
// exception type of their own, so a caller can tell the two cases apart.
DataBaseSQLite::DataBaseSQLite(const std::wstring& path) {
    connection =
        sqlite::Connection::open(corvane::to_utf8(path), sqlite::ReadWrite | sqlite::Create);
    // The meta table is made only once the file is known to be ours or new:
    // tables without a version are of an unknown layout, and the file is
    // refused as it is.
    if (hasTable("meta")) {
        const sqlite::MetadataPtr existing = metadata();
        LockType lock(*connection);
        // The default -1 makes a meta table without a version entry look like no version at all,
        // which the next check then judges by the tables present.
        version = existing->getValue<int>(lock, "version", -1);
    }
    if (version == -1 && (hasTable("subscriptions") || hasTable("intervals") || hasTable("photos")))
        BOOST_THROW_EXCEPTION(
            std::runtime_error("Tables without a database version. Database constructor failed"));
    const sqlite::MetadataPtr meta = metadata();
    if (version >= 0 && version <= 9)
        BOOST_THROW_EXCEPTION(DatabaseUnsupportedVersionException(
            "Unsopported database version. Database constructor failed"));
    if (version > currentVersion)
        BOOST_THROW_EXCEPTION(DatabaseVersionDowngradingException(
            "Attempt to downgrade database version. Database constructor failed"));
    if (version == -1) {
        // The new schema is already current and createSchema stores its version, so the upgrade
        // steps below do not apply.
        createSchema();
        ensureUniquePhotos();
        return;
    }
    // This leaves version at 16 or above, which migrationStatements demands of its starting
    // version.
    if (version < 16) upgradeFromLegacy();
    if (version < currentVersion) migrate(currentVersion);
    // The indexes come after the migration because its first list drops and rebuilds photos and
    // intervals, and SQLite drops a table's indexes along with the table.
    execute("CREATE INDEX IF NOT EXISTS photos_subscriptionId ON photos(subscriptionId)");
    execute("CREATE INDEX IF NOT EXISTS intervals_lastId ON intervals(lastId)");
    execute("CREATE INDEX IF NOT EXISTS intervals_subscriptionId ON intervals(subscriptionId)");
    // Needed again even when upgradeFromLegacy has just done it: the tables rebuilt from version
    // 16 have only the columns named in that list, without the late ones. For the same reason the
    // unique index is ensured after this point.
    addLateColumns();
    ensureUniquePhotos();
    LockType lock(*connection);
    meta->setValue(lock, "version", currentVersion);
    version = currentVersion;
}

DataBaseSQLite::~DataBaseSQLite() = default;

// Must run outside a transaction: SQLite ignores a change of foreign_keys inside one and refuses
// the switch to WAL there. Both callers therefore apply the settings before they begin theirs.
void DataBaseSQLite::applySettings() {
    for (const char* setting : connectionSettings) execute(setting);
}

void DataBaseSQLite::createSchema() {
    applySettings();
    // Tables and version number go in together, so an interrupted start leaves an empty file and
    // not tables without a version, which the constructor would refuse next time.
    const sqlite::TransactionPtr tx = transaction();
    try {
        if (!hasTable("subscriptions")) execute(createSubscriptions);
        if (!hasTable("intervals")) execute(createIntervals);
        if (!hasTable("photos")) execute(createPhotos);
        addLateColumns();
        // The helpers above take the connection's lock for each call; it is taken here, after
        // them, and held over the version entry and the commit.
        LockType lock(*connection);
        connection->metadata(lock)->setValue(lock, "version", currentVersion);
        version = currentVersion;
        tx->commit(lock);
    } catch (const std::exception&) {
        abandon(*connection, tx);
    }
}

// Brings versions 10 to 15 to the layout of version 16, in one transaction with the new version
// number. The migration lists start from exactly this layout, so each column they read must exist
// when this ends, whatever the older file held.
void DataBaseSQLite::upgradeFromLegacy() {
    applySettings();
    const sqlite::TransactionPtr tx = transaction();
    try {
        const int v = version;
        if (hasTable("subscriptions")) {
            const auto addColumn = [this](const char* column, const std::string& type,
                                          const std::string& value) {
                // A column that is already there keeps its values: neither the ALTER nor the
                // UPDATE runs for it.
                if (hasColumn("subscriptions", column)) return;
                execute(std::string("ALTER TABLE subscriptions ADD COLUMN ") + column + " " + type);
                execute(std::string("UPDATE subscriptions SET ") + column + " = " + value);
            };
            // The old flag becomes the content type, from which the first migration list later
            // derives the filters. An only_videos of 1 gives content type 1 and so videos alone; 0
            // gives content type 0 and so photos, videos, stories and highlights.
            if (v < 12) addColumn("content_type", "INTEGER", "only_videos");
            if (v < 13) addColumn("attributes", "TEXT", "''");
            if (v < 15) {
                addColumn("display_name", "TEXT", "''");
                addColumn("last_update_time", "INTEGER", "0");
            }
            addColumn("raw_query", "TEXT", "''");
            // Subscriptions from before this column count as initialized.
            addColumn("initialized", "INTEGER", "1");
        } else {
            execute(createLegacySubscriptions);
        }
        if (!hasTable("intervals")) {
            execute(createIntervals);
        } else if (v <= 13 && !hasColumn("intervals", "depth")) {
            execute("ALTER TABLE intervals ADD COLUMN depth INTEGER");
            execute("UPDATE intervals SET depth = 0");
        }
        if (!hasTable("photos")) execute(createPhotos);
        addLateColumns();
        LockType lock(*connection);
        connection->metadata(lock)->setValue(lock, "version", 16);
        version = 16;
        tx->commit(lock);
    } catch (const std::exception&) {
        abandon(*connection, tx);
    }
}

// Enforces one row per subscription and post. The index doubles as the mark that the work is done:
// where it exists, the costly search for duplicates is skipped.
void DataBaseSQLite::ensureUniquePhotos() {
    {
        LockType lock(*connection);
        if (connection->has_index(lock, "photos", "photos_subscription_photo")) return;
    }
    const sqlite::TransactionPtr tx = transaction();
    try {
        // The duplicates must go first, or creating the unique index would fail. In each group the
        // rows with state 0 sort ahead, then the lowest id: of 5 (state 1), 8 (state 0) and 9
        // (state 0), row 8 stays. Rows with a null key are left alone, as a unique index in SQLite
        // takes nulls as different from each other.
        execute(
            "DELETE FROM photos WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER "
            "(PARTITION BY subscriptionId, instagram_id ORDER BY state != 0, id) AS n FROM photos "
            "WHERE subscriptionId IS NOT NULL AND instagram_id IS NOT NULL) WHERE n > 1)");
        execute(
            "CREATE UNIQUE INDEX photos_subscription_photo ON photos(subscriptionId, "
            "instagram_id)");
        LockType lock(*connection);
        tx->commit(lock);
    } catch (const std::exception&) {
        abandon(*connection, tx);
    }
}

// Picks the lists a file still needs, in ascending order: from 16 all three run, from 17 or 18 the
// last two, from 19 just the last. The order matters, since the first list rebuilds subscriptions
// without downloadTaggedPosts and the last one adds it.
std::vector<std::string> DataBaseSQLite::migrationStatements(std::uint16_t fromVersion,
                                                             std::uint16_t toVersion) {
    if (fromVersion < 16) BOOST_THROW_EXCEPTION(std::invalid_argument("Invalid fromVersion value"));
    std::vector<std::string> statements;
    if (fromVersion >= toVersion) return statements;
    if (fromVersion <= 16) statements.insert(statements.end(), listA.begin(), listA.end());
    // For a subscription with service id 12, this list turns the highlight id "12_34" into
    // "34_12". Ids that already end in "_12" are passed over. The rewrite comes before the removal
    // of duplicates because it can make two ids equal.
    if (fromVersion <= 18) statements.insert(statements.end(), listB.begin(), listB.end());
    if (fromVersion <= 19) statements.insert(statements.end(), listC.begin(), listC.end());
    return statements;
}

void DataBaseSQLite::migrate(int targetVersion) {
    // The statements stand or fall together: they drop tables after copying them, so stopping
    // halfway without a rollback would lose rows.
    const sqlite::TransactionPtr tx = transaction();
    try {
        const std::vector<std::string> statements = migrationStatements(
            static_cast<std::uint16_t>(version), static_cast<std::uint16_t>(targetVersion));
        for (const std::string& sql : statements) execute(sql);
        LockType lock(*connection);
        tx->commit(lock);
    } catch (const std::exception&) {
        abandon(*connection, tx);
    }
}

// Takes the lock itself. Methods that already hold it, such as checkpoint, call the connection
// directly and pass their lock on.
int DataBaseSQLite::execute(const std::string& sql) {
    LockType lock(*connection);
    return connection->execute(lock, sql);
}

sqlite::TransactionPtr DataBaseSQLite::transaction() {
    LockType lock(*connection);
    return connection->transaction(lock);
}

sqlite::MetadataPtr DataBaseSQLite::metadata() {
    LockType lock(*connection);
    return connection->metadata(lock);
}

bool DataBaseSQLite::hasTable(const std::string& table) {
    LockType lock(*connection);
    return connection->has_table(lock, table);
}

// The photos table must exist by now; both createSchema and upgradeFromLegacy make it before
// calling this. Each column is tested on its own, so repeated calls change nothing.
void DataBaseSQLite::addLateColumns() {
    // Added in place: a file of an older program keeps loading, and that
    // program still opens the file, naming only the columns it knows.
    if (!hasColumn("photos", "first_miss_time"))
        execute("ALTER TABLE photos ADD COLUMN first_miss_time INTEGER");
    if (!hasColumn("photos", "photo_id")) execute("ALTER TABLE photos ADD COLUMN photo_id TEXT");
    if (hasTable("subscriptions") && !hasColumn("subscriptions", "last_gone_check"))
        execute("ALTER TABLE subscriptions ADD COLUMN last_gone_check INTEGER");
}

bool DataBaseSQLite::hasColumn(const std::string& table, const std::string& column) {
    LockType lock(*connection);
    return connection->has_column(lock, table, column);
}

// A name that is not stored gives an empty string, the same as a stored empty value.
std::string DataBaseSQLite::metadataValue(const std::string& name) {
    const sqlite::MetadataPtr meta = metadata();
    LockType lock(*connection);
    return meta->getValue<std::string>(lock, name, std::string());
}

void DataBaseSQLite::backup(const std::wstring& path) {
    const std::string destination = corvane::to_utf8(path);
    LockType lock(*connection);
    connection->backup(lock, destination);
}

void DataBaseSQLite::checkpoint() {
    LockType lock(*connection);
    // FULL makes SQLite copy the whole write-ahead log into the database file, where a passive
    // checkpoint may stop early.
    connection->execute(lock, "PRAGMA wal_checkpoint(FULL)");
}

void DataBaseSQLite::close() {
    LockType lock(*connection);
    connection->close(lock);
}

void DataBaseSQLite::removeSubscription(const SubscriptionImplPtr& subscription) {
    if (!subscription)
        BOOST_THROW_EXCEPTION(std::runtime_error("removeSubscription: invalid pointer"));
    if (!subscription->id)
        BOOST_THROW_EXCEPTION(std::runtime_error("removeSubscription: invalid subsription id"));
    removeSubscriptionById(*subscription->id);
}

// The id decides the case: a subscription with one is updated, one without gets a random id and is
// inserted. The lock is held from the test to the write.
boost::uuids::uuid DataBaseSQLite::saveSubscription(const SubscriptionImplPtr& subscription) {
    if (!subscription) BOOST_THROW_EXCEPTION(std::runtime_error("instagram: invalid pointer"));
    LockType lock(*connection);
    sqlite::StatementPtr statement;
    if (subscription->id) {
        const adapters::SubscriptionAdapter row =
            adapters::SubscriptionAdapter::from(*subscription);
        statement = connection->statement(lock, updateSubscription);
        // The numbers are the row's field positions in the order of the placeholders in
        // updateSubscription. Position 5, the added time, is missing, so an unreadable stored date
        // survives later saves; position 0, the id, comes last.
        statement->bind<1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0>(lock,
                                                                                               row);
        statement->execute(lock);
    } else {
        // The id is set on the caller's object before the row is built from it, so the inserted
        // row carries it and a later save takes the update branch.
        subscription->id = boost::uuids::random_generator()();
        const adapters::SubscriptionAdapter row =
            adapters::SubscriptionAdapter::from(*subscription);
        statement = connection->statement(lock, insertSubscription);
        statement->bind(lock, row);
        statement->execute(lock);
    }
    return *subscription->id;
}

// Removes the subscription with its intervals and photos in one transaction. The dependent rows go
// first, since an enforced foreign key would stop the last statement otherwise. An unknown id
// deletes nothing and raises no error.
void DataBaseSQLite::removeSubscriptionById(const boost::uuids::uuid& id) {
    LockType lock(*connection);
    const sqlite::TransactionPtr tx = connection->transaction(lock);
    try {
        for (const char* sql : {"DELETE FROM intervals WHERE subscriptionId = ?",
                                "DELETE FROM photos WHERE subscriptionId = ?",
                                "DELETE FROM subscriptions WHERE id = ?"}) {
            const sqlite::StatementPtr statement = connection->statement(lock, sql);
            statement->bind(lock, 0, id);
            statement->execute(lock);
        }
        tx->commit(lock);
    } catch (...) {
        // The lock taken at the top is still held here, so the rollback uses it directly instead
        // of going through abandon, which takes its own.
        tx->rollback(lock);
        throw;
    }
}

void DataBaseSQLite::addSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                               const std::string& lastId, std::int64_t ts,
                                               std::int64_t depth) {
    if (!subscription) BOOST_THROW_EXCEPTION(std::runtime_error("instagram2: invalid pointer"));
    // A row without its subscription's key could never be loaded or removed.
    if (!subscription->id)
        BOOST_THROW_EXCEPTION(std::runtime_error("instagram2: invalid subscription"));
    adapters::IntervalAdapter row;
    row.subscriptionId = *subscription->id;
    row.query = subscription->query();
    row.lastId = lastId;
    row.ts = ts;
    row.depth = depth;
    LockType lock(*connection);
    const sqlite::StatementPtr statement = connection->statement(
        lock,
        "INSERT INTO intervals (subscriptionId, query, lastId, ts, depth) VALUES (?, ?, ?, ?, ?)");
    // Position 0, the row's own id, is left out: SQLite assigns it.
    statement->bind<1, 2, 3, 4, 5>(lock, row);
    statement->execute(lock);
}

void DataBaseSQLite::removeSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                                  const std::string& lastId) {
    if (!subscription || !subscription->id)
        BOOST_THROW_EXCEPTION(std::runtime_error("instagram2: invalid subscription"));
    const boost::uuids::uuid id = *subscription->id;
    LockType lock(*connection);
    const sqlite::StatementPtr statement = connection->statement(
        lock, "DELETE FROM intervals WHERE subscriptionId = ? AND lastId = ?");
    // Deletes each row of this subscription with that lastId. The same lastId under another
    // subscription stays, and finding none is not an error.
    statement->bind(lock, 0, id);
    statement->bind(lock, 1, lastId);
    statement->execute(lock);
}

// Reads the three tables under one lock, so no change through this connection falls between them.
// Photos and intervals are collected into groups first and handed to their subscriptions at the
// end. A row that cannot be read is logged and left out, and the rest still loads; without an
// owner or a logger this happens silently.
SubscriptionsPtr DataBaseSQLite::loadSubscriptions(const PicloomCorePtr& owner) {
    const SubscriptionsPtr subscriptions = boost::make_shared<Subscriptions>(owner);
    Log* const log = owner ? owner->logger() : nullptr;
    const RowSkipped skipped = [log](const std::string& text) {
        if (log) log->write(2, "PicloomCore", "loadSubscriptions: skipped " + text);
    };
    const RowSkipped dateUnread = [log](const std::string& text) {
        if (log)
            log->write(3, "PicloomCore",
                       "loadSubscriptions: added time unreadable, row kept with its last update "
                       "time: " +
                           text);
    };
    LockType lock(*connection);
    readSubscriptions(lock, owner, *subscriptions, skipped, dateUnread);
    PhotoGroups photos;
    readPhotos(lock, photos, skipped);
    IntervalGroups intervals;
    readIntervals(lock, intervals, skipped);
    attachRecords(owner, *subscriptions, photos, intervals);
    return subscriptions;
}

void DataBaseSQLite::readSubscriptions(LockType& lock, const PicloomCorePtr& owner,
                                       Subscriptions& subscriptions, const RowSkipped& skipped,
                                       const RowSkipped& dateUnread) {
    const sqlite::StatementPtr statement = connection->statement(lock, selectSubscriptions);
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    // The position counts from 1 in the order of date_added and includes skipped rows, so a logged
    // number points at the same row of the query. The loop header moves on after a failure too,
    // but an error from next itself is not caught here and ends the load.
    for (int position = 1; !reader->isEnd(); reader->next(lock), ++position) {
        try {
            adapters::SubscriptionAdapter row;
            reader->get(lock, row);
            const SubscriptionImplPtr subscription = SubscriptionImpl::create(owner);
            const std::string dateProblem = row.applyTo(*subscription);
            // Column 1 of the query is the user's text; it is taken from the reader, since the log
            // should show what is stored.
            if (!dateProblem.empty())
                dateUnread("subscriptions row " + std::to_string(position) + " (query '" +
                           adapters::columnText(lock, *reader, 1) + "'): " + dateProblem);
            subscriptions.append(subscription);
        } catch (const std::exception& error) {
            skipped("subscriptions row " + std::to_string(position) + " (query '" +
                    adapters::columnText(lock, *reader, 1) + "'): " + error.what());
        }
    }
}

void DataBaseSQLite::readIntervals(LockType& lock, IntervalGroups& groups,
                                   const RowSkipped& skipped) {
    const sqlite::StatementPtr statement =
        connection->statement(lock, "SELECT id, subscriptionId, lastId, ts, depth FROM intervals");
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    for (; !reader->isEnd(); reader->next(lock)) {
        try {
            adapters::IntervalAdapter row;
            // The five selected columns go to these fields of the row, in order. Field 2, the
            // query, is not selected, so lastId goes to field 3.
            reader->get<0, 1, 3, 4, 5>(lock, row);
            // The group is made on first use. A row whose subscription was skipped still forms a
            // group here, as this step does not look at the subscriptions.
            groups[row.subscriptionId].insert(Interval{row.lastId, row.ts, row.depth});
        } catch (const std::exception& error) {
            skipped("intervals row " + adapters::columnText(lock, *reader, 0) + ": " +
                    error.what());
        }
    }
}

}  // namespace instagram2
}  // namespace corvane
