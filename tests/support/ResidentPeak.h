// The growth of the process's peak resident size (VmHWM) since a point in
// time, for tests and benchmarks that bound or measure memory. Construction
// resets the kernel's peak through /proc/self/clear_refs; the process's
// other threads count too.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace corvane_test {

class ResidentPeak {
public:
    ResidentPeak() {
        // Writing 5 sets the peak to the current resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = read("VmHWM:");
    }

    std::uint64_t growth() const {
        const std::uint64_t peak = read("VmHWM:");
        return peak > base_ ? peak - base_ : 0;
    }

private:
    // A field of /proc/self/status in bytes; 0 when it cannot be read.
    static std::uint64_t read(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string key;
        while (status >> key) {
            if (key == field) {
                std::uint64_t kb = 0;
                status >> kb;
                return kb * 1024;
            }
            status.ignore(4096, '\n');
        }
        return 0;
    }

    std::uint64_t base_ = 0;
};

}  // namespace corvane_test
