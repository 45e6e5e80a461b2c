// Decoders and decoder descriptions.
//
// The sources never touch FFmpeg: a stream description (stream_info) hands
// out a decoder_info, the caller converts it to the audio or video kind its
// media_type names (boost::dynamic_pointer_cast yields null on a mismatch) and
// makes a decoder from it with audio_decoder::create or video_decoder::create.
// Packets go in, sample blocks or pictures come out, optionally stamped in
// milliseconds. The FFmpeg implementations live in the codec layer.
//
// A kind front (audio_decoder, audio_decoder_info, ...) keeps a second, typed
// pointer to the implementation its base owns; only the base deletes it.
//
// Decoders hold no lock: one thread at a time uses a decoder. Descriptions
// are immutable and may be shared between threads.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/media_packet.h"
#include "corvane/media/media_source.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace media {

class audio_data;
class video_data;
typedef boost::shared_ptr<audio_data> audio_data_ptr;
typedef boost::shared_ptr<video_data> video_data_ptr;

// ---------------------------------------------------------------- descriptions

class decoder_info;
class audio_decoder_info;
class video_decoder_info;
typedef boost::shared_ptr<decoder_info> decoder_info_ptr;
typedef boost::shared_ptr<audio_decoder_info> audio_decoder_info_ptr;
typedef boost::shared_ptr<video_decoder_info> video_decoder_info_ptr;

// The parameters of a stream's codec.
class decoder_info : public interface_base {
public:
    class Impl : public impl_base {
    public:
        // Codec private data, or null; owned by the description.
        virtual const uint8_t* extradata() const = 0;
        virtual int extradata_size() const = 0;
        virtual std::string name() const = 0;
        // Non-zero: no decoder is to be made for the stream.
        virtual int no_decoder() const = 0;
        // 0 video, 1 audio, other values other kinds.
        virtual int media_type() const = 0;
        virtual vq_codec_id_t codec_id() const = 0;
        virtual std::uint32_t codec_tag() const = 0;
        virtual int profile() const = 0;
        virtual int level() const = 0;
        virtual std::int64_t bit_rate() const = 0;
        virtual vq_rational_t time_base() const = 0;
        virtual std::int64_t rc_max_rate() const = 0;
        virtual int rc_buffer_size() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit decoder_info(Impl* impl);
    ~decoder_info() override;
    decoder_info(const decoder_info&) = delete;
    decoder_info& operator=(const decoder_info&) = delete;

    const uint8_t* extradata() const { return impl_->extradata(); }
    int extradata_size() const { return impl_->extradata_size(); }
    std::string name() const { return impl_->name(); }
    int no_decoder() const { return impl_->no_decoder(); }
    int media_type() const { return impl_->media_type(); }
    vq_codec_id_t codec_id() const { return impl_->codec_id(); }
    std::uint32_t codec_tag() const { return impl_->codec_tag(); }
    int profile() const { return impl_->profile(); }
    int level() const { return impl_->level(); }
    // Cut to 32 bits on purpose: the consumers carry the rate as an int.
    int bit_rate() const { return static_cast<int>(impl_->bit_rate()); }
    vq_rational_t time_base() const { return impl_->time_base(); }
    std::int64_t rc_max_rate() const { return impl_->rc_max_rate(); }
    int rc_buffer_size() const { return impl_->rc_buffer_size(); }

private:
    Impl* impl_;
};

class audio_decoder_info : public decoder_info {
public:
    class Impl : public decoder_info::Impl {
    public:
        virtual int sample_rate() const = 0;
        virtual int channels() const = 0;
        // FFmpeg sample-format number.
        virtual int sample_format() const = 0;
        virtual int block_align() const = 0;
        // FFmpeg channel mask; 0 when unknown.
        virtual std::int64_t channel_layout() const = 0;
        virtual int bits_per_coded_sample() const = 0;
        virtual int bits_per_raw_sample() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit audio_decoder_info(Impl* impl) : decoder_info(impl), audio_impl_(impl) {}

