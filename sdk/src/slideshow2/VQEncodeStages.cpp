/*
 * Converts, encodes and muxes a stream of passes, inline or across two worker threads. When
 * threaded, each pass is queued for the video worker and, if it has an audio step, for the audio
 * worker too. The audio worker leaves its packets in the pass and marks it done; the video worker,
 * the muxer's only writer, waits for that mark, writes them and counts the pass as written. One
 * mutex guards the queues, counters, failure and stop flag, and one condition variable serves all
 * waits. The caller converts a picture, submits it, and ends with finish().
 */
#include "VQEncodeStages.h"

#include "corvane/errors.h"
#include "corvane/media/media_source.h"

#include <pthread.h>

#include <utility>

namespace corvane {
namespace media {
namespace slideshow2 {

encode_stages::encode_stages(std::vector<picture_convert_ptr> converters,
                             video_encoder_queue_ptr video, audio_encoder_queue_ptr audio,
                             media_muxer_ptr muxer)
    : converters_(std::move(converters)),
      video_(std::move(video)),
      audio_(std::move(audio)),
      muxer_(std::move(muxer)) {
    // Checked before a thread starts, so a throw here leaves nothing to join. An empty list would
    // also leave convert() without a slot 0.
    if (converters_.empty() || !video_ || !audio_ || !muxer_)
        BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    for (const picture_convert_ptr& converter : converters_)
        if (!converter) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    if (!handed_off()) return;
    video_thread_ = std::thread(&encode_stages::run_video, this);
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // terminates the process, so the video worker is stopped and joined here.
    try {
        audio_thread_ = std::thread(&encode_stages::run_audio, this);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        video_thread_.join();
        throw;
    }
}

encode_stages::~encode_stages() {
    {
        // Set under the mutex, so a worker between testing its predicate and falling asleep cannot
        // miss the stop.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (video_thread_.joinable()) video_thread_.join();
    if (audio_thread_.joinable()) audio_thread_.join();
}

void encode_stages::wait_for_room(std::unique_lock<std::mutex>& lock) {
    // With 3 converters, 5 passes submitted and 2 written, 2 + 3 > 5 is false and the caller
    // waits; a third written pass lets it go on. A failure must end the wait too, since the video
    // worker has then left and written_ no longer grows.
    changed_.wait(lock, [&] { return failure_ || written_ + converters_.size() > submitted_; });
    if (failure_) std::rethrow_exception(failure_);
}

video_data_timed_ptr encode_stages::convert(const video_data_timed_ptr& picture) {
    if (!picture) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    std::size_t slot = 0;
    if (handed_off()) {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_for_room(lock);
        // Pass 5 of a ring of 3 gets slot 2, last used by pass 2, which is already written. Only
        // submit() advances submitted_, so a second convert() before it would reuse the same slot.
        slot = submitted_ % converters_.size();
    }
    // Converts without the lock, so the workers keep running meanwhile.
    return make_media_data_timed(converters_[slot]->convert(picture->data), picture->duration,
                                 picture->time);
}

void encode_stages::submit(video_data_timed_ptr picture, bool audio_step,
                           audio_data_timed_ptr block) {
    if (!handed_off()) {
        encode_video(picture);
        if (audio_step)
            for (const media_packet_ptr& packet : encode_audio(block))
                muxer_->write_packet(packet, 1);
        return;
    }
    const pass_ptr next = std::make_shared<pass>();
    next->picture = std::move(picture);
    next->block = std::move(block);
    next->audio_step = audio_step;
    // A pass without audio never reaches the audio worker, so it starts out done; otherwise the
    // video worker would wait for it for ever.
    next->audio_done = !audio_step;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Needed for a pass that had no convert() before it, such as a flush with an empty
        // picture.
        wait_for_room(lock);
        ++submitted_;
        video_queue_.push_back(next);
        if (audio_step) audio_queue_.push_back(next);
    }
    changed_.notify_all();
}

void encode_stages::finish() {
    if (!handed_off()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || written_ == submitted_; });
    if (failure_) std::rethrow_exception(failure_);
}

std::chrono::steady_clock::duration encode_stages::video_wait() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_wait_;
}

void encode_stages::encode_video(const video_data_timed_ptr& picture) {
    video_->push(picture);
    while (media_packet_ptr packet = video_->pop()) muxer_->write_packet(packet, 0);
}

std::vector<media_packet_ptr> encode_stages::encode_audio(const audio_data_timed_ptr& block) {
    // Packets are returned, not written, because on the audio worker the muxer belongs to the
    // other thread.
    audio_->push(block);
    std::vector<media_packet_ptr> packets;
    while (media_packet_ptr packet = audio_->pop()) packets.push_back(packet);
    return packets;
}

encode_stages::pass_ptr encode_stages::take(std::deque<pass_ptr>& queue,
                                             std::chrono::steady_clock::duration* waited) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto asked = std::chrono::steady_clock::now();
    changed_.wait(lock, [&] { return stopping_ || !queue.empty(); });
    if (waited) *waited += std::chrono::steady_clock::now() - asked;
    // Stopping wins over passes still queued.
    if (stopping_) return pass_ptr();
    pass_ptr next = std::move(queue.front());
    queue.pop_front();
    return next;
}

void encode_stages::run_video() {
    pthread_setname_np(pthread_self(), "video-encoder");
    bool first = true;
    for (;;) {
        const pass_ptr next = take(video_queue_, first ? nullptr : &video_wait_);
        first = false;
        if (!next) return;
        try {
            encode_video(next->picture);
            // Frees the picture before the wait for audio; its ring slot stays taken until
            // written_ grows.
            next->picture.reset();
            // This pass's audio packets follow its video packets, as in turn.
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The audio worker marks its passes done even after a failure, so this wait ends.
                // It does not touch a pass once marked, so the packets can be read below without
                // the lock.
                changed_.wait(lock, [&] { return stopping_ || next->audio_done; });
                if (stopping_) return;
            }
            if (next->audio_failure) std::rethrow_exception(next->audio_failure);
            for (const media_packet_ptr& packet : next->audio_packets)
                muxer_->write_packet(packet, 1);
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted only after both streams' packets are written; this frees the ring slot and
            // lets finish() return.
            ++written_;
        }
        changed_.notify_all();
    }
}

void encode_stages::run_audio() {
    pthread_setname_np(pthread_self(), "audio-encoder");
    // After a failure the encoder is left alone; the video worker stops at
    // the failed pass, so later passes are only marked done.
    bool failed = false;
    for (;;) {
        const pass_ptr next = take(audio_queue_, nullptr);
        if (!next) return;
        std::vector<media_packet_ptr> packets;
        std::exception_ptr failure;
        if (!failed) {
            try {
                packets = encode_audio(next->block);
            } catch (...) {
                failure = std::current_exception();
                failed = true;
            }
        }
        next->block.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            next->audio_packets = std::move(packets);
            next->audio_failure = failure;
            next->audio_done = true;
        }
        changed_.notify_all();
    }
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
