/*
 * Paints the held frame centred on black with its aspect kept. setFrame swaps the frame, drops the
 * image made for the old one and schedules a repaint; paint builds the new image on first need.
 */
#include "multimedia/VideoSurface.h"

#include <QPainter>

namespace Multimedia {
namespace Qml {

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {}

VideoSurface::~VideoSurface() {
    // The image points into the frame's pixels, so it goes before the frame that keeps them alive.
    image_.reset();
    frame_.reset();
}

void VideoSurface::setFrame(const corvane::media::video_data_ptr& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    image_.reset();
    update();
}

void VideoSurface::paint(QPainter* painter) {
    const int itemWidth = static_cast<int>(width());
    const int itemHeight = static_cast<int>(height());
    painter->fillRect(0, 0, itemWidth, itemHeight, Qt::black);
    if (!frame_) return;
    const int pictureWidth = frame_->width();
    const int pictureHeight = frame_->height();
    if (pictureWidth <= 0 || pictureHeight <= 0 || width() <= 0 || height() <= 0) return;
    if (!image_)
        image_.reset(new QImage(frame_->data(), pictureWidth, pictureHeight, frame_->line_size(0),
                                QImage::Format_RGB888));

    const double pictureAspect = static_cast<double>(pictureWidth) / pictureHeight;
    const double itemAspect = width() / height();
    int x = 0, y = 0, w = 0, h = 0;
    // An item wider than the picture gets bars left and right: for 640 x 480 in 1000 x 500, h is
    // 500, w is 666 and x is 167.
    if (itemAspect > pictureAspect) {
        h = itemHeight;
        w = h * pictureWidth / pictureHeight;
        x = static_cast<int>((width() - w) * 0.5);
    } else {
        w = itemWidth;
        h = w * pictureHeight / pictureWidth;
        y = static_cast<int>((height() - h) * 0.5);
    }
    painter->drawImage(QRect(x, y, w, h), *image_);
}

}  // namespace Qml
}  // namespace Multimedia
