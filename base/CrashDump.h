// The user's answer on whether crash reports may carry attachments, stored
// under "Crash/SendCrashAttachments", and the crash-reporting hooks, which do
// nothing on this platform. GUI thread.
#pragma once

#include "base/SafeSingleton.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace corvane {
namespace http {
class HttpRequestsPool;
}
}  // namespace corvane

namespace Base {

class CrashDump : public SafeSingleton<CrashDump> {
    Q_OBJECT
    Q_PROPERTY(SendAttachments sendCrashAttachments READ sendCrashAttachments WRITE
                   setSendCrashAttachments NOTIFY sendCrashAttachmentsChanged)
    Q_PROPERTY(int numberOfCrashes READ numberOfCrashes CONSTANT)

public:
    enum SendAttachments { Uninitialized = 0, Send = 1, DoNotSend = 2 };
    Q_ENUM(SendAttachments)

    // Uninitialized until the user answered.
    static SendAttachments sendCrashAttachments();
    // Stores Send or DoNotSend and announces a change on the instance;
    // Uninitialized is not stored.
    static void setSendCrashAttachments(SendAttachments value);
    static int numberOfCrashes();

    // Crash reporting set-up: nothing on this platform.
    static void init(const QString& databaseFolder, const QString& uploadUrl,
                     const QMap<QString, QString>& logFiles);
    static void start(const QSharedPointer<corvane::http::HttpRequestsPool>& pool,
                      const QString& settingsUrl);

signals:
    void sendCrashAttachmentsChanged();

protected:
    CrashDump() = default;
};

}  // namespace Base
