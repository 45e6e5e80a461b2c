// The peak of the heap in use since a point in time, for tests that bound
// the memory of one operation. Under AddressSanitizer freed blocks wait in a
// quarantine and hold the resident size up, so the sanitizer allocator's
// hooks count the bytes that are live; elsewhere the kernel's peak resident
// size (ResidentPeak) stands for it. The process's other threads count too.
#pragma once

#include "ResidentPeak.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void*);
}
#endif

namespace corvane_test {

class HeapPeak {
public:
    HeapPeak() {
#if defined(__SANITIZE_ADDRESS__)
        // Installed once for the process; the hooks only count.
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
        (void)installed;
        base_ = live().load();
        peak().store(base_);
#endif
    }

    std::uint64_t growth() const {
#if defined(__SANITIZE_ADDRESS__)
        const std::int64_t grown = peak().load() - base_;
        return grown > 0 ? static_cast<std::uint64_t>(grown) : 0;
#else
        return resident_.growth();
#endif
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static std::atomic<std::int64_t>& live() {
        static std::atomic<std::int64_t> bytes{0};
        return bytes;
    }
    static std::atomic<std::int64_t>& peak() {
        static std::atomic<std::int64_t> bytes{0};
        return bytes;
    }
    static void allocated(const volatile void*, std::size_t size) {
        const std::int64_t now = live() += static_cast<std::int64_t>(size);
        std::int64_t seen = peak().load();
        while (now > seen && !peak().compare_exchange_weak(seen, now)) {
        }
    }
    static void freed(const volatile void* pointer) {
        live() -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(pointer));
    }
    std::int64_t base_ = 0;
#else
    ResidentPeak resident_;
#endif
};

}  // namespace corvane_test
