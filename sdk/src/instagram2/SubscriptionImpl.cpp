// The subscription model.
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"

#include "corvane/http/http_utils.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/storage_paths.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/utils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include <algorithm>
#include <stdexcept>

#include "corvane/make_shared_helper.h"

namespace corvane {

namespace {
// Marks a stored value as encoded, so that attributesFromText can tell it from a plain one.
const std::string base64Mark = "_BASE64_";
}

// Values are encoded, names are not: the value "a" is stored as "_BASE64_YQ==".
std::string EnableAttribute::attributesToText() const {
    key_value_map encoded;
    for (const auto& pair : attributes)
        encoded.set(pair.first, base64Mark + base64_encode(pair.second));
    return keyValueToJson(encoded);
}

// Empty text leaves the present attributes alone. Values without the mark are taken as they are.
// Decoding works on a separate map that is swapped in last, so an exception on the way changes
// nothing.
void EnableAttribute::attributesFromText(const std::string& text) {
    if (text.empty()) return;
    key_value_map decoded = jsonToKeyValue(text);
    for (auto& pair : decoded)
        if (boost::algorithm::starts_with(pair.second, base64Mark))
            pair.second = base64_decode(pair.second.substr(base64Mark.size()));
    attributes.swap(decoded);
}

namespace instagram2 {

bool operator==(const SubscriptionFilters& a, const SubscriptionFilters& b) {
    // All negative bounds count as the same: -1 equals -5, but -1 differs from 0.
    const auto sameBound = [](std::int64_t x, std::int64_t y) {
        return x == y || (x < 0 && y < 0);
    };
    return sameBound(a.toDateTime, b.toDateTime) && sameBound(a.fromDateTime, b.fromDateTime) &&
           a.downloadPhotos == b.downloadPhotos && a.downloadVideos == b.downloadVideos &&
           a.downloadStories == b.downloadStories && a.downloadHighlights == b.downloadHighlights &&
           a.downloadTaggedPosts == b.downloadTaggedPosts;
}

SubscriptionImplPtr SubscriptionImpl::create(const PicloomCoreWeakPtr& owner) {
    return boost::make_shared<MakeSharedHelper<SubscriptionImpl>>(owner);
}

// The core is held weakly. Methods that need it lock the pointer first and give up quietly when
// the core is gone.
SubscriptionImpl::SubscriptionImpl(const PicloomCoreWeakPtr& owner)
    : owner_(owner), dateAdded_(std::chrono::system_clock::now()) {}

SubscriptionImpl::~SubscriptionImpl() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    closing_ = true;
    useCondition_.notify_all();
}

// The prefix keeps subscriptions with the same query apart: "cats" is a user, "#cats" a hashtag,
// "loc:cats" a location. webUrl looks for the same prefixes in rawQuery_.
std::string SubscriptionImpl::queryText() const {
    switch (type_) {
        case SubscriptionHashtag:
            return "#" + query_;
        case SubscriptionLocation:
            return "loc:" + query_;
        case SubscriptionSaved:
            return "saved:" + query_;
        default:
            return query_;
    }
}

// Until the subscription is initialized, the raw query wins over a stored name; afterwards the
// stored name comes first and the query is the fallback.
std::string SubscriptionImpl::displayName() const {
    if (!initialized_ && !rawQuery_.empty()) return rawQuery_;
    if (!storedDisplayName_.empty()) return storedDisplayName_;
    switch (type_) {
        case SubscriptionUser:
        case SubscriptionLocation:
        case SubscriptionSaved:
            return query_;
        case SubscriptionHashtag:
            return "#" + query_;
        default:
            return "Untitle";
    }
}

// Works from rawQuery_ and its prefix rather than from type_, so it doesn't depend on the
// subscription being initialized. rest() cuts the prefix off: "loc:123" leads to
// "explore/locations/123/". A full http or https address is returned unchanged, and anything else
// is taken as a user name.
std::string SubscriptionImpl::webUrl() const {
    const std::string origin = instagram::serviceAddresses().webOrigin + "/";
    const auto rest = [this](std::size_t prefix) { return rawQuery_.substr(prefix); };
    if (boost::algorithm::starts_with(rawQuery_, "#"))
        return origin + "explore/tags/" + http::urlEncode(rest(1)) + "/";
    if (boost::algorithm::starts_with(rawQuery_, "loc:"))
        return origin + "explore/locations/" + http::urlEncode(rest(4)) + "/";
    if (boost::algorithm::starts_with(rawQuery_, "saved:")) return origin + rest(6) + "/saved/";
    if (boost::algorithm::starts_with(rawQuery_, "http://") ||
        boost::algorithm::starts_with(rawQuery_, "https://"))
        return rawQuery_;
    return origin + rawQuery_ + "/";
}

bool SubscriptionImpl::isFinished() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return finished_;
}

