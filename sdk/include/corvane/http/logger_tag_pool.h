// Numbers that tell the log lines of one downloader from another's.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvane {

// The process-wide counter of logger tags; the first tag handed out is 1.
// Any thread.
class LoggerTagPool {
public:
    static std::uint64_t next() {
        static std::atomic<std::uint64_t> counter{1};
        return counter.fetch_add(1);
    }
};

}  // namespace corvane
