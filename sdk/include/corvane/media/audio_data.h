// One block of uncompressed audio samples with the description of its format.
//
// Decoders deliver blocks, sample buffers take them in and hand them out,
// filters change their samples in place, and timed wrappers add position and
// duration (a block has no time of its own). Interleaved blocks hold sample
// frames one after another; planar blocks hold one plane per channel, back to
// back with no padding.
//
// A block has no lock: it is built on one thread and handed on; several
// threads may read it, but a writer (writable_data ... end_write) needs it to
// itself.
#pragma once

#include "corvane/media/audio_format.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace corvane {
namespace media {

class audio_data;
typedef boost::shared_ptr<audio_data> audio_data_ptr;

class audio_data : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual const uint8_t* data() const = 0;
        virtual const uint8_t* sample_ptr(std::int32_t channel, std::int32_t sample) const = 0;
        virtual std::int32_t byte_size() const = 0;
        virtual std::int64_t frame_size() const = 0;
        virtual std::int32_t sample_count() const = 0;
        virtual int sample_format() const = 0;
        virtual std::int64_t channel_layout() const = 0;
        virtual int channels() const = 0;
        virtual int bits_per_sample() const = 0;
        virtual uint8_t* writable_data() = 0;
        virtual void end_write() = 0;
    };

    const uint8_t* data() const { return impl_->data(); }
    // First byte of sample `sample` of channel `channel`; indices are not
    // checked.
    const uint8_t* sample_ptr(std::int32_t channel, std::int32_t sample) const {
        return impl_->sample_ptr(channel, sample);
    }
    std::int32_t byte_size() const { return impl_->byte_size(); }
    std::int64_t frame_size() const { return impl_->frame_size(); }
    std::int32_t sample_count() const { return impl_->sample_count(); }
    int sample_format() const { return impl_->sample_format(); }
    std::int64_t channel_layout() const { return impl_->channel_layout(); }
    int channels() const { return impl_->channels(); }
    int bits_per_sample() const { return impl_->bits_per_sample(); }
    // Writers change samples through this pointer, then call end_write().
    uint8_t* writable_data() { return impl_->writable_data(); }
    void end_write() { impl_->end_write(); }

    ~audio_data() override;
    audio_data(const audio_data&) = delete;
    audio_data& operator=(const audio_data&) = delete;

protected:
    // Takes ownership of `impl`.
    explicit audio_data(Impl* impl) : impl_(impl) {}
    // Deletes the current implementation, then takes ownership of `impl`.
    void set_impl(Impl* impl);
    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

class audio_data_common_impl;

// A block over one contiguous byte buffer that it borrows, takes over or
// copies (vq_own_buffer_t):
// - borrow: the caller keeps the bytes alive as long as the block uses them;
// - take: the bytes come from new[] and the block frees them with delete[];
//   ownership passes at the call, also when the call throws;
// - copy: the block allocates its own array (zeroed when `data` is null).
class audio_data_common : public audio_data {
public:
    // Rate, channels, sample format, layout and frame size come from `format`,
    // which must not be null (errors::invalid_pointer). A size above the
    // largest 32-bit count throws errors::invalid_argument; std::bad_alloc
    // when a copy cannot be allocated.
    audio_data_common(const audio_format* format, uint8_t* data, std::uint64_t size,
                      vq_own_buffer_t own);
    // No data, size 0, sample format -1.
    audio_data_common();

    // Replaces the data area (the old one is freed when owned); the sample
    // count follows the new size. Errors as for the constructor; the block
    // keeps its previous data when one is thrown.
    void set_data(uint8_t* data, std::uint64_t size, vq_own_buffer_t own);
    // Grows the data area to at least n bytes, keeping the bytes in use.
    void reserve(std::uint64_t n);

private:
    audio_data_common_impl* common_;
};

// `ms` milliseconds of silence in `format` (sample rate × ms / 1000 sample
// frames, cut toward zero; 0 for a negative or NaN duration). Unsigned 8-bit
// formats are filled with their mid value 128, all others with 0.
// Throws errors::invalid_pointer for a null format and
// errors::invalid_argument when the block would exceed 2^31 - 1 bytes.
audio_data_ptr make_silence(const audio_format* format, double ms);

}  // namespace media
}  // namespace corvane
