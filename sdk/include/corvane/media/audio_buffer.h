// Sample FIFOs and format converters.
//
// Blocks go in at one end in whatever sizes a producer makes and come out in
// the sizes a consumer asks for (at most what is held). Every step that changes
// the shape of an audio stream is an audio_buffer: the plain FIFO of one
// format, the converter between two formats (a resampler from the FFmpeg layer
// when they differ) and the audio filters.
//
// Each incoming block is copied once into a chunk of its own and each read
// copies once into the block it returns; nothing is moved in between.
// No locks: one thread at a time uses a buffer.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace corvane {
namespace media {

class audio_buffer;
typedef boost::shared_ptr<audio_buffer> audio_buffer_ptr;
class audio_convert;
typedef boost::shared_ptr<audio_convert> audio_convert_ptr;

class audio_buffer : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual void push_back(const audio_data* block) = 0;
        virtual audio_data_ptr read(std::int32_t count) = 0;
        virtual void write(const uint8_t* bytes, std::uint64_t size) = 0;
        virtual audio_format_ptr format() const = 0;
        virtual std::uint64_t available() const = 0;
    };

    // A block whose channels, sample format or layout differ from the FIFO's.
    class invalid_format : public virtual errors::error {
    public:
        invalid_format() : errors::vq_error("Invalid audio format") {}
    };

    // Kind 0: an audio_buffer_same_format for `format`; any other kind gives
    // an empty pointer.
    static audio_buffer_ptr create(int kind, const audio_format* format);

    // Appends the block's samples. A null block is ignored by the FIFOs and
    // drains a resampler.
    void push_back(const audio_data* block);
    // At most `count` whole sample frames in the format of format(); never
    // null (a block of 0 samples when nothing is held).
    audio_data_ptr read(std::int32_t count);
    // Appends raw sample bytes in the buffer's format (a planar buffer wants
    // one whole planar block).
    void write(const uint8_t* bytes, std::uint64_t size);
    audio_format_ptr format() const;
    // Whole sample frames that read() can return.
    std::uint64_t available() const;

    ~audio_buffer() override;
    audio_buffer(const audio_buffer&) = delete;
    audio_buffer& operator=(const audio_buffer&) = delete;

protected:
    // Takes ownership of `impl`, which may be null only for an unusable front
    // whose operations then throw errors::invalid_operation.
    explicit audio_buffer(Impl* impl) : impl_(impl) {}
    Impl* impl() const { return impl_; }

private:
    Impl& checked() const;
    Impl* impl_;
};

// The FIFO of one format: interleaved formats keep one chunk list, planar
// formats one per channel. Throws audio_format::invalid_format for a format
// without a known sample format or without channels. A null format gives a
// front without implementation.
class audio_buffer_same_format : public audio_buffer {
public:
    explicit audio_buffer_same_format(const audio_format* format);
};

// Base of the converters from a source format to a target format.
class audio_convert : public audio_buffer {
public:
    // A pass-through FIFO when both formats are given and equal in every
    // value; otherwise a resampler from `source` to `target` (note the order).
    // Errors: those of the FIFO or of the resampler's construction.
    static audio_convert_ptr create(const audio_format* target, const audio_format* source);

protected:
    explicit audio_convert(Impl* impl) : audio_buffer(impl) {}
};

}  // namespace media
}  // namespace corvane
