// A QML item that paints the preview's current picture letterboxed on
// black. The picture is not copied: the item wraps the frame's pixels
// (packed 24-bit RGB) in an image once per frame and keeps the frame alive.
//
// GUI thread; paint() runs on the scene graph's thread while the GUI thread
// waits.
#pragma once

#include <corvane/media/video_data.h>

#include <QImage>
#include <QQuickPaintedItem>

#include <memory>

namespace Multimedia {
namespace Qml {

class VideoSurface : public QQuickPaintedItem {
    Q_OBJECT

public:
    explicit VideoSurface(QQuickItem* parent = nullptr);
    ~VideoSurface() override;

    // Shows `frame` (empty: black); the picture shown already does nothing.
    void setFrame(const corvane::media::video_data_ptr& frame);

    void paint(QPainter* painter) override;

private:
    corvane::media::video_data_ptr frame_;
    std::unique_ptr<QImage> image_;
};

}  // namespace Qml
}  // namespace Multimedia
