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

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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

}  // namespace slideshow_test
