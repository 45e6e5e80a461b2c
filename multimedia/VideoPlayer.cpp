/*
 * Keeps a surface's picture in step with the audio clock. The play timer, a pause and a deep time
 * change lead to updateFrame, which decides whether a picture is due and posts one read to the
 * worker; the answer comes back through onFrameRead, which stores it and hands it to the surface.
 * A request number and a reading flag tie each answer to the state that asked for it. Setting a
 * source also posts a read of the format, answered in onAspectRead.
 */
#include "multimedia/VideoPlayer.h"

#include "multimedia/VideoSurface.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"

#include <corvane/log_sources.h>
#include <corvane/media/video_data.h>

#include <QTimerEvent>

#include <exception>
#include <string>

namespace Multimedia {
namespace Qml {

namespace {

constexpr float kDefaultAspect = 16.0f / 9.0f;
constexpr int kWarning = 3;

}  // namespace

VideoPlayer::VideoPlayer() : aspect_(kDefaultAspect) {
    connect(this, &AudioPlayer::timeChanged, this, &VideoPlayer::onTimeChanged,
            Qt::DirectConnection);
    connect(this, &Player::stateChanged, this, &VideoPlayer::onStateChanged, Qt::DirectConnection);
}

VideoPlayer::~VideoPlayer() {
    // Comes before surface_ is dropped, so that the clearing update inside setSource can still
    // blank the surface. In a destructor the call resolves to this class's setSource.
    setSource(corvane::media::av_source_ptr());
    surface_ = nullptr;
    frame_.reset();
}

void VideoPlayer::setSource(const corvane::media::av_source_ptr& source) {
    // The source held is the picture source, or the audio player's for a
    // source without pictures, so an empty source still closes its audio.
    const corvane::media::av_source* held = videoSource_ ? videoSource_ : sourceId();
    if (source.get() == held) return;
    // Clearing raises frameRequest_, so a picture still being read from the old source is dropped
    // when it arrives.
    updateFrame(true);
    // Only a pointer the source hands out, no call into its media.
    videoSource_ = source && source->video_source() ? source.get() : nullptr;
    aspect_ = kDefaultAspect;
    AudioPlayer::setSource(source);
    if (videoSource_) {
        // Read after AudioPlayer::setSource; onAspectRead compares it with the current number and
        // drops an answer that belongs to another source.
        const quint64 request = sourceRequest();
        const auto told = Base::DetachedThread::delivering(
            Base::Dispatch::bind(&VideoPlayer::onAspectRead, this));
        postToWorker([request, told](const corvane::media::av_source_ptr& held) {
            float aspect = kDefaultAspect;
            try {
                corvane::media::video_source* video = held ? held->video_source() : nullptr;
                const corvane::media::video_format_ptr format =
                    video ? video->format() : corvane::media::video_format_ptr();
                // A height of 0 would divide by zero, so the default stays; 640 x 480 gives 1.333.
                if (format && format->height() > 0)
                    aspect =
                        static_cast<float>(static_cast<double>(format->width()) / format->height());
            } catch (const std::exception& e) {
                corvane::log_trivial(kWarning,
                                     std::string("Cannot read the preview's format. ") + e.what());
            }
            told(request, aspect);
        });
    }
    emit aspectChanged(aspect());
}

void VideoPlayer::onAspectRead(quint64 sourceRequest, float aspect) {
    if (sourceRequest != this->sourceRequest() || aspect == aspect_) return;
    aspect_ = aspect;
    emit aspectChanged(aspect_);
}

void VideoPlayer::setSurface(VideoSurface* surface) {
    surface_ = surface;
}

void VideoPlayer::updateFrame(bool clear) {
    if (clear) {
        frame_.reset();
        ++frameRequest_;
        reading_ = false;
        if (surface_) surface_->setFrame(corvane::media::video_data_ptr());
        return;
    }
    if (!videoSource_ || !surface_ || reading_) return;
    const double now = static_cast<double>(time());
    double skip = 0;
    if (frame_) {
        if (frame_->time + frame_->duration > now) return;
        // With a picture at time 1000 lasting 40, nothing is read before 1040. At 1060 the lag of
        // 60 is within 80, so the next picture is read; at 1100 the lag of 100 exceeds 80 and
        // becomes the skip.
        if (now - frame_->time > 2 * frame_->duration) skip = now - frame_->time;
    }
    reading_ = true;
    const quint64 request = ++frameRequest_;
    const auto read =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&VideoPlayer::onFrameRead, this));
    postToWorker([request, skip, read](const corvane::media::av_source_ptr& held) {
        corvane::media::video_data_timed_ptr frame;
        try {
            corvane::media::video_source* video = held ? held->video_source() : nullptr;
            if (video) {
                if (skip > 0) video->skip_to(skip);
                frame = video->read();
            }
        } catch (const std::exception& e) {
            corvane::log_trivial(kWarning,
                                 std::string("Cannot read the preview's picture. ") + e.what());
        }
        // Called after a caught failure too, with an empty frame: without an answer reading_ would
        // stay true and block further reads until a clear.
        read(request, frame);
    });
}

void VideoPlayer::onFrameRead(quint64 request, const corvane::media::video_data_timed_ptr& frame) {
    if (request != frameRequest_ || !reading_) return;
    reading_ = false;
    frame_ = frame;
    if (surface_) surface_->setFrame(frame ? frame->data : corvane::media::video_data_ptr());
    // Paused, the picture must be the one at the paused position: a read
    // asked for before the pause may have brought an earlier one.
    if (frame && state() == PauseState) updateFrame(false);
}

void VideoPlayer::onTimeChanged(qint64, bool isDeep) {
    if (!isDeep) return;
    // Clearing first also resets reading_, so the paused update below can ask at once. While
    // playing, the next timer tick asks.
    updateFrame(true);
    if (state() == PauseState) updateFrame(false);
}

void VideoPlayer::onStateChanged(Multimedia::Player::State value) {
    switch (value) {
        case PlayState:
            // The -1 check keeps a repeated PlayState from starting a second timer whose id would
            // overwrite the first.
            if (videoSource_ && frameTimer_ == -1) frameTimer_ = startTimer(25, Qt::CoarseTimer);
            break;
        case PauseState:
            stopFrameTimer();
            updateFrame(false);
            break;
        case StopState:
            stopFrameTimer();
            updateFrame(true);
            break;
    }
}

void VideoPlayer::stopFrameTimer() {
    if (frameTimer_ == -1) return;
    killTimer(frameTimer_);
    frameTimer_ = -1;
}

void VideoPlayer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == frameTimer_) updateFrame(false);
    AudioPlayer::timerEvent(event);
}

}  // namespace Qml
}  // namespace Multimedia