void SubscriptionImpl::setFinished(bool value) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    finished_ = value;
}

int SubscriptionImpl::state() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return state_;
}

// The inner scope releases the mutex before the save, because the database locks it again while it
// works on the subscription; saving under the lock could deadlock.
void SubscriptionImpl::setState(int value, bool save) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        state_ = value;
    }
    if (save) writeToDb();
}

// Counts the photos with a non-zero state, the profile picture included. Pending ones are not part
// of it.
std::size_t SubscriptionImpl::photoCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return photos_.size();
}

std::int64_t SubscriptionImpl::imagesCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return imagesCount_;
}

std::int64_t SubscriptionImpl::videosCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return videosCount_;
}

std::int64_t SubscriptionImpl::storiesCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return storiesCount_;
}

std::int64_t SubscriptionImpl::highlightsCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return highlightsCount_;
}

std::int64_t SubscriptionImpl::taggedPostsCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return taggedPostsCount_;
}

// A negative index turns into a very large one, so the other overload throws std::out_of_range for
// it, as for any index past the end.
PhotoPtr SubscriptionImpl::photo(int index) const {
    return photo(static_cast<std::size_t>(index));
}

PhotoImplPtr SubscriptionImpl::photo(std::size_t index) const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return photos_.at(index);
}

PhotoPtr SubscriptionImpl::profilePhoto() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return profilePhoto_;
}

// An unchanged value costs no database write, and an empty value removes the attribute.
void SubscriptionImpl::setAttribute(const std::string& name, const std::string& value) {
    if (attributes.get(name) == value) return;
    if (value.empty())
        attributes.erase(name);
    else
        attributes.set(name, value);
    writeToDb();
}

std::string SubscriptionImpl::attribute(const std::string& name) const {
    return attributes.get(name);
}

std::wstring SubscriptionImpl::folderPath() const {
    const PicloomCorePtr owner = owner_.lock();
    if (!owner) return std::wstring();
    return subscriptionFolderPath(owner->storageFolder(),
                                  SubscriptionRef{type_, query_, displayName()});
}

// Returns a copy of the map, so a caller can walk it without the mutex while photos are added. The
// photo objects themselves are shared.
std::map<std::string, PhotoImplPtr> SubscriptionImpl::pendingPhotos() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return pendingPhotos_;
}

PhotoImplPtr SubscriptionImpl::pendingPhoto(const std::string& id) const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    const auto found = pendingPhotos_.find(id);
    return found == pendingPhotos_.end() ? PhotoImplPtr() : found->second;
}

std::size_t SubscriptionImpl::goneCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return goneCount_;
}

// goneCount_ is a snapshot: addPhoto doesn't update it, so this has to run again after the pending
// photos or their gone() state change.
void SubscriptionImpl::countGone() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    goneCount_ = static_cast<std::size_t>(
        std::count_if(pendingPhotos_.begin(), pendingPhotos_.end(),
                      [](const auto& pending) { return pending.second->gone(); }));
}

// Knows finished and pending photos alike, and also finds an id by its form without "#", which
// addPhoto records.
bool SubscriptionImpl::containsPhotoId(const std::string& id) const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return photoIds_.count(id) != 0;
}

PhotoImplPtr SubscriptionImpl::photoById(const std::string& id) const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    const auto found = photosById_.find(id);
    return found == photosById_.end() ? PhotoImplPtr() : found->second;
}

// Files a photo by its state: non-zero goes to photos_ and the counters, zero to the pending ones.
// A pending photo that has since finished is moved by adding it again. Finished photos are not
// checked for repeats, so each is to be added once or it is listed and counted twice.
void SubscriptionImpl::addPhoto(const PhotoImplPtr& photo) {
    const instagram::InstagramElementDescription& element = photo->description();
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (photo->state()) {
        pendingPhotos_.erase(element.id);
        photos_.push_back(photo);
        // Tested first so that the profile picture enters none of the type counters. The others
        // raise at most one counter, that of the first matching test.
        if (photo->profilePictureFlag())
            profilePhoto_ = photo;
        else if (element.isPhoto())
            ++imagesCount_;
        else if (element.isVideo())
            ++videosCount_;
        else if (element.isStory())
            ++storiesCount_;
        else if (element.isHighlight())
            ++highlightsCount_;
        else if (element.isTagged())
            ++taggedPostsCount_;
    } else {
        // emplace keeps the photo already pending under this id.
        pendingPhotos_.emplace(element.id, photo);
    }
    photoIds_.insert(element.id);
    // The first photo of an id stays, as among the pending ones.
    const auto held = photosById_.emplace(element.id, photo);
    // A finished photo takes the place of the one held for its id, while a pending one never
    // displaces it.
    if (!held.second && photo->state()) held.first->second = photo;
    // An id with "#" is recorded in both forms: "12#3" is also found as "123". Only photoIds_ gets
    // the plain form, so photoById needs the full id.
    std::string plain = element.id;
    plain.erase(std::remove(plain.begin(), plain.end(), '#'), plain.end());
    if (plain != element.id) photoIds_.insert(plain);
}

