// Reading the messages feed: the XML document's `message` elements whose
// platform, date, version and launch conditions fit this installation.
// Stateless; any thread.
#pragma once

#include "feedback/Message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace Feedback {

// What the conditions of a message are compared with.
struct Installation {
    QString version;
    QString platform;
    int runCount = 0;
};

// The messages that fit, in document order; none when the body is not
// well-formed XML. An exception while reading is handed to `reportError` as
// its diagnostic text; the messages read before it are kept.
QList<Message> readMessages(const QByteArray& body, const QDateTime& now,
                            const Installation& installation,
                            const std::function<void(const QString&)>& reportError);

}  // namespace Feedback
