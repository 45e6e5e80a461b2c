// The preview's pictures: an audio player whose clock drives the pictures of
// the same av_source. Each 25 ms tick while playing hands the picture due at
// the audio time to the surface; pausing and seeking repaint at once.
//
// The surface belongs to QML and may go while the player lives on: it is
// held weakly, and nothing is painted once it is gone.
//
// GUI thread only; the audio side reads on PortAudio's thread (AudioPlayer).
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
    // its audio (AudioPlayer::setSource).
    void setSource(const corvane::media::av_source_ptr& source) override;
    // Not owned; receives its first picture at the next frame update.
    virtual void setSurface(VideoSurface* surface);

    // Width / height of the pictures; 16/9 without pictures.
    float aspect() const;

    // clear: drops the current picture and blanks the surface. Otherwise
    // reads the next picture when the current one is over at the audio time
    // (skipping ahead when far behind) and shows it.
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

    corvane::media::av_source_ptr videoSource_;
    corvane::media::video_data_timed_ptr frame_;
    QPointer<VideoSurface> surface_;
    int frameTimer_ = -1;
};

}  // namespace Qml
}  // namespace Multimedia
