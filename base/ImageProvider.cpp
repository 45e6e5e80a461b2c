/*
 * Serves pixmaps to QML by id from a cache that drops the least recently used ones. add and
 * requestPixmap stamp an entry with the clock, and cleanup removes the oldest stamps beyond the
 * limit. Pixmaps and stamps sit in two maps that must change together under one mutex. A second
 * provider merely forwards requests to another one.
 */
#include "base/ImageProvider.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>

namespace Base {
namespace Qml {

ImageProvider::ImageProvider(Qt::AspectRatioMode aspectRatioMode, Clock clock)
    : QQuickImageProvider(QQmlImageProviderBase::Pixmap),
      aspectRatioMode_(aspectRatioMode),
      clock_(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch)) {}

QPixmap ImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    QPixmap result;
    {
        QMutexLocker lock(&mutex_);
        const auto found = pixmaps_.constFind(id);
        if (found != pixmaps_.constEnd()) {
            result = found.value();
            accessTimes_[id] = clock_();
        }
    }
    // This is the stored size, before any scaling; an unknown id gives an empty size. Scaling
    // works on a copy outside the lock, so it holds up no other thread.
    if (size) *size = result.size();
    if (result.width() > 0 && result.height() > 0 && requestedSize.width() > 0 &&
        requestedSize.height() > 0)
        result = result.scaled(requestedSize, aspectRatioMode_, transformationMode_);
    return result;
}

void ImageProvider::add(const QString& id, const QPixmap& pixmap) {
    {
        QMutexLocker lock(&mutex_);
        pixmaps_.insert(id, pixmap);
        accessTimes_.insert(id, clock_());
    }
    // cleanup takes the lock itself, so it runs after the block above has released it. With a
    // limit of 100 the step is 50 and the 51st add trims, so the cache can exceed its limit in
    // between.
    if (addCount_.fetch_add(1) + 1 > cleanupStep_) {
        addCount_ = 0;
        cleanup();
    }
}

void ImageProvider::remove(const QString& id) {
    QMutexLocker lock(&mutex_);
    pixmaps_.remove(id);
    accessTimes_.remove(id);
}

bool ImageProvider::contains(const QString& id) const {
    QMutexLocker lock(&mutex_);
    return pixmaps_.contains(id);
}

int ImageProvider::cacheLimit() const {
    return cacheLimit_;
}

void ImageProvider::setCacheLimit(int limit) {
    if (limit == cacheLimit_) return;
    cacheLimit_ = limit;
    // Half of 1 would round to 0, hence its own case. For a limit of 0 or less cleanup removes
    // nothing.
    cleanupStep_ = limit <= 0 ? 1000 : limit == 1 ? 1 : limit / 2;
    cleanup();
}

void ImageProvider::cleanup() {
    const int limit = cacheLimit_;
    // Tested under the lock: adds may come from several threads.
    QMutexLocker lock(&mutex_);
    if (limit <= 0 || accessTimes_.size() <= limit) return;
    QStringList ids = accessTimes_.keys();
    std::sort(ids.begin(), ids.end(), [this](const QString& a, const QString& b) {
        return accessTimes_.value(a, -1) < accessTimes_.value(b, -1);
    });
    // The oldest come first after sorting: with 5 entries and a limit of 3, indices 1 and 0 go.
    for (int i = accessTimes_.size() - limit - 1; i >= 0; --i) {
        pixmaps_.remove(ids.at(i));
        accessTimes_.remove(ids.at(i));
    }
}

// target must not be null, since its image type is read at once.
ProxyImageProvider::ProxyImageProvider(QQuickImageProvider* target)
    : QQuickImageProvider(target->imageType()), target_(target) {}

QImage ProxyImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    return target_->requestImage(id, size, requestedSize);
}

QPixmap ProxyImageProvider::requestPixmap(const QString& id, QSize* size,
                                          const QSize& requestedSize) {
    return target_->requestPixmap(id, size, requestedSize);
}

}  // namespace Qml
}  // namespace Base