    int sample_rate() const { return audio_impl_->sample_rate(); }
    int channels() const { return audio_impl_->channels(); }
    int sample_format() const { return audio_impl_->sample_format(); }
    int block_align() const { return audio_impl_->block_align(); }
    std::int64_t channel_layout() const { return audio_impl_->channel_layout(); }
    int bits_per_coded_sample() const { return audio_impl_->bits_per_coded_sample(); }
    int bits_per_raw_sample() const { return audio_impl_->bits_per_raw_sample(); }

private:
    Impl* audio_impl_;
};

class video_decoder_info : public decoder_info {
public:
    class Impl : public decoder_info::Impl {
    public:
        virtual int width() const = 0;
        virtual int height() const = 0;
        // FFmpeg pixel-format number.
        virtual int pixel_format() const = 0;
        virtual bool has_b_frames() const = 0;
        virtual vq_rational_t sample_aspect_ratio() const = 0;
        // 64 coefficients owned by the description, or null.
        virtual const std::uint16_t* intra_matrix() const = 0;
        virtual const std::uint16_t* inter_matrix() const = 0;
        virtual int refs() const = 0;
        virtual int ticks_per_frame() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit video_decoder_info(Impl* impl) : decoder_info(impl), video_impl_(impl) {}

    int width() const { return video_impl_->width(); }
    int height() const { return video_impl_->height(); }
    int pixel_format() const { return video_impl_->pixel_format(); }
    bool has_b_frames() const { return video_impl_->has_b_frames(); }
    vq_rational_t sample_aspect_ratio() const { return video_impl_->sample_aspect_ratio(); }
    const std::uint16_t* intra_matrix() const { return video_impl_->intra_matrix(); }
    const std::uint16_t* inter_matrix() const { return video_impl_->inter_matrix(); }
    int refs() const { return video_impl_->refs(); }
    int ticks_per_frame() const { return video_impl_->ticks_per_frame(); }

private:
    Impl* video_impl_;
};

// A description filled by hand: media type audio, a decoder wanted, sample
// format 1 (signed 16-bit interleaved), time base 0/1, everything else 0.
class audio_decoder_info_simple : public audio_decoder_info::Impl {
public:
    // A new description front; the `size` bytes at `extradata` are copied
    // (null or 0 gives none). Throws std::bad_alloc when out of memory.
    static audio_decoder_info_ptr create(vq_codec_id_t codec_id, int sample_rate, int channels,
                                         const uint8_t* extradata, std::size_t size);

    audio_decoder_info_simple(vq_codec_id_t codec_id, int sample_rate, int channels,
                              const uint8_t* extradata, std::size_t size);

    const uint8_t* extradata() const override;
    int extradata_size() const override { return static_cast<int>(extradata_.size()); }
    std::string name() const override { return std::string(); }
    int no_decoder() const override { return no_decoder_; }
    int media_type() const override { return media_type_; }
    vq_codec_id_t codec_id() const override { return codec_id_; }
    std::uint32_t codec_tag() const override { return 0; }
    int profile() const override { return 0; }
    int level() const override { return 0; }
    std::int64_t bit_rate() const override { return 0; }
    vq_rational_t time_base() const override { return {0, 1}; }
    std::int64_t rc_max_rate() const override { return 0; }
    int rc_buffer_size() const override { return 0; }
    int sample_rate() const override { return sample_rate_; }
    int channels() const override { return channels_; }
    int sample_format() const override { return 1; }
    int block_align() const override { return 0; }
    std::int64_t channel_layout() const override { return 0; }
    int bits_per_coded_sample() const override { return 0; }
    int bits_per_raw_sample() const override { return 0; }

private:
    int media_type_ = 1;
    int no_decoder_ = 0;
    vq_codec_id_t codec_id_;
    int sample_rate_;
    int channels_;
    std::vector<uint8_t> extradata_;
};

// ---------------------------------------------------------- additional info

// The names of the codec a decoder opened.
class audio_decoder_additional_info : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual std::string codec_name() const = 0;
        virtual std::string codec_long_name() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit audio_decoder_additional_info(Impl* impl);
    ~audio_decoder_additional_info() override;
    audio_decoder_additional_info(const audio_decoder_additional_info&) = delete;
    audio_decoder_additional_info& operator=(const audio_decoder_additional_info&) = delete;

    std::string codec_name() const { return impl_->codec_name(); }
    std::string codec_long_name() const { return impl_->codec_long_name(); }

private:
    Impl* impl_;
};

class video_decoder_additional_info : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual std::string codec_name() const = 0;
        virtual std::string codec_long_name() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit video_decoder_additional_info(Impl* impl);
    ~video_decoder_additional_info() override;
    video_decoder_additional_info(const video_decoder_additional_info&) = delete;
    video_decoder_additional_info& operator=(const video_decoder_additional_info&) = delete;

