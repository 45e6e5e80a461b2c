/*
 * Holds blocks of audio samples together with their format, and makes silent blocks. audio_data
 * owns an implementation object, and audio_data_common keeps a second, typed pointer to it for the
 * calls that change the bytes. A block may borrow, take over or copy its bytes, and owned_ records
 * whether it must free them. Whenever the bytes are replaced, the byte size and the sample count
 * are updated together.
 */
#include "corvane/media/audio_data.h"

#include "corvane/errors.h"

#include <boost/make_shared.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace corvane {
namespace media {

audio_data::~audio_data() {
    delete impl_;
}

void audio_data::set_impl(Impl* impl) {
    delete impl_;
    impl_ = impl;
}

// Owned bytes are freed with delete[], so memory handed over with vq_buffer_take must come from
// new[]. Borrowed bytes must outlive the block or be replaced first.
class audio_data_common_impl : public audio_data::Impl {
public:
    audio_data_common_impl() = default;

    explicit audio_data_common_impl(const audio_format* format)
        : sample_format_(format->sample_format()),
          channel_layout_(format->channel_layout()),
          channels_(format->channels()),
          bits_per_sample_(format->bits_per_sample()),
          sample_rate_(format->sample_rate()),
          stored_frame_size_(format->frame_size()) {}

    ~audio_data_common_impl() override { release(); }

    const uint8_t* data() const override { return data_; }

    const uint8_t* sample_ptr(std::int32_t channel, std::int32_t sample) const override {
        const std::int64_t bytes = bits_per_sample_ / 8;
        // Planar blocks keep each channel in its own plane; an interleaved
        // address would point into the wrong channel.
        if (sample_format_is_planar(sample_format_))
            return data_ + (static_cast<std::int64_t>(channel) * sample_count_ + sample) * bytes;
        // Interleaved 16-bit stereo puts sample 3 of channel 1 at byte 3 * 4 + 1 * 2 = 14.
        return data_ + sample * frame_size() + channel * bytes;
    }

    std::int32_t byte_size() const override { return size_; }

    std::int64_t frame_size() const override {
        // Without a format the bit depth is -1, and the frame size is then 0.
        if (bits_per_sample_ < 0) return 0;
        return static_cast<std::int64_t>(bits_per_sample_ / 8) * channels_;
    }

    std::int32_t sample_count() const override { return sample_count_; }
    int sample_format() const override { return sample_format_; }
    std::int64_t channel_layout() const override { return channel_layout_; }
    int channels() const override { return channels_; }
    int bits_per_sample() const override { return bits_per_sample_; }
    uint8_t* writable_data() override { return data_; }
    void end_write() override {}

    // Replaces the block's bytes; the format stays. An ownership value outside the three known
    // ones is ignored without an error.
    void set_data(uint8_t* data, std::uint64_t size, vq_own_buffer_t own) {
        if (own != vq_buffer_borrow && own != vq_buffer_take && own != vq_buffer_copy) return;
        if (size > static_cast<std::uint64_t>(INT32_MAX)) {
            // With take, the caller has given the bytes up even if the call fails, so they are
            // freed here, except when they are the block's current bytes, which it keeps.
            if (own == vq_buffer_take && data != data_) delete[] data;
            BOOST_THROW_EXCEPTION(errors::invalid_argument());
        }
        if (own == vq_buffer_copy) {
            // The copy is made before the old bytes are released, so the source may lie inside
            // this block, and a failed allocation leaves the block unchanged.
            uint8_t* copy = new uint8_t[size]();
            if (data && size) std::memcpy(copy, data, size);
            release();
            data_ = copy;
            owned_ = true;
        } else {
            // Handing a block its own bytes again must not free them.
            if (data != data_) release();
            data_ = data;
            owned_ = (own == vq_buffer_take);
        }
        capacity_ = size;
        size_ = static_cast<std::int32_t>(size);
        update_sample_count();
    }

    // Grows the storage without changing the size or the sample count; the added bytes are zero. A
    // borrowed block that has to grow moves to memory of its own, and the borrowed bytes are left
    // alone.
    void reserve(std::uint64_t n) {
        if (capacity_ >= n) return;
        uint8_t* grown = new uint8_t[n]();
        if (data_ && size_) std::memcpy(grown, data_, size_);
        release();
        data_ = grown;
        owned_ = true;
        capacity_ = n;
    }

private:
    // Leaves size_ and capacity_ as they are; callers that go on using the block set data_ again
    // right away.
    void release() {
        if (owned_) delete[] data_;
        data_ = nullptr;
        owned_ = false;
    }

