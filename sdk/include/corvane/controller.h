// Cooperative cancellation of long-running jobs.
//
// A job (video rendering, a parse or fetch step of the photo import) and the
// side that started it share one Controller::Impl. The job polls is_stopped()
// between units of work and brackets each step with mark_busy()/mark_idle();
// the starting side holds a Controller and calls stop() or stop_and_wait(),
// the latter returning once the job has left its current step. Nothing is
// interrupted by force. All operations may be called from any thread.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

class Controller {
public:
    class Impl;
    using ImplPtr = boost::shared_ptr<Impl>;

    // Shared state of one job. Lives as long as any Controller or job holds it.
    class Impl {
    public:
        // Fired under the Impl's mutex on stop, stop_and_wait and mark_idle:
        // subscribers must not call back into the same Impl.
        using change_signal = boost::signals2::signal<void()>;

        // All flags false.
        static ImplPtr create();

        Impl() = default;
        ~Impl();
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        bool is_stopped() const;
        // Sets the stop flag for good; does not wait.
        void stop();
        // Sets the stop flag, then waits while the job is busy. A job that
        // marked itself busy must mark itself idle on every way out of the
        // step, or this waits for ever.
        void stop_and_wait();

        void mark_busy();
        // Clears the busy flag and wakes every waiter.
        void mark_idle();
        bool is_busy() const;

        // Waits until the job is idle; the stop flag is untouched.
        void wait_idle();
        // Same with a time limit in microseconds (system clock); false on
        // timeout with the job still busy.
        bool wait_idle(std::uint64_t timeout_us);

        // Two one-shot flags: set by their setter, cleared by reading them.
        void set_event1();
        void set_event2();
        bool take_event1();
        bool take_event2();

        boost::signals2::connection subscribe(const change_signal::slot_type& slot);

    private:
        mutable std::mutex mutex_;
        std::condition_variable idle_;
        change_signal changed_;
        bool stopped_ = false;
        bool event1_ = false;
        bool event2_ = false;
        bool busy_ = false;
    };

    explicit Controller(ImplPtr impl);

    // A handle over an existing Impl (one allocation).
    static boost::shared_ptr<Controller> create(const ImplPtr& impl);
    // A fresh Impl, as Impl::create.
    static ImplPtr make_impl();

    // Forward to the Impl; without an Impl they do nothing.
    void stop();
    void stop_and_wait();
    // False when the controller has no Impl.
    bool is_stopped() const;

    // Non-owning; valid while this controller lives.
    Impl* get_impl() const { return impl_.get(); }
    const ImplPtr& impl() const { return impl_; }

    // Starts a detached thread that first stops the job that `previous`
    // belongs to and waits for it, then runs `job`. `job` must not throw.
    static void run_job(const ImplPtr& previous, boost::function<void()> job);

private:
    ImplPtr impl_;
};

using ControllerPtr = boost::shared_ptr<Controller>;

}  // namespace corvane
