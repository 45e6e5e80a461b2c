/*
 * Builds the application's view models around one slideshow, one photo provider and one set of
 * file states, connects them, and takes them down in a fixed order. Signals of the parts come back
 * here: the end of a conversion raises an alert, photos picked in the library become slides, and
 * proxy changes are passed on. The link methods read an address from the installed links and go
 * through openLink, which reports a failure as a signal; mail failures take a similar path through
 * mailNotOpenedTeller.
 */
#include "app/viewmodels/Main.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Convert.h"
#include "app/viewmodels/FileStates.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Photo.h"
#include "app/viewmodels/PhotoLibrary.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Storyboard.h"
#include "apputils/ProxyViewModel.h"

#include "base/ImageProvider.h"
#include "base/Launcher.h"
#include "base/SettingsFile.h"
#include "feedback/Communication.h"
#include "feedback/LaunchStatistics.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"

#include <corvane/media_settings.h>

#include <QFile>
#include <QUrl>

#include <cerrno>

// Q_INIT_RESOURCE declares the resource's initializer, which must live in
// the global namespace. Registered once per process.
static void initFaceCascadeResource() {
    // The lambda gives the local static something to run on its first initialization; later calls
    // find it initialized and skip the registration.
    static const bool registered = [] {
        Q_INIT_RESOURCE(face_cascade);
        return true;
    }();
    (void)registered;
}

namespace ViewModel {

namespace {

const char kFaceCascadeResource[] = ":/profile/facedetect";

// The settings every photo load of the slideshow needs; the face-detection
// cascade only when its resource is there.
corvane::media_settings_ptr slideshowSettings() {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("thumbnail-max-side-length", "180");
    settings->set("correct-orientation", "1");
    // Has to come before the file is opened, since a resource path can be found only once its
    // resource is registered.
    initFaceCascadeResource();
    QFile cascade(QString::fromLatin1(kFaceCascadeResource));
    if (cascade.open(QIODevice::ReadOnly | QIODevice::Text)) {
        settings->set("facedetect-xml", cascade.readAll().toStdString());
        cascade.close();
    }
    return settings;
}

// The address `getter` reads from the installed links set; empty when none
// is installed.
template <class Getter>
QString linkAddress(Getter getter) {
    const Brennic::ApplicationLinks* links = Brennic::ApplicationLinks::instance();
    return links ? getter(*links) : QString();
}

using Links = Brennic::ApplicationLinks;

}  // namespace

QString Main::companyName() {
    return QStringLiteral("Tollwick");
}

// The photo library's initializer reads photoProvider_, and members are initialized in the order
// the class declares them, so photoProvider_ must stay declared before photoLibrary_. In the body,
// each object is created after those passed to it: the slideshow first, the file states before the
// storyboard and music, and both storyboard and settings before Convert.
Main::Main(const boost::shared_ptr<corvane::Log>& mediaLog,
           const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
           std::unique_ptr<Feedback::MessageCenter> messageCenter,
           std::unique_ptr<Feedback::NewsCenter> newsCenter)
    : AppUtils::Qml::MainViewModel(updateManager, std::move(messageCenter), std::move(newsCenter)),
      mediaLog_(mediaLog),
      photoProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)),
      photoLibrary_(std::make_unique<PhotoLibrary>(mediaLog, photoProvider_)) {
    setAboutCompany(companyName());
    Feedback::scheduleShowOnRunPage();
    slideshow_ = corvane::media::slideshow2::gil_slideshow::create(slideshowSettings());
    files_ = QSharedPointer<FileStates>::create();
    storyboard_ = QSharedPointer<Storyboard>::create(slideshow_, photoProvider_, files_);
    music_ = QSharedPointer<Music>::create(slideshow_, files_);
    settings_ = QSharedPointer<Settings>::create(slideshow_, updateManager);
    convert_ = std::make_unique<Convert>(slideshow_, storyboard_, settings_, photoProvider_);
    convert_->setMusic(music_);
    player_ = std::make_unique<Player>(slideshow_);
    // Asks the base class, because the messageCenter parameter was moved from above and is null by
    // now.
    if (Feedback::MessageCenter* center = MainViewModel::messageCenter()) center->start();
    connect(convert_.get(), &Convert::stateChanged, this, &Main::onConvertStateChanged);
    connect(photoLibrary_.get(), &PhotoLibrary::addSelectionRequested, this,
            &Main::onAddInstagramPhotosRequested);
    // The proxy set on the proxy page takes the next request, of the import
    // and of Qt's network classes alike.
    const QSharedPointer<AppUtils::Qml::ProxyViewModel> proxy = settings_->proxy();
    // The connections below keep this lambda for as long as the proxy object lives. A strong
    // pointer in it would make the proxy hold itself alive, so it takes a weak one and does
    // nothing once the proxy is gone.
    const auto applyProxy = [this, weak = proxy.toWeakRef()] {
        const QSharedPointer<AppUtils::Qml::ProxyViewModel> current = weak.toStrongRef();
        if (!current) return;
        photoLibrary_->setProxy(current->proxySettings());
        AppUtils::Qml::applyApplicationProxy(current);
    };
    connect(proxy.data(), &AppUtils::Qml::ProxyViewModel::proxyChanged, this, applyProxy);
    connect(proxy.data(), &AppUtils::Qml::ProxyViewModel::proxyEnabledChanged, this, applyProxy);
}

