// The root view model of the application and the data context of the main
// window. It builds the one engine slideshow (thumbnails, orientation, the
// compiled-in face-detection cascade) and around it every view model of the
// main window, owns them for its whole life and offers them to QML as
// properties, together with the two image providers of the window: photos
// ("image://photoProvider/<id>") and advertisement banners
// ("image://bannerProvider/<id>"). A render that ends, done or failed,
// raises the main window; the show... invokables open the product's pages.
//
// Made once by the application initializer after the update manager and the
// message and news centres; the centres are handed over. GUI thread only.
#pragma once

#include "app/QmlModule.h"
#include "apputils/AdReceiver.h"
#include "apputils/MainViewModel.h"

#include <corvane/line_log.h>
#include <corvane/slideshow2/slideshow.h>

#include <boost/shared_ptr.hpp>

#include <QObject>
#include <QQuickImageProvider>
#include <QSharedPointer>

#include <functional>
#include <memory>

namespace Base {
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class Convert;
class FileStates;
class Music;
class PhotoLibrary;
class Player;
class Settings;
class Storyboard;

class Main : public AppUtils::Qml::MainViewModel {
    Q_OBJECT
    Q_PROPERTY(AppUtils::Qml::AdReceiver* adReceiver READ adReceiver CONSTANT)
    Q_PROPERTY(QQuickImageProvider* bannerProvider READ bannerProvider)
    Q_PROPERTY(QQuickImageProvider* photoProvider READ photoProvider)
    Q_PROPERTY(PhotoLibrary* photoLibraryViewModel READ photoLibraryViewModel CONSTANT)
    Q_PROPERTY(Storyboard* storyboardViewModel READ storyboardViewModel CONSTANT)
    Q_PROPERTY(Music* musicViewModel READ musicViewModel CONSTANT)
    Q_PROPERTY(Settings* settingsViewModel READ settingsViewModel CONSTANT)
    Q_PROPERTY(Convert* convertViewModel READ convertViewModel CONSTANT)
    Q_PROPERTY(Player* playerViewModel READ playerViewModel CONSTANT)
    Q_PROPERTY(QString damagedSettingsFile READ damagedSettingsFile CONSTANT)
    Q_PROPERTY(int keptSettingsCount READ keptSettingsCount CONSTANT)
    Q_PROPERTY(bool onlyUnusedSettingsDropped READ onlyUnusedSettingsDropped CONSTANT)

public:
    // The maker's name in the about box.
    static QString companyName();

    // `mediaLog` is the photo import's line log;
    // the update manager is shared, the centres are taken over.
    Main(const boost::shared_ptr<corvane::Log>& mediaLog,
         const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
         std::unique_ptr<Feedback::MessageCenter> messageCenter,
         std::unique_ptr<Feedback::NewsCenter> newsCenter);
    ~Main() override;

    AppUtils::Qml::AdReceiver* adReceiver() { return &adReceiver_; }
    QQuickImageProvider* bannerProvider() const;
    QQuickImageProvider* photoProvider() const;
    PhotoLibrary* photoLibraryViewModel() const { return photoLibrary_.get(); }
    Storyboard* storyboardViewModel() const { return storyboard_.data(); }
    Music* musicViewModel() const { return music_.data(); }
    Settings* settingsViewModel() const { return settings_.data(); }
    Convert* convertViewModel() const { return convert_.get(); }
    Player* playerViewModel() const { return player_.get(); }
    // Where the settings file that could not be read whole was set aside at
    // this start; empty when it read.
    QString damagedSettingsFile() const;
    // How many settings of that file read and were kept; 0 when all were
    // reset.
    int keptSettingsCount() const;
    // Every line of that file that was not kept read whole but was of a key
    // the application does not use: no setting was reset.
    bool onlyUnusedSettingsDropped() const;

    // The engine slideshow every view model of the window works on.
    const corvane::media::slideshow2::slideshow_ptr& slideshow() const { return slideshow_; }

    Q_INVOKABLE void showSite();
    Q_INVOKABLE void showHelpCenter();
    Q_INVOKABLE void showVideoTutorial();
    Q_INVOKABLE void showFeedback();
    // A mail to support with the subject "Feedback"; mailNotOpened tells
    // when neither it nor the feedback page opened.
    Q_INVOKABLE void showSupport();
    // A mail to support reporting a problem, as showSupport.
    Q_INVOKABLE void reportProblem(const QString& title, const QString& description);
    Q_INVOKABLE void showFacebook();
    Q_INVOKABLE void showTwitter();
    Q_INVOKABLE void showReddit();
    Q_INVOKABLE void showYoutube();
    Q_INVOKABLE void showInstagram();

signals:
    // No program took the page at `address`; `programsEnded`: no program
    // can be started any more (the launcher ended).
    void linkNotOpened(const QString& address, bool programsEnded);
    // Neither a mail to `address` (the support address, without "mailto:")
    // nor the feedback page opened; `programsEnded` as for linkNotOpened.
    void mailNotOpened(const QString& address, bool programsEnded);

protected slots:
    // The import page's selected photos become slides at the storyboard's end.
    void onAddInstagramPhotosRequested();

private:
    void onConvertStateChanged();
    // Opens `address` on the desktop; linkNotOpened tells a refusal or a
    // failed start.
    void openLink(const QString& address);
    // Whether a start's error means that no program can be started any more.
    static bool programsEnded(int error);
    // What mailNotOpened tells for a failed mail.
    std::function<void(int error)> mailNotOpenedTeller();

    boost::shared_ptr<corvane::Log> mediaLog_;
    corvane::media::slideshow2::slideshow_ptr slideshow_;
    AppUtils::Qml::AdReceiver adReceiver_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    std::unique_ptr<PhotoLibrary> photoLibrary_;
    // Whether each photo and music file is there, for all of them.
    QSharedPointer<FileStates> files_;
    QSharedPointer<Storyboard> storyboard_;
    QSharedPointer<Music> music_;
    QSharedPointer<Settings> settings_;
    std::unique_ptr<Convert> convert_;
    std::unique_ptr<Player> player_;
};

}  // namespace ViewModel
