// The message centre: fetches the maker's messages feed on a timer (30 s
// after start, then every 6 hours, or 15 minutes while new messages wait in
// the feed), keeps the messages that fit this installation and announces
// each new one once through messageReceived; permanent ones come on every
// reload. The shown flags live in the settings ("MessageCenter/<id>").
//
// GUI thread; the request runs on the request pool's thread and its answer
// comes back here, or is dropped when the centre is gone by then. Without a
// feed address the centre stays idle and says so once in the log.
#pragma once

#include "base/Log.h"
#include "feedback/FeedbackChannel.h"
#include "feedback/Message.h"
#include "feedback/MetaTypes.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

namespace corvane {
namespace http {
class HttpRequestsPool;
struct HttpSimpleResponse;
}  // namespace http
}  // namespace corvane

namespace Feedback {

class MessageCenter : public QObject {
    Q_OBJECT

public:
    struct Context {
        QString url;
        // The product's short feed word; kept, not read.
        QString productWord;
        QString version;
        QString platform;
        int runCount = 0;
    };

    static constexpr int kFirstReloadMs = 30000;
    static constexpr int kReloadMs = 21600000;
    static constexpr int kPendingReloadMs = 900000;

    MessageCenter(QSharedPointer<corvane::http::HttpRequestsPool> pool, Context context,
                  QObject* parent = nullptr);
    ~MessageCenter() override;

    // Arms the first reload, 30 s from now.
    void start();
    // The single-shot timer of the next reload.
    const QTimer& timer() const { return timer_; }

signals:
    void messageReceived(const Feedback::Message& message);

public slots:
    // Requests the feed now.
    void reload();

private:
    void onReplied(const corvane::http::HttpSimpleResponse& response);
    // Emits the messages not shown before (and the permanent ones) in order,
    // stopping after the first new one that others follow; true when every
    // message was handled.
    bool announce(const QList<Message>& messages);
    void log(int level, const QString& text);

    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
    QString url_;
    QString productWord_;
    QString version_;
    QString platform_;
    int runCount_;
    Base::Logger<FeedbackChannel, MessageCenter, false, false> logger_;
    QTimer timer_;
    bool idleReported_ = false;
};

}  // namespace Feedback
