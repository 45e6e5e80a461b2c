// Prepared mails to the maker's support address: a problem report, a piece
// of feedback or a question, each ending with the application's name,
// version and platform. When no mail program opens, the feedback web page
// opens instead. Stateless; GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace Feedback {

class Communication : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Subject "(Problem) <title>", body starting with the description. False
    // when neither the mail nor the feedback page opened.
    Q_INVOKABLE static bool reportProblem(const QString& title, const QString& description);
    // Subject "Feedback", body starting with the text.
    Q_INVOKABLE static void leaveFeedback(const QString& text = QString());
    // Subject "Question", body starting with the text.
    Q_INVOKABLE static void askQuestion(const QString& text = QString());

    // Told on the context's thread, while it lives, when neither the mail
    // nor the feedback page opened, at once or once their starts failed:
    // the errno value of the last refusal (EPIPE: no program can be started
    // any more; see Base::Launcher::Done).
    using NotOpened = std::function<void(int error)>;
    // As above, telling `notOpened` instead of returning.
    static void reportProblem(const QString& title, const QString& description, QObject* context,
                              NotOpened notOpened);
    static void leaveFeedback(const QString& text, QObject* context, NotOpened notOpened);

    // The mailto URL of a mail to the support address: subject and body
    // percent-encoded, so every character of them arrives as written.
    static QString mailUrl(const QString& subject, const QString& text);
    // The support address as a mailto URL; empty without links.
    Q_INVOKABLE static QString supportAddress();
};

}  // namespace Feedback
