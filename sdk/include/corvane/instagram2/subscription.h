// One import source of the photo service (a user's posts, a hashtag, a
// location or a user's saved posts) with its filters, its photos and the
// download intervals from which paging resumes.
//
// The application sees Subscription; the import core, the fetching processes
// and the database work with SubscriptionImpl, made only by create() and held
// by SubscriptionImplPtr. A subscription holds its core weakly and saves
// itself through the core's database.
//
// Threads: the finished flag, the state, the intervals, the photos, their ids,
// the counters, the profile photo and the use counter are guarded by the
// subscription mutex and may be used from any thread. The other fields are
// written by the loader before the subscription is shared and by the one
// fetching process of the subscription; never write one while another thread
// reads it. The subscription mutex is never held while the database is
// called, so the database's order (connection lock, then subscription mutex)
// is the only one.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram/key_value_map.h"
#include "corvane/instagram/service_urls.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/core/noncopyable.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A named-text attribute map owned by the object that derives from it. Not
// guarded: the owner's rules apply.
class EnableAttribute {
public:
    EnableAttribute() = default;
    virtual ~EnableAttribute() = default;

protected:
    // The stored form: one JSON object whose values are "_BASE64_" followed
    // by the value's Base64 form.
    std::string attributesToText() const;
    // Replaces the map by the text's pairs (Base64 values decoded); an empty
    // text leaves the map unchanged.
    void attributesFromText(const std::string& text);

    key_value_map attributes;
};

namespace instagram2 {

class Photo;
class PhotoImpl;
using PhotoPtr = boost::shared_ptr<Photo>;
using PhotoImplPtr = boost::shared_ptr<PhotoImpl>;

// What to import. Any negative date bound means no bound.
struct SubscriptionFilters {
    std::int64_t fromDateTime = -1;
    std::int64_t toDateTime = -1;
    std::uint8_t downloadPhotos = 1;
    std::uint8_t downloadVideos = 1;
    std::uint8_t downloadStories = 1;
    std::uint8_t downloadHighlights = 1;
    std::uint8_t downloadTaggedPosts = 0;
};

// Equal bounds or both negative, and equal download bytes.
bool operator==(const SubscriptionFilters& a, const SubscriptionFilters& b);
inline bool operator!=(const SubscriptionFilters& a, const SubscriptionFilters& b) {
    return !(a == b);
}

// One download interval: the paging cursor at which fetching stopped, when
// it was recorded and how deep the fetch had gone. Identified by lastId.
struct Interval {
    std::string lastId;
    std::int64_t ts = 0;
    std::int64_t depth = 0;
};

struct IntervalLess {
    bool operator()(const Interval& a, const Interval& b) const { return a.lastId < b.lastId; }
};
using IntervalSet = std::set<Interval, IntervalLess>;

class Subscription {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Subscription() = default;

