// One account of the photo service as the import page shows it: its name,
// profile picture and photo count, the photos the import stored for it, the
// user's selection among them and the state of the download that fetches
// them. Made by the photo library either from an account stored by an
// earlier run (its photos load when the library asks) or from a typed name
// (its download starts at once). The import's callbacks come back as queued
// calls. GUI thread only; destruction stops a running download and waits
// until its current step ends.
#pragma once

#include <corvane/controller.h>
#include <corvane/instagram2/application_context.h>

#include "base/NotifyList.h"
#include "base/NotifyListModel.h"
#include "base/NotifyObject.h"

#include <boost/shared_ptr.hpp>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

namespace Base {
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class Photo;

class PhotoStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY stackInitializedChanged)
    Q_PROPERTY(QString profilePic READ profilePic NOTIFY profilePicChanged)
    Q_PROPERTY(int photosCount READ photosCount NOTIFY postsCountChanged)
    Q_PROPERTY(bool stackInitialized READ stackInitialized NOTIFY stackInitializedChanged)
    Q_PROPERTY(Base::NotifyListModel* photos READ photos CONSTANT)
    Q_PROPERTY(Base::NotifySelectionModel* photosSelection READ photosSelection CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(Error error READ error NOTIFY errorChanged)
    Q_PROPERTY(QDateTime lastUpdateTime READ lastUpdateTime NOTIFY lastUpdateTimeChanged)
    Q_PROPERTY(int goneCount READ goneCount NOTIFY goneCountChanged)

public:
    enum State { InitState = 0, LoadState = 1, DoneState = 2, ErrorState = 3 };
    Q_ENUM(State)
    enum Error {
        NoError = 0,
        ParseError = 1,
        EmptyError = 2,
        PrivateUserError = 3,
        InvalidUserError = 4,
        NotEnoughFreeDiskSpace = 5,
        NetworkError = 6,
        // The walk ended but some photos were not downloaded; an update
        // tries them again.
        DownloadsFailed = 7,
        // Another run is updating the account already.
        AccountBusy = 8,
        // Photos the service no longer has were given up (goneCount).
        MediaGone = 9,
        // The walk ended but the service sent files that are no pictures
        // (another format, a page, nothing) for some photos.
        NotPictures = 10
    };
    Q_ENUM(Error)

    using ContextPtr = boost::shared_ptr<corvane::instagram2::ApplicationContext>;
    using UserHandlePtr =
        boost::shared_ptr<const corvane::instagram2::ApplicationContext::UserHandle>;

    // A stored account: InitState, nothing loaded until loadStoredPhotos().
    PhotoStack(const UserHandlePtr& user, const ContextPtr& context,
               const QSharedPointer<Base::Qml::ImageProvider>& photoProvider);
    // A typed account name: LoadState, its download starts at once.
    PhotoStack(const QString& name, const ContextPtr& context,
               const QSharedPointer<Base::Qml::ImageProvider>& photoProvider);
    ~PhotoStack() override;

    // The account's display name once known, else the typed name.
    QString title() const;
    QString profilePic() const;
    int photosCount() const;
    bool stackInitialized() const { return static_cast<bool>(subscription_); }
    Base::NotifyListModel* photos() const { return photos_.get(); }
    Base::NotifySelectionModel* photosSelection() const { return photosSelection_.get(); }
    State state() const { return state_; }
    Error error() const { return error_; }
    // Invalid without a subscription or without a positive update time.
    QDateTime lastUpdateTime() const;
    // Photos of the account given up because the service no longer has them.
    int goneCount() const;

    // Fetches what is new in DoneState, retries in ErrorState; an account
    // whose lookup never succeeded is added again by its name.
    Q_INVOKABLE void update();
    // As update(), and asks for the photos given up before again.
    Q_INVOKABLE void retryGone();
    // Stops the running download; the state is DoneState at once.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void remove();

    // Whether the machine has a network connection: an interface other than
    // loopback that is up, running and addressed. Tests replace it; an empty
    // function restores it.
    static void setNetworkCheck(std::function<bool()> check);

    // Asks the import for the stored photos of a stored account.
    void loadStoredPhotos();
    // The photos of the selected rows in the order they were selected.
    QList<QSharedPointer<Photo>> selectedPhotos() const;

signals:
    void stackInitializedChanged();
    void postsCountChanged();
    void profilePicChanged();
    void stateChanged();
    void errorChanged();
    void lastUpdateTimeChanged();
    void goneCountChanged();
    void removeTriggered();
    void downloadCompleted();

private:
    using SubscriptionPtr = boost::shared_ptr<const corvane::instagram2::Subscription>;
    using PhotoPtr = boost::shared_ptr<const corvane::instagram2::Photo>;
    using ErrorCode = corvane::instagram2::ApplicationContext::ErrorCode;

    void startAdd();
    void startUpdate(bool retryGone);
    corvane::instagram2::ApplicationContext::LoadUserCallback downloadCallback();
    void onSubscriptionReceived(const SubscriptionPtr& subscription);
    void onPhotoReceived(const PhotoPtr& photo);
    void onDownloadFinished(ErrorCode code);
    void onStoredPhotosLoaded(ErrorCode code);
    void finish(int code);
    void setState(State state);
    void setError(Error error);
    QSharedPointer<Photo> makePhoto(const corvane::instagram2::PhotoPtr& photo) const;

    corvane::instagram2::SubscriptionPtr subscription_;
    // An add by name is under way; its subscription stays provisional until
    // the account is found.
    bool adding_ = false;
    ContextPtr context_;
    UserHandlePtr user_;
    std::unique_ptr<corvane::Controller> controller_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    std::unique_ptr<Base::NotifyList> photoList_;
    std::unique_ptr<Base::NotifyListModel> photos_;
    std::unique_ptr<Base::NotifySelectionModel> photosSelection_;
    State state_ = InitState;
    Error error_ = NoError;
    QString name_;
    int frontCount_ = 0;
};

}  // namespace ViewModel
