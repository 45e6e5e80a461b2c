// The parse-process controller's worker.
#include "corvane/instagram2/parse_process_controller.h"

#include "corvane/make_shared_helper.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

namespace corvane {
namespace instagram2 {

// The implementation is handed out as its ParseProcessController base, so callers hold only that
// type.
boost::shared_ptr<ParseProcessController> ParseProcessControllerImplThread::create(
    boost::asio::io_context& service, int maxActiveProcesses) {
    return boost::make_shared<MakeSharedHelper<ParseProcessControllerImplThread>>(
        service, maxActiveProcesses);
}

ParseProcessControllerImplThread::ParseProcessControllerImplThread(boost::asio::io_context& service,
                                                                   int maxActiveProcesses)
    : service_(service), maxActiveProcesses_(maxActiveProcesses) {
    // The thread starts last, once service_ and maxActiveProcesses_ are set, because run() reads
    // the limit right away.
    thread_ = boost::thread([this] { run(); });
}

ParseProcessControllerImplThread::~ParseProcessControllerImplThread() {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Set under the mutex so that the worker cannot test stopping_, miss the change and then
        // sleep through the notification. The join waits until run() has posted the queued tasks
        // as aborted, not until those tasks have run on service_.
        stopping_ = true;
    }
    condition_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ParseProcessControllerImplThread::doPost(const Task& task) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        queue_.push_back(task);
    }
    condition_.notify_one();
}

void ParseProcessControllerImplThread::doProcessFinished() {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Gives back the slot that grant() took, so it has to be called once for each granted
        // task. The worker is woken because a queued task may now fit.
        --activeProcesses_;
    }
    condition_.notify_one();
}

void ParseProcessControllerImplThread::doSetMaxActiveProcesses(int maximum) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A lower limit interrupts nothing: with 3 active and a new limit of 2, the next grant
        // waits until the count has dropped to 1.
        maxActiveProcesses_ = maximum;
    }
    condition_.notify_one();
}

int ParseProcessControllerImplThread::doMaxActiveProcesses() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return maxActiveProcesses_;
}

// Needs mutex_ held and a queue that is not empty. The task is posted to service_ rather than
// called here, so its code runs without this lock and may itself call doPost() or
// doProcessFinished().
void ParseProcessControllerImplThread::grant(const boost::system::error_code& code) {
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++activeProcesses_;
    boost::asio::post(service_, [task = std::move(task), code] { task(code); });
}

void ParseProcessControllerImplThread::run() {
    boost::unique_lock<boost::mutex> lock(mutex_);
    for (;;) {
        // Tested ahead of the limit, so at shutdown every queued task still hears back, with
        // operation_aborted, however many are active.
        if (stopping_) {
            while (!queue_.empty()) grant(boost::asio::error::operation_aborted);
            return;
        }
        if (activeProcesses_ < maxActiveProcesses_ && !queue_.empty()) {
            grant(boost::system::error_code());
            // Opens the mutex between two grants so that other threads can post, finish or stop;
            // the next round reads the state afresh.
            lock.unlock();
            lock.lock();
            continue;
        }
        // Reached only when nothing can be granted. A wake-up without cause does no harm, since
        // the loop tests everything again.
        condition_.wait(lock);
    }
}

}  // namespace instagram2
}  // namespace corvane
