// The import database: one SQLite file holding the subscriptions, their
// photos and their download intervals, at schema version 20.
//
// DataBase is the facade the import core holds; it owns one DataBaseImpl:
// DataBaseSQLite on an open file, or DataBaseStub, which stores nothing,
// before a file is open. Every operation of DataBaseSQLite takes the
// connection's recursive lock; it may be called from any thread.
// Errors are std::runtime_error (with Boost's throw location) and the
// wrapper's sqlite_error; nothing is logged where they are thrown.
#pragma once

#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/instagram2/subscriptions.h"

#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

// The file's version is below 10.
class DatabaseUnsupportedVersionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file was written by a newer program (version above 20).
class DatabaseVersionDowngradingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DataBaseImpl {
public:
    virtual ~DataBaseImpl() = default;

    // Every stored subscription with its photos and intervals.
    virtual SubscriptionsPtr loadSubscriptions(const PicloomCorePtr& owner) = 0;
    // Copies the whole file to `path`.
    virtual void backup(const std::wstring& path) = 0;
    // Inserts (giving the subscription a new random id) or updates the row.
    virtual boost::uuids::uuid saveSubscription(const SubscriptionImplPtr& subscription) = 0;
    // The new row id after an insert, the photo's id after an update.
    virtual std::int64_t addPhoto(const PhotoImplPtr& photo) = 0;
    // The photo's id, or -1 when no row changed.
    virtual std::int64_t updatePhotoState(const PhotoImplPtr& photo) = 0;
    virtual void removeSubscription(const SubscriptionImplPtr& subscription) = 0;
    // Deletes the subscription's intervals, photos and row in one transaction.
    virtual void removeSubscriptionById(const boost::uuids::uuid& id) = 0;
    virtual std::string metadataValue(const std::string& name) = 0;
    virtual void addSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                           const std::string& lastId, std::int64_t ts,
                                           std::int64_t depth) = 0;
    virtual void removeSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                              const std::string& lastId) = 0;
    virtual void close() = 0;
    // Writes what the log still holds into the main file.
    virtual void checkpoint() {}
    // The thumbnail and media file texts of every photo row, as stored,
    // also of rows the load could not read.
    virtual std::vector<std::string> photoFileNames() { return {}; }
};

class DataBase {
public:
    // Opens the file, creating, upgrading or migrating it to version 20.
    // Throws what the opening throws.
    static DataBasePtr create(const std::wstring& path);
    static DataBasePtr createStub();

    explicit DataBase(std::unique_ptr<DataBaseImpl> impl);
    DataBase(const DataBase&) = delete;
    DataBase& operator=(const DataBase&) = delete;

    SubscriptionsPtr loadSubscriptions(const PicloomCorePtr& owner) {
        return impl_->loadSubscriptions(owner);
    }
    void backup(const std::wstring& path) { impl_->backup(path); }
    boost::uuids::uuid saveSubscription(const SubscriptionImplPtr& subscription) {
        return impl_->saveSubscription(subscription);
    }
    std::int64_t addPhoto(const PhotoImplPtr& photo) { return impl_->addPhoto(photo); }
    std::int64_t updatePhotoState(const PhotoImplPtr& photo) {
        return impl_->updatePhotoState(photo);
    }
    void removeSubscription(const SubscriptionImplPtr& subscription) {
        impl_->removeSubscription(subscription);
    }
    void removeSubscriptionById(const boost::uuids::uuid& id) { impl_->removeSubscriptionById(id); }
    std::string metadataValue(const std::string& name) { return impl_->metadataValue(name); }
    void addSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                   const std::string& lastId, std::int64_t ts, std::int64_t depth) {
        impl_->addSubscriptionIntervalId(subscription, lastId, ts, depth);
    }
    void removeSubscriptionIntervalId(const SubscriptionImplPtr& subscription,
                                      const std::string& lastId) {
        impl_->removeSubscriptionIntervalId(subscription, lastId);
    }
    void close() { impl_->close(); }
    void checkpoint() { impl_->checkpoint(); }
    std::vector<std::string> photoFileNames() { return impl_->photoFileNames(); }
    // The stored schema version ("" from the stub).
    std::string version() { return metadataValue("version"); }

private:
    std::unique_ptr<DataBaseImpl> impl_;
};

// Stands in while no file is open: writes vanish, reads give nothing.
class DataBaseStub : public DataBaseImpl {
public:
    SubscriptionsPtr loadSubscriptions(const PicloomCorePtr&) override { return {}; }
    void backup(const std::wstring&) override {}
    boost::uuids::uuid saveSubscription(const SubscriptionImplPtr&) override {
        return boost::uuids::uuid{};
    }
    std::int64_t addPhoto(const PhotoImplPtr&) override { return -1; }
    std::int64_t updatePhotoState(const PhotoImplPtr&) override { return -1; }
    void removeSubscription(const SubscriptionImplPtr&) override {}
    void removeSubscriptionById(const boost::uuids::uuid&) override {}
    std::string metadataValue(const std::string&) override { return {}; }
    void addSubscriptionIntervalId(const SubscriptionImplPtr&, const std::string&, std::int64_t,
                                   std::int64_t) override {}
    void removeSubscriptionIntervalId(const SubscriptionImplPtr&, const std::string&) override {}
    void close() override {}
};

}  // namespace instagram2
}  // namespace corvane