// Releases users before what they use: Player and Convert before the settings, music and
// storyboard, those before the file states, and the library before its photo provider. For the
// shared pointers a reset drops only the reference held here, so the object ends at that point
// only if no other holder is left.
Main::~Main() {
    // unique_ptr::reset() clears the pointer before it deletes the object, so a stateChanged
    // emitted while Convert is being destroyed would reach onConvertStateChanged with convert_
    // already null.
    disconnect(convert_.get(), nullptr, this, nullptr);
    player_.reset();
    convert_.reset();
    settings_.reset();
    music_.reset();
    // The storyboard saves its file here.
    storyboard_.reset();
    files_.reset();
    photoLibrary_.reset();
    photoProvider_.reset();
}

QQuickImageProvider* Main::bannerProvider() const {
    return adReceiver_.imageProvider();
}

QQuickImageProvider* Main::photoProvider() const {
    return photoProvider_.data();
}

QString Main::damagedSettingsFile() const {
    return Base::settingsSalvageAtStart().keptAs;
}

int Main::keptSettingsCount() const {
    return Base::settingsSalvageAtStart().carried.size();
}

// Compares counts, not names, which relies on unused being a part of dropped. With 12 settings
// carried, 3 dropped and 3 unused it is true; with 2 unused, with nothing dropped or with nothing
// carried it is false.
bool Main::onlyUnusedSettingsDropped() const {
    const Base::SettingsSalvage& salvage = Base::settingsSalvageAtStart();
    return !salvage.carried.isEmpty() && !salvage.dropped.isEmpty() &&
           salvage.unused.size() == salvage.dropped.size();
}

// Success and failure both alert; every other state passes silently.
void Main::onConvertStateChanged() {
    const Convert::State state = convert_->state();
    if (state == Convert::DoneState || state == Convert::ErrorState) receiveAlert(QString());
}

void Main::onAddInstagramPhotosRequested() {
    // Held as a strong pointer, so the stack outlives the loop even if the library moves on to
    // another one meanwhile. It is null when there is no current stack, and then nothing is added.
    const QSharedPointer<PhotoStack> stack = photoLibrary_->currentStack();
    if (!stack) return;
    for (const QSharedPointer<Photo>& photo : stack->selectedPhotos())
        storyboard_->addSlide(photo->fileName(), QString());
}

// True for EPIPE whatever the launcher says, and for any other error once the launcher is
// unavailable. ENOENT with a working launcher therefore gives false.
bool Main::programsEnded(int error) {
    return error == EPIPE || !Base::Launcher::available();
}

// An empty address, as linkAddress gives without installed links, is ignored without a signal. The
// signal carries the address as it was passed in, not the form QUrl made of it.
void Main::openLink(const QString& address) {
    if (address.isEmpty()) return;
    const auto told = [this, address](int error) {
        if (error) emit linkNotOpened(address, programsEnded(error));
    };
    // A refusal shows in the return value and is reported at once, before openLink returns. The
    // error is picked to suit programsEnded: EPIPE when the launcher is unavailable, ENOENT when
    // it is there but did not take the address.
    if (!Base::Launcher::openUrl(QUrl(address, QUrl::TolerantMode), this, told))
        told(Base::Launcher::available() ? ENOENT : EPIPE);
}

void Main::showSite() {
    openLink(linkAddress([](const Links& links) { return links.siteUrl(); }));
}

void Main::showHelpCenter() {
    openLink(linkAddress([](const Links& links) { return links.helpCenterUrl(); }));
}

void Main::showVideoTutorial() {
    openLink(linkAddress([](const Links& links) { return links.videoTutorialUrl(); }));
}

void Main::showFeedback() {
    openLink(linkAddress([](const Links& links) { return links.feedbackUrl(); }));
}

// The 7 characters cut are the length of the mailto: prefix, so the signal carries the bare
// address. Unlike the callback in openLink, the returned one does not test for 0: it emits for
// whatever error it is given, so it is meant to be called on failure only.
std::function<void(int error)> Main::mailNotOpenedTeller() {
    QString address = Feedback::Communication::supportAddress();
    if (address.startsWith(QLatin1String("mailto:"))) address.remove(0, 7);
    return [this, address](int error) { emit mailNotOpened(address, programsEnded(error)); };
}

void Main::showSupport() {
    Feedback::Communication::leaveFeedback(QString(), this, mailNotOpenedTeller());
}

void Main::reportProblem(const QString& title, const QString& description) {
    Feedback::Communication::reportProblem(title, description, this, mailNotOpenedTeller());
}

// The address is read from the links at each call, here and in the methods below, so a links set
// installed later is used without further setup.
void Main::showFacebook() {
    openLink(linkAddress([](const Links& links) { return links.facebookUrl(); }));
}

void Main::showTwitter() {
    openLink(linkAddress([](const Links& links) { return links.twitterUrl(); }));
}

void Main::showReddit() {
    openLink(linkAddress([](const Links& links) { return links.redditUrl(); }));
}

void Main::showYoutube() {
    openLink(linkAddress([](const Links& links) { return links.youtubeUrl(); }));
}

void Main::showInstagram() {
    openLink(linkAddress([](const Links& links) { return links.instagramUrl(); }));
}

}  // namespace ViewModel
