/*
 * Runs the fetch cycle of the messages feed: the timer fires reload, the pool's answer reaches
 * onReplied, readMessages turns the body into fitting messages, and announce emits them and
 * decides the next delay. The timer is single-shot and is armed again only in onReplied, so each
 * answer keeps the cycle going. The shown flags in the settings carry the progress from one reload
 * to the next, also across restarts.
 */
#include "feedback/MessageCenter.h"

#include "base/Dispatch.h"
#include "feedback/MessageFeed.h"

#include <corvane/http/requests_pool.h>

#include <QDateTime>
#include <QSettings>

namespace Feedback {

namespace {

QString shownKey(const QString& id) {
    return QStringLiteral("MessageCenter/%1").arg(id);
}

}  // namespace

MessageCenter::MessageCenter(QSharedPointer<corvane::http::HttpRequestsPool> pool, Context context,
                             QObject* parent)
    : QObject(parent),
      pool_(std::move(pool)),
      url_(std::move(context.url)),
      productWord_(std::move(context.productWord)),
      version_(std::move(context.version)),
      platform_(std::move(context.platform)),
      runCount_(context.runCount),
      timer_(this) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MessageCenter::reload);
}

MessageCenter::~MessageCenter() = default;

void MessageCenter::start() {
    timer_.start(kFirstReloadMs);
}

void MessageCenter::reload() {
    if (url_.isEmpty() || !pool_) {
        if (!idleReported_)
            log(Base::Log::InfoLevel,
                QStringLiteral("No messages feed address: nothing is fetched"));
        // Returns without arming the timer, so the cycle rests until reload or start is called
        // again.
        idleReported_ = true;
        return;
    }
    corvane::http::HttpSimpleRequest request;
    request.url = url_.toUtf8().toStdString();
    request.method = 2;
    request.version = 11;
    pool_->performRequest(request, true, Base::Dispatch::bind(&MessageCenter::onReplied, this));
}

void MessageCenter::onReplied(const corvane::http::HttpSimpleResponse& response) {
    if (response.error) {
        log(Base::Log::ErrorLevel, QStringLiteral("failed to download"));
        // A failed download waits the full 6 hours, not the 15 minutes used for pending messages.
        timer_.start(kReloadMs);
        return;
    }
    log(Base::Log::InfoLevel, QStringLiteral("downloaded"));
    const QDateTime now = QDateTime::currentDateTime();
    log(Base::Log::InfoLevel, QStringLiteral("extracting messages"));
    const QList<Message> messages = readMessages(
        QByteArray::fromStdString(response.content), now, {version_, platform_, runCount_},
        [this](const QString& error) {
            log(Base::Log::ErrorLevel, QStringLiteral("xml parse exception: %1").arg(error));
        });
    log(Base::Log::InfoLevel, QStringLiteral("extracted %1 messages").arg(messages.size()));
    timer_.start(announce(messages) ? kReloadMs : kPendingReloadMs);
}

// With new messages A, B and C, the first reload emits A and returns false, the next skips A and
// emits B, and the third emits C and returns true, as nothing follows it.
bool MessageCenter::announce(const QList<Message>& messages) {
    QSettings settings;
    for (int i = 0; i < messages.size(); ++i) {
        const Message& message = messages[i];
        const bool shown = settings.value(shownKey(message.id), false).toBool();
        if (shown && !message.permanent) {
            log(Base::Log::InfoLevel,
                QStringLiteral("Filtered message \"%1\" (shown=%2 && !message.permanent=%3)")
                    .arg(message.title)
                    .arg(int(shown))
                    .arg(int(!message.permanent)));
            continue;
        }
        // Stored before the signal, so a slot that triggers another pass already finds the message
        // marked as shown.
        settings.setValue(shownKey(message.id), true);
        emit messageReceived(message);
        // Permanent messages shown before do not stop the loop; a new one does when any entry
        // follows it, even one already shown.
        if (!shown && i + 1 < messages.size()) return false;
    }
    return true;
}

void MessageCenter::log(int level, const QString& text) {
    logger_.write(level, text.toUtf8().toStdString());
}

}  // namespace Feedback
