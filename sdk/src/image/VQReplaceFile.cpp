// Whole-or-nothing file replacement; see VQReplaceFile.h.
#include "VQReplaceFile.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace image {

namespace {

std::atomic<unsigned> temp_counter{0};

// Owns a descriptor of the temporary file and its name until the rename
// succeeds; until then dropping it closes the descriptor and removes the file.
class temp_file {
public:
    ~temp_file() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }

    // Creates a fresh file beside `target`. O_EXCL keeps two writers (or a
    // stale leftover) from sharing one temporary name.
    bool create(const std::string& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = target + ".tmp" + std::to_string(::getpid()) + "-" +
                               std::to_string(temp_counter.fetch_add(1));
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool write_all(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    bool keep_mode_of(const std::string& target) {
        struct stat st;
        if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
        return ::fchmod(fd_, st.st_mode & 07777) == 0;
    }

    // Flushes and closes, so that a full disk or an I/O error shows up here
    // and not after the old contents are gone.
    bool finish() {
        const bool synced = ::fsync(fd_) == 0;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 && synced;
    }

    bool rename_to(const std::string& target) {
        if (::rename(name_.c_str(), target.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace

bool replace_file_contents(const std::string& path, const unsigned char* bytes, std::size_t size) {
    if (path.empty() || bytes == nullptr || size == 0) return false;
    try {
        namespace fs = boost::filesystem;
        fs::path target(path);
        boost::system::error_code ec;
        if (fs::is_symlink(fs::symlink_status(target, ec))) {
            target = fs::canonical(target, ec);
            if (ec) return false;
        }
        const fs::path parent = fs::absolute(target).parent_path();
        fs::create_directories(parent, ec);
        if (ec) return false;

        const std::string name = target.string();
        temp_file temp;
        return temp.create(name) && temp.write_all(bytes, size) && temp.keep_mode_of(name) &&
               temp.finish() && temp.rename_to(name);
    } catch (...) {
        return false;
    }
}

}  // namespace image
}  // namespace corvane
