/*
 * Builds the news objects from values moved in and hands their children out as plain QObject
 * lists. Ownership stays with the shared pointers a parent object holds, and the lists are made
 * anew on each call.
 */
#include "feedback/NewsItems.h"

namespace Feedback {

namespace {

// Serves slides and content items alike, keeping their order. The raw pointers own nothing, so a
// caller must not delete them.
template <class Items>
QList<QObject*> objectsOf(const Items& items) {
    QList<QObject*> objects;
    objects.reserve(static_cast<int>(items.size()));
    for (const auto& item : items) objects.append(item.data());
    return objects;
}

}  // namespace

NewsContentButtonItem::NewsContentButtonItem(QString text, QString url)
    : text_(std::move(text)), url_(std::move(url)) {}

// Passes true so that the link can carry the redirect locale, unlike NewsCenter::open.
void NewsContentButtonItem::trigger() {
    detail::openNewsLink(url_, true);
}

NewsSlideItem::NewsSlideItem(QString background, int durationMs, QString text, Items items)
    : background_(std::move(background)),
      durationMs_(durationMs),
      text_(std::move(text)),
      items_(std::move(items)) {}

QList<QObject*> NewsSlideItem::items() const {
    return objectsOf(items_);
}

NewsFragment::NewsFragment(QString title, QString previewImage, QString url, QDateTime timestamp,
                           QUuid id, Slides slides)
    : title_(std::move(title)),
      previewImage_(std::move(previewImage)),
      url_(std::move(url)),
      timestamp_(std::move(timestamp)),
      id_(id),
      slides_(std::move(slides)) {}

QList<QObject*> NewsFragment::slides() const {
    return objectsOf(slides_);
}

}  // namespace Feedback
