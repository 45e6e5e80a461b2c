// A set with a size limit: insert waits while the set is full, until the
// set is closed.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <boost/smart_ptr/owner_less.hpp>
#include <cstdint>
#include <set>
#include <vector>

namespace corvane {
namespace utils {

template <class T>
class ConcurrentSet {
public:
    explicit ConcurrentSet(std::uint64_t limit) : limit_(limit) {}

    // Waits while `limit` items or more are held; an item already present
    // stays in place. False once the set is closed, also for a wait that
    // close() ends: the item was not inserted.
    bool insert(const T& item) {
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            while (!closed_ && items_.size() >= limit_) condition_.wait(lock);
            if (closed_) return false;
            if (!items_.insert(item).second) return true;
        }
        condition_.notify_all();
        return true;
    }

    // Ends every wait of insert() and refuses every later insert; the items
    // held stay until erased.
    void close() {
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            closed_ = true;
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

    std::vector<T> items() const {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return std::vector<T>(items_.begin(), items_.end());
    }

private:
    std::set<T, boost::owner_less<T>> items_;
    boost::condition_variable condition_;
    std::uint64_t limit_;
    bool closed_ = false;
    mutable boost::mutex mutex_;
};

}  // namespace utils
}  // namespace corvane
