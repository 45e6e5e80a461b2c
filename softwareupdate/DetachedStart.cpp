/*
 * Builds a null-terminated argument vector and hands it to posix_spawnp with the redirections and
 * signal mask prepared beforehand; the child's pid is not kept.
 */
#include "softwareupdate/DetachedStart.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

namespace SoftwareUpdate {

bool startDetached(const QString& program, const QStringList& arguments) {
    if (program.isEmpty()) return false;
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments) words.push_back(QFile::encodeName(argument));
    // These pointers lead into the buffers of words, so they are taken only once words has stopped
    // growing, and words must live until the spawn returns.
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // A spawned program inherits the caller's signal mask; without this, a signal blocked here
    // would stay blocked there.
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // A session of its own: the started program outlives this one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number, 0 on success; true says nothing of how the program
    // ends.
    return result == 0;
}

}  // namespace SoftwareUpdate
