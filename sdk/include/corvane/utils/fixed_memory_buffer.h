// A scratch byte buffer that grows on demand and never shrinks, for code that
// needs a work area of varying size on every call (the resampler, decoders).
#pragma once

#include <boost/throw_exception.hpp>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvane {
namespace utils {

// Owns its memory (malloc/realloc, released with free by the destructor);
// not copyable. One thread at a time.
struct fixed_memory_buffer {
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;

    fixed_memory_buffer() = default;
    fixed_memory_buffer(const fixed_memory_buffer&) = delete;
    fixed_memory_buffer& operator=(const fixed_memory_buffer&) = delete;
    ~fixed_memory_buffer() { std::free(data); }

    // At least n bytes at the returned address (contents of a grown buffer
    // beyond the old capacity are unspecified); size becomes n. Throws
    // std::bad_alloc when the buffer cannot grow; the old contents then stay.
    std::uint8_t* get_buffer(std::size_t n) {
        if (n > capacity) {
            void* grown = std::realloc(data, n);
            if (!grown) BOOST_THROW_EXCEPTION(std::bad_alloc());
            data = static_cast<std::uint8_t*>(grown);
            capacity = n;
        }
        size = n;
        return data;
    }
};

}  // namespace utils
}  // namespace corvane
