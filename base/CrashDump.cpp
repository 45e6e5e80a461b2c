/*
 * Keeps the answer in QSettings alone, opened anew for each access, and leaves the reporting hooks
 * empty.
 */
#include "base/CrashDump.h"

#include <QSettings>

namespace Base {

namespace {
const QString key = QStringLiteral("Crash/SendCrashAttachments");
}

CrashDump::SendAttachments CrashDump::sendCrashAttachments() {
    QSettings settings;
    // A missing key has to be told apart first: toBool() on an absent value gives false, which
    // would read as DoNotSend.
    if (!settings.contains(key)) return Uninitialized;
    return settings.value(key).toBool() ? Send : DoNotSend;
}

void CrashDump::setSendCrashAttachments(SendAttachments value) {
    // A first DoNotSend still differs from Uninitialized, so it is stored and announced.
    if (value == sendCrashAttachments()) return;
    if (value == Send || value == DoNotSend) QSettings().setValue(key, value == Send);
    if (CrashDump* object = instance()) emit object->sendCrashAttachmentsChanged();
}

int CrashDump::numberOfCrashes() {
    return 0;
}

void CrashDump::init(const QString&, const QString&, const QMap<QString, QString>&) {}

void CrashDump::start(const QSharedPointer<corvane::http::HttpRequestsPool>&, const QString&) {}

}  // namespace Base