    // A stored frame size of 0 (unknown sample format) gives no samples
    // rather than a division by zero.
    void update_sample_count() {
        // The stored frame size spans all channels, for planar data too, so this is a count per
        // channel. 1922 bytes with 4-byte frames give 480 samples; the 2 spare bytes still count
        // in size_.
        sample_count_ =
            stored_frame_size_ > 0 ? static_cast<std::int32_t>(size_ / stored_frame_size_) : 0;
    }

    uint8_t* data_ = nullptr;
    std::uint64_t capacity_ = 0;
    std::int32_t size_ = 0;
    bool owned_ = false;
    std::int32_t sample_count_ = 0;
    int sample_format_ = -1;
    std::int64_t channel_layout_ = 0;
    int channels_ = 0;
    int bits_per_sample_ = -1;
    int sample_rate_ = 0;
    std::int64_t stored_frame_size_ = 0;
};

namespace {
audio_data_common_impl* make_impl(const audio_format* format, uint8_t* data, std::uint64_t size,
                                  vq_own_buffer_t own) {
    if (!format) {
        // Keeps the promise of take when there is no format: the bytes are freed before the
        // exception leaves.
        if (own == vq_buffer_take) delete[] data;
        BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    }
    // The unique_ptr frees the implementation if set_data throws on an oversized block.
    std::unique_ptr<audio_data_common_impl> impl(new audio_data_common_impl(format));
    impl->set_data(data, size, own);
    return impl.release();
}
}  // namespace

audio_data_common::audio_data_common(const audio_format* format, uint8_t* data, std::uint64_t size,
                                     vq_own_buffer_t own)
    : audio_data(make_impl(format, data, size, own)) {
    // common_ does not own the object; the base class deletes it through impl_.
    common_ = static_cast<audio_data_common_impl*>(impl());
}

// Such a block has no format, so its sample count stays 0 whatever bytes are set later.
audio_data_common::audio_data_common() : audio_data(new audio_data_common_impl()) {
    common_ = static_cast<audio_data_common_impl*>(impl());
}

void audio_data_common::set_data(uint8_t* data, std::uint64_t size, vq_own_buffer_t own) {
    common_->set_data(data, size, own);
}

void audio_data_common::reserve(std::uint64_t n) {
    common_->reserve(n);
}

// At 48000 Hz, 10 ms gives 480 samples, which is 1920 bytes with 4-byte frames. Anything shorter
// than one sample, a negative length and NaN included, leaves the count at 0 and gives an empty
// block.
audio_data_ptr make_silence(const audio_format* format, double ms) {
    if (!format) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    const double samples = format->sample_rate() * (ms / 1000.0);
    const std::int64_t frame = format->frame_size();
    // Counts are cut toward zero; negative, NaN and oversized requests are
    // refused before the conversion to an integer could misbehave.
    std::int64_t count = 0;
    if (samples >= 1.0) {
        if (samples >= static_cast<double>(INT32_MAX))
            BOOST_THROW_EXCEPTION(errors::invalid_argument());
        count = static_cast<std::int64_t>(samples);
    }
    const std::int64_t bytes = count * frame;
    // The sample count can fit in 32 bits while the bytes do not, so the product is checked
    // separately in 64 bits.
    if (bytes > INT32_MAX) BOOST_THROW_EXCEPTION(errors::invalid_argument());
    // Unsigned 8-bit samples swing around 128, so zero bytes would be full negative level rather
    // than silence.
    const int fill = (format->sample_format() == vq_sample_fmt_u8 ||
                      format->sample_format() == vq_sample_fmt_u8p)
                         ? 128
                         : 0;
    std::unique_ptr<uint8_t[]> array(new uint8_t[bytes]);
    std::memset(array.get(), fill, bytes);
    boost::shared_ptr<audio_data_common> block =
        boost::make_shared<audio_data_common>(format, nullptr, 0, vq_buffer_borrow);
    // Ownership moves only once the block exists, so a throw while creating it cannot leak the
    // array.
    block->set_data(array.release(), bytes, vq_buffer_take);
    return block;
}

}  // namespace media
}  // namespace corvane
