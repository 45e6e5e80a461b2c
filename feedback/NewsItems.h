// The news objects the news centre publishes: a news item with its slides,
// and the content items (buttons) of a slide. Plain QObjects without a
// parent, made on the GUI thread as shared objects, whose values are fixed
// at construction. A news item holds its slides and a slide its items; the
// object pointers handed out by `slides` and `items` live as long as the
// news item stays in the news list.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <vector>

namespace Feedback {

class NewsContentAbstractItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(Type type READ type CONSTANT)

public:
    enum Type { Button = 0 };
    Q_ENUM(Type)

    virtual Type type() const = 0;
};

class NewsContentButtonItem : public NewsContentAbstractItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)

public:
    NewsContentButtonItem(QString text, QString url);

    Type type() const override { return Button; }
    QString text() const { return text_; }
    QString url() const { return url_; }

    // Opens the button's link with the URL parameters and the locale.
    Q_INVOKABLE void trigger();

private:
    QString text_;
    QString url_;
};

class NewsSlideItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString background READ background CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
    Q_PROPERTY(QList<QObject*> items READ items CONSTANT)

public:
    typedef std::vector<QSharedPointer<NewsContentAbstractItem>> Items;

    NewsSlideItem(QString background, int durationMs, QString text, Items items);

    int count() const { return static_cast<int>(items_.size()); }
    QString background() const { return background_; }
    QString text() const { return text_; }
    int durationMs() const { return durationMs_; }
    QList<QObject*> items() const;

private:
    QString background_;
    int durationMs_;
    QString text_;
    Items items_;
};

class NewsFragment : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString previewImage READ previewImage CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(QDateTime timestamp READ timestamp CONSTANT)
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(int slideCount READ slideCount CONSTANT)
    Q_PROPERTY(QList<QObject*> slides READ slides CONSTANT)

public:
    typedef std::vector<QSharedPointer<NewsSlideItem>> Slides;

    NewsFragment(QString title, QString previewImage, QString url, QDateTime timestamp, QUuid id,
                 Slides slides);

    QString title() const { return title_; }
    QString previewImage() const { return previewImage_; }
    QString url() const { return url_; }
    QDateTime timestamp() const { return timestamp_; }
    QUuid id() const { return id_; }
    int slideCount() const { return static_cast<int>(slides_.size()); }
    QList<QObject*> slides() const;

private:
    QString title_;
    QString previewImage_;
    QString url_;
    QDateTime timestamp_;
    QUuid id_;
    Slides slides_;
};

namespace detail {
// Opens `url` in the desktop browser with the URL parameters added (and the
// locale when `withLocale`); only http and https addresses are opened.
void openNewsLink(const QString& url, bool withLocale);
}  // namespace detail

}  // namespace Feedback
