#include "feedback/Communication.h"

#include "base/Launcher.h"
#include "base/Platform.h"
#include "base/TextEncoding.h"
#include "feedback/Links.h"

#include <QCoreApplication>
#include <QUrl>

#include <cerrno>

namespace Feedback {

namespace {

// The error of a start refused at once: EPIPE once no program can start
// any more.
int refusal() {
    return Base::Launcher::available() ? ENOENT : EPIPE;
}

// False when neither the mail nor the feedback page could be asked for;
// `notOpened` is told then, or once both starts failed.
bool openMail(const QString& subject, const QString& text, QObject* context = nullptr,
              Communication::NotOpened notOpened = {}) {
    const Links* links = Links::instance();
    if (!links) {
        if (notOpened) notOpened(ENOENT);
        return false;
    }
    const QUrl feedback(links->feedbackUrl(), QUrl::TolerantMode);
    const auto told = [notOpened](int error) {
        if (error && notOpened) notOpened(error);
    };
    // No mail program that starts: the feedback site, now or when the start
    // is known to have failed.
    const auto orFeedback = [feedback, context, told](int error) {
        if (error && !Base::Launcher::openUrl(feedback, context, told))
            told(error == EPIPE ? EPIPE : refusal());
    };
    if (Base::Launcher::openUrl(QUrl(Communication::mailUrl(subject, text), QUrl::TolerantMode),
                                context ? context : QCoreApplication::instance(), orFeedback))
        return true;
    if (Base::Launcher::openUrl(feedback, context, told)) return true;
    told(refusal());
    return false;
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

void Communication::reportProblem(const QString& title, const QString& description,
                                  QObject* context, NotOpened notOpened) {
    openMail(QStringLiteral("(Problem) ") + title, description, context, std::move(notOpened));
}

void Communication::leaveFeedback(const QString& text, QObject* context, NotOpened notOpened) {
    openMail(QStringLiteral("Feedback"), text, context, std::move(notOpened));
}

void Communication::leaveFeedback(const QString& text) {
    openMail(QStringLiteral("Feedback"), text);
}

void Communication::askQuestion(const QString& text) {
    openMail(QStringLiteral("Question"), text);
}

}  // namespace Feedback
