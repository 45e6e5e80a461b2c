// A message of the maker's messages feed and the actions it offers.
#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace Feedback {

struct MessageAction {
    QString title;
    QString url;
};

struct Message {
    // Also names the settings key of the message's shown flag.
    QString id;
    QString title;
    QString content;
    // Announced on every reload, not once.
    bool permanent = false;
    QList<MessageAction> actions;
    QMap<QString, QString> attributes;
};

}  // namespace Feedback

Q_DECLARE_METATYPE(Feedback::MessageAction)
Q_DECLARE_METATYPE(Feedback::Message)
