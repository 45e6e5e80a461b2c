/*
 * Runs a repeating timer whose ticks look for the listed files on a detached thread. The result
 * comes back through Base::Dispatch to onLooked, which drops paths no longer on the list and emits
 * the rest. looking_ is set before the thread starts and cleared in onLooked, so ticks in between
 * do nothing.
 */
#include "app/viewmodels/FileLookout.h"

#include "app/viewmodels/FileLook.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"

namespace ViewModel {

FileLookout::FileLookout(int intervalMs, QObject* parent) : QObject(parent) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &FileLookout::look);
}

// A timer already running is not restarted, so frequent list changes cannot keep pushing the next
// look away.
void FileLookout::setPaths(const QStringList& paths) {
    paths_ = paths;
    if (paths_.isEmpty())
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

void FileLookout::look() {
    if (looking_ || paths_.isEmpty()) return;
    looking_ = true;
    const auto report =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&FileLookout::onLooked, this));
    Base::DetachedThread::start([paths = paths_, report] {
        // A stuck share holds none of the other files, and only one thread.
        QStringList present;
        for (const FileLook::Found& found : FileLook::look(paths, false))
            if (found.kind != FileLook::NotThere && found.kind != FileLook::NotAnswering)
                present << found.path;
        report(present);
    });
}

void FileLookout::onLooked(const QStringList& present) {
    looking_ = false;
    QStringList back;
    for (const QString& path : present)
        if (paths_.contains(path)) back << path;
    if (!back.isEmpty()) emit found(back);
}

}  // namespace ViewModel
