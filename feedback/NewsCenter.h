// The news centre: fetches the news feed when `update` is called, then
// every hour after a parsed answer or every six hours otherwise, and
// publishes the news items as a list model (role "object"). A failed or
// unreadable answer leaves the previous news in place.
//
// GUI thread; the request runs on the request pool's thread and its answer
// comes back here, or is dropped when the centre is gone by then. Without a
// feed address the centre stays idle and says so once in the log.
#pragma once

#include "base/Log.h"
#include "base/NotifyList.h"
#include "base/NotifyListModel.h"
#include "feedback/FeedbackChannel.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>

namespace corvane {
namespace http {
class HttpRequestsPool;
struct HttpSimpleRequest;
struct HttpSimpleResponse;
}  // namespace http
}  // namespace corvane

namespace Feedback {

class NewsCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Base::NotifyListModel* news READ news CONSTANT)

public:
    static constexpr int kParsedReloadMs = 3600000;
    static constexpr int kFailedReloadMs = 21600000;

    NewsCenter(QSharedPointer<corvane::http::HttpRequestsPool> pool, const QString& url);
    ~NewsCenter() override;

    Base::NotifyListModel* news() { return &model_; }
    const Base::NotifyList& list() const { return list_; }
    // The single-shot timer of the next update.
    const QTimer& timer() const { return timer_; }

    // Opens `url` with the URL parameters added in the desktop browser.
    Q_INVOKABLE void open(const QString& url);

public slots:
    // Sends one request for the feed.
    void update();

private:
    void onUpdateFinished(const corvane::http::HttpSimpleResponse& response);
    void log(int level, const QString& text);

    Base::NotifyList list_;
    Base::NotifyListModel model_;
    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
    Base::Logger<FeedbackChannel, NewsCenter, false, false> logger_;
    QTimer timer_;
    QString url_;
    std::unique_ptr<corvane::http::HttpSimpleRequest> request_;
    bool idleReported_ = false;
};

}  // namespace Feedback
