/*
 * Supplies the addresses behind the Feedback::Links interface in two layers: the Brennic class has
 * the pages shared by the family, the Vellumo class those of one application. Fixed addresses sit
 * in function-local statics, many of them joined from one of the three hosts below and a path.
 * Page getters such as siteUrl() and storeUrl() send theirs through withLinkParameters(), while
 * feeds and social pages go out unchanged. crashReportUrl() stands apart, since part of its
 * address comes from the settings.
 */
#include "app/ApplicationLinks.h"

#include "feedback/UrlParams.h"

#include <QSettings>
#include <QUrl>

namespace {

// The result must not be put in a static: that would freeze the parameters of the first call, such
// as the locale, for the rest of the process.
QString withLinkParameters(const QString& url) {
    return Feedback::UrlParams::addParams(url, Feedback::UrlParams::LocaleOption);
}

// Built on first use, so the statics of the getters can start from it without depending on the
// order of static initialisation.
const QString& siteHost() {
    static const QString text = QStringLiteral("https://www.tollwick.com");
    return text;
}

const QString& bareSiteHost() {
    static const QString text = QStringLiteral("https://tollwick.com");
    return text;
}

const QString& downloadHost() {
    static const QString text = QStringLiteral("https://download.tollwick.com");
    return text;
}

}  // namespace

namespace Brennic {

ApplicationLinks* ApplicationLinks::instance() {
    // Links is a virtual base of this class, and static_cast cannot go down from a virtual base,
    // so the cast has to be dynamic.
    return dynamic_cast<ApplicationLinks*>(Feedback::Links::instance());
}

QString ApplicationLinks::supportMailUrl() const {
    static const QString text = QStringLiteral("mailto:support@tollwick.com");
    return text;
}

QString ApplicationLinks::siteUrl() const {
    return withLinkParameters(plainSiteUrl());
}

QString ApplicationLinks::plainSiteUrl() const {
    return siteHost();
}

QString ApplicationLinks::thanksUrl() const {
    // The static holds the address before the parameters are added; only this part is the same on
    // every call.
    static const QString text = siteHost() + QStringLiteral("/thanks-for-installing");
    return withLinkParameters(text);
}

QString ApplicationLinks::feedbackUrl() const {
    static const QString text = QStringLiteral("https://feedback.tollwick.com");
    return withLinkParameters(text);
}

QString ApplicationLinks::facebookUrl() const {
    static const QString text = QStringLiteral("https://www.facebook.com/tollwick");
    return text;
}

QString ApplicationLinks::twitterUrl() const {
    static const QString text = QStringLiteral("https://twitter.com/tollwick");
    return text;
}

QString ApplicationLinks::youtubeUrl() const {
    static const QString text =
        QStringLiteral("https://www.youtube.com/channel/UCq7tollwickVideos0Ab1");
    return text;
}

QString ApplicationLinks::redditUrl() const {
    static const QString text = QStringLiteral("https://www.reddit.com/r/tollwick/");
    return text;
}

QString ApplicationLinks::siteRootUrl() const {
    // Differs from plainSiteUrl() by the closing slash, and from siteUrl() also by having no link
    // parameters.
    static const QString text = siteHost() + QLatin1Char('/');
    return text;
}

QString ApplicationLinks::alternateSiteRootUrl() const {
    // Follows siteRootUrl(), so a change there changes both.
    return siteRootUrl();
}

QString ApplicationLinks::brandName() const {
    static const QString text = QStringLiteral("tollwick");
    return text;
}

QString ApplicationLinks::instagramUrl() const {
    static const QString text = QStringLiteral("https://www.instagram.com/tollwick/");
    return text;
}

}  // namespace Brennic

namespace Vellumo {

QString ApplicationLinks::crashReportKeySettingsKey() {
    // This name is part of the stored settings: if it changes, a key saved under the old name is
    // no longer found and the built-in one is used.
    return QStringLiteral("CrashReport/uploadKey");
}

ApplicationLinks::~ApplicationLinks() = default;

QString ApplicationLinks::appcastUrl() const {
    static const QString text = downloadHost() + QStringLiteral("/app/appcast/vellumo.xml");
    return text;
}

QString ApplicationLinks::storeUrl() const {
    static const QString text = bareSiteHost() + QStringLiteral("/store");
    return withLinkParameters(text);
}

QString ApplicationLinks::helpCenterUrl() const {
    static const QString text = bareSiteHost() + QStringLiteral("/howto/howto-make-slideshow");
    return withLinkParameters(text);
}

QString ApplicationLinks::messagesUrl() const {
    static const QString text = downloadHost() + QStringLiteral("/app/messages/slideshow.xml");
    return text;
}

QString ApplicationLinks::newsUrl() const {
    static const QString text = downloadHost() + QStringLiteral("/app/path/to/news.json");
    return text;
}

QString ApplicationLinks::crashReportUrl() const {
    static const QString endpoint =
        QStringLiteral("https://crashes.tollwick.com/api/31/minidump/?sentry_key=");
    static const QString builtInKey = QStringLiteral("34444c87bb27cfd46aa30e25214cdd3c");
    // The built-in key stands in only when the setting is absent; a stored empty value is used as
    // it is.
    const QString key = QSettings().value(crashReportKeySettingsKey(), builtInKey).toString();
    // Encoding keeps a stored key inside its query parameter: "a&b" becomes "a%26b". The encoded
    // bytes are plain ASCII, so fromLatin1 loses nothing.
    return endpoint + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QString ApplicationLinks::crashReportSettingsUrl() const {
    static const QString text = downloadHost() + QStringLiteral("/app/settings/vellumo.crash.json");
    return text;
}

QString ApplicationLinks::videoTutorialUrl() const {
    static const QString text = bareSiteHost() + QStringLiteral("/video/how-to-use-vellumo");
    return withLinkParameters(text);
}

QString ApplicationLinks::advertisementUrl() const {
    static const QString text = downloadHost() + QStringLiteral("/app/advertisement/vellumo.xml");
    return text;
}

}  // namespace Vellumo
