// Implementations behind audio_buffer_same_format and the pass-through
// converter: the chunked FIFO of an interleaved format and the per-channel
// FIFO of a planar format. Internal to corvane_media.
#pragma once

#include "corvane/media/audio_buffer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace corvane {
namespace media {

// Bytes in arrival order, one chunk per incoming run; a chunk keeps a read
// cursor and is freed as soon as its last byte is taken.
class audio_chunk_queue {
public:
    void push(const uint8_t* bytes, std::uint64_t size);
    // Copies min(size, unread()) bytes into `out`; returns how many.
    std::uint64_t take(uint8_t* out, std::uint64_t size);
    std::uint64_t unread() const { return unread_; }
    std::size_t chunk_count() const { return chunks_.size(); }

private:
    struct chunk {
        std::unique_ptr<uint8_t[]> bytes;
        std::uint64_t size;
        std::uint64_t cursor;
    };
    std::uint64_t unread_ = 0;
    std::deque<chunk> chunks_;
};

class audio_buffer_same_format_impl : public audio_buffer::Impl {
public:
    // Throws errors::invalid_pointer for a null format and
    // audio_format::invalid_format for one without a frame size.
    explicit audio_buffer_same_format_impl(const audio_format* format);

    void push_back(const audio_data* block) override;
    audio_data_ptr read(std::int32_t count) override;
    void write(const uint8_t* bytes, std::uint64_t size) override;
    audio_format_ptr format() const override { return format_; }
    std::uint64_t available() const override;

private:
    audio_chunk_queue queue_;
    audio_format_ptr format_;
    std::uint64_t frame_size_;
};

class audio_buffer_planar_impl : public audio_buffer::Impl {
public:
    // Errors as for audio_buffer_same_format_impl.
    explicit audio_buffer_planar_impl(const audio_format* format);

    void push_back(const audio_data* block) override;
    audio_data_ptr read(std::int32_t count) override;
    void write(const uint8_t* bytes, std::uint64_t size) override;
    audio_format_ptr format() const override { return format_; }
    std::uint64_t available() const override { return samples_; }

private:
    audio_format_ptr format_;
    std::uint64_t samples_ = 0;
    std::vector<audio_chunk_queue> planes_;
    std::uint64_t bytes_per_sample_;
};

// The FIFO implementation for `format`: planar for sample formats 5 to 9,
// interleaved otherwise. Errors as for the constructors.
audio_buffer::Impl* make_same_format_buffer_impl(const audio_format* format);

// Checks that `format` can size a FIFO; returns its copy.
audio_format_ptr checked_buffer_format(const audio_format* format);

}  // namespace media
}  // namespace corvane
