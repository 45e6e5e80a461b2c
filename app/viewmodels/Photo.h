// One imported photo as the grid of the import page shows it: a thumbnail id
// served by the photo image provider, the stored image file that becomes a
// slide, and the actions of the photo's context menu. GUI thread only.
#pragma once

#include <corvane/instagram2/subscription.h>

#include <boost/shared_ptr.hpp>

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace Base {
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class Photo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // "image://photoProvider/" + this id shows the thumbnail; empty while the
    // photo has no thumbnail bytes.
    Q_PROPERTY(QString photoId READ photoId CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    Photo(const corvane::instagram2::PhotoPtr& photo,
          const QSharedPointer<Base::Qml::ImageProvider>& photoProvider, QObject* parent = nullptr);
    ~Photo() override;

    QString title() const;
    // Made on the first read that finds thumbnail bytes: a fresh UUID without
    // braces under which the decoded thumbnail goes into the provider.
    QString photoId();
    // The absolute path of the stored image file.
    QString fileName() const;
    bool selected() const { return selected_; }
    void setSelected(bool selected);

    // Opens the file with the desktop's default application.
    Q_INVOKABLE void viewPhoto();
    // Shows the folder holding the file.
    Q_INVOKABLE void showPhoto();
    // Opens the photo's post, only when it is an https page of the service.
    Q_INVOKABLE void showOnInstagram();

signals:
    void selectedChanged();

private:
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    bool selected_ = false;
    QString photoId_;
    corvane::instagram2::PhotoPtr photo_;
};

}  // namespace ViewModel
