// A file standing for one on a share that stopped answering, for tests of
// what waits on such a file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

// A photo's file on a share that stopped answering: the file at `path` is
// replaced by a named pipe, and whoever opens it waits, until answer() has
// a writer serve the photo's former bytes to each reader that opens it, in
// pieces. A piece is written once the one before was taken, and `taken` runs
// after each piece taken. A write to a reader that left does not end the
// process. The writer ends with the object.
class held_file {
public:
    explicit held_file(const std::string& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        made_ = !bytes_.empty() && ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0600) == 0;
        previous_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~held_file() {
        stopping_ = true;
        if (writer_.joinable()) writer_.join();
        std::signal(SIGPIPE, previous_);
    }
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;

    // Whether the pipe stands where the file was.
    bool made() const { return made_; }
    std::size_t size() const { return bytes_.size(); }
    // Readers that took every byte.
    int served() const { return served_; }
    // After answer(): whether a reader was served or left, and no reader
    // holds the pipe now.
    bool let_go() const { return let_go_; }

    // Whether a thread of this process waits in an open of the pipe: the
    // call a test means to hold, not a look at a name on the way to it.
    // True where the system does not tell what a thread waits in.
    bool reader_waits() const {
        struct stat pipe;
        if (::stat(path_.c_str(), &pipe) != 0) return false;
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) return true;
        bool told = false;
        bool waits = false;
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/syscall");
            long call = -2;
            if (!(in >> call)) continue;
            told = true;
            std::string args[2];
            in >> args[0] >> args[1];
            const std::string* name = nullptr;
            if (call == SYS_openat) name = &args[1];
#ifdef SYS_open
            if (call == SYS_open) name = &args[0];
#endif
            if (name && opens(std::strtoull(name->c_str(), nullptr, 16), pipe)) {
                waits = true;
                break;
            }
        }
        ::closedir(tasks);
        return waits || !told;
    }

    // Once only. With `readers` at 0 or above, only that many readers are
    // served in full; later ones wait until serve_all().
    void answer(std::size_t piece, std::function<void()> taken = {}, int readers = -1) {
        readers_ = readers;
        writer_ = std::thread([this, piece, taken] {
            bool ended = false;
            while (!stopping_) {
                if (readers_ >= 0 && served_ >= readers_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    // ENXIO: no reader has the pipe open.
                    if (ended) let_go_ = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                let_go_ = false;
                if (serve(fd, piece, taken)) ++served_;
                ended = true;
                ::close(fd);
            }
        });
    }

    // After answer(): every reader is served.
    void serve_all() { readers_ = -1; }

    // The share answers again: the writer ends and the photo's bytes stand
    // at the path as a regular file. A file opened several times in a row
    // is read whole each time only from such a file.
    bool restore() {
        stopping_ = true;
        if (writer_.joinable()) writer_.join();
        const std::string kept = path_ + ".restored";
        {
            std::ofstream out(kept, std::ios::binary);
            out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
            if (!out.flush()) return false;
        }
        return ::rename(kept.c_str(), path_.c_str()) == 0;
    }

private:
    // Whether the name at `address` in this process names `pipe`. Read
    // through the kernel, as another thread's memory.
    static bool opens(unsigned long long address, const struct stat& pipe) {
        const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (memory < 0) return false;
        char name[4096];
        const ssize_t got = ::pread(memory, name, sizeof name - 1, static_cast<off_t>(address));
        ::close(memory);
        if (got <= 0) return false;
        name[got] = '\0';
        struct stat named;
        return ::stat(name, &named) == 0 && named.st_dev == pipe.st_dev &&
               named.st_ino == pipe.st_ino;
    }

    // True when the reader took every byte.
    bool serve(int fd, std::size_t piece, const std::function<void()>& taken) {
        for (std::size_t at = 0; at < bytes_.size(); at += piece) {
            const std::size_t end = std::min(at + piece, bytes_.size());
            for (std::size_t written = at; written < end;) {
                const ssize_t n = ::write(fd, bytes_.data() + written, end - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                else if (n < 0 && errno == EAGAIN && wait_for_reader(fd))
                    continue;
                else
                    return false;
            }
            for (;;) {
                int queued = 0;
                if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
                if (queued == 0) break;
                if (!wait_for_reader(fd)) return false;
            }
            if (taken) taken();
        }
        return true;
    }

    // Waits a little for the reader; false when it left or the object ends.
    bool wait_for_reader(int fd) {
        pollfd about{fd, 0, 0};
        // POLLERR: the last reader left.
        if (stopping_ || (::poll(&about, 1, 0) == 1 && (about.revents & POLLERR))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    const std::string path_;
    std::vector<char> bytes_;
    bool made_ = false;
    void (*previous_)(int) = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    std::atomic<bool> let_go_{false};
    std::atomic<int> readers_{-1};
    std::thread writer_;
};

}  // namespace corvane_test
