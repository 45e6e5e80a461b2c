// Support shared by the slideshow tests: a scratch folder that goes away with
// its owner, shell commands with or without their output, photos made with
// ImageMagick, and a record and a gate for callbacks from worker threads.
// Header-only; the area headers (JPEG tools, faces, rendering, the slideshow
// core) build on it.
#pragma once

#include "../support/ScratchFolder.h"
#include "../support/TestData.h"

#include "corvane/image/photo_desc.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace slideshow_test {

// A scratch folder for the slideshow tests.
class TempDir : public corvane_test::ScratchFolder {
public:
    explicit TempDir(const std::string& prefix = "corvane-slideshow") : ScratchFolder(prefix) {}

    const boost::filesystem::path& path() const { return folder(); }
};

// The exit status of a shell command whose output is thrown away.
inline int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Standard output of a shell command, without its final line feeds.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) out += chunk;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Writes `name` in `dir` with ImageMagick's convert and `args` (size, source
// and drawing options); a failure fails the test. Returns the path. The photo
// is made once per build and copied from the test data cache.
inline std::string convert_photo(const TempDir& dir, const std::string& name,
                                 const std::string& args) {
    const std::string path = dir.file(name);
    const std::string made =
        corvane_test::copy_of_generated(path, name, "convert " + args + " {out}");
    EXPECT_EQ(made, path) << "convert " << args;
    return path;
}

// What callbacks reported from any thread. Waits stop at `limit`, which only
// keeps a broken worker pool from hanging the suite.
template <class Entry>
class callback_record {
public:
    explicit callback_record(std::chrono::seconds limit = std::chrono::seconds(60))
        : limit_(limit) {}
    void add(const Entry& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    // True once at least `n` entries are in.
    bool wait_for(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit_, [&] { return entries_.size() >= n; });
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

// The description of the photo at `path`, turned by `rotate` quarter turns
// and set upright by its EXIF orientation when `correct`.
inline corvane::image::photo_desc desc_of(const std::string& path, int rotate = 0,
                                          bool correct = false) {
    corvane::image::photo_desc d;
    d.set_url(path);
    corvane::image::image_transform t;
    t.rotate = rotate;
    t.correct_orientantion = correct;
    d.set_transform(t);
    return d;
}

// A one-shot gate a callback can wait at, with the same kind of limit.
class gate {
public:
    explicit gate(std::chrono::seconds limit = std::chrono::seconds(60)) : limit_(limit) {}
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit_, [&] { return open_; });
    }

private:
    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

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

    // Once only.
    void answer(std::size_t piece, std::function<void()> taken = {}) {
        writer_ = std::thread([this, piece, taken] {
            while (!stopping_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                serve(fd, piece, taken);
                ::close(fd);
            }
        });
    }

private:
    void serve(int fd, std::size_t piece, const std::function<void()>& taken) {
        for (std::size_t at = 0; at < bytes_.size() && !stopping_; at += piece) {
            const std::size_t n = std::min(piece, bytes_.size() - at);
            if (::write(fd, bytes_.data() + at, n) != static_cast<ssize_t>(n)) return;
            for (;;) {
                int queued = 0;
                if (::ioctl(fd, FIONREAD, &queued) != 0) return;
                if (queued == 0) break;
                pollfd about{fd, 0, 0};
                // POLLERR: the last reader left.
                if (stopping_ || (::poll(&about, 1, 0) == 1 && (about.revents & POLLERR))) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (taken) taken();
        }
    }

    const std::string path_;
    std::vector<char> bytes_;
    bool made_ = false;
    void (*previous_)(int) = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread writer_;
};

}  // namespace slideshow_test