    std::string codec_name() const { return impl_->codec_name(); }
    std::string codec_long_name() const { return impl_->codec_long_name(); }

private:
    Impl* impl_;
};

typedef boost::shared_ptr<audio_decoder_additional_info> audio_decoder_additional_info_ptr;
typedef boost::shared_ptr<video_decoder_additional_info> video_decoder_additional_info_ptr;

// ------------------------------------------------------------------ decoders

class decoder;
class audio_decoder;
class video_decoder;
typedef boost::shared_ptr<decoder> decoder_ptr;
typedef boost::shared_ptr<audio_decoder> audio_decoder_ptr;
typedef boost::shared_ptr<video_decoder> video_decoder_ptr;

class decoder : public interface_base {
public:
    // The codec has no decoder or refuses to open; the failing call
    // ("avcodec_find_decoder" or "avcodec_open") and, for the second, its
    // negated result are attached.
    class create_error : public virtual errors::error {
    public:
        create_error() = default;
    };
    // A packet the codec rejects; call name and negated result attached.
    class decode_error : public virtual errors::error {
    public:
        decode_error() = default;
    };

    class Impl : public impl_base {
    public:
        // Forgets everything carried over from earlier packets, so decoding
        // can restart at another place of the stream.
        virtual void reset() = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit decoder(Impl* impl);
    ~decoder() override;
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;

    void reset() { impl_->reset(); }

private:
    Impl* impl_;
};

class audio_decoder : public decoder {
public:
    class Impl : public decoder::Impl {
    public:
        // Every sample the packet decoded to, possibly none; never null.
        virtual audio_data_ptr decode(const media_packet_ptr& packet) = 0;
        // The same block stamped in ms; never null.
        virtual audio_data_timed_ptr decode_timed(const media_packet_ptr& packet) = 0;
        // The codec as opened.
        virtual audio_decoder_info_ptr info() = 0;
        virtual audio_decoder_additional_info_ptr additional_info() = 0;
        // The same as reset().
        virtual void flush() = 0;
    };

    // Empty when the description's no_decoder is set; otherwise an FFmpeg
    // decoder opened for it. Throws decoder::create_error when the codec has
    // no decoder or cannot be opened, errors::bad_alloc when out of memory,
    // errors::invalid_pointer for a null description.
    static audio_decoder_ptr create(const audio_decoder_info* info);
    static audio_decoder_ptr create(const audio_decoder_info_ptr& info);

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit audio_decoder(Impl* impl) : decoder(impl), audio_impl_(impl) {}

    audio_data_ptr decode(const media_packet_ptr& packet) { return audio_impl_->decode(packet); }
    audio_data_timed_ptr decode_timed(const media_packet_ptr& packet) {
        return audio_impl_->decode_timed(packet);
    }
    audio_decoder_info_ptr info() { return audio_impl_->info(); }
    audio_decoder_additional_info_ptr additional_info() { return audio_impl_->additional_info(); }
    void flush() { audio_impl_->flush(); }

private:
    Impl* audio_impl_;
};

class video_decoder : public decoder {
public:
    class Impl : public decoder::Impl {
    public:
        // The picture this packet completed, or empty.
        virtual video_data_ptr decode(const media_packet_ptr& packet) = 0;
        // The same picture stamped in ms, or empty.
        virtual video_data_timed_ptr decode_timed(const media_packet_ptr& packet) = 0;
        // The codec in its current state.
        virtual video_decoder_info_ptr info() = 0;
        virtual video_decoder_additional_info_ptr additional_info() = 0;
    };

    // As audio_decoder::create, for pictures.
    static video_decoder_ptr create(const video_decoder_info* info);
    static video_decoder_ptr create(const video_decoder_info_ptr& info);

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit video_decoder(Impl* impl) : decoder(impl), video_impl_(impl) {}

    // A packet of size 0 asks for the pictures the codec still holds back,
    // one per call, until an empty result; reset() then readies it for new
    // packets. Throws decoder::decode_error for a packet the codec rejects.
    video_data_ptr decode(const media_packet_ptr& packet) { return video_impl_->decode(packet); }
    video_data_timed_ptr decode_timed(const media_packet_ptr& packet) {
        return video_impl_->decode_timed(packet);
    }
    video_decoder_info_ptr info() { return video_impl_->info(); }
    // The same description as info(), through the base kind.
    decoder_info_ptr decoder_info() { return video_impl_->info(); }
    video_decoder_additional_info_ptr additional_info() { return video_impl_->additional_info(); }

private:
    Impl* video_impl_;
};

}  // namespace media
}  // namespace corvane
