#include "base/Launcher.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Base {
namespace Launcher {
namespace protocol {

// A request: id, flags, the counts of argument and environment words, then
// each word as its length and its bytes. With WaitsForEnd the request
// carries a descriptor the launcher writes the program's Ending to.
struct RequestHead {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint32_t argumentCount;
    std::uint32_t environmentCount;
};
enum Flags : std::uint32_t { WaitsForEnd = 1 };

// What the launcher answers to every request.
struct Reply {
    std::uint64_t id;
    std::int32_t error;
};

// What a waited program's descriptor receives once.
struct Ending {
    std::int32_t error;
    std::int32_t normal;
    std::int32_t code;
};

// Far above a command line and the environment; a message of this size
// still fits the socket's buffer.
constexpr std::size_t maxRequest = 160 * 1024;
constexpr std::uint32_t maxWords = 8192;

bool readWords(const char*& at, const char* end, std::uint32_t count,
               std::vector<std::string>& words) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (end - at < static_cast<std::ptrdiff_t>(sizeof length)) return false;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        if (static_cast<std::size_t>(end - at) < length) return false;
        words.emplace_back(at, length);
        at += length;
        // A word is one C string: an inner zero byte would cut it.
        if (words.back().find('\0') != std::string::npos) return false;
    }
    return true;
}

void sendAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::write(fd, at, size);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// The launcher's side. It runs in a process forked before any thread, so it
// may allocate; it never returns.
class Server {
public:
    explicit Server(int socket) : socket_(socket) {}

    [[noreturn]] void serve() {
        holdOnlyTheSocket();
        // Ended programs are reaped here, even when whoever started the
        // application ignored their signal (the kernel would reap them
        // unseen, and a run waited for would never hear its end).
        signal(SIGCHLD, SIG_DFL);
        sigset_t childSignal;
        sigemptyset(&childSignal);
        sigaddset(&childSignal, SIGCHLD);
        sigprocmask(SIG_BLOCK, &childSignal, nullptr);
        signals_ = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
        // A waiting caller that went away never ends the launcher.
        signal(SIGPIPE, SIG_IGN);

        std::vector<char> buffer(maxRequest + 1);
        for (;;) {
            pollfd watched[2] = {{socket_, POLLIN, 0}, {signals_, POLLIN, 0}};
            const int ready = ::poll(watched, signals_ >= 0 ? 2 : 1, signals_ >= 0 ? -1 : 200);
            if (ready < 0 && errno != EINTR) break;
            reap();
            if (ready <= 0 || !(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!receive(buffer)) break;
        }
        // The application is gone. What runs goes on in its own session.
        _exit(0);
    }

private:
    // Everything but the standard streams and the socket closes: whatever
    // the process that made the application held.
    void holdOnlyTheSocket() {
        if (socket_ != 3) {
            ::dup3(socket_, 3, O_CLOEXEC);
            socket_ = 3;
        }
        ::close_range(4, ~0U, 0);
    }

    void reap() {
        if (signals_ >= 0) {
            signalfd_siginfo info;
            while (::read(signals_, &info, sizeof info) > 0) {
            }
        }
        int status = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto waiter = waiters_.find(pid);
            if (waiter == waiters_.end()) continue;
            const Ending ending{0, WIFEXITED(status) ? 1 : 0,
                                WIFEXITED(status) ? WEXITSTATUS(status) : -1};
            sendAll(waiter->second, &ending, sizeof ending);
            ::close(waiter->second);
            waiters_.erase(waiter);
        }
    }

    // False when the application's end closed.
    bool receive(std::vector<char>& buffer) {
        iovec part{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got == 0) return false;
        if (got < 0) return errno == EAGAIN || errno == EINTR;
        int waiter = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len == CMSG_LEN(sizeof(int)))
                std::memcpy(&waiter, CMSG_DATA(c), sizeof waiter);

