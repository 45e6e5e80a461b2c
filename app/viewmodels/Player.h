// The preview window's data context: owns the video preview player, ties it
// to the engine slideshow while the preview is open, hands it the preview
// surface and sizes the slideshow's pictures to the preview area (at most
// 480 pixels high).
//
// GUI thread only. What touches the slideshow's media (the seek to the start,
// the read-ahead switch) runs on the player's worker, in order with the
// player's own requests. The worker holds the slideshow's source (its
// source_use gate) from the open to the close: a render waits for it, and it
// for a render still reading.
#pragma once

#include "multimedia/VideoPlayer.h"
#include "multimedia/VideoSurface.h"

#include <corvane/slideshow2/slideshow.h>

#include <QObject>
#include <QPointer>

#include <memory>

namespace ViewModel {

class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(Multimedia::Qml::VideoPlayer* player READ player CONSTANT)
    Q_PROPERTY(
        Multimedia::Qml::VideoSurface* surface READ surface WRITE setSurface NOTIFY surfaceChanged)
    Q_PROPERTY(
        int surfaceHeight READ surfaceHeight WRITE setSurfaceHeight NOTIFY surfaceHeightChanged)

public:
    // The slideshow's pictures are 480 pixels high from the start.
    explicit Player(const corvane::media::slideshow2::slideshow_ptr& slideshow);
    // A preview still open lets the slideshow's source go on the worker.
    ~Player() override;

    Multimedia::Qml::VideoPlayer* player() { return &player_; }

    // QML owns the surface; once it is deleted this reads null.
    Multimedia::Qml::VideoSurface* surface() const { return surface_; }
    // Neither setter emits its change signal.
    void setSurface(Multimedia::Qml::VideoSurface* surface);
    int surfaceHeight() const { return surfaceHeight_; }
    // Heights above 480 become 480; a new height resizes the slideshow's
    // pictures.
    void setSurfaceHeight(int height);

    // The preview opens: 25 pictures a second, the slideshow from its start
    // with read-ahead, the player paused at 0.
    Q_INVOKABLE void initialize();
    // The preview closes: the player rewinds and lets the slideshow go, the
    // read-ahead stops.
    Q_INVOKABLE void deinitialize();

signals:
    void surfaceChanged();
    void surfaceHeightChanged();

private:
    // Queues the read-ahead's end and the source's release after the
    // worker's earlier tasks.
    void letGo();

    corvane::media::slideshow2::slideshow_ptr slideshow_;
    // Whether the worker holds the slideshow's source; read and written on
    // the worker only.
    std::shared_ptr<bool> holdsSource_ = std::make_shared<bool>(false);
    Multimedia::Qml::VideoPlayer player_;
    QPointer<Multimedia::Qml::VideoSurface> surface_;
    int surfaceHeight_ = -1;
};

}  // namespace ViewModel
