// Byte allocators that packets and buffers are parameterised on.
//
// DefaultBufferAllocator hands out raw malloc memory and reports exhaustion
// the standard way (std::bad_alloc, thrown with its location);
// DefaultArrayAllocator types it and adds the matching release.
#pragma once

#include <boost/throw_exception.hpp>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvane {
namespace Allocator {

struct DefaultBufferAllocator {
    // Never returns null: throws std::bad_alloc instead. A request of 0 bytes
    // still gives a distinct, freeable pointer.
    static void* AllocBuffer(std::size_t n) {
        void* p = std::malloc(n == 0 ? 1 : n);
        if (!p) BOOST_THROW_EXCEPTION(std::bad_alloc());
        return p;
    }
    static void FreeBuffer(void* p) { std::free(p); }
};

template <class T, class Base = DefaultBufferAllocator>
struct DefaultArrayAllocator : Base {
    // `n` elements of T, uninitialised.
    static T* AllocBuffer(std::size_t n) {
        return static_cast<T*>(Base::AllocBuffer(n * sizeof(T)));
    }
    // Frees *p (null is fine) and clears the pointer.
    static void ReleaseBuffer(T** p) {
        if (!p) return;
        Base::FreeBuffer(*p);
        *p = nullptr;
    }
};

}  // namespace Allocator
}  // namespace corvane
