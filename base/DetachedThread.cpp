#include "base/DetachedThread.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtGlobal>

#include <mutex>
#include <system_error>
#include <thread>

namespace Base {
namespace DetachedThread {

namespace {

// Open for one application object, from the first start() under it until
// its destruction begins. Never destroyed: threads may outlive the statics.
struct Gate {
    std::mutex mutex;
    const QCoreApplication* application = nullptr;
};

Gate& gate() {
    static Gate* const instance = new Gate;
    return *instance;
}

// Runs first in the application object's destruction.
void close() {
    std::lock_guard<std::mutex> lock(gate().mutex);
    gate().application = nullptr;
}

}  // namespace

void start(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(gate().mutex);
        const QCoreApplication* application = QCoreApplication::instance();
        if (application && gate().application != application) {
            gate().application = application;
            qAddPostRoutine(close);
        }
    }
    try {
        std::thread(task).detach();
    } catch (const std::system_error& error) {
        qWarning("no thread for a background task (%s); it runs on the shared pool", error.what());
        QThreadPool::globalInstance()->start(std::move(task));
    }
}

bool deliver(const std::function<void()>& post) {
    std::lock_guard<std::mutex> lock(gate().mutex);
    if (!gate().application) return false;
    post();
    return true;
}

}  // namespace DetachedThread
}  // namespace Base
