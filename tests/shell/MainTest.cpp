/*
 * Checks the root view model Main with real collaborators: the objects it offers as properties,
 * the two image providers, the about data, face detection in its slideshow, the alert sent when a
 * render ends, and the addresses its invokables open. The fixture builds a fresh MainRig for each
 * test, so each one starts from cleared settings. The tests go through property names, invokable
 * methods and small QML files, as a view would, and compare the outcome with the C++ getters.
 * Views opened by a test are deleted before the rig whose view model they show.
 */
#include "app/viewmodels/Main.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/PhotoLibrary.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"

#include "AppTestSupport.h"
#include "MainTestSupport.h"
// The recorder's meta-object is compiled once, in AdvertisementReceiverTest.
#include "feedback/UrlRecorder.h"

#include "base/ImageProvider.h"
#include "feedback/MessageCenter.h"
#include "feedback/UrlParams.h"
#include "mvvm/Dialog.h"

#include <corvane/slideshow2/ken_burns.h>
#include <corvane/slideshow2/slideshow_produce.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QUrlQuery>

#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace app_test;
using ViewModel::Convert;
using ViewModel::Main;
using Result = corvane::media::slideshow2::slideshow_produce::Result;

// Holds one rig per test and undoes what tests change for the whole application. Fatal assertions
// leave a test body early but TearDown still runs, so the undoing belongs here and not at the end
// of a test.
class MainTest : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the views go while the view
        // model they show still exists.
        closeViews();
        // The flag belongs to the application, not to the rig, so a test that switched it off
        // would otherwise pass that on to the next one.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    MainRig rig_;
    // Declared after rig_, because members are initialised in declaration order and this reference
    // binds to the object that rig_ owns.
    Main& main_ = *rig_.main;
};

// Reads a pointer property by name, as QML does. A missing property or one of another type gives
// null, so a misspelled name fails the comparison with the getter as long as the getter's own
// result is not null.
template <class T>
T* read(const QObject& object, const char* name) {
    return object.property(name).value<T*>();
}

TEST_F(MainTest, OffersItsViewModelsAndTwoProviders) {
    EXPECT_EQ(read<AppUtils::Qml::AdReceiver>(main_, "adReceiver"), main_.adReceiver());
    EXPECT_EQ(read<ViewModel::Storyboard>(main_, "storyboardViewModel"),
              main_.storyboardViewModel());
    EXPECT_EQ(read<ViewModel::Music>(main_, "musicViewModel"), main_.musicViewModel());
    EXPECT_EQ(read<ViewModel::Settings>(main_, "settingsViewModel"), main_.settingsViewModel());
    EXPECT_EQ(read<Convert>(main_, "convertViewModel"), main_.convertViewModel());
    EXPECT_EQ(read<ViewModel::Player>(main_, "playerViewModel"), main_.playerViewModel());
    EXPECT_EQ(read<ViewModel::PhotoLibrary>(main_, "photoLibraryViewModel"),
              main_.photoLibraryViewModel());
    // Two nulls would pass the comparisons above, so these six pointers are checked for null as
    // well.
    for (QObject* viewModel : std::initializer_list<QObject*>{
             main_.storyboardViewModel(), main_.musicViewModel(), main_.settingsViewModel(),
             main_.convertViewModel(), main_.playerViewModel(), main_.photoLibraryViewModel()})
        EXPECT_NE(viewModel, nullptr);
    EXPECT_EQ(main_.photoLibraryViewModel()->photoProvider(), main_.photoProvider())
        << "the import page shares the photo provider";

    auto* banners = read<QQuickImageProvider>(main_, "bannerProvider");
    auto* photos = read<QQuickImageProvider>(main_, "photoProvider");
    EXPECT_NE(banners, nullptr);
    EXPECT_NE(photos, nullptr);
    // Both come through the same base type, so one provider offered under both names would compile
    // and pass the null checks.
    EXPECT_NE(banners, photos);
    EXPECT_EQ(banners, main_.adReceiver()->imageProvider());

    EXPECT_TRUE(main_.messageCenter()->timer().isActive()) << "the message feed is started";
}

