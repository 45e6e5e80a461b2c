// The encoding stages behind the render loop: picture conversion, the video
// and audio encoders and the muxer.
//
// In turn, each pass converts, encodes and writes on the calling thread
// before the call returns. Handed off, the caller only converts, into a ring
// of pictures; the video encoder runs on a thread of its own and writes every
// pass's packets, and the music's encoder runs on another. Passes are written
// in the order they were submitted, each pass's video packets before its
// audio packets, so the muxer sees exactly the calls it sees in turn and the
// file's bytes are the same. At most one pass per picture of the ring is in
// flight, so the converter never overwrites a picture the encoder still reads.
//
// Called from one thread (the render thread). The workers use the encoders
// and the muxer until finish() returns or the object is destroyed; the caller
// leaves them alone meanwhile.
#pragma once

#include "corvane/media/audio_data.h"
#include "corvane/media/encoder.h"
#include "corvane/media/media_muxer.h"
#include "corvane/media/picture_convert.h"
#include "corvane/media/video_data.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

class encode_stages {
public:
    // One converter per picture of the ring; a single one runs the stages in
    // turn. All pointers must be set.
    encode_stages(std::vector<picture_convert_ptr> converters, video_encoder_queue_ptr video,
                  audio_encoder_queue_ptr audio, media_muxer_ptr muxer);
    // Passes not yet written are dropped; the workers are joined.
    ~encode_stages();
    encode_stages(const encode_stages&) = delete;
    encode_stages& operator=(const encode_stages&) = delete;

    // The next pass's picture converted, once the ring has room for it.
    // Rethrows a failure of an earlier pass.
    video_data_timed_ptr convert(const video_data_timed_ptr& picture);
    // One pass: the video's picture (empty flushes the encoder); then, when
    // `audio_step`, the audio block (empty flushes). Rethrows a failure of an
    // earlier pass, or of this one in turn.
    void submit(video_data_timed_ptr picture, bool audio_step, audio_data_timed_ptr block);
    // Returns once every submitted pass is written; rethrows the first
    // failure in pass order.
    void finish();
    // How long the video encoder waited for its next pass, after the first.
    std::chrono::steady_clock::duration video_wait() const;

private:
    struct pass {
        video_data_timed_ptr picture;
        audio_data_timed_ptr block;
        bool audio_step = false;
        // Set by the audio worker under the mutex.
        bool audio_done = false;
        std::vector<media_packet_ptr> audio_packets;
        std::exception_ptr audio_failure;
    };
    typedef std::shared_ptr<pass> pass_ptr;

    bool handed_off() const { return converters_.size() > 1; }
    // Waits (mutex held) until the next pass may start; rethrows a failure.
    void wait_for_room(std::unique_lock<std::mutex>& lock);
    // The queue's next pass, or none once stopping; the time waited goes
    // into `waited` when given.
    pass_ptr take(std::deque<pass_ptr>& queue, std::chrono::steady_clock::duration* waited);
    void run_video();
    void run_audio();
    void encode_video(const video_data_timed_ptr& picture);
    std::vector<media_packet_ptr> encode_audio(const audio_data_timed_ptr& block);

    std::vector<picture_convert_ptr> converters_;
    video_encoder_queue_ptr video_;
    audio_encoder_queue_ptr audio_;
    media_muxer_ptr muxer_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<pass_ptr> video_queue_;
    std::deque<pass_ptr> audio_queue_;
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::chrono::steady_clock::duration video_wait_{};
    std::thread video_thread_;
    std::thread audio_thread_;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
