/*
 * Turns the feed's XML into the list of messages that suit this installation at the given time.
 * readMessages walks the "message" children of the root, drops those that fail a platform, date,
 * version or launch check, then reads the fields and lets readExtras add actions and attributes.
 * The checks share one convention: a missing element or an empty attribute sets no limit, because
 * Qt returns null elements and empty strings for them. Feed order is kept, and the code holds no
 * state between calls.
 */
#include "feedback/MessageFeed.h"

#include "base/Version.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

#include <exception>

namespace Feedback {

namespace {

// Without any platform entry the message fits everywhere. An entry lacking a name still counts as
// one, with an empty name that matches only an empty platform.
bool platformFits(const QDomElement& message, const QString& platform) {
    QStringList names;
    const QDomElement platforms = message.firstChildElement(QStringLiteral("platforms"));
    for (QDomElement p = platforms.firstChildElement(QStringLiteral("platform")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("platform")))
        names << p.attribute(QStringLiteral("name"));
    return names.isEmpty() || names.contains(platform, Qt::CaseInsensitive);
}

// A date that does not read as RFC 2822 drops the message: the window it
// meant to set is unknown.
bool dateFits(const QDomElement& message, const QDateTime& now) {
    const QDomElement date = message.firstChildElement(QStringLiteral("date"));
    const QString fromText = date.attribute(QStringLiteral("from"));
    const QString toText = date.attribute(QStringLiteral("to"));
    if (!fromText.isEmpty()) {
        const QDateTime from = QDateTime::fromString(fromText, Qt::RFC2822Date);
        // Both ends are inclusive: a message fits at exactly its "from" and its "to" moment.
        if (!from.isValid() || now < from) return false;
    }
    if (!toText.isEmpty()) {
        const QDateTime to = QDateTime::fromString(toText, Qt::RFC2822Date);
        if (!to.isValid() || to < now) return false;
    }
    return true;
}

bool versionFits(const QDomElement& message, const QString& version) {
    const QDomElement bounds = message.firstChildElement(QStringLiteral("version"));
    const QString exact = bounds.attribute(QStringLiteral("exact"));
    const QString minimum = bounds.attribute(QStringLiteral("minimum"));
    const QString maximum = bounds.attribute(QStringLiteral("maximum"));
    // The exact bound compares text, so "1.2" does not match "1.2.0", while minimum and maximum go
    // through isLess and include the bound itself.
    if (!exact.isEmpty() && exact != version) return false;
    if (!minimum.isEmpty() && Base::Version::isLess(version, minimum)) return false;
    if (!maximum.isEmpty() && Base::Version::isLess(maximum, version)) return false;
    return true;
}

// A divisor `each` that reads as 0 cannot hold for any count: dropped.
bool launchFits(const QDomElement& message, int runCount) {
    const QDomElement launch = message.firstChildElement(QStringLiteral("launch"));
    const QString exact = launch.attribute(QStringLiteral("exact"));
    const QString minimum = launch.attribute(QStringLiteral("minimum"));
    const QString maximum = launch.attribute(QStringLiteral("maximum"));
    const QString each = launch.attribute(QStringLiteral("each"));
    // toInt gives 0 for text that is not a number, so such a bound acts as 0.
    if (!exact.isEmpty() && runCount != exact.toInt()) return false;
    if (!minimum.isEmpty() && runCount < minimum.toInt()) return false;
    // Unlike the version maximum, this one is exclusive: minimum 3 and maximum 6 fit launches 3, 4
    // and 5.
    if (!maximum.isEmpty() && runCount >= maximum.toInt()) return false;
    if (!each.isEmpty()) {
        const int divisor = each.toInt();
        // The zero test must come first, as it guards the remainder. With a divisor of 5, counts 5
        // and 10 fit, and so does 0.
        if (divisor == 0 || runCount % divisor != 0) return false;
    }
    return true;
}

// Actions keep their feed order and may repeat; for attributes of the same name the last value
// wins.
void readExtras(const QDomElement& element, Message& message) {
    const QDomElement actions = element.firstChildElement(QStringLiteral("actions"));
    for (QDomElement a = actions.firstChildElement(QStringLiteral("action")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("action")))
        message.actions.append(
            {a.attribute(QStringLiteral("title")), a.attribute(QStringLiteral("url"))});
    const QDomElement attributes = element.firstChildElement(QStringLiteral("attributes"));
    for (QDomElement a = attributes.firstChildElement(QStringLiteral("attribute")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("attribute")))
        message.attributes.insert(a.attribute(QStringLiteral("name")),
                                  a.attribute(QStringLiteral("value")));
}

}  // namespace

QList<Message> readMessages(const QByteArray& body, const QDateTime& now,
                            const Installation& installation,
                            const std::function<void(const QString&)>& reportError) {
    QList<Message> result;
    QDomDocument document;
    // A body that is not well-formed XML gives an empty list without calling reportError, so the
    // caller cannot tell it from a feed with nothing fitting.
    if (!document.setContent(QString::fromUtf8(body))) return result;
    try {
        const QDomElement root = document.documentElement();
        for (QDomElement element = root.firstChildElement(QStringLiteral("message"));
             !element.isNull(); element = element.nextSiblingElement(QStringLiteral("message"))) {
            if (!platformFits(element, installation.platform) || !dateFits(element, now) ||
                !versionFits(element, installation.version) ||
                !launchFits(element, installation.runCount))
                continue;
            Message message;
            message.id = element.firstChildElement(QStringLiteral("id")).text();
            // The id names the shown flag, so messages without one would all share a single flag.
            if (message.id.isEmpty()) continue;
            // Only the word "true", in any case, counts; "1" or surrounding spaces leave the
            // message non-permanent.
            message.permanent =
                element.firstChildElement(QStringLiteral("permanent")).text().toLower() ==
                QLatin1String("true");
            message.title = element.firstChildElement(QStringLiteral("title")).text();
            message.content = element.firstChildElement(QStringLiteral("content")).text();
            if (message.content.isEmpty()) continue;
            readExtras(element, message);
            result.append(message);
        }
    } catch (const std::exception& error) {
        if (reportError) reportError(QString::fromLocal8Bit(error.what()));
    }
    // After an exception this still returns the messages completed before it.
    return result;
}

}  // namespace Feedback
