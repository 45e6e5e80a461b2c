// The window's one view of the user's files: for each photo and music file
// the storyboard and the music row hold, whether it is there (Ready), not
// there (Missing), on a file system that does not answer (NotAnswering), or
// still being looked at (Looking). The storyboard, the music and, through
// them, the render read a file's state here, and what any of them learns
// (a look of its own, a check that found a file gone) is told here, so that
// they never disagree about one file.
//
// Files that someone waits on and that are Missing or NotAnswering are
// looked for again every interval, on a thread of its own (FileLook), one
// look at a time: the GUI thread never looks at a file, and a file system
// that stopped answering holds none of the other files, nor the end of the
// process. A file whose share the engine knows does not answer its reads
// stays NotAnswering, though the kernel may answer for its name.
//
// Lives on the GUI thread; `changed` comes there.
#pragma once

#include "app/viewmodels/FileLook.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace ViewModel {

class FileStates : public QObject {
    Q_OBJECT

public:
    enum State { Looking, Ready, Missing, NotAnswering };

    // How often waited-for files are looked for.
    static constexpr int kIntervalMs = 2000;

    explicit FileStates(int intervalMs = kIntervalMs, QObject* parent = nullptr);

    // Looking for a file nothing was told of.
    State state(const QString& path) const;
    // What a look gave for a file.
    static State stateOf(FileLook::Kind kind);

    // The files `client` waits on, replacing its earlier list; an empty
    // list ends its wait. Each is looked for while it is Missing or
    // NotAnswering.
    void setWatched(const QObject* client, const QStringList& paths);
    QStringList watched() const;

    // What a caller learned of `path`; `changed` follows when that is new.
    void tell(const QString& path, State state);
    void tell(const std::vector<FileLook::Found>& found);

signals:
    // Files whose state changed, in the order they were told.
    void changed(const QStringList& paths);

private:
    void look();
    void onLooked(const std::vector<FileLook::Found>& found);
    void update();

    QHash<QString, State> states_;
    QHash<const QObject*, QStringList> watched_;
    QTimer timer_;
    bool looking_ = false;
};

}  // namespace ViewModel