void SubscriptionImpl::sortPhotos() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // The swapped arguments reverse photoOrderLess, so the photo it ranks last comes first.
    // Indexes passed to photo() before the sort may then mean other photos.
    std::sort(photos_.begin(), photos_.end(), [](const PhotoImplPtr& a, const PhotoImplPtr& b) {
        return photoOrderLess(b->description(), a->description());
    });
}

// Gives the last interval in the set's order, or a default one when there is none.
Interval SubscriptionImpl::intervals() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return intervalSet_.empty() ? Interval() : *intervalSet_.rbegin();
}

// Without a core or a database nothing is added. The set takes the interval only after the
// database has accepted it, so a failed write leaves both without it.
void SubscriptionImpl::addInterval(const Interval& interval) {
    const PicloomCorePtr owner = owner_.lock();
    if (!owner) return;
    const DataBasePtr dataBase = owner->dataBase();
    if (!dataBase) return;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (intervalSet_.count(interval) != 0) return;
    }
    // The database takes its connection lock and then this subscription's
    // mutex, so the mutex is not held across the call.
    try {
        dataBase->addSubscriptionIntervalId(shared_from_this(), interval.lastId, interval.ts,
                                            interval.depth);
    } catch (...) {
        logCurrentException("addInterval: can't add interval: %1%");
        return;
    }
    // The mutex was free during the database call, so another thread may have added an equal
    // interval; the set's insert then does nothing.
    boost::lock_guard<boost::mutex> lock(mutex_);
    intervalSet_.insert(interval);
}

void SubscriptionImpl::removeInterval(const std::string& lastId) {
    const PicloomCorePtr owner = owner_.lock();
    if (!owner) return;
    const DataBasePtr dataBase = owner->dataBase();
    if (!dataBase) return;
    // The database goes first here too: if it throws, the interval stays in the set.
    try {
        dataBase->removeSubscriptionIntervalId(shared_from_this(), lastId);
    } catch (...) {
        logCurrentException("removeInterval: can't remove interval: %1%");
        return;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    intervalSet_.erase(Interval{lastId, 0, 0});
}

// The caller gets the former intervals back in its own set. The database is not touched.
void SubscriptionImpl::swapIntervals(IntervalSet& intervals) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    intervalSet_.swap(intervals);
}

// Errors are logged and not passed on, so setState and setAttribute keep their change in memory
// even when the save fails.
void SubscriptionImpl::writeToDb() {
    const PicloomCorePtr owner = owner_.lock();
    if (!owner) return;
    try {
        const DataBasePtr dataBase = owner->dataBase();
        if (!dataBase) return;
        dataBase->saveSubscription(shared_from_this());
    } catch (...) {
        logCurrentException("writeToDb: unexpected error: %1%");
    }
}

// To be called from a catch block only, as it describes the exception being handled. The format
// takes one argument, the description.
void SubscriptionImpl::logCurrentException(const char* format) const {
    const PicloomCorePtr owner = owner_.lock();
    if (!owner || !owner->logger()) return;
    owner->logger()->write(
        2, "SubscriptionImpl",
        (boost::format(format) % boost::current_exception_diagnostic_information(true)).str());
}

// Each call must be paired with one releaseUse(), or waitUnused() won't see the count reach zero.
void SubscriptionImpl::acquireUse() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    ++useCount_;
}

void SubscriptionImpl::releaseUse() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (--useCount_ == 0) useCondition_.notify_all();
}

// Waits until nobody uses the subscription. The result is true only if the count is zero, so a
// stop or closing_ with uses left gives false, while an unused subscription gives true even after
// a stop.
bool SubscriptionImpl::waitUnused(const Controller& controller) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (useCount_ != 0 && !closing_) {
        if (controller.is_stopped()) break;
        // The wait ends after a second at the latest, so that a stop of the controller, which
        // doesn't signal this condition here, is noticed. The loop also covers spurious wake-ups.
        useCondition_.wait_for(lock, boost::chrono::seconds(1));
    }
    return useCount_ == 0;
}

}  // namespace instagram2
}  // namespace corvane
