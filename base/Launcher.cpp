#include "base/Launcher.h"

#include "base/DetachedThread.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace Base {
namespace Launcher {
namespace protocol {

// A request: id, flags, the counts of argument and environment words, then
// each word as its length and its bytes. With WaitsForEnd the request
// carries a descriptor the launcher writes the program's Ending to; with
// TellsStart one it writes the start's Reply to. No other request carries
// a descriptor.
struct RequestHead {
    std::uint64_t id;
    std::uint32_t flags;
    std::uint32_t argumentCount;
    std::uint32_t environmentCount;
};
enum Flags : std::uint32_t { WaitsForEnd = 1, TellsStart = 2 };

// What the launcher answers to every request that names its id, once the
// start went one way or the other.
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
// Folders of the search path looked in; a longer path is cut.
constexpr std::size_t maxSearchFolders = 256;
// Starts under way at once, and answers not yet read by the application:
// past either, the launcher reads no further request until some have gone,
// and a new request is refused by the full socket.
constexpr std::size_t maxStarting = 128;
constexpr std::size_t maxUnsentReplies = 8192;
// Runs whose end a caller waits for, each holding its descriptor.
constexpr std::size_t maxWaiters = 256;
// Requests read in one turn, so that answers and ends go on meanwhile.
constexpr int requestsPerTurn = 64;
// Descriptors read from one request; the kernel closes those past them.
constexpr std::size_t maxDescriptors = 8;
// Folders of search paths skipped at once while they do not answer.
constexpr std::size_t maxSilentFolders = 32;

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

// Writes to a pipe of a waiting caller without waiting: the few bytes fit
// an empty pipe, and a caller that filled its pipe loses only its answer.
void tellWaiter(int fd, const void* data, std::size_t size) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t sent = -1;
    do {
        sent = ::write(fd, data, size);
    } while (sent < 0 && errno == EINTR);
}

using Clock = std::chrono::steady_clock;

// The launcher's side. It runs in a process forked before any thread, or in
// a program of its own, on one thread: each start is a fork of its own,
// whose child looks for the program and executes it while the launcher
// goes on. It never returns.
class Server {
public:
    Server(int socket, pid_t parent) : socket_(socket), parent_(parent) {}