TEST_F(MainTest, AboutNamesTheMakerWithTheBareVersion) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1.1055"));
    // The rig built the view model before the version was set, so this passes only if the about
    // data takes the version when it is asked for.
    const auto about = main_.property("about").value<Gui::About>();
    EXPECT_EQ(about.company(), Main::companyName());
    // If the company and the organisation had the same name, the check above could not tell which
    // of the two was used.
    EXPECT_NE(about.company(), QCoreApplication::organizationName());
    EXPECT_EQ(about.version(), QStringLiteral("2.0.1.1055"));
    EXPECT_EQ(about.years(), QString::number(QDate::currentDate().year()));
    // The version is application-wide; it is emptied again for the tests that follow.
    QCoreApplication::setApplicationVersion(QString());
}

// The window service installs both providers in the view's engine under
// their property names; each serves its own pictures only.
TEST_F(MainTest, ProvidersAreServedUnderTheirNames) {
    // The pictures differ in size, 6 by 4 and 10 by 2, so the size that QML reads back tells which
    // of them was served.
    QPixmap photo(6, 4);
    photo.fill(Qt::red);
    QPixmap banner(10, 2);
    banner.fill(Qt::blue);
    // The cast is unchecked: it holds only while the photo provider really is a
    // Base::Qml::ImageProvider.
    static_cast<Base::Qml::ImageProvider*>(main_.photoProvider())
        ->add(QStringLiteral("photo-1"), photo);
    main_.adReceiver()->imageProvider()->add(QStringLiteral("banner-1"), banner);

    ViewFiles views;
    // With asynchronous off, assigning the source loads the picture before the next statement, so
    // probe() can return the status at once. With cache off, a picture loaded earlier cannot
    // answer for a later request.
    const QString view = views.write("Pictures.qml", QStringLiteral(R"(
import QtQuick 2.15
Item {
    width: 40; height: 40
    function picture(source) {
        return Qt.createQmlObject("import QtQuick 2.15; Image { asynchronous: false; cache: false }",
                                  this)
    }
    function probe(source) {
        var image = picture()
        image.source = source
        return [image.status, image.sourceSize.width, image.sourceSize.height]
    }
})"));
    Mvvm::Qml::Dialog dialog;
    dialog.showDialog(view, &main_, Mvvm::Qml::Dialog::FloatingDialog);
    ASSERT_EQ(quickViews().size(), 1);
    QQuickItem* root = quickViews().first()->rootObject();
    ASSERT_NE(root, nullptr);

    // Each id is asked of both providers. "photo-1" gives status 1 and 6 by 4 from its own
    // provider, but status 3 and 0 by 0 from the other, so swapping the two names would fail every
    // row.
    const struct {
        const char* source;
        QVariantList expected;
    } cases[] = {
        {"image://photoProvider/photo-1", {1, 6, 4}},  // Image.Ready
        {"image://bannerProvider/banner-1", {1, 10, 2}},
        {"image://photoProvider/banner-1", {3, 0, 0}},  // Image.Error
        {"image://bannerProvider/photo-1", {3, 0, 0}},
    };
    for (const auto& c : cases) {
        QVariant answer;
        // A function written in QML takes and returns QVariant, so both the argument and the
        // answer have to be passed as that type for the call to be found.
        ASSERT_TRUE(QMetaObject::invokeMethod(root, "probe", Q_RETURN_ARG(QVariant, answer),
                                              Q_ARG(QVariant, QString::fromLatin1(c.source))));
        EXPECT_EQ(answer.toList(), c.expected) << c.source;
    }
}

TEST_F(MainTest, TheSlideshowFindsFacesWithTheCompiledInCascade) {
    // Looked at first, so that a missing or wrong resource fails here by itself and not as a
    // puzzling motion name at the end.
    QFile cascade(QStringLiteral(":/profile/facedetect"));
    ASSERT_TRUE(cascade.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cascade.readAll().contains("<opencv_storage>"));

    CORVANE_FETCHED_FILE(face, "messi5.jpg");
    ViewModel::Storyboard& storyboard = *main_.storyboardViewModel();
    storyboard.addSlide(qt(face));
    ASSERT_EQ(storyboard.slideList()->count(), 1);
    auto* slide = qobject_cast<ViewModel::Slide*>(storyboard.slideList()->at(0).data());
    ASSERT_NE(slide, nullptr);
    // The photo is loaded in the background. The wait ends on leaving InitState, whatever comes
    // next, and the following line then tells a finished load from a failed one.
    ASSERT_TRUE(waitFor([&] { return slide->state() != ViewModel::Slide::InitState; }));
    ASSERT_EQ(slide->state(), ViewModel::Slide::DoneState);
    // The slide being done does not mean that its motion is chosen, so this wait has to come
    // before ken_burns() is read.
    slide->engineSlide()->impl()->wait_motion(600000);
    corvane::media::slideshow2::ken_burns* motion = slide->engineSlide()->impl()->ken_burns();
    ASSERT_NE(motion, nullptr);
    // The name of the motion shows whether a face was used: the cascade was not only present but
    // found something in this photo.
    EXPECT_EQ(motion->name(), "ken_burns_face");
}

// The render's end raises the main window: a small main window shown hidden
// by the window service counts the alerts it is told of.
TEST_F(MainTest, ARenderThatEndsRaisesTheMainWindowOnce) {
    ViewFiles views;
    const QString view = views.write("Main.qml", QStringLiteral(R"(
import QtQuick 2.15
Item {
    width: 120; height: 80
    property int alerts: 0
    Connections { target: dataContext; function onAlertTriggered() { alerts += 1 } }
})"));
    // The main window is hidden through much of this test, and the application must not take that
    // as a reason to quit. TearDown turns the flag on again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Mvvm::Qml::Dialog dialog;
    dialog.showDialog(view, &main_, Mvvm::Qml::Dialog::MainWindow, nullptr, true);
    QQuickView* window = mainWindow();
    ASSERT_NE(window, nullptr);

    Convert& convert = *main_.convertViewModel();
    ViewModel::Settings& settings = *main_.settingsViewModel();
    corvane_test::ScratchFolder folder("app-main-render");
    // A regular file stands where a folder is needed. No folder can be made below it, so a render
    // with its output there has to fail.
    const QString plainFile = qt(folder.file("plain-file"));
    std::ofstream(plainFile.toStdString()) << "not a folder\n";
    // Added straight to the engine's slideshow, past the storyboard, so there is something to
    // render without waiting for photos to load.
    main_.slideshow()->add_slide();
    main_.slideshow()->add_slide();

    // Makes a step that hands Convert a result as the render would, so success and an encoder
    // failure are reached without encoding. The direct connection means the state has changed when
    // the call returns. The argument type is spelled out in full because Qt compares it by its
    // text.
    const auto finish = [&](Result result) {
        return [&convert, result] {
            ASSERT_TRUE(QMetaObject::invokeMethod(
                &convert, "onConversionFinished", Qt::DirectConnection,
                Q_ARG(corvane::media::slideshow2::slideshow_produce::Result, result)));
        };
    };
    // A start ends its check of the files before the render starts or fails.
    const auto startChecked = [&] {
        convert.start();
        // A fatal assertion in a lambda leaves just the lambda; the check of the state in the loop
        // below then stops the test.
        ASSERT_TRUE(waitFor([&] { return convert.state() != Convert::CheckState; }));
    };
    // The steps run in order, each from the state the one before it left. A render that ends by
    // itself alerts once, with success or failure; resetting, starting, pausing and cancelling
    // alert nobody.
    const struct {
        const char* step;
        std::function<void()> act;
        Convert::State state;
        int alerts;
    } steps[] = {
        {"output folder below a file",
         [&] {
             settings.setOutputFolder(plainFile + "/videos");
             startChecked();
         },
         Convert::ErrorState, 1},
        {"reset", [&] { convert.reset(); }, Convert::StopState, 0},
        {"render done", finish(Result::result_ok), Convert::DoneState, 1},
        {"reset after done", [&] { convert.reset(); }, Convert::StopState, 0},
        {"render started",
         [&] {
             settings.setOutputFolder(qt(folder.file("videos")));
             startChecked();
         },
         Convert::ConvertState, 0},
        {"paused", [&] { convert.pause(); }, Convert::PauseState, 0},
        {"cancelled", [&] { convert.stop(); }, Convert::StopState, 0},
        {"encoder failed", finish(Result::result_video_encoder_error), Convert::ErrorState, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Hidden before each step, so a visible window afterwards was raised by this step and not
        // by an earlier one.
        window->hide();
        // A new spy for each step counts from zero, which lets the table hold the alerts per step
        // and not a running total.
        QSignalSpy alerts(&main_, &Main::alertTriggered);
        s.act();
        ASSERT_EQ(convert.state(), s.state);
        EXPECT_EQ(alerts.count(), s.alerts);
        EXPECT_EQ(window->isVisible(), s.alerts == 1);
    }
    // The view's own count over the whole run: one each for the refused folder, the finished
    // render and the encoder failure.
    EXPECT_EQ(window->rootObject()->property("alerts").toInt(), 3);
}

// The pages open through the desktop's URL handlers, here recorders.
TEST_F(MainTest, ShowInvokablesOpenTheLinksAddresses) {
    // The parameters are one shared instance. Any left by an earlier test are dropped first, so
    // that the "de" given here is what the addresses carry.
    Feedback::UrlParams::release();
    Feedback::UrlParams::create(QStringLiteral("main-test"), QStringLiteral("de"), QString());
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    // The expected addresses are taken from the installed links, so the table compares what Main
    // opens with what the links return and not with fixed text.
    const Brennic::ApplicationLinks& links = *Brennic::ApplicationLinks::instance();
    corvane_test::UrlRecorder recorder;
    const struct {
        const char* method;
        QString url;
        bool withParameters;
    } cases[] = {
        {"showSite", links.siteUrl(), true},
        {"showHelpCenter", links.helpCenterUrl(), true},
        {"showVideoTutorial", links.videoTutorialUrl(), true},
        {"showFeedback", links.feedbackUrl(), true},
        {"showFacebook", links.facebookUrl(), false},
        {"showTwitter", links.twitterUrl(), false},
        {"showReddit", links.redditUrl(), false},
        {"showYoutube", links.youtubeUrl(), false},
        {"showInstagram", links.instagramUrl(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Comparing with the count from before the call catches an address opened twice as well as
        // one not opened.
        const std::size_t before = recorder.opened().size();
        ASSERT_TRUE(QMetaObject::invokeMethod(&main_, c.method));
        ASSERT_EQ(recorder.opened().size(), before + 1);
        EXPECT_EQ(recorder.opened().back().url, QUrl(c.url, QUrl::TolerantMode));
        const QUrl opened = recorder.opened().back().url;
        EXPECT_EQ(opened.scheme(), QStringLiteral("https"));
        // The pages with link parameters carry those of the moment.
        const bool parameters = QUrlQuery(opened).hasQueryItem(QStringLiteral("source"));
        EXPECT_EQ(parameters, c.withParameters);
        if (parameters) {
            EXPECT_EQ(QUrlQuery(opened).queryItemValue(QStringLiteral("redirect-locale")),
                      QStringLiteral("de"));
        }
    }

    const std::size_t before = recorder.opened().size();
    ASSERT_TRUE(QMetaObject::invokeMethod(&main_, "showSupport"));
    ASSERT_EQ(recorder.opened().size(), before + 1);
    const QUrl mail = recorder.opened().back().url;
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    // path() leaves out the query, so this compares the bare address; the subject, which is in the
    // query, is checked on its own below.
    EXPECT_EQ(QStringLiteral("mailto:") + mail.path(), links.supportMailUrl());
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject")),
              QStringLiteral("Feedback"));
    Feedback::UrlParams::release();
}

}  // namespace
