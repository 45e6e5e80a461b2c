// Admits at most N parse processes of the import at once. A process hands
// over its continuation and waits; a worker thread of the controller posts
// waiting continuations into the working I/O context, in order, while fewer
// than the maximum run. Each process reports its end with processFinished.
// Destroying the controller posts every waiting continuation once with
// operation_aborted (dropped uncalled if the I/O context is gone first).
//
// Any thread may call the operations; no continuation runs under the
// controller's lock or on its worker.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <deque>

namespace corvane {
namespace instagram2 {

class ParseProcessController {
public:
    typedef boost::function<void(boost::system::error_code)> Task;

    virtual ~ParseProcessController() = default;

    void post(const Task& task) { doPost(task); }
    void processFinished() { doProcessFinished(); }
    void setMaxActiveProcesses(int maximum) { doSetMaxActiveProcesses(maximum); }
    int maxActiveProcesses() { return doMaxActiveProcesses(); }

protected:
    virtual void doPost(const Task& task) = 0;
    virtual void doProcessFinished() = 0;
    virtual void doSetMaxActiveProcesses(int maximum) = 0;
    virtual int doMaxActiveProcesses() = 0;
};

class ParseProcessControllerSettings : public ParseProcessController {};

class ParseProcessControllerImplThread : public ParseProcessControllerSettings {
public:
    static boost::shared_ptr<ParseProcessController> create(boost::asio::io_context& service,
                                                            int maxActiveProcesses);
    ~ParseProcessControllerImplThread() override;

protected:
    ParseProcessControllerImplThread(boost::asio::io_context& service, int maxActiveProcesses);

    void doPost(const Task& task) override;
    void doProcessFinished() override;
    void doSetMaxActiveProcesses(int maximum) override;
    int doMaxActiveProcesses() override;

private:
    void run();
    void grant(const boost::system::error_code& code);

    boost::mutex mutex_;
    boost::condition_variable condition_;
    boost::asio::io_context& service_;
    int activeProcesses_ = 0;
    int maxActiveProcesses_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    boost::thread thread_;
};

}  // namespace instagram2
}  // namespace corvane
