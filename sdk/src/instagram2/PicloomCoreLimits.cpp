// The import core's limits, daily counter, allowed content kinds and element
// cache. The daily callbacks are copied under the core mutex and called
// after it is let go, so that they may call the core again.
#include "corvane/instagram2/picloom_core.h"
#include "corvane/utils.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <climits>
#include <ctime>

namespace corvane {
namespace instagram2 {

namespace {

// Builds a throw-away counter to reuse its day calculation, so that the days compared here are
// derived exactly like the stored one.
PicloomCore::Clock::time_point localMidnight(PicloomCore::Clock::time_point time) {
    return DailyEventsCounter(time, 0).day;
}

// Gives local time as text: 7:08:09 on 5 March 2024 becomes "20240305_070809", 15 characters that
// fit the buffer with room to spare.
std::string localStamp(PicloomCore::Clock::time_point time) {
    const std::time_t seconds = PicloomCore::Clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

}  // namespace

// The daily methods call this with mutex_ held, and that mutex is not recursive. A clock set
// through setClock() must therefore not call back into methods that lock it.
PicloomCore::Clock::time_point PicloomCore::now() const {
    return clock_ ? clock_() : Clock::now();
}

void PicloomCore::setClock(const boost::function<Clock::time_point()>& clock) {
    clock_ = clock;
}

// A negative limit means no limit and is stored as INT_MAX: -1 becomes INT_MAX, while 0 stays 0.
// setPhotosLimit() follows the same rule.
void PicloomCore::setDailyLimit(int limit) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    dailyLimit_ = limit < 0 ? INT_MAX : limit;
}

int PicloomCore::dailyLimit() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return dailyLimit_;
}

void PicloomCore::setPhotosLimit(int limit) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    photosLimit_ = limit < 0 ? INT_MAX : limit;
}

int PicloomCore::photosLimit() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return photosLimit_;
}

// Collects the calls for what has changed, the day before the count. The caller holds mutex_, has
// made sure a counter exists, and runs the calls after unlocking. They carry copies, so later
// changes do not alter what is reported.
void PicloomCore::notifyDaily(Clock::time_point previousDay, std::int64_t previousCount,
                              std::vector<boost::function<void()>>& calls) {
    const DailyEventsCounter counter = *dailyEventsCounter_;
    // The previous day is normalized first because initDailyEvents() passes it as its caller gave
    // it, with any time of day.
    if (counter.day != localMidnight(previousDay) && dailyEventsDayChanged_) {
        const auto callback = dailyEventsDayChanged_;
        calls.push_back([callback, counter] { callback(counter.day); });
    }
    if (counter.count != previousCount && dailyEventsCountChanged_) {
        const auto callback = dailyEventsCountChanged_;
        calls.push_back([callback, counter] { callback(counter.count); });
    }
}

// Takes effect once; further calls are ignored until resetDailyEvents(). A stored count of 7 from
// yesterday becomes 0 for today and both callbacks run, while 7 from today is kept and neither
// runs.
void PicloomCore::initDailyEvents(Clock::time_point day, std::int64_t count,
                                  const boost::function<void(Clock::time_point)>& dayChanged,
                                  const boost::function<void(std::int64_t)>& countChanged) {
    std::vector<boost::function<void()>> calls;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (dailyEventsCounter_) return;
        write(4, (boost::format("Info: %1%, %2%") % localStamp(day) % count).str());
        const Clock::time_point current = now();
        // A stored day later than today, as after the clock was set back, is kept with its count.
        if (localMidnight(current) > localMidnight(day))
            dailyEventsCounter_ = boost::make_shared<DailyEventsCounter>(current, 0);
        else
            dailyEventsCounter_ = boost::make_shared<DailyEventsCounter>(day, count);
        dailyEventsDayChanged_ = dayChanged;
        dailyEventsCountChanged_ = countChanged;
        notifyDaily(day, count, calls);
    }
    for (const auto& call : calls) call();
}

// Gives -1 while no counter is set. A counter left from another day reads as 0 but is not changed;
// the next increment moves it to today.
int PicloomCore::dailyEventsCount() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!dailyEventsCounter_) return -1;
    return localMidnight(now()) == dailyEventsCounter_->day
               ? static_cast<int>(dailyEventsCounter_->count)
               : 0;
}

// On the same day 7 becomes 8 and the count callback runs. On a new day the count restarts at 1
// and the day callback runs; the count callback joins it unless the old count was also 1.
void PicloomCore::incrementDailyEvents() {
    std::vector<boost::function<void()>> calls;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (!dailyEventsCounter_) return;
        const DailyEventsCounter previous = *dailyEventsCounter_;
        const Clock::time_point midnight = localMidnight(now());
        if (midnight == dailyEventsCounter_->day) {
            ++dailyEventsCounter_->count;
        } else {
            dailyEventsCounter_->day = midnight;
            dailyEventsCounter_->count = 1;
        }
        notifyDaily(previous.day, previous.count, calls);
    }
    for (const auto& call : calls) call();
}

// Drops the callbacks along with the counter, so that initDailyEvents() can be called afresh.
// Until then increments are ignored.
void PicloomCore::resetDailyEvents() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    dailyEventsCounter_.reset();
    dailyEventsDayChanged_.clear();
    dailyEventsCountChanged_.clear();
}

// Replaces the whole set; an empty one allows no type.
void PicloomCore::setAllowedContentTypes(const std::set<int>& types) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    allowedContentTypes_ = types;
}

bool PicloomCore::isContentTypeAllowed(int type) const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return allowedContentTypes_.count(type) != 0;
}

void PicloomCore::cacheElement(const std::string& key,
                               const instagram::InstagramElementDescription& element) {
    elementCache_[key] = element;
}

// Takes the element out of the cache: a second call with the same key returns an empty
// description, as does an unknown key.
instagram::InstagramElementDescription PicloomCore::cachedElement(const std::string& key) {
    const auto found = elementCache_.find(key);
    if (found == elementCache_.end()) return instagram::InstagramElementDescription();
    instagram::InstagramElementDescription element = std::move(found->second);
    elementCache_.erase(found);
    return element;
}

}  // namespace instagram2
}  // namespace corvane
