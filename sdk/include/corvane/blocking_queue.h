// A thread-safe queue of shared handles between demultiplexing and decoding.
//
// The file sources keep one queue per stream and do not demultiplex ahead on
// a thread of their own: a reader that finds its queue empty asks the owner
// to read one more packet (which may land in another stream's queue) and
// tries again. The owner is any type with `bool read_next_packet()`, which
// pushes at most one element into one of its queues and answers false once
// its input is exhausted. It is never called with the queue's lock held.
//
// Any number of threads may push and pop. Every wait is a Boost.Thread
// interruption point; an interrupted wait leaves the queue unchanged.
// Notifications go out after the lock is dropped.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <deque>

namespace corvane {

template <class T>
class blocking_queue {
public:
    typedef boost::shared_ptr<T> value_type;

    // The queue has room while it holds fewer than `capacity` elements; the
    // all-ones value means no bound.
    explicit blocking_queue(std::uint64_t capacity = ~std::uint64_t(0)) : capacity_(capacity) {}
    blocking_queue(const blocking_queue&) = delete;
    blocking_queue& operator=(const blocking_queue&) = delete;

    // Appends at the back, waiting for room first.
    void push(const value_type& element) {
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            while (queue_.size() >= capacity_) not_full_.wait(lock);
            queue_.push_back(element);
        }
        not_empty_.notify_one();
    }

    // The front element. While the queue is empty the owner is asked for
    // more; an empty handle means the owner (null counts as exhausted) has
    // nothing more to read. Exceptions of read_next_packet pass through.
    template <class Owner>
    value_type pop(Owner* owner) {
        for (;;) {
            bool empty;
            {
                boost::unique_lock<boost::mutex> lock(mutex_);
                empty = queue_.empty();
            }
            if (!empty) break;
            if (!owner || !owner->read_next_packet()) return value_type();
        }
        value_type element;
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            // Another reader may have taken the element in between.
            while (queue_.empty()) not_empty_.wait(lock);
            element.swap(queue_.front());
            queue_.pop_front();
        }
        not_full_.notify_one();
        return element;
    }

    // Drops every element; their release runs outside the lock. Wakes every
    // waiting push, since the whole capacity is free again.
    void clear() {
        std::deque<value_type> old;
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            old.swap(queue_);
        }
        not_full_.notify_all();
    }

private:
    std::deque<value_type> queue_;
    boost::mutex mutex_;
    boost::condition_variable not_full_;
    boost::condition_variable not_empty_;
    std::uint64_t capacity_;
};

}  // namespace corvane
