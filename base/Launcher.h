// The one door through which the application starts programs: desktop URLs
// (folders, files, pages, mail) and commands.
//
// A small process forked at the very start of main, before any thread runs
// and before any user's file is open, does the starting. It holds nothing
// but its standard streams and its socket, so what it starts holds none of
// the user's files either: a file open on a share that stopped answering
// (whose every close is a request to that share) never makes a start, or
// the window that asked for it, wait. A request is one short message
// written without waiting; a launcher that is gone or does not keep up is a
// refusal told to the caller at once. Each program is looked for and
// executed in a child of its own, in a session of its own with its standard
// streams on /dev/null: a program or a folder of the search path on a share
// that does not answer holds only that start, which is given up after
// startBoundMs. A folder of the search path where a start was given up is
// passed over by later searches until a look at it answers: a program
// found in no other folder meanwhile is told ETIMEDOUT at once. Every start
// is answered. The launcher reaps what it started, and ends when the
// application's end of its socket closes or the application's main thread
// has ended.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace Base {
namespace Launcher {

// Forks the launcher. Call once, first in main. False when it could not be
// made; every start is then refused.
bool create();
// The launcher's side on `socket`; never returns. create() runs it in its
// fork; a separate program may run it on a socket it was handed. It ends
// when the other end closes or the thread that made its process ends.
[[noreturn]] void serve(int socket);
// Whether starts can be asked for: a launcher was made and has not been
// seen to end.
bool available();
// The launcher's process id; 0 without one.
long long processId();

// How long a program has to start (to be found and executed) before its
// start is given up and told as ETIMEDOUT: a program, or a folder of the
// search path, on a share that does not answer.
constexpr int startBoundMs = 5000;

// The outcome of a start, delivered on the context's thread while the
// context lives: 0 when the program started, else an errno value (ENOENT:
// no such program, or no such file for a look; ETIMEDOUT: not started
// within startBoundMs; EPIPE: the launcher ended).
using Done = std::function<void(int error)>;

// Asks for `program` to start with `arguments`, each passed byte for byte
// (no shell reads them). The program is looked for in this process's PATH
// by the launcher, never by the caller, and gets this process's
// environment as it is at the call, byte for byte. Never waits: false when
// the request could not be handed over (no launcher, launcher gone, its
// queue full, a request too large). A start that fails later is logged,
// and told to `done` when one is given. Any thread.
bool start(const QString& program, const QStringList& arguments, QObject* context = nullptr,
           Done done = {});
// The same with the program and the arguments as the bytes they are.
bool startBytes(const QByteArray& program, const QList<QByteArray>& arguments,
                QObject* context = nullptr, Done done = {});

// Starts `program` and waits until the launcher tells how the start went,
// never longer than startBoundMs and a little: 0 when it started, else an
// errno value (ETIMEDOUT when no answer came). For what is started while
// the application ends, when no reply would be read later.
int startAndWait(const QString& program, const QStringList& arguments);

// The exit of a program run to its end.
struct Exit {
    // 0 when it started (see Done).
    int error = 0;
    // Whether it ended by exit() rather than a signal, and its code.
    bool normal = false;
    int code = -1;
};
// Starts `program` through the launcher and waits for its end on the
// calling thread, which must not be the GUI thread (refused there, with
// error EDEADLK: the window never waits for a program).
Exit run(const QString& program, const QStringList& arguments);

// Opens `url` on the desktop (xdg-open). A handler registered with
// QDesktopServices::setUrlHandler for the URL's scheme takes it instead;
// the door itself is the handler of file, http, https and mailto from the
// application object's start. False when the request was refused (see
// start); `done` as for start. The thread of the application object.
bool openUrl(const QUrl& url, QObject* context = nullptr, Done done = {});

// Whether URLs can be asked for now: a launcher is there and the
// desktop's opener was not found missing from the search path. Never
// searches on the calling thread: the search runs on a thread of its own,
// once for each search path, and until it has answered the opener counts
// as there (a start then tells ENOENT).
bool canOpenUrls();

// Makes the door the handler of `scheme` again when it is one of its own,
// else leaves the scheme without a handler: what code that registered a
// handler of its own for a while (a test's recorder) calls instead of
// QDesktopServices::unsetUrlHandler.
void restoreUrlHandler(const QString& scheme);

}  // namespace Launcher
}  // namespace Base
