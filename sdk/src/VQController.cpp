/*
 * Keeps the shared state by which one side asks a job to stop and the other reports whether it is
 * still busy. Controller is a thin front over a shared Impl, whose flags are guarded by one mutex.
 * Stopping only sets a flag: the job has to look at is_stopped and call mark_idle, which wakes
 * those waiting.
 */
#include "corvane/controller.h"

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>

namespace corvane {

using lock_t = std::unique_lock<std::mutex>;

Controller::ImplPtr Controller::Impl::create() {
    return boost::make_shared<Impl>();
}

Controller::Impl::~Impl() {
    lock_t lock(mutex_);
    busy_ = false;
    idle_.notify_all();
}

bool Controller::Impl::is_stopped() const {
    lock_t lock(mutex_);
    return stopped_;
}

void Controller::Impl::stop() {
    lock_t lock(mutex_);
    // Slots run here with mutex_ held and before stopped_ is set, so they must not call methods
    // that take the mutex.
    changed_();
    stopped_ = true;
}

void Controller::Impl::stop_and_wait() {
    lock_t lock(mutex_);
    changed_();
    stopped_ = true;
    idle_.wait(lock, [this] { return !busy_; });
}

void Controller::Impl::mark_busy() {
    lock_t lock(mutex_);
    busy_ = true;
}

void Controller::Impl::mark_idle() {
    lock_t lock(mutex_);
    busy_ = false;
    changed_();
    idle_.notify_all();
}

bool Controller::Impl::is_busy() const {
    lock_t lock(mutex_);
    return busy_;
}

void Controller::Impl::wait_idle() {
    lock_t lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

bool Controller::Impl::wait_idle(std::uint64_t timeout_us) {
    const auto deadline = std::chrono::system_clock::now() + std::chrono::microseconds(timeout_us);
    lock_t lock(mutex_);
    while (busy_) {
        // The loop absorbs spurious wake-ups against one fixed deadline. The flag is read again on
        // timeout, so going idle just at the deadline still counts as success.
        if (idle_.wait_until(lock, deadline) == std::cv_status::timeout) return !busy_;
    }
    return true;
}

void Controller::Impl::set_event1() {
    lock_t lock(mutex_);
    event1_ = true;
}

void Controller::Impl::set_event2() {
    lock_t lock(mutex_);
    event2_ = true;
}

// Reads and clears under one lock, so a set event is taken by one caller only; setting it twice
// before that counts once.
bool Controller::Impl::take_event1() {
    lock_t lock(mutex_);
    const bool was = event1_;
    event1_ = false;
    return was;
}

bool Controller::Impl::take_event2() {
    lock_t lock(mutex_);
    const bool was = event2_;
    event2_ = false;
    return was;
}

boost::signals2::connection Controller::Impl::subscribe(const change_signal::slot_type& slot) {
    return changed_.connect(slot);
}

Controller::Controller(ImplPtr impl) : impl_(std::move(impl)) {}

boost::shared_ptr<Controller> Controller::create(const ImplPtr& impl) {
    return boost::make_shared<Controller>(impl);
}

Controller::ImplPtr Controller::make_impl() {
    return Impl::create();
}

void Controller::stop() {
    if (impl_) impl_->stop();
}

void Controller::stop_and_wait() {
    if (impl_) impl_->stop_and_wait();
}

bool Controller::is_stopped() const {
    return impl_ && impl_->is_stopped();
}

// Returns at once. The new thread shares ownership of previous, and starts job only after previous
// is stopped and no longer busy.
void Controller::run_job(const ImplPtr& previous, boost::function<void()> job) {
    boost::thread([previous, job = std::move(job)] {
        if (previous) previous->stop_and_wait();
        if (job) job();
    }).detach();
}

}  // namespace corvane
