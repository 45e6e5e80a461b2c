/*
 * Turns each valid advertisement the service delivers into a picture, link markup and a signal for
 * the view, and a click into an opened page. The advertisement last taken stays in current_, which
 * the click reads.
 */
#include "apputils/AdReceiver.h"

#include "base/Launcher.h"
#include "base/MetaTypes.h"
#include "feedback/Analytics.h"

#include <QUrl>

namespace AppUtils {
namespace Qml {

namespace {

const QString kCategory = QStringLiteral("Advertisement");

// The link markup with the URL and text as plain text in it.
QString linkText(const QString& url, const QString& text) {
    // One arg call with both values fills the places in a single pass, so a "%2F" inside the URL
    // is not taken for the place of the text.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

AdReceiver::AdReceiver(QObject* parent)
    : QObject(parent),
      bannerProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)) {
    // showAdvertisement tests this flag, so a click before the first delivery does nothing.
    current_.valid = false;
    Base::registerMetaTypeOnce<AdReceiver*>("AppUtils::Qml::AdReceiver *");
    if (Feedback::Advertisement* service = Feedback::Advertisement::instance())
        connect(service, &Feedback::Advertisement::retreived, this,
                &AdReceiver::onAdvertisementReceived);
}

AdReceiver::~AdReceiver() = default;

void AdReceiver::setAdvertisementEnabled(bool enabled) {
    // An unchanged value stops here, so a view that writes it back on the signal starts no loop.
    if (advertisementEnabled_ == enabled) return;
    advertisementEnabled_ = enabled;
    emit advertisementEnabledChanged();
    if (Feedback::Advertisement* service = Feedback::Advertisement::instance())
        service->setVisible(advertisementEnabled_);
}

void AdReceiver::onAdvertisementReceived(const Feedback::Ad& ad) {
    if (!ad.valid) return;
    current_ = ad;
    const QString text = linkText(ad.url, ad.text);
    QString banner;
    if (!ad.banner.isNull()) {
        // The picture is added before the signal below, so the view can load it by id at once.
        bannerProvider_->add(ad.id, ad.banner);
        banner = ad.id;
    }
    // The view shows the banner now.
    setAdvertisementEnabled(true);
    emit advertisementReceived(ad.url, text, banner);
    Feedback::Analytics::addEvent(kCategory, QStringLiteral("Show"), ad.id);
}

void AdReceiver::showAdvertisement() {
    if (!current_.valid) return;
    const QUrl url(current_.url, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        Base::Launcher::openUrl(url);
    Feedback::Analytics::addEvent(kCategory, QStringLiteral("Click"), current_.id);
}

}  // namespace Qml
}  // namespace AppUtils
