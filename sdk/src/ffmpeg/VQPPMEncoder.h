// The PPM picture encoder: one binary PPM image per picture, each handed out
// as one packet. Registered as the video encoder "ppm"; the raw-file muxer
// "corvane/ppm" appends the images into one file.
//
// Internal to corvane_media. No lock: one thread drives a queue.
#pragma once

#include "corvane/media/encoder.h"

#include <deque>
#include <vector>

namespace corvane {
namespace media {

class ppm_encoder_impl : public video_encoder_queue::Impl {
public:
    // Reads the integer keys "format" (6), "width", "height" and "line_size"
    // (0: take the picture's own); a null handle keeps the defaults. A value
    // that is not a whole integer throws boost::bad_lexical_cast.
    explicit ppm_encoder_impl(const media_settings_ptr& settings);

    void open() override {}
    // Queues one image of the picture, which must be packed 24-bit RGB whose
    // plane 0 holds every row read (the size settings are the caller's duty).
    // Throws errors::invalid_pointer for a null picture or one without
    // pixels, errors::invalid_argument when the image would not fit a packet,
    // std::bad_alloc when memory runs out (the queue keeps what it had).
    void send(const video_data_ptr& picture) override { encode(picture); }
    // A null frame adds nothing: nothing is held back to flush.
    void push(const video_data_timed_ptr& frame) override;
    media_packet_ptr pop() override;
    void* codec_context() override { return nullptr; }

private:
    void encode(const video_data_ptr& picture);

    std::vector<uint8_t> frame_buffer_;
    std::deque<media_packet_ptr> packets_;
    int format_ = 6;
    int width_ = 0;
    int height_ = 0;
    int line_size_ = 0;
};

}  // namespace media
}  // namespace corvane
