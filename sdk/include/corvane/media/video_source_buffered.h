// A video source that reads ahead of its consumer.
//
// A worker thread pulls pictures from an inner video source into a queue of
// at most 7 frames (one more waits in the worker), so the inner source renders
// or decodes later pictures while the consumer encodes earlier ones. The
// slideshow renderer wraps its picture source in one for a render; to seek it
// stops the worker, seeks the inner source itself and starts the worker again.
//
// Threads: one consumer thread calls every public operation; the worker is
// the only other thread. The inner source is not owned and must outlive this
// object; the forwarded operations (duration, format, is_enabled,
// set_enabled, frame_rate) reach it on the consumer's thread while the worker
// may be inside its read(), so the inner source must allow that.
#pragma once

#include "corvane/media/media_source.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <deque>
#include <exception>

namespace corvane {
namespace media {

class video_source_buffered : public video_source {
public:
    // Starts nothing; `inner` must not be null.
    explicit video_source_buffered(video_source* inner);
    // Stops and joins the worker, then writes the inner read time and the
    // average read rate over the object's whole life to log_info.
    ~video_source_buffered() override;
    video_source_buffered(const video_source_buffered&) = delete;
    video_source_buffered& operator=(const video_source_buffered&) = delete;

    // Stops a running worker, drops the queued frames and starts a new worker
    // from the inner source's current position. A failure kept from the
    // previous worker is forgotten. Throws boost::thread_resource_error when
    // the thread cannot be started.
    void start();
    // Asks the worker to end and joins it; the worker notices within about
    // 10 ms even while the queue is full. Frames already queued stay readable.
    // Throws boost::thread_resource_error when called on the worker itself.
    void stop();

    // The next frame, waiting for the worker to deliver it; an empty pointer
    // once the inner source is exhausted, and also when no worker runs and
    // nothing is queued. When the inner source failed on the worker, the
    // frames queued before the failure are delivered and then its exception
    // is raised here, on every call, until the next start().
    video_data_timed_ptr read() override;
    // Drops `delta` ms of frames: queued frames first, the rest through the
    // inner source's skip_to; returns the new position. With a worker running
    // the worker does it while this call waits; without one it is done here.
    // Raises a failure kept from the worker, and the inner source's errors.
    double skip_to(double delta) override;
    // Time of the next frame read() gives.
    double position() override;

    double duration() override { return inner_->duration(); }
    bool is_enabled() override { return inner_->is_enabled(); }
    void set_enabled(bool on) override { inner_->set_enabled(on); }
    video_format_ptr format() override { return inner_->format(); }
    double frame_rate() override { return inner_->frame_rate(); }

    // Frames the queue holds at most.
    static constexpr std::size_t capacity = 7;

private:
    enum request_t : std::int32_t { no_request = 0, skip_request = 1, stop_request = 2 };

    void run();
    // Worker side, state lock held: carries out a pending request; false to
    // leave.
    bool handle_request();
    // State lock held: drops queued frames up to `target`, skips the rest in
    // the inner source and takes the position from it.
    void skip_locked(double target);
    // Worker side: waits for room; false when a request came in meanwhile
    // and the frame was dropped.
    bool offer(const video_data_timed_ptr& frame);
    void request_stop();
    void clear_queue();

    // Guards request_, skip_amount_, position_, running_ and failure_.
    boost::mutex state_mutex_;
    boost::condition_variable state_changed_;
    video_source* inner_;

    std::deque<video_data_timed_ptr> queue_;
    boost::mutex queue_mutex_;
    boost::condition_variable not_full_;
    boost::condition_variable not_empty_;

    boost::thread worker_;
    bool running_ = false;
    double position_ = 0;
    std::int32_t request_ = no_request;
    double skip_amount_ = 0;
    // What ended the last worker early; raised to the consumer.
    std::exception_ptr failure_;

    // Written by the workers only, read after they are joined.
    std::uint64_t frames_read_ = 0;
    double read_time_ns_ = 0;
};

}  // namespace media
}  // namespace corvane
