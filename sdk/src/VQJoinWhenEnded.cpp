#include "corvane/join_when_ended.h"

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/trivial.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <utility>
#include <vector>

namespace corvane {
namespace {

// How long the exit waits in all for threads still running.
constexpr int kExitWaitMs = 5000;

// Threads handed over to end by themselves. The list is never destroyed: a
// thread can still hand over another while the process exits, and its mutex
// must stay valid then. `close` (at exit) joins what is left and detaches
// what comes later.
class ending_threads {
public:
    void close() {
        std::vector<entry> last;
        {
            boost::lock_guard<boost::mutex> lock(mutex_);
            closed_ = true;
            last.swap(threads_);
        }
        // One deadline for all of them, never one per thread, and none for
        // a thread known to wait on a share that stopped answering: such a
        // share may hold any number, and the process must end within a few
        // seconds whatever they wait for.
        const boost::chrono::steady_clock::time_point deadline =
            boost::chrono::steady_clock::now() + boost::chrono::milliseconds(kExitWaitMs);
        for (entry& e : last) {
            if ((e.held && e.held()) || !e.thread.try_join_until(deadline)) e.thread.detach();
        }
    }

    void add(boost::thread thread, std::function<bool()> held) {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (closed_) {
            thread.detach();
            return;
        }
        std::vector<entry> running;
        for (entry& earlier : threads_) {
            if (!earlier.thread.try_join_for(boost::chrono::milliseconds(0)))
                running.push_back(std::move(earlier));
        }
        running.push_back(entry{std::move(thread), std::move(held)});
        threads_.swap(running);
    }

private:
    struct entry {
        boost::thread thread;
        std::function<bool()> held;
    };

    boost::mutex mutex_;
    bool closed_ = false;
    std::vector<entry> threads_;
};

// Closes the list when the statics go.
struct close_at_exit {
    ending_threads& list;
    ~close_at_exit() { list.close(); }
};

ending_threads& threads() {
    // Statics go in the reverse order of their making: the logging core and
    // the trivial logger, made first, outlive the joins at exit.
    static const bool loggingMade = [] {
        boost::log::core::get();
        boost::log::trivial::logger::get();
        return true;
    }();
    (void)loggingMade;
    static ending_threads* const list = new ending_threads;
    static const close_at_exit closer{*list};
    return *list;
}

}  // namespace

void join_when_ended(boost::thread thread, std::function<bool()> held) {
    if (!thread.joinable()) return;
    threads().add(std::move(thread), std::move(held));
}

}  // namespace corvane