    virtual std::string query() const = 0;
    virtual std::string instagramId() const = 0;
    // The query with its type's prefix: "#", "loc:", "saved:" or none.
    virtual std::string queryText() const = 0;
    virtual std::string displayName() const = 0;
    virtual int type() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isPrivate() const = 0;
    // The subscription's page on the service's web site.
    virtual std::string webUrl() const = 0;
    virtual int state() const = 0;
    // Stores the value and saves the subscription.
    virtual void setState(int value) = 0;
    virtual std::size_t photoCount() const = 0;
    virtual std::int64_t imagesCount() const = 0;
    virtual std::int64_t videosCount() const = 0;
    virtual std::int64_t storiesCount() const = 0;
    virtual std::int64_t highlightsCount() const = 0;
    virtual std::int64_t taggedPostsCount() const = 0;
    // Throws std::out_of_range at or beyond photoCount().
    virtual PhotoPtr photo(int index) const = 0;
    virtual PhotoPtr profilePhoto() const = 0;
    // Photos given up because the service no longer has them.
    virtual std::size_t goneCount() const = 0;
    virtual SubscriptionFilters filters() const = 0;
    // Saves when the value changes; the empty text removes the name.
    virtual void setAttribute(const std::string& name, const std::string& value) = 0;
    virtual std::string attribute(const std::string& name) const = 0;
    virtual TimePoint lastUpdateTime() const = 0;
    virtual TimePoint dateAdded() const = 0;
    virtual std::string rawQuery() const = 0;
    virtual bool isInitialized() const = 0;
    // The subscription's storage folder; empty once the core is gone.
    virtual std::wstring folderPath() const = 0;
};

using SubscriptionPtr = boost::shared_ptr<Subscription>;

class SubscriptionDb : public Subscription {
public:
    // The row's key, empty until the first save.
    boost::optional<boost::uuids::uuid> id;
};

class SubscriptionImpl;
using SubscriptionImplPtr = boost::shared_ptr<SubscriptionImpl>;

class SubscriptionImpl : public SubscriptionDb,
                         public boost::enable_shared_from_this<SubscriptionImpl>,
                         private boost::noncopyable,
                         public corvane::EnableAttribute {
public:
    static SubscriptionImplPtr create(const PicloomCoreWeakPtr& owner);
    // Ends every waitUnused in progress.
    ~SubscriptionImpl() override;

    std::string query() const override { return query_; }
    std::string instagramId() const override { return instagramId_; }
    std::string queryText() const override;
    std::string displayName() const override;
    int type() const override { return type_; }
    bool isFinished() const override;
    bool isPrivate() const override { return private_; }
    std::string webUrl() const override;
    int state() const override;
    void setState(int value) override { setState(value, true); }
    std::size_t photoCount() const override;
    std::int64_t imagesCount() const override;
    std::int64_t videosCount() const override;
    std::int64_t storiesCount() const override;
    std::int64_t highlightsCount() const override;
    std::int64_t taggedPostsCount() const override;
    PhotoPtr photo(int index) const override;
    PhotoPtr profilePhoto() const override;
    std::size_t goneCount() const override;
    SubscriptionFilters filters() const override { return filters_; }
    void setAttribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;
    TimePoint lastUpdateTime() const override { return lastUpdateTime_; }
    TimePoint dateAdded() const override { return dateAdded_; }
    std::string rawQuery() const override { return rawQuery_; }
    bool isInitialized() const override { return initialized_; }
    std::wstring folderPath() const override;

    // Setters that do not save.
    void setQuery(const std::string& value) { query_ = value; }
    void setPrivate(bool value) { private_ = value; }
    void setInstagramId(const std::string& value) { instagramId_ = value; }
    void setType(int value) { type_ = value; }
    // The name given by the service.
    void setDisplayName(const std::string& value) { storedDisplayName_ = value; }
    void setLastUpdateTime(TimePoint value) { lastUpdateTime_ = value; }
    void setDateAdded(TimePoint value) { dateAdded_ = value; }
    void setRawQuery(const std::string& value) { rawQuery_ = value; }
    void setInitialized(bool value) { initialized_ = value; }
    void setFinished(bool value);
    void setState(int value, bool save);
    std::string attributesText() const { return attributesToText(); }
    void setAttributesText(const std::string& text) { attributesFromText(text); }
    // The subscription's own filter record, for the container and the
    // database.
    SubscriptionFilters& filters() { return filters_; }

    PhotoImplPtr photo(std::size_t index) const;
    // Photos recorded but not stored yet, by element id. Hold the returned
    // copy, not the subscription's map.
    std::map<std::string, PhotoImplPtr> pendingPhotos() const;
    // The photo not stored yet under that element id, or none.
    PhotoImplPtr pendingPhoto(const std::string& id) const;
    // Counts the photos given up again, for goneCount(); on the thread that
    // changes the photos' misses.
    void countGone();
    // When a run last looked for the photos given up: it read every page of
    // the account whole, or gave a photo up (seconds since 1970; 0: never).
    // Set on the working pool; kept in the database with the subscription.
    std::int64_t lastGoneCheck() const { return lastGoneCheck_.load(); }
    void setLastGoneCheck(std::int64_t seconds) { lastGoneCheck_.store(seconds); }
    // True for an element id held in its own or its "#"-free form.
    bool containsPhotoId(const std::string& id) const;
    // The photo stored or waiting under that element id, or none.
    PhotoImplPtr photoById(const std::string& id) const;
    // A stored photo joins the photos (and the counters or the profile
    // photo); one not stored yet waits among the pending ones, the first of
    // an id staying.
    void addPhoto(const PhotoImplPtr& photo);
    // Orders the stored photos newest first.
    void sortPhotos();

    // The interval with the greatest lastId, or an empty one.
    Interval intervals() const;
    // Records the interval in the database, then in memory; a lastId already
    // held does nothing. Failures are logged.
    void addInterval(const Interval& interval);
    // Drops the lastId in the database, then in memory. Failures are logged.
    void removeInterval(const std::string& lastId);
    // For the load: the intervals read for this subscription.
    void swapIntervals(IntervalSet& intervals);

    // Saves through the core's database; failures are logged.
    void writeToDb();

    void acquireUse();
    void releaseUse();
    // Waits, a second at a time, until nobody uses the subscription, it is
    // being destroyed, or `controller` is stopped. True when unused.
    bool waitUnused(const Controller& controller);

protected:
    explicit SubscriptionImpl(const PicloomCoreWeakPtr& owner);

private:
    // Logs at level 2 with the diagnostic text of the exception in flight.
    void logCurrentException(const char* format) const;

    PicloomCoreWeakPtr owner_;
    mutable boost::mutex mutex_;
    boost::condition_variable useCondition_;
    std::int64_t useCount_ = 0;
    std::string query_;
    std::string instagramId_;
    // SubscriptionType; 0 until resolved.
    int type_ = 0;
    std::size_t goneCount_ = 0;
    std::atomic<std::int64_t> lastGoneCheck_{0};
    std::map<std::string, PhotoImplPtr> pendingPhotos_;
    std::vector<PhotoImplPtr> photos_;
    boost::unordered_set<std::string> photoIds_;
    boost::unordered_map<std::string, PhotoImplPtr> photosById_;
    bool finished_ = false;
    bool closing_ = false;
    bool private_ = false;
    IntervalSet intervalSet_;
    int state_ = 0;
    std::string storedDisplayName_;
    SubscriptionFilters filters_;
    TimePoint lastUpdateTime_{};
    TimePoint dateAdded_;
    std::string rawQuery_;
    bool initialized_ = false;
    std::int64_t imagesCount_ = 0;
    std::int64_t videosCount_ = 0;
    std::int64_t storiesCount_ = 0;
    std::int64_t highlightsCount_ = 0;
    std::int64_t taggedPostsCount_ = 0;
    PhotoImplPtr profilePhoto_;
};

}  // namespace instagram2
}  // namespace corvane
