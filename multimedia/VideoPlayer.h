// The preview's pictures: an audio player whose clock drives the pictures of
// the same av_source. Each 25 ms tick while playing asks the worker for the
// picture due at the audio time and hands it to the surface when it comes;
// pausing and seeking ask at once.
//
// The pictures are read on the audio player's worker, never on the GUI
// thread: one read at a time, its answer tagged so that one asked for before
// a seek, a clear or a new source is dropped.
//
// The surface belongs to QML and may go while the player lives on: it is
// held weakly, and nothing is painted once it is gone.
//
// GUI thread only; the source is used on the worker (AudioPlayer).
#pragma once

#include "multimedia/AudioPlayer.h"
#include "multimedia/QmlModule.h"

#include <corvane/media/media_source.h>

#include <QPointer>

namespace Multimedia {
namespace Qml {

class VideoSurface;

class VideoPlayer : public AudioPlayer {
    Q_OBJECT
    Q_PROPERTY(float aspect READ aspect NOTIFY aspectChanged)

public:
    VideoPlayer();
    ~VideoPlayer() override;

    // Nothing when `source` is the source held already; otherwise blanks
    // the surface, keeps `source` for its pictures when it has any and opens
    // its audio (AudioPlayer::setSource). The worker then tells the
    // pictures' aspect.
    void setSource(const corvane::media::av_source_ptr& source) override;
    // Not owned; receives its first picture at the next frame update.
    virtual void setSurface(VideoSurface* surface);

    // Width / height of the pictures, once the worker told it; 16/9 without
    // pictures.
    float aspect() const { return aspect_; }

    // clear: drops the current picture (and any read on its way) and blanks
    // the surface. Otherwise, when the current picture is over at the audio
    // time and no read is on its way, asks the worker for the next one
    // (skipping ahead when far behind); the surface shows it when it comes.
    void updateFrame(bool clear);

signals:
    void aspectChanged(float value);

protected slots:
    void onTimeChanged(qint64 value, bool isDeep);
    void onStateChanged(Multimedia::Player::State value);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void stopFrameTimer();
    void onFrameRead(quint64 request, const corvane::media::video_data_timed_ptr& frame);
    void onAspectRead(quint64 sourceRequest, float aspect);

    // The source of the pictures, as an identity only; null when none.
    const corvane::media::av_source* videoSource_ = nullptr;
    corvane::media::video_data_timed_ptr frame_;
    QPointer<VideoSurface> surface_;
    int frameTimer_ = -1;
    float aspect_;
    // The read on its way, if any.
    quint64 frameRequest_ = 0;
    bool reading_ = false;
};

}  // namespace Qml
}  // namespace Multimedia