    // `ready`, when given, is written to once the launcher would hear of
    // the end of the thread that made it.
    [[noreturn]] void serve(int ready = -1) {
        // The end of the thread that made this process (the application's
        // main thread) is told, so the launcher ends with it even while
        // the application's other threads still wait on a share.
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (ready >= 0) {
            const char byte = 1;
            ssize_t written = -1;
            do {
                written = ::write(ready, &byte, 1);
            } while (written < 0 && errno == EINTR);
            ::close(ready);
        }
        holdOnlyTheSocket();
        // Ended programs are reaped here, even when whoever started the
        // application ignored their signal (the kernel would reap them
        // unseen, and a run waited for would never hear its end).
        signal(SIGCHLD, SIG_DFL);
        sigset_t watchedSignals;
        sigemptyset(&watchedSignals);
        sigaddset(&watchedSignals, SIGCHLD);
        sigaddset(&watchedSignals, SIGHUP);
        sigprocmask(SIG_BLOCK, &watchedSignals, nullptr);
        signals_ = signalfd(-1, &watchedSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        // A caller that went away never ends the launcher.
        signal(SIGPIPE, SIG_IGN);
        if (parent_ > 0 && ::getppid() != parent_) end();

        buffer_.resize(maxRequest + 1);
        // Shared with the children, which write where they look.
        void* shared = ::mmap(nullptr, sizeof(std::atomic<std::int32_t>) * maxStarting,
                              PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared != MAP_FAILED) {
            looking_ = static_cast<std::atomic<std::int32_t>*>(shared);
            for (std::size_t slot = 0; slot < maxStarting; ++slot) {
                new (&looking_[slot]) std::atomic<std::int32_t>(-1);
                freeSlots_.push_back(static_cast<int>(maxStarting - 1 - slot));
            }
        }
        std::vector<pollfd> watched;
        std::vector<pid_t> watchedStarts;
        for (;;) {
            const bool reading =
                starting_.size() < maxStarting && replies_.size() < maxUnsentReplies;
            watched.clear();
            watchedStarts.clear();
            short socketEvents = reading ? POLLIN : 0;
            if (!replies_.empty()) socketEvents |= POLLOUT;
            watched.push_back({socket_, socketEvents, 0});
            watched.push_back({signals_, POLLIN, 0});
            for (const auto& entry : starting_) {
                watched.push_back({entry.second.result, POLLIN, 0});
                watchedStarts.push_back(entry.first);
            }
            const int ready = ::poll(watched.data(), watched.size(), nextTimeout());
            if (ready < 0 && errno != EINTR) end();
            if (signals_ < 0 || (watched[1].revents & POLLIN)) takeSignals();
            for (std::size_t i = 0; i < watchedStarts.size(); ++i)
                if (watched[i + 2].revents) resolve(watchedStarts[i]);
            giveUpLateStarts();
            const short events = watched[0].revents;
            if (events & POLLOUT) sendReplies();
            if (events & POLLIN) {
                for (int i = 0; i < requestsPerTurn; ++i) {
                    if (starting_.size() >= maxStarting || replies_.size() >= maxUnsentReplies)
                        break;
                    if (!receive()) break;
                }
            } else if (events & (POLLHUP | POLLERR)) {
                end();
            }
        }
    }

private:
    struct Starting {
        std::uint64_t id = 0;
        // Read end of the child's close-on-exec pipe: an errno value when
        // the program could not be executed, end of file when it was.
        int result = -1;
        Clock::time_point deadline;
        int descriptor = -1;
        std::uint32_t flags = 0;
        bool ended = false;
        int status = 0;
        // Where the child writes the index of the place it executes; -1
        // without one.
        int slot = -1;
        // The places of a search of the path, in order; empty for a
        // program named by its path.
        std::vector<std::string> places;
    };

    // Everything but the standard streams and the socket closes: whatever
    // the process that made the application held.
    void holdOnlyTheSocket() {
        if (socket_ != 3) {
            ::dup3(socket_, 3, O_CLOEXEC);
            socket_ = 3;
        }
        ::fcntl(socket_, F_SETFD, FD_CLOEXEC);
        ::close_range(4, ~0U, 0);
    }

    // The application is gone: what started goes on in its own session;
    // what has not started yet was never told started, and never starts.
    [[noreturn]] void end() {
        for (const auto& entry : starting_) ::kill(entry.first, SIGKILL);
        for (const auto& entry : silent_) ::kill(entry.second, SIGKILL);
        _exit(0);
    }

    int nextTimeout() const {
        if (signals_ < 0) return 200;
        if (starting_.empty()) return -1;
        Clock::time_point first = Clock::time_point::max();
        for (const auto& entry : starting_) first = std::min(first, entry.second.deadline);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, 60000)));
    }

    void takeSignals() {
        if (signals_ >= 0) {
            signalfd_siginfo info;
            while (::read(signals_, &info, sizeof info) == sizeof info)
                if (info.ssi_signo == SIGHUP) end();
        }
        if (parent_ > 0 && ::getppid() != parent_) end();
        int status = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto start = starting_.find(pid);
            if (start != starting_.end()) {
                // Told once its pipe is read, which its end closed.
                start->second.ended = true;
                start->second.status = status;
                continue;
            }
            // A silent folder answered its look: searches go through it again.
            const auto silent =
                std::find_if(silent_.begin(), silent_.end(),
                             [pid](const auto& entry) { return entry.second == pid; });
            if (silent != silent_.end()) {
                silent_.erase(silent);
                continue;
            }
            const auto waiter = waiters_.find(pid);
            if (waiter == waiters_.end()) continue;
            tellEnd(waiter->second, status);
            waiters_.erase(waiter);
        }
    }

    static void tellEnd(int descriptor, int status) {
        const Ending ending{0, WIFEXITED(status) ? 1 : 0,
                            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        tellWaiter(descriptor, &ending, sizeof ending);
        ::close(descriptor);
    }

    void answer(std::uint64_t id, int error, std::uint32_t flags, int descriptor) {
        const Reply reply{id, error};
        replies_.push_back(reply);
        if (descriptor < 0) return;
        if (flags & TellsStart) {
            tellWaiter(descriptor, &reply, sizeof reply);
            ::close(descriptor);
        } else if (error) {
            const Ending ending{error, 0, -1};
            tellWaiter(descriptor, &ending, sizeof ending);
            ::close(descriptor);
        }
    }

    // The child's pipe answered: started (end of file) or an errno value.
    void resolve(pid_t pid) {
        const auto found = starting_.find(pid);
        if (found == starting_.end()) return;
        Starting& start = found->second;
        std::int32_t error = 0;
        ssize_t got = -1;
        do {
            got = ::read(start.result, &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && errno == EAGAIN) return;
        if (got != static_cast<ssize_t>(sizeof error)) error = 0;
        if (got < 0) error = EIO;
        ::close(start.result);
        freeSlot(start.slot);
        answer(start.id, error, start.flags, start.descriptor);
        if (!error && start.descriptor >= 0 && (start.flags & WaitsForEnd)) {
            if (start.ended)
                tellEnd(start.descriptor, start.status);
            else
                waiters_[pid] = start.descriptor;
        }
        starting_.erase(found);
    }

    // A start that has not executed its program within the bound waits on
    // a share: it is ended, so that it never starts after being told it
    // did not.
    void giveUpLateStarts() {
        const Clock::time_point now = Clock::now();
        for (auto it = starting_.begin(); it != starting_.end();) {
            if (it->second.deadline > now) {
                ++it;
                continue;
            }
            ::kill(it->first, SIGKILL);
            ::close(it->second.result);
            markSilent(it->second);
            freeSlot(it->second.slot);
            answer(it->second.id, ETIMEDOUT, it->second.flags, it->second.descriptor);
            it = starting_.erase(it);
        }
    }

    // The folder of the search path that `place` (a folder and a name)
    // is in.
    static std::string folderOf(const std::string& place) {
        return place.substr(0, place.rfind('/'));
    }

    void freeSlot(int slot) {
        if (slot >= 0) freeSlots_.push_back(slot);
    }

    // A search given up while it looked in a folder of the path: that
    // folder is skipped by later searches until a look at it answers, which
    // a child of its own waits for.
    void markSilent(const Starting& start) {
        if (start.slot < 0 || start.places.empty() || silent_.size() >= maxSilentFolders) return;
        const std::int32_t at = looking_[start.slot].load();
        if (at < 0 || static_cast<std::size_t>(at) >= start.places.size()) return;
        const std::string& place = start.places[static_cast<std::size_t>(at)];
        const std::string folder = folderOf(place);
        if (silent_.count(folder)) return;
        const pid_t pid = ::fork();
        if (pid < 0) return;
        if (pid == 0) lookAt(folder.empty() ? "/" : folder.c_str());
        silent_[folder] = pid;
    }

    // In a child: opens and reads `folder`, as a search does, then ends.
    [[noreturn]] static void lookAt(const char* folder) {
        ::close_range(3, ~0U, 0);
        const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            alignas(8) char entries[1024];
            ::syscall(SYS_getdents64, fd, entries, sizeof entries);
        }
        _exit(0);
    }

    void sendReplies() {
        while (!replies_.empty()) {
            const ssize_t sent =
                ::send(socket_, &replies_.front(), sizeof(Reply), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS)) return;
            if (sent < 0) end();
            replies_.pop_front();
        }
    }

    // Reads one request; false when there was none to read.
    bool receive() {
        iovec part{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maxDescriptors)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) return false;
            end();
        }
        std::vector<int> descriptors;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                descriptors.push_back(fd);
            }
        }
        if (got == 0) {
            // An empty message, or the application's end closed.
            for (int fd : descriptors) ::close(fd);
            pollfd self{socket_, POLLIN, 0};
            if (::poll(&self, 1, 0) > 0 && (self.revents & (POLLHUP | POLLERR))) end();
            return true;
        }
        RequestHead head{};
        if (static_cast<std::size_t>(got) < sizeof head) {
            // No id to answer: nothing of it is kept.
            for (int fd : descriptors) ::close(fd);
            return true;
        }
        std::memcpy(&head, buffer_.data(), sizeof head);
        const bool wantsDescriptor = (head.flags & (WaitsForEnd | TellsStart)) != 0;
        int error = 0;
        if (message.msg_flags & MSG_TRUNC)
            error = E2BIG;
        else if ((message.msg_flags & MSG_CTRUNC) || (head.flags & ~(WaitsForEnd | TellsStart)) ||
                 (head.flags & WaitsForEnd && head.flags & TellsStart) ||
                 descriptors.size() != (wantsDescriptor ? 1u : 0u))
            error = EINVAL;
        else if ((head.flags & WaitsForEnd) && waiters_.size() >= maxWaiters)
            error = EAGAIN;
        if (error) {
            for (int fd : descriptors) ::close(fd);
            replies_.push_back(Reply{head.id, error});
            return true;
        }
        const int descriptor = descriptors.empty() ? -1 : descriptors.front();
        error =
            startRequested(head, buffer_.data() + sizeof head, buffer_.data() + got, descriptor);
        if (error) answer(head.id, error, head.flags, descriptor);
        return true;
    }

    // Forks the child that looks for the program and executes it; 0 when
    // it is under way.
    int startRequested(const RequestHead& head, const char* at, const char* end, int descriptor) {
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
        const bool searched = arguments.front().find('/') == std::string::npos;
        std::vector<std::string> places = candidates(arguments.front(), environment);
        // Folders known silent are passed over; where one was, a program
        // found nowhere else is told as not started in time.
        bool skipped = false;
        std::vector<const char*> paths;
        std::vector<std::int32_t> indexes;
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (searched && silent_.count(folderOf(places[i]))) {
                skipped = true;
                continue;
            }
            paths.push_back(places[i].c_str());
            indexes.push_back(static_cast<std::int32_t>(i));
        }
        int slot = -1;
        if (looking_ && !freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
            looking_[slot].store(-1);
        }

        int result[2];
        if (::pipe2(result, O_CLOEXEC) != 0) {
            freeSlot(slot);
            return errno;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            ::close(result[0]);
            ::close(result[1]);
            freeSlot(slot);
            return error;
        }
        if (pid == 0)
            execute(result[1], paths, indexes, slot >= 0 ? &looking_[slot] : nullptr, skipped,
                    argv.data(), envp.data());
        ::close(result[1]);
        ::fcntl(result[0], F_SETFL, O_NONBLOCK);
        Starting& start = starting_[pid];
        start.id = head.id;
        start.result = result[0];
        start.deadline = Clock::now() + std::chrono::milliseconds(startBoundMs);
        start.descriptor = descriptor;
        start.flags = head.flags;
        start.slot = slot;
        if (searched) start.places = std::move(places);
        return 0;
    }

    // In the child: a session of its own, its standard streams on
    // /dev/null, nothing else held but the pipe that tells the launcher
    // why the program could not be executed (it closes on the exec).
    // `looking`, when given, is told the index (`indexes`) of each path as
    // it is tried; `skipped`: places in silent folders were passed over.
    [[noreturn]] static void execute(int result, const std::vector<const char*>& paths,
                                     const std::vector<std::int32_t>& indexes,
                                     std::atomic<std::int32_t>* looking, bool skipped,
                                     char* const* argv, char* const* envp) {
        ::setsid();
        if (result < 3) {
            result = ::fcntl(result, F_DUPFD_CLOEXEC, 3);
            if (result < 0) _exit(127);
        }
        if (result > 3) ::close_range(3, static_cast<unsigned>(result) - 1, 0);
        ::close_range(static_cast<unsigned>(result) + 1, ~0U, 0);
        const auto onto = [](const char* file, int flags, int target) {
            const int fd = ::open(file, flags | O_CLOEXEC);
            if (fd < 0) return false;
            if (fd != target && ::dup3(fd, target, 0) < 0) return false;
            if (fd != target)
                ::close(fd);
            else
                ::fcntl(fd, F_SETFD, 0);
            return true;
        };
        std::int32_t error = EIO;
        if (!onto("/dev/null", O_RDONLY, 0) || !onto("/dev/null", O_WRONLY, 1) ||
            ::dup2(1, 2) < 0) {
            error = errno;
            ::write(result, &error, sizeof error);
            _exit(127);
        }
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);

        // As execvp looks: a folder that does not hold it, or holds it
        // unreadable, leaves the next one to look in.
        bool denied = false;
        error = ENOENT;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const char* path = paths[i];
            if (looking) looking->store(indexes[i]);
            ::execve(path, argv, envp);
            error = errno;
            if (error == EACCES) denied = true;
            if (error != ENOENT && error != ENOTDIR && error != EACCES && error != ESTALE &&
                error != ENODEV && error != ETIMEDOUT && error != ELOOP && error != ENAMETOOLONG)
                break;
        }
        if ((error == ENOENT || error == ENOTDIR || error == ESTALE || error == ENODEV ||
             error == ETIMEDOUT || error == ELOOP || error == ENAMETOOLONG) &&
            denied && paths.size() > 1)
            error = EACCES;
        else if (skipped && !denied && (error == ENOENT || error == ENOTDIR))
            error = ETIMEDOUT;
        ssize_t written = -1;
        do {
            written = ::write(result, &error, sizeof error);
        } while (written < 0 && errno == EINTR);
        _exit(127);
    }

    // Where `program` is looked for: itself when it names a folder, else
    // the first folders of the requester's PATH, as execvp would.
    static std::vector<std::string> candidates(const std::string& program,
                                               const std::vector<std::string>& environment) {
        if (program.find('/') != std::string::npos) return {program};
        std::string path = "/usr/local/bin:/usr/bin:/bin";
        for (const std::string& entry : environment)
            if (entry.compare(0, 5, "PATH=") == 0) path = entry.substr(5);
        std::vector<std::string> found;
        std::size_t from = 0;
        for (std::size_t folders = 0; folders < maxSearchFolders; ++folders) {
            const std::size_t colon = path.find(':', from);
            const std::string folder =
                path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            const std::string place = (folder.empty() ? std::string(".") : folder) + "/" + program;
            // A folder named again is looked in once.
            if (std::find(found.begin(), found.end(), place) == found.end()) found.push_back(place);
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
        return found;
    }

    int socket_;
    pid_t parent_;
    int signals_ = -1;
    std::vector<char> buffer_;
    std::map<pid_t, Starting> starting_;
    // Programs whose end a caller waits for, and where to tell it.
    std::map<pid_t, int> waiters_;
    std::deque<Reply> replies_;
    // One slot a start, shared with its child.
    std::atomic<std::int32_t>* looking_ = nullptr;
    std::vector<int> freeSlots_;
    // Folders of search paths that did not answer, and the child whose look
    // at each tells when it answers.
    std::map<std::string, pid_t> silent_;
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
    std::mutex mutex;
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
        std::lock_guard<std::mutex> lock(c.mutex);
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
            std::lock_guard<std::mutex> lock(c.mutex);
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

// The environment as the bytes it is.
std::vector<QByteArray> environmentBytes() {
    std::vector<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Hands a request over without waiting; 0 or an errno value.
int send(std::uint64_t id, std::uint32_t flags, const QByteArray& program,
         const QList<QByteArray>& arguments, int descriptor) {
    Client& c = client();
    if (c.socket < 0 || !c.alive.load()) return EPIPE;
    if (program.isEmpty()) return EINVAL;
    const std::vector<QByteArray> environment = environmentBytes();
    protocol::RequestHead head{id, flags, static_cast<std::uint32_t>(arguments.size() + 1),
                               static_cast<std::uint32_t>(environment.size())};
    QByteArray message(reinterpret_cast<const char*>(&head), sizeof head);
    appendWord(message, program);
    for (const QByteArray& argument : arguments) {
        appendWord(message, argument);
        if (static_cast<std::size_t>(message.size()) > protocol::maxRequest) return E2BIG;
    }
    for (const QByteArray& entry : environment) appendWord(message, entry);
    if (static_cast<std::size_t>(message.size()) > protocol::maxRequest) return E2BIG;

    iovec part{message.data(), static_cast<std::size_t>(message.size())};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (descriptor >= 0) {
        std::memset(control, 0, sizeof control);
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c0 = CMSG_FIRSTHDR(&header);
        c0->cmsg_level = SOL_SOCKET;
        c0->cmsg_type = SCM_RIGHTS;
        c0->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c0), &descriptor, sizeof descriptor);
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

QList<QByteArray> encodeNames(const QStringList& words) {
    QList<QByteArray> bytes;
    bytes.reserve(words.size());
    for (const QString& word : words) bytes.append(QFile::encodeName(word));
    return bytes;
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
    static bool startUrl(const QUrl& url, QObject* context, Done done);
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
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {ends[0], ends[1], ready[0], ready[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::close(ends[0]);
        ::close(ready[0]);
        protocol::Server(ends[1], parent).serve(ready[1]);
    }
    ::close(ends[1]);
    ::close(ready[1]);
    // Until the launcher would hear of this thread's end: a thread that
    // ends at once is not missed.
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    c.socket = ends[0];
    c.pid = pid;
    c.alive.store(true);
    return true;
}

void serve(int socket) {
    protocol::Server(socket, ::getppid()).serve();
}

bool available() {
    return client().socket >= 0 && client().alive.load();
}

long long processId() {
    return client().pid;
}

namespace {

// Whether the desktop's opener is on each search path, as far as known: a
// search runs on a thread of its own, once for each path, as a folder of
// it may be on a share that does not answer.
class OpenerSearch {
public:
    enum Answer { Unknown, There, Missing };

    static OpenerSearch& instance() {
        static OpenerSearch* search = new OpenerSearch;
        return *search;
    }

    Answer answer() {
        const QByteArray path = qgetenv("PATH");
        std::unique_lock<std::mutex> lock(mutex_);
        const auto found = known_.constFind(path);
        if (found != known_.constEnd()) return found.value();
        // Paths are few (a test's or a user's change of PATH); the table
        // stays small all the same.
        if (known_.size() >= 64) known_.clear();
        known_.insert(path, Unknown);
        lock.unlock();
        DetachedThread::start([this, path] {
            const QStringList folders = QFile::decodeName(path).split(QLatin1Char(':'));
            const bool there =
                !QStandardPaths::findExecutable(QStringLiteral("xdg-open"), folders).isEmpty();
            const std::lock_guard<std::mutex> done(mutex_);
            known_.insert(path, there ? There : Missing);
        });
        return Unknown;
    }

private:
    std::mutex mutex_;
    QHash<QByteArray, Answer> known_;
};

}  // namespace

bool UrlDoor::startUrl(const QUrl& url, QObject* context, Done done) {
    if (OpenerSearch::instance().answer() == OpenerSearch::Missing) {
        Log::warning(QStringLiteral("Launcher"),
                     QStringLiteral("Could not ask for xdg-open to start: it is not on the search "
                                    "path"));
        return false;
    }
    return startBytes(QByteArrayLiteral("xdg-open"), {url.toEncoded()}, context, std::move(done));
}

bool start(const QString& program, const QStringList& arguments, QObject* context, Done done) {
    return startBytes(QFile::encodeName(program), encodeNames(arguments), context, std::move(done));
}

bool startBytes(const QByteArray& program, const QList<QByteArray>& arguments, QObject* context,
                Done done) {
    Client& c = client();
    watchReplies();
    const std::uint64_t id = c.nextId.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.pending[id] = Pending{QFile::decodeName(program), QPointer<QObject>(context),
                                context != nullptr, std::move(done)};
    }
    const int error = send(id, 0, program, arguments, -1);
    if (error == 0) return true;
    Pending refused;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        const auto found = c.pending.find(id);
        if (found != c.pending.end()) {
            refused = std::move(found->second);
            c.pending.erase(found);
        }
    }
    Log::warning(QStringLiteral("Launcher"),
                 QStringLiteral("Could not ask for %1 to start: %2")
                     .arg(QFile::decodeName(program), qt_error_string(error)));
    return false;
}

namespace {

// Reads `size` bytes from `fd` within `limitMs`; whether they all came.
bool readWithin(int fd, void* into, std::size_t size, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::size_t got = 0;
    char* at = static_cast<char*>(into);
    while (got < size) {
        int left = -1;
        if (limitMs >= 0) {
            left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
            if (left <= 0) return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, left);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, at + got, size - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int startAndWait(const QString& program, const QStringList& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    const std::uint64_t id = client().nextId.fetch_add(1);
    int error =
        send(id, protocol::TellsStart, QFile::encodeName(program), encodeNames(arguments), ends[1]);
    ::close(ends[1]);
    if (error == 0) {
        protocol::Reply reply{id, ETIMEDOUT};
        // The launcher answers by its own bound; a little more covers its
        // turn.
        if (!readWithin(ends[0], &reply, sizeof reply, startBoundMs + 1000))
            reply.error = available() ? ETIMEDOUT : EPIPE;
        error = reply.error;
    }
    ::close(ends[0]);
    if (error)
        Log::warning(QStringLiteral("Launcher"),
                     QStringLiteral("Could not start %1: %2").arg(program, qt_error_string(error)));
    return error;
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
    exit.error = send(id, protocol::WaitsForEnd, QFile::encodeName(program), encodeNames(arguments),
                      ends[1]);
    ::close(ends[1]);
    if (exit.error == 0) {
        protocol::Ending ending{EPIPE, 0, -1};
        if (!readWithin(ends[0], &ending, sizeof ending, -1))
            ending = protocol::Ending{EPIPE, 0, -1};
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
    return available() && OpenerSearch::instance().answer() != OpenerSearch::Missing;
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
