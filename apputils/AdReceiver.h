// Connects the advertisement service to the main window's banner: each
// advertisement the service delivers has its picture put into the receiver's
// image provider under its banner id ("image://bannerProvider/<id>") and is
// announced to the view with its link text; a click on the banner opens the
// advertised http or https page; showing and clicking are reported to
// analytics; the user closing the banner reaches the service as its
// visibility.
//
// The service is the process's Feedback::Advertisement as it exists when the
// receiver is made; without one no advertisement arrives. GUI thread only.
#pragma once

#include "base/ImageProvider.h"
#include "feedback/Advertisement.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace AppUtils {
namespace Qml {

class AdReceiver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool advertisementEnabled READ advertisementEnabled WRITE setAdvertisementEnabled
                   NOTIFY advertisementEnabledChanged)

public:
    explicit AdReceiver(QObject* parent = nullptr);
    ~AdReceiver() override;

    // The banner pictures by banner id; lives as long as the receiver.
    Base::Qml::ImageProvider* imageProvider() const { return bannerProvider_.data(); }

    // True while a received banner is shown, false once the user closed it.
    bool advertisementEnabled() const { return advertisementEnabled_; }
    // A new value is announced, then handed to the service's setVisible.
    void setAdvertisementEnabled(bool enabled);

    // Opens the current advertisement's page (http and https only) and
    // reports the click; nothing before the first advertisement.
    Q_INVOKABLE void showAdvertisement();

signals:
    // `text` is the escaped link markup; `banner` the provider id of the
    // picture, empty when the advertisement has none.
    void advertisementReceived(const QString& url, const QString& text, const QString& banner);
    void advertisementEnabledChanged();

protected slots:
    virtual void onAdvertisementReceived(const Feedback::Ad& ad);

private:
    QSharedPointer<Base::Qml::ImageProvider> bannerProvider_;
    Feedback::Ad current_;
    bool advertisementEnabled_ = false;
};

}  // namespace Qml
}  // namespace AppUtils
