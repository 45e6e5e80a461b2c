// The read-ahead video source: one worker thread per started object.
//
// Two locks: the state lock (request, skip amount, position, running flag,
// kept failure) and the queue lock. They are never held together except that
// the worker drains the queue under the state lock while it handles a skip;
// nothing takes them in the other order. Both sides wait in 10 ms slices, so
// a stop request reaches a worker blocked on a full queue quickly and a
// consumer notices a worker that has gone.
#include "corvane/media/video_source_buffered.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>

#include <pthread.h>

#include <cerrno>
#include <chrono>

namespace corvane {
namespace media {

namespace {

const boost::chrono::milliseconds kPollSlice(10);

}  // namespace

video_source_buffered::video_source_buffered(video_source* inner) : inner_(inner) {
    if (!inner_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

video_source_buffered::~video_source_buffered() {
    try {
        stop();
    } catch (...) {
        // Only a join on the worker itself fails, which a destructor cannot
        // meet unless the inner source destroys its owner; nothing to add.
    }
    const double fps = read_time_ns_ > 0 ? frames_read_ / (read_time_ns_ / 1e9) : 0.0;
    log_info.line("[video_source_buffered] total read time: ", read_time_ns_);
    log_info.line("[video_source_buffered] avg read fps: ", fps);
}

void video_source_buffered::start() {
    stop();
    clear_queue();
    {
        boost::lock_guard<boost::mutex> lock(state_mutex_);
        failure_ = nullptr;
        request_ = no_request;
        running_ = true;
    }
    try {
        worker_ = boost::thread(&video_source_buffered::run, this);
    } catch (...) {
        boost::lock_guard<boost::mutex> lock(state_mutex_);
        running_ = false;
        throw;
    }
}

void video_source_buffered::stop() {
    // A worker that ended by itself (after a failure) is joined here too, so
    // no thread outlives the object.
    if (!worker_.joinable()) return;
    if (worker_.get_id() == boost::this_thread::get_id())
        BOOST_THROW_EXCEPTION(
            boost::thread_resource_error(EDEADLK, "video_source_buffered: worker stops itself"));
    request_stop();
    worker_.join();
    boost::lock_guard<boost::mutex> lock(state_mutex_);
    request_ = no_request;
}

void video_source_buffered::request_stop() {
    {
        boost::lock_guard<boost::mutex> lock(state_mutex_);
        request_ = stop_request;
    }
    // Not needed for correctness (the worker polls), but it ends a worker
    // waiting for room at once.
    not_full_.notify_all();
}

void video_source_buffered::clear_queue() {
    std::deque<video_data_timed_ptr> old;
    {
        boost::lock_guard<boost::mutex> lock(queue_mutex_);
        old.swap(queue_);
    }
    not_full_.notify_all();
}

void video_source_buffered::run() {
    pthread_setname_np(pthread_self(), "vq-read-ahead");
    try {
        {
            boost::lock_guard<boost::mutex> lock(state_mutex_);
            position_ = inner_->position();
        }
        for (;;) {
            {
                boost::lock_guard<boost::mutex> lock(state_mutex_);
                if (!handle_request()) break;
            }
            const auto begin = std::chrono::steady_clock::now();
            video_data_timed_ptr frame = inner_->read();
            const auto end = std::chrono::steady_clock::now();
            ++frames_read_;
            read_time_ns_ += std::chrono::duration<double, std::nano>(end - begin).count();
            offer(frame);
        }
    } catch (...) {
        // Kept for the consumer, who would otherwise wait for a frame that
        // never comes; an exception must not leave the thread either.
        boost::lock_guard<boost::mutex> lock(state_mutex_);
        failure_ = std::current_exception();
    }
    {
        boost::lock_guard<boost::mutex> lock(state_mutex_);
        running_ = false;
    }
    state_changed_.notify_all();
    not_empty_.notify_all();
}

bool video_source_buffered::offer(const video_data_timed_ptr& frame) {
    boost::unique_lock<boost::mutex> queue(queue_mutex_);
    while (queue_.size() >= capacity) {
        not_full_.wait_for(queue, kPollSlice);
        if (queue_.size() < capacity) break;
        queue.unlock();
        bool pending;
        {
            boost::lock_guard<boost::mutex> state(state_mutex_);
            pending = request_ != no_request;
        }
        queue.lock();
        if (pending) {
            // The inner source has already moved past this frame: queue it
            // beyond the capacity rather than lose it, so a skip counts it
            // and a stopped source still delivers it.
            queue_.push_back(frame);
            queue.unlock();
            not_empty_.notify_one();
            return false;
        }
    }
    queue_.push_back(frame);
    queue.unlock();
    not_empty_.notify_one();
    return true;
}

bool video_source_buffered::handle_request() {
    switch (request_) {
        case skip_request:
            skip_locked(position_ + skip_amount_);
            request_ = no_request;
            state_changed_.notify_all();
            return true;
        case stop_request:
            request_ = no_request;
            state_changed_.notify_all();
            return false;
        default:
            return true;
    }
}

void video_source_buffered::skip_locked(double target) {
    while (target > position_) {
        video_data_timed_ptr frame;
        {
            boost::lock_guard<boost::mutex> queue(queue_mutex_);
            if (queue_.empty()) break;
            frame.swap(queue_.front());
            queue_.pop_front();
        }
        not_full_.notify_one();
        // The end of the inner source: nothing queued after it is newer.
        if (!frame) break;
        position_ += frame->duration;
    }
    // When the queued frames covered the skip, the position already is the
    // time of the next queued frame; the inner source is ahead of it by the
    // frames still queued, so it is asked only when it had to move.
    if (target > position_) {
        inner_->skip_to(target - position_);
        position_ = inner_->position();
    }
}

video_data_timed_ptr video_source_buffered::read() {
    video_data_timed_ptr frame;
    for (;;) {
        {
            boost::unique_lock<boost::mutex> queue(queue_mutex_);
            if (!queue_.empty()) {
                frame.swap(queue_.front());
                queue_.pop_front();
                break;
            }
        }
        bool running;
        std::exception_ptr failure;
        {
            boost::lock_guard<boost::mutex> state(state_mutex_);
            running = running_;
            failure = failure_;
        }
        boost::unique_lock<boost::mutex> queue(queue_mutex_);
        if (!queue_.empty()) continue;
        if (!running) {
            // Every frame the worker queued is visible by now: it clears
            // running only after its last push.
            if (failure) std::rethrow_exception(failure);
            return video_data_timed_ptr();
        }
        not_empty_.wait_for(queue, kPollSlice);
    }
    not_full_.notify_one();
    if (frame) {
        boost::lock_guard<boost::mutex> state(state_mutex_);
        position_ += frame->duration;
    }
    return frame;
}

double video_source_buffered::skip_to(double delta) {
    boost::unique_lock<boost::mutex> state(state_mutex_);
    if (running_) {
        request_ = skip_request;
        skip_amount_ = delta;
        while (request_ != no_request && running_) state_changed_.wait(state);
        if (request_ == no_request) return position_;
        // The worker left without taking the request.
        request_ = no_request;
    }
    if (failure_) std::rethrow_exception(failure_);
    // No worker touches the inner source now, so the skip is done here.
    skip_locked(position_ + delta);
    return position_;
}

double video_source_buffered::position() {
    boost::lock_guard<boost::mutex> state(state_mutex_);
    return position_;
}

}  // namespace media
}  // namespace corvane