        RequestHead head{};
        const bool whole = !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) &&
                           static_cast<std::size_t>(got) >= sizeof head;
        if (static_cast<std::size_t>(got) >= sizeof head)
            std::memcpy(&head, buffer.data(), sizeof head);
        int error = whole ? 0 : E2BIG;
        pid_t pid = 0;
        if (!error)
            error = startRequested(head, buffer.data() + sizeof head, buffer.data() + got, pid);

        const Reply reply{head.id, error};
        ::send(socket_, &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (waiter >= 0) {
            if (error || !(head.flags & WaitsForEnd)) {
                const Ending ending{error ? error : EINVAL, 0, -1};
                sendAll(waiter, &ending, sizeof ending);
                ::close(waiter);
            } else {
                waiters_[pid] = waiter;
            }
        }
        return true;
    }

    int startRequested(const RequestHead& head, const char* at, const char* end, pid_t& pid) {
        if (head.argumentCount == 0 || head.argumentCount > maxWords ||
            head.environmentCount > maxWords)
            return EINVAL;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        if (!readWords(at, end, head.argumentCount, arguments) ||
            !readWords(at, end, head.environmentCount, environment) || at != end ||
            arguments.front().empty())
            return EINVAL;
        std::vector<char*> argv;
        for (std::string& word : arguments) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& word : environment) envp.push_back(&word[0]);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // A session of its own: it outlives the application.
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int error = ENOENT;
        for (const std::string& candidate : candidates(arguments.front(), environment)) {
            error = ::posix_spawn(&pid, candidate.c_str(), &actions, &attributes, argv.data(),
                                  envp.data());
            // Another folder of the search path may still hold it.
            if (error != ENOENT && error != ENOTDIR && error != EACCES) break;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }

    // Where `program` is looked for: itself when it names a folder, else
    // each folder of the requester's PATH, as execvp would.
    static std::vector<std::string> candidates(const std::string& program,
                                               const std::vector<std::string>& environment) {
        if (program.find('/') != std::string::npos) return {program};
        std::string path = "/usr/local/bin:/usr/bin:/bin";
        for (const std::string& entry : environment)
            if (entry.compare(0, 5, "PATH=") == 0) path = entry.substr(5);
        std::vector<std::string> found;
        std::size_t from = 0;
        for (;;) {
            const std::size_t colon = path.find(':', from);
            const std::string folder =
                path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            found.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
        return found;
    }

    int socket_;
    int signals_ = -1;
    // Programs whose end a caller waits for, and where to tell it.
    std::map<pid_t, int> waiters_;
};

}  // namespace protocol

