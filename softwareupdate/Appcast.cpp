#include "softwareupdate/Appcast.h"

#include "base/Version.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QUrl>
#include <QXmlStreamReader>

#include <exception>
#include <string>

namespace SoftwareUpdate {

namespace {

const QString betaAttribute = QStringLiteral("sparkle:beta");

bool newer(const QString& version, const QString& than) {
    return Base::Version::isLess(than, version);
}

// A conditional version counts when it has no attributes, or when beta
// access is on and each of its attributes is "sparkle:beta".
bool conditionalCounts(const QDomElement& element, bool betaAccessEnabled) {
    const QDomNamedNodeMap attributes = element.attributes();
    if (attributes.isEmpty()) return true;
    if (!betaAccessEnabled) return false;
    for (int i = 0; i < attributes.count(); ++i) {
        if (attributes.item(i).nodeName() != betaAttribute) return false;
    }
    return true;
}

QDomElement versionElement(const QDomElement& item, bool betaAccessEnabled) {
    const QDomElement conditional =
        item.firstChildElement(QStringLiteral("sparkle:conditionalVersion"));
    if (!conditional.isNull() && conditionalCounts(conditional, betaAccessEnabled))
        return conditional;
    return item.firstChildElement(QStringLiteral("sparkle:version"));
}

class Reader {
public:
    explicit Reader(const AppcastInputs& inputs)
        : in_(inputs), skipping_(inputs.silent && !inputs.skipVersion.isEmpty()) {}

    // Walks the items until one is not newer than the running (or, in a
    // silent check, the skipped) version.
    void walk(const QDomElement& channel) {
        for (QDomElement item = channel.firstChildElement(QStringLiteral("item")); !item.isNull();
             item = item.nextSiblingElement(QStringLiteral("item"))) {
            const QDomElement version = versionElement(item, in_.betaAccessEnabled);
            if (version.isNull()) continue;
            const QString itemVersion = version.text();
            if (!qualifies(itemVersion)) break;
            if (takeItem(item, itemVersion))
                patch_.descriptions << item.firstChildElement(QStringLiteral("description")).text();
        }
    }

    bool chosen() const { return chosen_; }
    const Patch& patch() const { return patch_; }

private:
    bool qualifies(const QString& version) const {
        if (version.isEmpty() || !newer(version, in_.appVersion)) return false;
        return !skipping_ || newer(version, in_.skipVersion);
    }

    // True when the item is (or follows) the chosen update and adds its
    // description.
    bool takeItem(const QDomElement& item, const QString& itemVersion) {
        bool tooOld = false;
        QDomElement taken;
        for (QDomElement enclosure = item.firstChildElement(QStringLiteral("enclosure"));
             !enclosure.isNull();
             enclosure = enclosure.nextSiblingElement(QStringLiteral("enclosure"))) {
            const QString os = enclosure.attribute(QStringLiteral("sparkle:os"));
            if (!os.isEmpty() && os != in_.platform) continue;
            const QString version =
                enclosure.attribute(QStringLiteral("sparkle:version"), itemVersion);
            if (!newer(version, in_.appVersion) || (skipping_ && !newer(version, in_.skipVersion)))
                continue;
            if (!chosen_) {
                patch_.version = version;
                patch_.minimumSystemVersion =
                    enclosure.attribute(QStringLiteral("sparkle:minimumSystemVersion"));
            }
            const QString minimum =
                enclosure.attribute(QStringLiteral("sparkle:minimumApplicationVersion"));
            if (!minimum.isEmpty() && Base::Version::isLess(in_.appVersion, minimum)) {
                tooOld = true;
                continue;
            }
            taken = enclosure;
            break;
        }

        if (!taken.isNull()) {
            if (chosen_) return true;
            const QString lzma = taken.attribute(QStringLiteral("sparkle:urlLzma"));
            if (!lzma.isEmpty()) {
                patch_.autoUrl = lzma;
                patch_.hash = taken.attribute(QStringLiteral("sparkle:md5Lzma"));
                patch_.compression = QStringLiteral("lzma");
            } else {
                patch_.autoUrl = taken.attribute(QStringLiteral("url"));
                patch_.hash = taken.attribute(QStringLiteral("md5"));
                patch_.compression = QStringLiteral("zip");
            }
            patch_.manual = patch_.autoUrl.isEmpty() || in_.manualOnly;
            return choose(item);
        }
        if (!tooOld) return false;
        if (chosen_) return true;
        // Too old for every package: only the download page is left.
        patch_.manual = true;
        return choose(item);
    }

