// The FFmpeg audio encoder, registered as the audio encoder "ffmpeg".
//
// Takes blocks in any format, converts them to the format the codec takes,
// cuts them into codec frames and encodes them on the caller's thread.
// Internal to corvane_media.
#pragma once

#include "corvane/media/audio_buffer.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/encoder.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>

struct AVCodec;
struct AVCodecContext;

namespace corvane {
namespace media {

class ffmpeg_audio_encoder : public audio_encoder_queue::Impl {
public:
    // Negotiates sample format, rate and channel layout between the settings
    // ("audio-codec", "audio-sample-format", "audio-sample-rate",
    // "output-audio-channel-layout", "audio-channel-layout",
    // "audio-channels-count", "audio-bitrate") and what the codec supports;
    // the input format comes from the four audio format keys.
    // Throws audio_encoder_queue::error ("invalid settings", "could't find
    // codec", "could't allocate codec context"), boost::bad_lexical_cast for
    // a missing or malformed number, and the converter's errors.
    explicit ffmpeg_audio_encoder(const media_settings_ptr& settings);
    ~ffmpeg_audio_encoder() override;

    // Throws audio_encoder_queue::error "open codec error".
    void open() override;
    // Buffers the block and encodes every whole codec frame. A null block
    // flushes: the samples still buffered go out as a last, shorter frame,
    // then the end of stream, and every packet the codec still holds is
    // queued. Throws audio_encoder_queue::error "failed" when the codec
    // refuses, errors::unexpected when a converted block has the wrong size.
    void encode(const audio_data_ptr& block) override;
    void push(const audio_data_timed_ptr& frame) override;
    media_packet_ptr pop() override;
    void* codec_context() override;
    audio_format_ptr output_format() override;

private:
    // Sends one frame (or, when flushing with nothing buffered, the end of
    // stream) and queues what the codec returns; false when nothing was sent.
    bool encodeData(bool flush);

    boost::shared_ptr<AVCodecContext> context_;
    std::deque<media_packet_ptr> packets_;
    audio_convert_ptr converter_;
    std::int64_t sample_counter_ = 0;
    const AVCodec* codec_ = nullptr;
    audio_format_ptr output_format_;
};

}  // namespace media
}  // namespace corvane
