// Image providers for QML "image://name/id" sources.
//
// ImageProvider keeps pixmaps under string ids and answers requests with the
// stored pixmap scaled to the requested size. With a cache limit it drops
// the entries least recently added or requested. Every operation may run on
// any thread; QML requests come on the GUI thread.
//
// ProxyImageProvider forwards to a provider it does not own. A QML engine
// deletes the providers installed in it, so each engine gets its own proxy
// while the provider stays with its owner, who keeps it alive longer than
// every engine holding a proxy to it.
#pragma once

#include <QMap>
#include <QPixmap>
#include <QQuickImageProvider>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

namespace Base {
namespace Qml {

class ImageProvider : public QQuickImageProvider {
public:
    // Milliseconds since the epoch; the wall clock unless one is handed in.
    using Clock = std::function<qint64()>;

    explicit ImageProvider(Qt::AspectRatioMode aspectRatioMode, Clock clock = Clock());

    // The stored pixmap (null for an unknown id); `size` gets its own size.
    // Scaled to requestedSize when both have a positive width and height.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Stores or replaces; a null pixmap is stored like any other. Every
    // step-th add trims the cache to the limit.
    void add(const QString& id, const QPixmap& pixmap);
    void remove(const QString& id);
    bool contains(const QString& id) const;

    // 0 or less: no limit (the start).
    int cacheLimit() const;
    // Trims the cache at once; afterwards every limit/2-th add (each second
    // one for a limit of 1) trims it again.
    void setCacheLimit(int limit);
    // Drops the least recently used entries down to the limit.
    void cleanup();

private:
    QMap<QString, QPixmap> pixmaps_;
    QMap<QString, qint64> accessTimes_;
    std::atomic<int> cacheLimit_{-1};
    std::atomic<int> addCount_{0};
    std::atomic<int> cleanupStep_{1000};
    const Qt::TransformationMode transformationMode_ = Qt::SmoothTransformation;
    // A standard mutex: its waits are visible to the thread checker.
    mutable std::mutex mutex_;
    const Qt::AspectRatioMode aspectRatioMode_;
    const Clock clock_;
};

class ProxyImageProvider : public QQuickImageProvider {
public:
    // Takes the target's image type; the target is never deleted here.
    explicit ProxyImageProvider(QQuickImageProvider* target);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QQuickImageProvider* target_;
};

}  // namespace Qml
}  // namespace Base

// View models expose their providers as properties of this type; the base
// QML module registers it under "QQuickImageProvider *".
Q_DECLARE_METATYPE(QQuickImageProvider*)
