// The import database on one SQLite file (see database.h).
//
// Opening brings the file to version 20: a file without version gets the
// schema; versions 10 to 15 are upgraded in place to 16, then 16 to 19 are
// migrated, each step in one transaction, so a failing step leaves the file
// as it was before that step. Every later opening makes the three indexes.
#pragma once

#include "corvane/SQLiteConnection.h"
#include "corvane/instagram2/database.h"

#include <boost/function.hpp>
#include <boost/unordered_map.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

namespace adapters {
struct PhotoPullAdapter;
}

class DataBaseSQLite : public DataBaseImpl {
public:
    using LockType = sqlite::Connection::LockType;
    using IntervalGroups = boost::unordered_map<boost::uuids::uuid, IntervalSet>;
    using PhotoGroups =
        boost::unordered_map<boost::uuids::uuid, std::vector<adapters::PhotoPullAdapter>>;

    static constexpr int currentVersion = 20;

    // Throws DatabaseUnsupportedVersionException (version 0 to 9),
    // DatabaseVersionDowngradingException (above 20) or the failure of a step.
    explicit DataBaseSQLite(const std::wstring& path);
    ~DataBaseSQLite() override;

    SubscriptionsPtr loadSubscriptions(const PicloomCorePtr& owner) override;
    void backup(const std::wstring& path) override;
    std::vector<std::string> photoFileNames() override;
    boost::uuids::uuid saveSubscription(const SubscriptionImplPtr& subscription) override;
    std::int64_t addPhoto(const PhotoImplPtr& photo) override;
    std::int64_t updatePhotoState(const PhotoImplPtr& photo) override;
    void removeSubscription(const SubscriptionImplPtr& subscription) override;
    void removeSubscriptionById(const boost::uuids::uuid& id) override;
    std::string metadataValue(const std::string& name) override;
    // Refuses a subscription without id ("instagram2: invalid subscription").
    void addSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                   const std::string& lastId, std::int64_t ts,
                                   std::int64_t depth) override;
    void removeSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                      const std::string& lastId) override;
    void close() override;
    void checkpoint() override;

    // The SQL that migrates a file of version `fromVersion` (16 or above,
    // else std::invalid_argument) to `toVersion`; empty unless from < to.
    static std::vector<std::string> migrationStatements(std::uint16_t fromVersion,
                                                        std::uint16_t toVersion);

    // Told of each row the load leaves out, with a text naming it and why.
    typedef boost::function<void(const std::string&)> RowSkipped;

    // The load's steps, under the caller's lock. A row that cannot be read
    // (a bad key, a photo path that is absolute or leaves the storage
    // folder) is skipped and told; the rest loads. A subscription whose
    // added time cannot be read is kept, told through `dateUnread`.
    void readSubscriptions(LockType& lock, const PicloomCorePtr& owner,
                           Subscriptions& subscriptions, const RowSkipped& skipped,
                           const RowSkipped& dateUnread);
    void readPhotos(LockType& lock, PhotoGroups& groups, const RowSkipped& skipped);
    void readIntervals(LockType& lock, IntervalGroups& groups, const RowSkipped& skipped);
    void attachRecords(const PicloomCorePtr& owner, Subscriptions& subscriptions,
                       PhotoGroups& photos, IntervalGroups& intervals);

private:
    void createSchema();
    void upgradeFromLegacy();
    // Once per file: removes the second and later rows of one photo in one
    // subscription (a downloaded row is kept first; rows without a photo or
    // subscription id are no photo's second row), then makes the unique
    // index that refuses them from then on. The version stays, so an older
    // program still reads the file.
    void ensureUniquePhotos();
    // Columns added in place, without a new version: the time of a waiting
    // photo's first miss (photos.first_miss_time) and of a subscription's
    // last look for photos given up (subscriptions.last_gone_check).
    void addLateColumns();
    void migrate(int targetVersion);
    void applySettings();

    // One wrapper call each, under the lock for that call only.
    int execute(const std::string& sql);
    sqlite::TransactionPtr transaction();
    sqlite::MetadataPtr metadata();
    bool hasTable(const std::string& table);
    bool hasColumn(const std::string& table, const std::string& column);

    int version = -1;
    sqlite::ConnectionPtr connection;
};

}  // namespace instagram2
}  // namespace corvane