    bool choose(const QDomElement& item) {
        const QDomElement link = item.firstChildElement(QStringLiteral("link"));
        if (patch_.manual && link.isNull()) return false;
        patch_.manualUrl = link.text();
        patch_.title = item.firstChildElement(QStringLiteral("title")).text();
        patch_.date = QDateTime::fromString(
            item.firstChildElement(QStringLiteral("pubDate")).text(), Qt::RFC2822Date);
        chosen_ = true;
        return true;
    }

    const AppcastInputs& in_;
    const bool skipping_;
    Patch patch_;
    bool chosen_ = false;
};

// True when no element of the document lies deeper than `limit`. A single
// streaming pass that stops at the first element too deep; whether the
// document is well formed is left to the DOM reader.
bool withinDepth(const QByteArray& xml, int limit) {
    QXmlStreamReader stream(xml);
    stream.setNamespaceProcessing(false);
    int depth = 0;
    while (!stream.atEnd()) {
        const QXmlStreamReader::TokenType token = stream.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > limit) return false;
        if (token == QXmlStreamReader::EndElement) --depth;
    }
    return true;
}

// Links the update may carry: web addresses only. The manual link is opened
// by the desktop and the package address fetched, so "javascript:",
// "file:" and the like never pass. Empty stands for none.
bool isWebAddress(const QString& text) {
    if (text.isEmpty()) return true;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

AppcastOutcome failure(const char* text) {
    AppcastOutcome outcome;
    outcome.kind = AppcastOutcome::Error;
    outcome.error = QString::fromLatin1(text);
    return outcome;
}

}  // namespace

AppcastOutcome readAppcast(const QByteArray& xml, const AppcastInputs& inputs,
                           corvane::logger_t<false>& log) {
    log.write(2, "parsing");
    const auto logDocument = [&](int severity) {
        log.write(severity, "xml data:\n" + xml.toStdString());
    };
    // Building the document costs memory in proportion to its size and time
    // that grows faster than its depth: both are bounded first.
    if (xml.size() > inputs.maxBytes) {
        log.write(3, "appcast of " + std::to_string(xml.size()) + " bytes refused, the limit is " +
                         std::to_string(inputs.maxBytes));
        return failure("can't read xml data");
    }
    try {
        if (!withinDepth(xml, inputs.maxDepth)) {
            log.write(3, "appcast refused: elements nested deeper than " +
                             std::to_string(inputs.maxDepth) + " levels");
            return failure("can't read xml data");
        }
        QXmlStreamReader stream(xml);
        stream.setNamespaceProcessing(false);
        QDomDocument document;
        if (!document.setContent(&stream, false)) {
            logDocument(0);
            return failure("can't read xml data");
        }
        const QDomElement channel =
            document.documentElement().firstChildElement(QStringLiteral("channel"));
        if (channel.isNull()) {
            logDocument(2);
            return failure("invalid xml data");
        }
        Reader reader(inputs);
        reader.walk(channel);
        AppcastOutcome outcome;
        if (reader.chosen() &&
            (!isWebAddress(reader.patch().manualUrl) || !isWebAddress(reader.patch().autoUrl))) {
            log.write(3,
                      "update ignored: its link or package address is not an http or https "
                      "address");
            return outcome;
        }
        if (reader.chosen()) {
            outcome.kind = AppcastOutcome::Update;
            outcome.patch = reader.patch();
        }
        return outcome;
    } catch (const std::exception&) {
        logDocument(0);
        return failure("xml parse exception");
    }
}

}  // namespace SoftwareUpdate
