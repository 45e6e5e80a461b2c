// Helpers of the fuzz targets: quiet logs, and the input as a file that the
// library can open by path without touching the disk.
#pragma once

#include "corvane/log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane_fuzz {

// The library logs every refused input; a fuzz run has no use for that.
inline void quiet_logs() {
    for (corvane::level_stream* level :
         {&corvane::log_error, &corvane::log_warning, &corvane::log_info, &corvane::log_trace})
        level->set_stream(nullptr);
}

// An in-memory file holding the input, named by a /proc path while it lives.
class memory_file {
public:
    memory_file(const std::uint8_t* data, std::size_t size) {
        fd_ = memfd_create("fuzz-input", 0);
        if (fd_ < 0) return;
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~memory_file() {
        if (fd_ >= 0) close(fd_);
    }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace corvane_fuzz
