// The FFmpeg video decoder behind video_decoder::create.
//
// Builds and opens its own codec context from a stream's description and
// turns packets into pictures, stamping each with a time and a duration in
// milliseconds from the packets' time stamps, time base and frame rate and a
// running clock. Every picture handed out holds its own reference to the
// decoded frame's buffers, so it stays valid after further decoding and after
// the decoder is gone.
//
// One thread at a time (its owner's reading thread); no locks.
#pragma once

#include "corvane/media/decoder.h"

#include <string>

namespace corvane {
namespace media {

// The names of the codec a decoder opened, fixed at construction.
class video_decoder_additional_info_ : public video_decoder_additional_info {
public:
    video_decoder_additional_info_(const std::string& codec_name,
                                   const std::string& codec_long_name);
};

class ff_video_decoder : public video_decoder {
public:
    // Opens a decoder for `info` (not null: errors::invalid_pointer). Throws
    // decoder::create_error when FFmpeg has no decoder for the codec or
    // cannot open it, errors::bad_alloc when out of memory. Nothing stays
    // allocated on failure.
    explicit ff_video_decoder(const video_decoder_info* info);
};

namespace details {

// The running clock of the video decoder, in seconds: what a picture's time
// and duration are, given its packet's values.
class video_clock {
public:
    // `time_stamp` in `time_base` units, vq_nopts_value when the picture has
    // none; `packet_duration` in the same units, 0 or less when unknown.
    // Results in milliseconds.
    void stamp(vq_ts_t time_stamp, vq_rational_t time_base, int packet_duration,
               vq_rational_t frame_rate, int repeat_pict, double& time_ms, double& duration_ms);
    void reset();

    bool valid() const { return valid_; }
    double last_time() const { return last_time_; }
    double last_duration() const { return last_duration_; }

private:
    bool valid_ = false;
    double last_time_ = 0;
    double last_duration_ = 0;
};

}  // namespace details

}  // namespace media
}  // namespace corvane
