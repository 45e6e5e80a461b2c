#include "feedback/Communication.h"

#include "base/Platform.h"
#include "base/TextEncoding.h"
#include "feedback/Links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace Feedback {

namespace {

bool openMail(const QString& subject, const QString& text) {
    const Links* links = Links::instance();
    if (!links) return false;
    if (QDesktopServices::openUrl(QUrl(Communication::mailUrl(subject, text), QUrl::TolerantMode)))
        return true;
    return QDesktopServices::openUrl(QUrl(links->feedbackUrl(), QUrl::TolerantMode));
}

}  // namespace

QString Communication::mailUrl(const QString& subject, const QString& text) {
    const QString body =
        text + QStringLiteral("\n\nApplication Name: ") + QCoreApplication::applicationName() +
        QStringLiteral("\nApplication Version: ") + QCoreApplication::applicationVersion() +
        QStringLiteral("\nOperating System: ") + Base::Platform::platform();
    const QString address = Links::instance() ? Links::instance()->supportMailUrl() : QString();
    return address + QStringLiteral("?subject=%1&body=%2")
                         .arg(Base::percentEncoded(subject), Base::percentEncoded(body));
}

QString Communication::supportAddress() {
    return Links::instance() ? Links::instance()->supportMailUrl() : QString();
}

bool Communication::reportProblem(const QString& title, const QString& description) {
    return openMail(QStringLiteral("(Problem) ") + title, description);
}

void Communication::leaveFeedback(const QString& text) {
    openMail(QStringLiteral("Feedback"), text);
}

void Communication::askQuestion(const QString& text) {
    openMail(QStringLiteral("Question"), text);
}

}  // namespace Feedback
