// Waits for files that are not there: every interval it looks whether they
// are back (FileLook), on a thread of its own that nothing waits for, and
// tells the ones it found. One look at a time; a file system that stopped
// answering (an unreachable network share) holds none of the other files,
// nor the GUI thread, nor the end of the process.
//
// Lives on the GUI thread; `found` comes there.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ViewModel {

class FileLookout : public QObject {
    Q_OBJECT

public:
    explicit FileLookout(int intervalMs, QObject* parent = nullptr);

    // The files waited for; looking ends with an empty list. A look already
    // on its way tells only the files still waited for when it ends.
    void setPaths(const QStringList& paths);
    QStringList paths() const { return paths_; }

signals:
    // Files of the list that are there now, in the list's order.
    void found(const QStringList& paths);

private:
    void look();
    void onLooked(const QStringList& present);

    QStringList paths_;
    QTimer timer_;
    bool looking_ = false;
};

}  // namespace ViewModel