namespace {

struct Pending {
    QString program;
    QPointer<QObject> context;
    bool hasContext = false;
    Done done;
};

// The application's end of the launcher.
struct Client {
    int socket = -1;
    pid_t pid = 0;
    std::atomic<bool> alive{false};
    std::atomic<std::uint64_t> nextId{1};
    QMutex mutex;
    std::map<std::uint64_t, Pending> pending;
    QPointer<QSocketNotifier> notifier;
};

Client& client() {
    static Client* instance = new Client;
    return *instance;
}

bool onApplicationThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void tell(Pending pending, int error) {
    if (error)
        Log::warning(
            QStringLiteral("Launcher"),
            QStringLiteral("Could not start %1: %2").arg(pending.program, qt_error_string(error)));
    if (!pending.done) return;
    if (!pending.hasContext) {
        pending.done(error);
        return;
    }
    QObject* context = pending.context.data();
    if (!context) return;
    if (context->thread() == QThread::currentThread()) {
        pending.done(error);
        return;
    }
    QMetaObject::invokeMethod(
        context, [done = std::move(pending.done), error] { done(error); }, Qt::QueuedConnection);
}

// The launcher ended: every request still waiting is told.
void launcherGone() {
    Client& c = client();
    c.alive.store(false);
    std::map<std::uint64_t, Pending> left;
    {
        QMutexLocker lock(&c.mutex);
        left.swap(c.pending);
    }
    for (auto& entry : left) tell(std::move(entry.second), EPIPE);
}

void readReplies() {
    Client& c = client();
    for (;;) {
        protocol::Reply reply{};
        const ssize_t got = ::recv(c.socket, &reply, sizeof reply, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            if (c.notifier) c.notifier->setEnabled(false);
            launcherGone();
            return;
        }
        if (got != sizeof reply) continue;
        Pending pending;
        {
            QMutexLocker lock(&c.mutex);
            const auto found = c.pending.find(reply.id);
            if (found == c.pending.end()) continue;
            pending = std::move(found->second);
            c.pending.erase(found);
        }
        tell(std::move(pending), reply.error);
    }
}

// Replies are read on the application object's thread.
void watchReplies() {
    Client& c = client();
    // Only the application's thread touches the notifier.
    if (!onApplicationThread() || c.socket < 0 || c.notifier) return;
    c.notifier = new QSocketNotifier(c.socket, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(c.notifier.data(), &QSocketNotifier::activated, [] { readReplies(); });
}

void appendWord(QByteArray& message, const QByteArray& word) {
    const std::uint32_t length = static_cast<std::uint32_t>(word.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(word);
}

// Hands a request over without waiting; 0 or an errno value.
int send(std::uint64_t id, std::uint32_t flags, const QString& program,
         const QStringList& arguments, int waiter) {
    Client& c = client();
    if (c.socket < 0 || !c.alive.load()) return EPIPE;
    if (program.isEmpty()) return EINVAL;
    const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    protocol::RequestHead head{id, flags, static_cast<std::uint32_t>(arguments.size() + 1),
                               static_cast<std::uint32_t>(environment.size())};
    QByteArray message(reinterpret_cast<const char*>(&head), sizeof head);
    appendWord(message, QFile::encodeName(program));
    for (const QString& argument : arguments) appendWord(message, QFile::encodeName(argument));
    for (const QString& entry : environment) appendWord(message, entry.toLocal8Bit());
    if (static_cast<std::size_t>(message.size()) > protocol::maxRequest) return E2BIG;

    iovec part{message.data(), static_cast<std::size_t>(message.size())};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (waiter >= 0) {
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c0 = CMSG_FIRSTHDR(&header);
        c0->cmsg_level = SOL_SOCKET;
        c0->cmsg_type = SCM_RIGHTS;
        c0->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c0), &waiter, sizeof waiter);
    }
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(c.socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return 0;
    const int error = errno;
    if (error == EPIPE || error == ECONNRESET || error == ECONNREFUSED) c.alive.store(false);
    return error;
}

// Opens URLs of the schemes the application opens, unless a handler of
// someone else's was registered for the scheme since.
class UrlDoor : public QObject {
    Q_OBJECT

public:
    struct Call {
        bool taken = false;
        bool result = false;
        QObject* context = nullptr;
        Done done;
    };
    static Call& call() {
        thread_local Call current;
        return current;
    }
    static const QStringList& schemes() {
        static const QStringList list{QStringLiteral("file"), QStringLiteral("http"),
                                      QStringLiteral("https"), QStringLiteral("mailto")};
        return list;
    }
    static UrlDoor* instance() {
        static UrlDoor* door = new UrlDoor;
        return door;
    }
    static std::atomic<bool>& registered() {
        static std::atomic<bool> flag{false};
        return flag;
    }

public slots:
    void open(const QUrl& url) {
        Call& current = call();
        current.taken = true;
        current.result = startUrl(url, current.context, std::move(current.done));
    }

public:
    static bool startUrl(const QUrl& url, QObject* context, Done done) {
        return start(QStringLiteral("xdg-open"), {QString::fromLatin1(url.toEncoded())}, context,
                     std::move(done));
    }
};

// At the application object's start, before any code of the application
// can register a handler of its own.
void registerUrlDoor() {
    for (const QString& scheme : UrlDoor::schemes())
        QDesktopServices::setUrlHandler(scheme, UrlDoor::instance(), "open");
    UrlDoor::registered().store(true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { watchReplies(); }, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerUrlDoor)

bool create() {
    Client& c = client();
    if (c.socket >= 0) return c.alive.load();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::close(ends[0]);
        protocol::Server(ends[1]).serve();
    }
    ::close(ends[1]);
    c.socket = ends[0];
    c.pid = pid;
    c.alive.store(true);
    return true;
}

bool available() {
    return client().socket >= 0 && client().alive.load();
}

long long processId() {
    return client().pid;
}

namespace {

// Whether a program named without a folder is on the search path. The
// answer is kept for each search path: the folders are the system's, looked
// at once, like a desktop's opener is looked for, so that a desktop without
// one is told at once.
bool onSearchPath(const QString& program) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QString key = qEnvironmentVariable("PATH") + QLatin1Char('\n') + program;
    QMutexLocker lock(&mutex);
    const auto found = known.constFind(key);
    if (found != known.constEnd()) return found.value();
    const bool there = !QStandardPaths::findExecutable(program).isEmpty();
    known.insert(key, there);
    return there;
}

}  // namespace

bool start(const QString& program, const QStringList& arguments, QObject* context, Done done) {
    Client& c = client();
    if (!program.isEmpty() && !program.contains(QLatin1Char('/')) && !onSearchPath(program)) {
        Log::warning(QStringLiteral("Launcher"),
                     QStringLiteral("Could not ask for %1 to start: it is not on the search path")
                         .arg(program));
        return false;
    }
    watchReplies();
    const std::uint64_t id = c.nextId.fetch_add(1);
    {
        QMutexLocker lock(&c.mutex);
        c.pending[id] =
            Pending{program, QPointer<QObject>(context), context != nullptr, std::move(done)};
    }
    const int error = send(id, 0, program, arguments, -1);
    if (error == 0) return true;
    Pending refused;
    {
        QMutexLocker lock(&c.mutex);
        const auto found = c.pending.find(id);
        if (found != c.pending.end()) {
            refused = std::move(found->second);
            c.pending.erase(found);
        }
    }
    Log::warning(
        QStringLiteral("Launcher"),
        QStringLiteral("Could not ask for %1 to start: %2").arg(program, qt_error_string(error)));
    return false;
}

Exit run(const QString& program, const QStringList& arguments) {
    Exit exit;
    if (onApplicationThread()) {
        exit.error = EDEADLK;
        return exit;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        exit.error = errno;
        return exit;
    }
    const std::uint64_t id = client().nextId.fetch_add(1);
    exit.error = send(id, protocol::WaitsForEnd, program, arguments, ends[1]);
    ::close(ends[1]);
    if (exit.error == 0) {
        protocol::Ending ending{EPIPE, 0, -1};
        std::size_t got = 0;
        char* into = reinterpret_cast<char*>(&ending);
        while (got < sizeof ending) {
            const ssize_t n = ::read(ends[0], into + got, sizeof ending - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != sizeof ending) ending = protocol::Ending{EPIPE, 0, -1};
        exit.error = ending.error;
        exit.normal = ending.normal != 0;
        exit.code = ending.code;
    }
    ::close(ends[0]);
    return exit;
}

bool openUrl(const QUrl& url, QObject* context, Done done) {
    if (!url.isValid()) return false;
    if (!UrlDoor::registered().load() ||
        !UrlDoor::schemes().contains(url.scheme(), Qt::CaseInsensitive))
        return UrlDoor::startUrl(url, context, std::move(done));
    UrlDoor::Call& current = UrlDoor::call();
    const UrlDoor::Call saved = current;
    current = UrlDoor::Call{false, false, context, std::move(done)};
    const bool invoked = QDesktopServices::openUrl(url);
    const UrlDoor::Call mine = current;
    current = saved;
    return mine.taken ? mine.result : invoked;
}

bool canOpenUrls() {
    return available() && onSearchPath(QStringLiteral("xdg-open"));
}

void restoreUrlHandler(const QString& scheme) {
    if (UrlDoor::schemes().contains(scheme, Qt::CaseInsensitive))
        QDesktopServices::setUrlHandler(scheme, UrlDoor::instance(), "open");
    else
        QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace Launcher
}  // namespace Base

#include "Launcher.moc"
