// The process's application object: a QApplication that lets one instance
// run, sends Qt's diagnostics into the application log and turns returns to
// the active state into dockIconClicked. Lives on the GUI thread.
//
// Single instance: the first start owns a 1024-byte shared-memory segment
// named by a key and polls it every second; a later start attaches, writes
// "1", its text as UTF-8 and a zero byte, waits up to three seconds for the
// owner to take it, and ends. Byte 0 is "0" when no text waits. The owner
// also holds a lock file for the key: a segment whose owner died (its lock
// is stale) is taken over by the next start, which then counts as the
// first; a start that cannot take the lock never becomes first, it waits
// briefly for the owner's segment and sends, or runs alone.
// When its quit begins (aboutToQuit) the owner takes no text any more and
// marks the segment "2", but keeps the guard until its application object
// goes, after the last saves of its settings and files: a start meanwhile
// waits for it to let go (20 seconds at most, then it runs alone), then
// becomes the first and shows a window of its own, reading what the ending
// one saved. A start whose text the owner did not take before its quit
// began does the same.
#pragma once

#include "base/MetaTypes.h"

#include <QApplication>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;
class QTimer;

namespace Base {

class Application : public QApplication {
    Q_OBJECT

public:
    static constexpr int SegmentSize = 1024;

    // argc and argv must outlive the object.
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();
    using QApplication::arguments;
    // The command line before any application object exists, each argument
    // converted from the local 8-bit encoding.
    static QStringList arguments(int& argc, char** argv);

    // Starts the guard once; later calls do nothing. With
    // installMessageHandler, every Qt diagnostic goes to the log from now on.
    void startSingleInstance(const QString& key, bool installMessageHandler);
    // Another instance owns the segment of the key.
    bool isRunning() const;
    // Leaves `message` for the running instance and waits a little for it to
    // take the text; false when none runs or the segment could not be
    // locked. Also false when the running instance began to end before it
    // took the text: this start is then the first (isRunning is false).
    bool sendMessage(const QString& message);
    // Lets the guard go: no text is picked up any more, the owner lock and
    // the segment are released, and the next start becomes first. Called
    // as the object goes; safe to call more than once.
    void releaseSingleInstance();

    // The Qt message handler: "message (file:line, function)" to the log at
    // the message's level; a fatal message is written out before the abort.
    static void qtMessageHandler(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message);

    bool event(QEvent* event) override;

    // The owner lock file of `key`, held by the instance that owns the segment.
    static QString ownerLockPath(const QString& key);

signals:
    void messageAvailable(QString message);
    void dockIconClicked();

public slots:
    void checkForMessage();

private:
    // Takes the owner lock of the key; false while a live process holds it.
    bool claimOwnerLock(const QString& key);
    void becomeFirst();
    // Attaches to the segment of the lock's owner, waiting a little for it.
    bool waitForOwnerSegment();
    // At aboutToQuit: the owner takes no text any more.
    void beginEnding();
    // The owner has begun to end: waits until it lets go and this start
    // becomes first, or another start became first (isRunning stays true).
    // False when neither came within the bound.
    bool waitForEndingOwner();
    // The segment's state byte; 0 when it cannot be locked.
    char segmentState();

    bool singleInstanceStarted_ = false;
    bool singleInstanceReleased_ = false;
    bool ending_ = false;
    bool otherInstanceRunning_ = false;
    QSharedMemory segment_;
    // Held by the instance that owns the segment while it lives.
    std::unique_ptr<QLockFile> ownerLock_;
    QTimer* pollTimer_ = nullptr;
};

}  // namespace Base
