#include "multimedia/VideoPlayer.h"

#include "multimedia/VideoSurface.h"

#include <corvane/media/video_data.h>

#include <QTimerEvent>

namespace Multimedia {
namespace Qml {

VideoPlayer::VideoPlayer() {
    connect(this, &AudioPlayer::timeChanged, this, &VideoPlayer::onTimeChanged,
            Qt::DirectConnection);
    connect(this, &Player::stateChanged, this, &VideoPlayer::onStateChanged, Qt::DirectConnection);
}

VideoPlayer::~VideoPlayer() {
    setSource(corvane::media::av_source_ptr());
    surface_ = nullptr;
    frame_.reset();
    videoSource_.reset();
}

void VideoPlayer::setSource(const corvane::media::av_source_ptr& source) {
    // The source held is the picture source, or the audio player's for a
    // source without pictures, so an empty source still closes its audio.
    const corvane::media::av_source_ptr& held = videoSource_ ? videoSource_ : this->source();
    if (source == held) return;
    updateFrame(true);
    videoSource_ = source && source->video_source() ? source : corvane::media::av_source_ptr();
    AudioPlayer::setSource(source);
    emit aspectChanged(aspect());
}

void VideoPlayer::setSurface(VideoSurface* surface) {
    surface_ = surface;
}

float VideoPlayer::aspect() const {
    if (videoSource_) {
        const corvane::media::video_format_ptr format = videoSource_->video_source()->format();
        if (format && format->height() > 0)
            return static_cast<float>(static_cast<double>(format->width()) / format->height());
    }
    return 16.0f / 9.0f;
}

void VideoPlayer::updateFrame(bool clear) {
    if (clear) {
        frame_.reset();
        if (surface_) surface_->setFrame(corvane::media::video_data_ptr());
        return;
    }
    if (!videoSource_ || !surface_) return;
    corvane::media::video_source* video = videoSource_->video_source();
    const double now = static_cast<double>(time());
    if (frame_) {
        if (frame_->time + frame_->duration > now) return;
        if (now - frame_->time > 2 * frame_->duration) video->skip_to(now - frame_->time);
    }
    frame_ = video->read();
    surface_->setFrame(frame_ ? frame_->data : corvane::media::video_data_ptr());
}

void VideoPlayer::onTimeChanged(qint64, bool isDeep) {
    if (!isDeep) return;
    updateFrame(true);
    if (state() == PauseState) updateFrame(false);
}

void VideoPlayer::onStateChanged(Multimedia::Player::State value) {
    switch (value) {
        case PlayState:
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
