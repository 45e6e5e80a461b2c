/*
 * Wraps one imported photo for QML, reading title, path and web address from the engine's photo on
 * each call. The thumbnail alone is kept: it is decoded on demand and handed to the image provider
 * under an id that later reads return. Files go to the desktop unchecked, while the post's address
 * must first pass a check against the service's web origin.
 */
#include "app/viewmodels/Photo.h"

#include "base/FileSystem.h"
#include "base/ImageProvider.h"
#include "base/Launcher.h"

#include <corvane/instagram/service_addresses.h>
#include <corvane/instagram2/photo.h>

#include <QImage>
#include <QPixmap>
#include <QUrl>
#include <QUuid>

namespace ViewModel {

namespace {

// Only the service's own web pages, over https, are handed to the browser:
// the address comes from the network and from the database file.
bool isServicePage(const QUrl& url) {
    // Read on each call, so an origin replaced by the import's development override counts here
    // too.
    const QUrl origin(QString::fromStdString(corvane::instagram::serviceAddresses().webOrigin));
    // The host must match whole, so another subdomain is refused. Port -1 is Qt's value for an
    // address that names none.
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
           !origin.host().isEmpty() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           (url.port() == -1 || url.port() == 443);
}

}  // namespace

Photo::Photo(const corvane::instagram2::PhotoPtr& photo,
             const QSharedPointer<Base::Qml::ImageProvider>& photoProvider, QObject* parent)
    : QObject(parent), photoProvider_(photoProvider), photo_(photo) {}

Photo::~Photo() = default;

QString Photo::title() const {
    return QString::fromStdWString(photo_->titleWide());
}

QString Photo::photoId() {
    if (!photoId_.isEmpty()) return photoId_;
    corvane::instagram2::ByteVectorPtr data;
    photo_->thumbnailData(data);
    // No id is stored here, so a later read asks for the bytes again.
    if (!data) return QString();
    const QImage image = QImage::fromData(data->data(), static_cast<int>(data->size()), "jpg");
    photoId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (photoProvider_) photoProvider_->add(photoId_, QPixmap::fromImage(image));
    return photoId_;
}

QString Photo::fileName() const {
    return QString::fromStdWString(photo_->filePath());
}

void Photo::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    emit selectedChanged();
}

void Photo::viewPhoto() {
    Base::FileSystem::open(fileName());
}

void Photo::showPhoto() {
    Base::FileSystem::show(fileName());
}

void Photo::showOnInstagram() {
    const QUrl url(QString::fromStdString(photo_->webUrl()), QUrl::TolerantMode);
    if (isServicePage(url)) Base::Launcher::openUrl(url);
}

}  // namespace ViewModel
