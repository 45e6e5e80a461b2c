#include "feedback/Communication.h"

#include "base/Launcher.h"
#include "base/Platform.h"
#include "base/TextEncoding.h"
#include "feedback/Links.h"

#include <QCoreApplication>
#include <QUrl>

namespace Feedback {

namespace {

bool openMail(const QString& subject, const QString& text) {
    const Links* links = Links::instance();
    if (!links) return false;
    const QUrl feedback(links->feedbackUrl(), QUrl::TolerantMode);
    // No mail program that starts: the feedback site, now or when the start
    // is known to have failed.
    const auto orFeedback = [feedback](int error) {
        if (error) Base::Launcher::openUrl(feedback);
    };
    if (Base::Launcher::openUrl(QUrl(Communication::mailUrl(subject, text), QUrl::TolerantMode),
                                QCoreApplication::instance(), orFeedback))
        return true;
    return Base::Launcher::openUrl(feedback);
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
