// A set with a size limit: insert waits while the set is full.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <boost/smart_ptr/owner_less.hpp>
#include <cstdint>
#include <set>

namespace corvane {
namespace utils {

template <class T>
class ConcurrentSet {
public:
    explicit ConcurrentSet(std::uint64_t limit) : limit_(limit) {}

    // Waits while `limit` items or more are held; an item already present
    // stays in place.
    void insert(const T& item) {
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            while (items_.size() >= limit_) condition_.wait(lock);
            if (!items_.insert(item).second) return;
        }
        condition_.notify_all();
    }

    void erase(const T& item) {
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            if (items_.empty()) return;
            items_.erase(item);
        }
        condition_.notify_all();
    }

    std::size_t size() const {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return items_.size();
    }

private:
    std::set<T, boost::owner_less<T>> items_;
    boost::condition_variable condition_;
    std::uint64_t limit_;
    mutable boost::mutex mutex_;
};

}  // namespace utils
}  // namespace corvane
