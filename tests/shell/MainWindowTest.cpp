/*
 * Drives the application's main window with real clicks and keys over a real root view model, from
 * adding photos to playing the finished video. The MainWindow fixture prepares the settings, shows
 * the window and offers helpers that add photos, start a render or make one fail. Loading,
 * checking, rendering and page changes go on in the background, so tests wait for a condition
 * after each action before they look or act again. The window shows objects that the rig owns, so
 * it is created after the rig and released before it. ControlPanelWindow adds a served news feed.
 */
#include "../support/HeldFile.h"
#include "MainTestSupport.h"
#include "PreviewTestSupport.h"
#include "ProcessTestSupport.h"
#include "SoundServer.h"
#include "ViewsTestSupport.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Slide.h"
#include "base/Launcher.h"
#include "feedback/UrlParams.h"
#include "feedback/UrlRecorder.h"
#include "http/HttpTestServers.h"
#include "notification/Center.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QQmlContext>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <memory>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace app_test;

// Keys and the control panel need the window active.
void activate(QQuickView* view) {
    // Activation is only requested here and granted later by the window manager. Keys sent before
    // that could miss the window's shortcuts, so the helper waits. Its assertion leaves just this
    // helper, not the calling test.
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view, waitMs));
}

// The pixels of `item` in `shot` that stand out from the item's top left
// pixel, its background: how much of an icon is drawn there.
int inkIn(const QImage& shot, QQuickItem* item) {
    // The item's rectangle is turned into scene coordinates and cut to the picture, so no pixel
    // outside the picture is read. Scene units and pixels must be the same size here, which means
    // a device pixel ratio of 1.
    const QRect area =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() &
        shot.rect();
    // An item wholly outside the picture counts as having nothing drawn.
    if (area.isEmpty()) return 0;
    const QColor ground(shot.pixel(area.topLeft()));
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            // The three colour differences are added up. On a ground of (240, 240, 240), a pixel
            // of (200, 200, 200) differs by 120 and is not counted, while (199, 200, 200) differs
            // by 121 and is.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                120)
                ++ink;
        }
    return ink;
}

// "qrc:/Qml/Main.qml" shown as the main window over a real root view model.
class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    // Assertions that fail in here keep the test body from running, so tests may rely on the
    // window and on grid_ being there. The settings are made before the window is shown, so its
    // QML starts with them.
    void SetUp() override {
        ASSERT_TRUE(sound_.ready());
        // newsFeed() is virtual and called here, not in a constructor, so the override of a
        // derived fixture is the one that answers.
        rig_ = std::make_unique<MainRig>(QString(), newsFeed());
        ViewModel::Settings* settings = rig_->main->settingsViewModel();
        // Videos go to a scratch folder of the test, where some tests also count the files.
        settings->setOutputFolder(qt(folder_.file("out")));
        settings->setUseKenBurns(false);
        // Without motions the faces found go unused, and the detection took
        // a third of these tests' processor time.
        settings->setUseFaceDetection(false);
        settings->setSoundEnabled(false);
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        ASSERT_TRUE(view_->root());
        // The grid item carries actions and properties, such as newSlideshowAction and
        // makeRequested, that the tests read and trigger by name.
        grid_ = view_->waitForItem(QStringLiteral("photoGrid"));
        ASSERT_TRUE(grid_);
    }
    void TearDown() override {
        // The window first: its QML is bound to the view models that the rig destroys next.
        view_.reset();
        rig_.reset();
#if defined(__SANITIZE_ADDRESS__)
        // On the OpenGL scene graph, check for leaks now, while the driver
        // is loaded: at exit its blocks hang off a module it has unloaded.
        if (qgetenv("QT_QUICK_BACKEND") != "software") __lsan_do_leak_check();
#endif
    }

    // The news feed the news centre reads; none by default.
    virtual QString newsFeed() const {
        return QString();
    }

    ViewModel::Convert* convert() const {
        return rig_->main->convertViewModel();
    }
    ViewModel::Storyboard* storyboard() const {
        return rig_->main->storyboardViewModel();
    }

    // Tells whether the whole storyboard is ready. An empty list counts as not ready, so a wait
    // cannot succeed before the first slide arrives; after that the storyboard must have finished
    // loading and each slide must have its photo's id.
    bool photosShown() const {
        const auto list = storyboard()->slideList();
        if (list->count() == 0 || storyboard()->loading()) return false;
        for (int i = 0; i < list->count(); ++i)
            if (qobject_cast<ViewModel::Slide*>(list->at(i).data())->photoId().isEmpty())
                return false;
        return true;
    }
    // The paths come in storyboard order, so comparing the list checks the order of the slides as
    // well as which ones are there.
    QStringList slidePaths() const {
        QStringList paths;
        const auto list = storyboard()->slideList();
        for (int i = 0; i < list->count(); ++i)
            paths << qobject_cast<ViewModel::Slide*>(list->at(i).data())->filePath();
        return paths;
    }
    QString photo(const char* colour) {
        return qt(makePlainPhoto(photos_, colour));
    }

    // Adding returns before the photos are loaded. The wait covers the whole storyboard, slides
    // from earlier calls included, and with an empty storyboard and no paths it would run into its
    // time limit.
    void addPhotos(const QStringList& paths) {
        for (const QString& path : paths) storyboard()->addSlide(path);
        ASSERT_TRUE(waitFor([&] { return photosShown(); }));
    }

    // Makes a render that fails at once (its output folder lies below a
    // regular file) and waits for its message.
    void failRender() {
        const QString blocker = qt(folder_.file("blocker"));
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The setting keeps this value after the helper returns, so a test that still needs a
        // working render has to set the folder again.
        rig_->main->settingsViewModel()->setOutputFolder(blocker + "/out");
        make();
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    }

    // Waits for the message a render ends with: a whole render, under the
    // sanitizers on a loaded machine, is bounded far above the other waits.
    bool waitForRenderEnd(const QString& title) const {
        return waitFor([&] { return view_->messageTitle() == title; }, 180000);
    }

    // "Make Slideshow" for a short render that asks first: the preferences
    // open on Export.
    void openPreferencesBeforeRender() {
        // The helper changes three settings for good: the question before a render is switched on,
        // each slide lasts one second and there are no transitions. It returns with the
        // preferences open and no render started.
        ViewModel::Settings* settings = rig_->main->settingsViewModel();
        settings->setNeedClarify(true);
        settings->setSlideDuration(1.0);
        settings->setTransitionDuration(0.0);
        view_->clickItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("exportPage")));
    }

    // Starts a render through "Make Slideshow" with no question before it.
    void make() {
        // Switched off on each call, because openPreferencesBeforeRender() may have left the
        // question on and the click would then open the preferences.
        rig_->main->settingsViewModel()->setNeedClarify(false);
        view_->clickItem(QStringLiteral("makeButton"));
        // The render screen shows before the files have been checked, so a test that needs the
        // render itself has to wait for ConvertState after this.
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    }

    // Members are destroyed in reverse order, so the sound server and the folders outlast the view
    // models and the window that use them.
    SoundServer sound_;
    corvane_test::ScratchFolder folder_{"main-window"};
    corvane_test::GeneratedFolder photos_{"main-window-photos"};
    std::unique_ptr<MainRig> rig_;
    std::unique_ptr<ShownView> view_;
    // Owned by the window's QML: the pointer is not to be used after view_ is reset or shown anew.
    QQuickItem* grid_ = nullptr;
};

// Walks the whole way a user takes: photos and music through the file dialog, the preferences
// asked before a render, the render with its progress, and Play on the result.
TEST_F(MainWindow, PhotosMusicPreferencesRenderAndPlay) {
    const QString a = photo("red"), b = photo("green"), c = photo("blue");
    const QString folder = QFileInfo(a).absolutePath();
    // The answer is prepared before the click that opens the dialog. The names are typed as third,
    // first, second, so the comparison below shows that the typed order is kept and the photos are
    // not sorted.
    const auto photosSeen = answerFileDialog(
        folder,
        QStringLiteral(R"("%1" "%2" "%3")")
            .arg(QFileInfo(c).fileName(), QFileInfo(a).fileName(), QFileInfo(b).fileName()));
    view_->clickItem(QStringLiteral("smallAddButton"));
    view_->clickItem(QStringLiteral("browseItem"));
    // Both conditions count: the dialog really was shown, and the photos chosen in it have been
    // loaded.
    ASSERT_TRUE(waitFor([&] { return photosSeen->shown && photosShown(); }));
    EXPECT_EQ(slidePaths(), QStringList({c, a, b}));

    const QString tone = qt(makeTone(photos_, 2.0));
    const auto musicSeen =
        answerFileDialog(QFileInfo(tone).absolutePath(), QFileInfo(tone).fileName());
    view_->clickItem(QStringLiteral("musicName"));
    ASSERT_TRUE(waitFor([&] { return musicSeen->shown; }));
    QQuickItem* musicName = view_->item(QStringLiteral("musicName"));
    // The name may show before the file has been opened, so the wait also asks for the end of the
    // loading.
    EXPECT_TRUE(waitFor([&] {
        return musicName->property("text").toString() == QFileInfo(tone).fileName() &&
               !rig_->main->musicViewModel()->loading();
    }));
    view_->screenshot("main-storyboard");

    // Asked every time: the preferences open on Export with "Continue".
    openPreferencesBeforeRender();
    QQuickItem* continueButton = view_->waitForItem(QStringLiteral("continueButton"));
    ASSERT_TRUE(continueButton);
    ShownView::settle(continueButton);
    view_->screenshot("main-preferences");
    // Opening the preferences must not start anything; the render begins with "Continue".
    EXPECT_EQ(convert()->state(), ViewModel::Convert::StopState);
    view_->click(continueButton);

    ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    EXPECT_TRUE(waitFor([&] { return convert()->state() != ViewModel::Convert::StopState; }));
    EXPECT_TRUE(waitFor([&] { return !grid_->property("makeRequested").toBool(); }))
        << "cleared when the preferences close";
    QQuickItem* progressText = view_->item(QStringLiteral("progressText"));
    ASSERT_TRUE(progressText);
    // The pattern is anchored at both ends and takes one digit, so "1 of 3 photo(s) were
    // processed" matches, while the text of the check before the render, which begins with
    // "Checking the photos", does not.
    const QRegularExpression processed(QStringLiteral("^(\\d) of 3 photo\\(s\\) were processed$"));
    // The check of the photos comes first ("Checking the photos: …").
    EXPECT_TRUE(waitFor([&] {
        return processed.match(progressText->property("text").toString()).hasMatch();
    })) << progressText->property("text").toString().toStdString();

    // Set up before the render can end, so the file that "Play" opens is recorded here and no
    // player is started.
    corvane_test::UrlRecorder opened({"file"});
    ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow successfully created")));
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("Hooray! Your slideshow has been successfully created."));
    for (const char* button : {"Show in Folder", "Play", "Close"})
        EXPECT_TRUE(findButton(view_->view()->contentItem(), QString::fromLatin1(button)))
            << button;
    view_->screenshot("main-success");

    view_->clickButton(QStringLiteral("Play"));
    ASSERT_TRUE(waitFor([&] { return !opened.opened().empty(); }));
    const QString result = opened.opened().front().url.toLocalFile();
    EXPECT_EQ(result, convert()->resultPath());
    // The file is decoded to its end state as a real video; a path that merely exists would not be
    // enough.
    EXPECT_EQ(decodeErrors(result), QString());
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }))
        << "the render screen closes";
}

TEST_F(MainWindow, ClosingDuringARenderAsksAndQuitEndsTheEventLoopWithoutAskingAgain) {
    addPhotos({photo("red"), photo("green"), photo("blue")});
    // Three slides of ten seconds keep the render running while the question is asked, cancelled
    // and asked again.
    rig_->main->settingsViewModel()->setSlideDuration(10.0);
    make();
    ASSERT_TRUE(waitFor([&] { return convert()->state() == ViewModel::Convert::ConvertState; }));

    const QString question = QStringLiteral("Are you sure that you want to quit?");
    view_->view()->close();
    ASSERT_TRUE(view_->waitForMessage(question));
    EXPECT_EQ(view_->messageText(), QStringLiteral("Slideshow saving is still in progress."));
    // The request to close was held back: the window has to stay up while its question waits for
    // an answer.
    EXPECT_TRUE(view_->view()->isVisible());
    view_->clickButton(QStringLiteral("Cancel"));
    EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    EXPECT_EQ(convert()->state(), ViewModel::Convert::ConvertState) << "Cancel keeps rendering";

    view_->view()->close();
    ASSERT_TRUE(view_->waitForMessage(question));
    int asked = 0;
    // Quitting takes effect on running event loops, and the test body runs in none, so a loop of
    // its own is started to see it.
    QEventLoop loop;
    // Posted so that the click happens inside the loop. If Quit closed the window the usual way,
    // the same question would come up again, and the title read right after the click would show
    // it.
    QTimer::singleShot(0, [&] {
        view_->clickButton(QStringLiteral("Quit"));
        asked = view_->messageTitle() == question ? 1 : 0;
    });
    QTimer bound;
    bound.setSingleShot(true);
    // The bound ends the loop with 1, where a quit ends it with 0, so a Quit without effect fails
    // the check and does not hang the test.
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    bound.start(waitMs);
    EXPECT_EQ(loop.exec(), 0) << "Quit did not end the event loop";
    EXPECT_EQ(asked, 0) << "asked a second time";
}

TEST_F(MainWindow, AFailedRenderOffersToReportTheProblem) {
    addPhotos({photo("red")});
    // The links must be installed before the report is asked for, as the support address comes
    // from them.
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    corvane_test::UrlRecorder mails({"mailto"});
    failRender();
    const QString refusal =
        QStringLiteral(
            "Can't create the output file in %1: Not a directory. Please choose "
            "another output folder in the preferences.")
            .arg(qt(folder_.file("blocker")) + "/out");
    EXPECT_EQ(view_->messageText(), refusal);
    // Behind the box, the screen says the render failed: no frame, no time left.
    QQuickItem* screen = view_->item(QStringLiteral("renderScreen"));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(findVisibleItem(screen, QStringLiteral("frameImage")));
    EXPECT_FALSE(findVisibleItem(screen, QStringLiteral("remainingText")));
    EXPECT_EQ(view_->item(QStringLiteral("progressText"))->property("text").toString(),
              QStringLiteral("Slideshow creation has failed"));
    view_->clickButton(QStringLiteral("Report Problem"));
    ASSERT_TRUE(waitFor([&] { return !mails.opened().empty(); }));
    // Subject and body are percent-encoded within the address, so the whole of it is decoded
    // before looking for plain text.
    const QString mail = QUrl::fromPercentEncoding(mails.opened().front().url.toEncoded());
    // The report names the kind of error for the reader of the mail; the next check makes sure
    // that the message the user saw is in it too.
    EXPECT_TRUE(mail.contains(QStringLiteral("Slideshow creation failed: FailedCreateFile")))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains(refusal)) << mail.toStdString();
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
}

TEST_F(MainWindow, TheQuestionAfterAFailedRenderShowsItsOwnButtonsAndActions) {
    addPhotos({photo("red"), photo("green")});
    failRender();
    view_->clickButton(QStringLiteral("Close"));
    ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));

    // As many buttons as the failure's "Report Problem" and "Close".
    QMetaObject::invokeMethod(grid_->property("newSlideshowAction").value<QObject*>(), "trigger");
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral(
        "Are you sure you want to create a new slideshow? All current progress will be lost.")));
    QQuickItem* row = findVisibleItem(view_->view()->contentItem(), QStringLiteral("buttonRow"));
    ASSERT_TRUE(row);
    QStringList labels;
    QList<QQuickItem*> buttons;
    // The buttons are the loaded items of the row's children; children whose item property holds
    // none are passed over. Labels and buttons are collected side by side, so the same index means
    // the same button in both.
    for (QQuickItem* loader : row->childItems()) {
        auto* button = loader->property("item").value<QQuickItem*>();
        if (!button) continue;
        buttons << button;
        labels << button->property("text").toString();
    }
    // Buttons kept from the previous box would still read "Report Problem" and "Close".
    EXPECT_EQ(labels, QStringList({"Create", "Cancel"}));
    view_->screenshot("main-new-slideshow-after-failure");
    ASSERT_EQ(buttons.size(), 2);
    ShownView::settle(buttons.front());
    // Clicked by position and not by label, so this also shows that the button does what its new
    // label says and not what the old one did.
    view_->click(buttons.front());
    EXPECT_TRUE(waitFor([&] { return slidePaths().isEmpty(); })) << "the first button creates";
}

TEST_F(MainWindow, APhotoGoneSinceItWasAddedIsNamedAndNothingIsRendered) {
    const QString kept = photo("red"), gone = photo("green");
    addPhotos({kept, gone});
    // Removed only after addPhotos() has seen it loaded, so it is the check before the render that
    // has to notice.
    ASSERT_TRUE(QFile::remove(gone));
    make();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("This photo can no longer be found. Put it back or remove it from "
                             "the storyboard:\n") +
                  QFileInfo(gone).fileName());
    // Unlike the failure that failRender() makes, this one offers no report.
    EXPECT_FALSE(findButton(view_->view()->contentItem(), QStringLiteral("Report Problem")));
    view_->screenshot("main-missing-photo");
    EXPECT_EQ(convert()->state(), ViewModel::Convert::ErrorState);
    EXPECT_EQ(convert()->error(), ViewModel::Convert::MissingPhotos);
    // The view model keeps the full path, while the message shows just the file name.
    EXPECT_EQ(convert()->unreadPhotos(), QStringList({gone}));
    EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "nothing rendered";

    view_->clickButton(QStringLiteral("Close"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    EXPECT_EQ(slidePaths(), QStringList({kept, gone})) << "the storyboard is left as it was";
}

// A photo whose drive stops answering while the render runs ends the render
// with a message naming it in a section of its own; nothing is left.
TEST_F(MainWindow, APhotoWhoseDriveStopsAnsweringDuringTheRenderIsNamed) {
    rig_->main->settingsViewModel()->setSlideDuration(1.0);
    const QString silent = qt(folder_.file("silent.jpg"));
    ASSERT_TRUE(QFile::copy(photo("blue"), silent));
    addPhotos({photo("red"), photo("green"), silent});
    // Replaced as the render starts: its first frames read at most the
    // second photo ahead.
    std::unique_ptr<corvane_test::held_file> held;
    // The connection ends with this object. Being declared after held, it is destroyed first, so
    // the handler cannot run on a pointer that is already gone.
    QObject listener;
    // The state may change more than once during a render; testing held makes sure that the file
    // is replaced a single time, at the first ConvertState.
    QObject::connect(convert(), &ViewModel::Convert::stateChanged, &listener, [&] {
        if (convert()->state() == ViewModel::Convert::ConvertState && !held)
            held = std::make_unique<corvane_test::held_file>(silent.toStdString());
    });
    make();
    ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow creation has failed")));
    // Without this, a photo that was never replaced could not be told from a render that failed
    // for some other reason.
    ASSERT_TRUE(held && held->made());
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("The drive or share of this photo stopped answering. Check the "
                             "connection, then make the slideshow again:\n") +
                  QFileInfo(silent).fileName());
    EXPECT_EQ(convert()->stalledPhotos(), QStringList({silent}));
    EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "no file is left";

    // The file answers again: what reads it ends before the application.
    held->answer(held->size());
    EXPECT_TRUE(waitFor([&] { return held->served() > 0; }));
    // Locals of the body are destroyed before TearDown runs, so the window and the rig are
    // released here, while held still answers whatever reads it.
    view_.reset();
    rig_.reset();
}

// Files gone or damaged since they were chosen refuse the render before it
// writes anything, one message naming them all; the storyboard stays, and
// music found gone shows as missing until it is back.
TEST_F(MainWindow, FilesDamagedOrGoneSinceTheyWereChosenAreNamedInOneMessage) {
    using ViewModel::Convert;
    // The tone is kept as a master; each case works on copies of it and of the photos, so damaging
    // or removing them does not touch the next case.
    const QString tone = qt(makeTone(photos_, 1.0));
    const QString goneOne =
        "This photo can no longer be found. Put it back or remove it from the storyboard:\n";
    const QString damagedOne =
        "This photo is damaged and cannot be read. Replace it or remove it from the "
        "storyboard:\n";
    const QString damagedTwo =
        "These photos are damaged and cannot be read. Replace them or remove them from the "
        "storyboard:\n";
    const QString musicGone =
        "The music file can no longer be found. Put it back or choose other music:\n";
    // What happens to the two photos after the kept one and to the music;
    // the message with {a}, {b} and {music} for their names.
    const struct {
        const char* name;
        const char *a, *b;
        bool removeMusic;
        Convert::Error error;
        QString text;
    } cases[] = {
        {"cut short", "cut", "keep", false, Convert::UnreadablePhotos, damagedOne + "{a}"},
        {"no photo any more", "garbage", "keep", false, Convert::UnreadablePhotos,
         damagedOne + "{a}"},
        {"music gone", "keep", "keep", true, Convert::MissingMusic, musicGone + "{music}"},
        {"cut short and music gone", "cut", "keep", true, Convert::UnreadablePhotos,
         damagedOne + "{a}\n\n" + musicGone + "{music}"},
        {"all at once", "remove", "cut", true, Convert::MissingPhotos,
         goneOne + "{a}\n\n" + damagedOne + "{b}\n\n" + musicGone + "{music}"},
        {"two damaged", "garbage", "cut", false, Convert::UnreadablePhotos,
         damagedTwo + "{a}\n{b}"},
    };
    ViewModel::Music* music = rig_->main->musicViewModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case file names of its own, "cut short" becoming "a-cut-short.jpg", so
        // nothing loaded for an earlier case can stand in for these files.
        const QString tag = QString::fromLatin1(c.name).replace(' ', '-');
        const QString kept = photo("red");
        const QString a = qt(photos_.file(("a-" + tag + ".jpg").toStdString()));
        const QString b = qt(photos_.file(("b-" + tag + ".jpg").toStdString()));
        const QString song = qt(photos_.file(("music-" + tag + ".wav").toStdString()));
        // QFile::copy() does not overwrite, so whatever is left at the three paths has to go
        // first.
        for (const QString& path : {a, b, song}) QFile::remove(path);
        ASSERT_TRUE(QFile::copy(photo("green"), a));
        ASSERT_TRUE(QFile::copy(photo("blue"), b));
        ASSERT_TRUE(QFile::copy(tone, song));
        // The slides of the case before are still there, because a refused render leaves the
        // storyboard alone.
        storyboard()->clear();
        addPhotos({kept, a, b});
        music->setFilePath(song);
        ASSERT_TRUE(waitFor([&] { return !music->loading(); }));

        // The damage is done after everything was loaded and before make(), which is the gap this
        // test is about.
        for (const auto& [path, change] : {std::make_pair(a, c.a), std::make_pair(b, c.b)}) {
            QFile file(path);
            // The values are C strings, so they are compared by content; == would compare the
            // pointers.
            if (qstrcmp(change, "cut") == 0) {
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Half the file keeps a valid beginning, so its header alone does not give the
                // damage away.
                ASSERT_TRUE(file.resize(file.size() / 2));
            } else if (qstrcmp(change, "garbage") == 0) {
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("no longer a photo");
            } else if (qstrcmp(change, "remove") == 0) {
                ASSERT_TRUE(file.remove());
            }
        }
        if (c.removeMusic) {
            ASSERT_TRUE(QFile::remove(song));
        }
        make();
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
        // replace() edits the string in place, so it works on a copy of the table's text.
        EXPECT_EQ(view_->messageText(), QString(c.text)
                                            .replace("{a}", QFileInfo(a).fileName())
                                            .replace("{b}", QFileInfo(b).fileName())
                                            .replace("{music}", QFileInfo(song).fileName()));
        EXPECT_FALSE(findButton(view_->view()->contentItem(), QStringLiteral("Report Problem")));
        if (tag != "no-photo-any-more" && tag != "two-damaged")
            view_->shoot(QStringLiteral("main-refused-") + tag);
        EXPECT_EQ(convert()->state(), Convert::ErrorState);
        EXPECT_EQ(convert()->error(), c.error);
        EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "nothing rendered";
        view_->clickButton(QStringLiteral("Close"));
        EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
        EXPECT_EQ(slidePaths(), QStringList({kept, a, b})) << "the storyboard stays";

        // The missing mark follows what the check found: it is set in the rows that removed the
        // file and in no other.
        EXPECT_EQ(music->missing(), c.removeMusic);
        EXPECT_EQ(music->filePath(), song) << "the music stays chosen";
        if (c.removeMusic) {
            ASSERT_TRUE(view_->waitForItem(QStringLiteral("musicMissingLabel")));
            if (tag == "music-gone") view_->shoot(QStringLiteral("main-music-found-gone"));
            // The file is put back without being chosen again; the music has to notice by itself
            // and open it, after which the label goes away.
            ASSERT_TRUE(QFile::copy(tone, song));
            ASSERT_TRUE(waitFor([&] { return !music->missing() && !music->loading(); }))
                << "opened again once back";
            EXPECT_FALSE(
                findVisibleItem(view_->view()->contentItem(), QStringLiteral("musicMissingLabel")));
        }
    }
}

// While the files are checked before a render the window draws and answers
// clicks: 300 photos of 12 megapixels take a while to read, and Cancel
// stops the check without rendering.
TEST_F(MainWindow, TheCheckBeforeARenderLeavesTheWindowAnsweringAndCancelStopsIt) {
    // Noise hardly compresses, so each of these photos is slow to read and the check lasts long
    // enough to be watched and cancelled.
    const std::string big = photos_.make(
        "noise-4000x3000.jpg", "convert -size 4000x3000 xc: +noise Random -quality 92 {out}");
    // The storyboard is first filled with a small photo, which keeps the loading of 300 slides
    // short.
    const std::string small = makePlainPhoto(photos_, "gray");
    corvane_test::ScratchFolder many("main-window-many");
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 gives each name the same length, photo-1000 to photo-1299.
        const std::string path = many.file("photo-" + std::to_string(1000 + i) + ".jpg");
        // Hard links give 300 paths to one stored file and cost next to no space. They need both
        // scratch folders on the same file system.
        ASSERT_EQ(::link(small.c_str(), path.c_str()), 0) << path;
        paths << qt(path);
    }
    for (const QString& path : paths) storyboard()->addSlide(path);
    // The count of photos calls for a longer limit, here three minutes. The comparison of the
    // paths makes sure that all 300 slides are in and in order.
    ASSERT_TRUE(waitFor([&] { return photosShown() && slidePaths() == paths; }, 180000));
    // Since they were added, every photo became a large one of its own name.
    for (const QString& path : paths) {
        const QByteArray file = QFile::encodeName(path);
        // link() fails on a name that exists, so the small photo's name is removed before the
        // large one takes its place.
        ASSERT_EQ(::unlink(file.constData()), 0);
        ASSERT_EQ(::link(big.c_str(), file.constData()), 0);
    }

    make();
    // Waits until at least one photo is done, so the check is known to be moving and the text
    // already shows its progress.
    ASSERT_TRUE(waitFor([&] {
        return convert()->state() == ViewModel::Convert::CheckState &&
               convert()->checkedPhotos() > 0;
    }));
    EXPECT_EQ(convert()->photosToCheck(), 300);
    QQuickItem* progressText = view_->item(QStringLiteral("progressText"));
    ASSERT_TRUE(progressText);
    const QString first = progressText->property("text").toString();
    EXPECT_TRUE(first.startsWith(QStringLiteral("Checking the photos: "))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral(" of 300"))) << first.toStdString();
    int drawn = 0;
    // Frames are counted just while the check runs. The text item is the context object, so the
    // connection ends when the render screen is gone.
    QObject::connect(view_->view(), &QQuickWindow::frameSwapped, progressText, [&] {
        if (convert()->state() == ViewModel::Convert::CheckState) ++drawn;
    });
    // Asks for two things: more than one frame drawn during the check, and a progress text that
    // has moved on from the first one. A window that was blocked would give neither.
    ASSERT_TRUE(waitFor([&] { return drawn > 1 && progressText->property("text") != first; }))
        << "the window draws the check's progress";
    // If the check had finished by now, the rest of the test would cancel a render and prove
    // nothing about the check.
    ASSERT_EQ(convert()->state(), ViewModel::Convert::CheckState) << "still checking";
    // Once the render screen has slid in.
    ASSERT_TRUE(waitFor(
        [&] { return !view_->item(QStringLiteral("screens"))->property("busy").toBool(); }));
    view_->shoot(QStringLiteral("render-checking"));
    QQuickItem* pause = findButton(view_->view()->contentItem(), QStringLiteral("Pause"));
    ASSERT_TRUE(pause);
    EXPECT_FALSE(pause->isEnabled()) << "a check does not pause";

    view_->clickButton(QStringLiteral("Cancel"));
    ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    EXPECT_EQ(convert()->state(), ViewModel::Convert::StopState);
    // Fewer than 300 checked photos means that Cancel cut the check short and did not wait for its
    // end.
    EXPECT_LT(convert()->checkedPhotos(), 300) << "the click came while the check ran";
    EXPECT_TRUE(convert()->resultPath().isEmpty()) << "no render started";
    EXPECT_EQ(slidePaths(), paths);
}

// With no program for a link, "Play", "Show in Folder" and "Report Problem"
// say so and show where the file or the address is; so do "Play" and "Show
// in Folder" for a video gone before the click, once the look at it, which
// runs off the window's thread, has found nothing.
TEST_F(MainWindow, ButtonsWithoutAProgramSayWhereTheFileOrAddressIs) {
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    addPhotos({photo("red")});
    // No desktop: no launcher on the path, no handler registered.
    struct EmptyPath {
        QByteArray path = qgetenv("PATH");
        explicit EmptyPath(const QString& empty) { qputenv("PATH", empty.toUtf8()); }
        ~EmptyPath() { qputenv("PATH", path); }
    };
    rig_->main->settingsViewModel()->setSlideDuration(1.0);
    rig_->main->settingsViewModel()->setTransitionDuration(0.0);
    const QString folder = rig_->main->settingsViewModel()->outputFolder();
    const struct {
        const char* button;
        bool videoGone;
    } cases[] = {
        {"Play", false}, {"Show in Folder", false}, {"Play", true}, {"Show in Folder", true}};
    for (const auto& c : cases) {
        const char* const button = c.button;
        SCOPED_TRACE(std::string(button) + (c.videoGone ? ", the video gone" : ", no program"));
        std::unique_ptr<EmptyPath> emptyPath;
        // The rows with a missing video keep the usual path, so their message can only come from
        // the missing file and not from a missing program.
        if (!c.videoGone) emptyPath = std::make_unique<EmptyPath>(qt(folder_.file("empty-path")));
        make();
        ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow successfully created")));
        if (c.videoGone) {
            // Removed between the success box and the click, since the video has to exist for the
            // render to succeed.
            ASSERT_TRUE(QFile::remove(convert()->resultPath()));
        }
        view_->clickButton(QString::fromLatin1(button));
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("No application could open it")));
        // The last line of the message is the video's path for "Play" and for a video that is
        // gone. Only "Show in Folder" with the video still in place names the folder.
        const QString where =
            QString::fromLatin1(button) == "Play" || c.videoGone ? convert()->resultPath() : folder;
        EXPECT_TRUE(view_->messageText().endsWith("\n" + where))
            << view_->messageText().toStdString();
        // Both sides are flags: the sentence about the missing slideshow must be there in the rows
        // without a video and absent in the others.
        EXPECT_EQ(view_->messageText().startsWith("The slideshow can no longer be found"),
                  c.videoGone)
            << view_->messageText().toStdString();
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
        view_->shoot(QStringLiteral("main-no-program-") +
                     (QString::fromLatin1(button) == "Play" ? "play" : "folder") +
                     (c.videoGone ? "-gone" : ""));
        view_->clickButton(QStringLiteral("Close"));
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    }
    // From here to the end of the test the path stays empty, so the report finds no mail program
    // either.
    const EmptyPath emptyPath(qt(folder_.file("empty-path")));
    // Comes after the successful renders, because it leaves the output folder pointing at a place
    // where no render can succeed.
    failRender();
    view_->clickButton(QStringLiteral("Report Problem"));
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("No application could open it")));
    ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    // Drops the seven characters of "mailto:", as the message shows the bare address.
    const QString address = Feedback::Links::instance()->supportMailUrl().mid(7);
    EXPECT_EQ(
        view_->messageText(),
        QStringLiteral("No mail application could open the message. Please write to:\n") + address);
    view_->shoot(QStringLiteral("main-no-program-mail"));
    view_->clickButton(QStringLiteral("Close"));
}

// The program launcher ended from outside: F1 pressed in the window, a page
// of the Help menu, Support and a failed render's Report Problem (both
// mails) say on screen that no program can be started, and which address
// was asked for.
TEST_F(MainWindow, WithTheLauncherEndedHelpSaysNoProgramCanBeStarted) {
    // Without a positive id the kill below would reach a whole group of processes, so the test
    // stops here if there is no launcher.
    const pid_t launcher = static_cast<pid_t>(Base::Launcher::processId());
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(::kill(launcher, SIGKILL), 0);
    // Waiting for the child makes sure that it has ended before the window asks for it, and clears
    // its entry from the process table.
    ASSERT_EQ(::waitpid(launcher, nullptr, 0), launcher);
    // The application's pages (a process of its own runs this test).
    Feedback::UrlParams::release();
    Feedback::UrlParams::create(QStringLiteral("launcher-test"), QStringLiteral("en"), QString());
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    const Brennic::ApplicationLinks* links = Brennic::ApplicationLinks::instance();
    ASSERT_TRUE(links);
    QObject* tutorial = view_->root()->property("videoTutorialAction").value<QObject*>();
    ASSERT_TRUE(tutorial);
    addPhotos({photo("red")});
    // The native window id is what the X tool needs in order to send the key to this window.
    const QString window = QString::number(view_->view()->winId());
    const QString mail = links->supportMailUrl().mid(int(strlen("mailto:")));
    // Each row asks for help in another way and names the address the message has to end with; the
    // two mail rows share the support address.
    const struct {
        const char* name;
        std::function<void()> ask;
        QString address;
    } rows[] = {
        // The key goes through the X server, as a user's does.
        {"F1", [&] { ASSERT_TRUE(shell_process::Xdo::keys(window, {QStringLiteral("F1")})); },
         links->helpCenterUrl()},
        {"Video Tutorial", [&] { QMetaObject::invokeMethod(tutorial, "trigger"); },
         links->videoTutorialUrl()},
        {"Support", [&] { QMetaObject::invokeMethod(rig_->main.get(), "showSupport"); }, mail},
        {"Report Problem",
         [&] {
             failRender();
             view_->clickButton(QStringLiteral("Report Problem"));
         },
         mail},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.ask();
        // A fatal assertion inside ask() leaves just the lambda or helper it is in. This check
        // passes the stop on to the test.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("No program can be started")));
        EXPECT_TRUE(view_->messageText().startsWith(
            QStringLiteral("The application can no longer start other programs.")))
            << view_->messageText().toStdString();
        EXPECT_TRUE(view_->messageText().endsWith(QLatin1Char('\n') + row.address))
            << view_->messageText().toStdString();
        // Matters for the last row, where the failed render's screen has to close; in the others
        // it is not there to begin with.
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
        // The loop variable is a reference, so its address tells which row of the table is
        // running.
        if (&row == &rows[0]) view_->shoot(QStringLiteral("main-no-launcher"));
        if (&row == &rows[3]) view_->shoot(QStringLiteral("main-no-launcher-report"));
        view_->clickButton(QStringLiteral("Close"));
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    }
}

TEST_F(MainWindow, AddInstagramPushesTheImportPageAndItsArrowPopsIt) {
    ASSERT_TRUE(rig_->main->photoLibraryViewModel());
    QObject* action = view_->root()->property("addInstagramAction").value<QObject*>();
    ASSERT_TRUE(action);
    // The action's enabled flag is the guard against a second import page: on at first, off while
    // the page is shown.
    EXPECT_TRUE(action->property("enabled").toBool());
    view_->chooseFromAddMenu(QStringLiteral("instagramItem"));
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("searchBox")));
    EXPECT_TRUE(waitFor([&] { return !grid_->isVisible(); })) << "the page covers the storyboard";

    EXPECT_FALSE(action->property("enabled").toBool()) << "the page is not pushed twice";
    // Its back arrow is drawn, under the software renderer too.
    QQuickItem* back = view_->waitForItem(QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    ShownView::settle(back);
    // Counts the pixels that stand out from the button's corner; an icon that was not drawn would
    // leave close to none.
    EXPECT_GT(inkIn(view_->view()->grabWindow(), back), 20) << "the back arrow shows";

    view_->clickItem(QStringLiteral("backButton"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("searchBox")); }));
    EXPECT_TRUE(waitFor([&] { return grid_->isVisible(); }));
    EXPECT_EQ(view_->root()->property("dialogMinWidth").toInt(), 950);

    // Escape leaves the page as well, with the focus in its account box.
    QQuickItem* screens = view_->item(QStringLiteral("screens"));
    // While one page slides away the stack of screens is busy; the next page is asked for when
    // that has ended.
    ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
    activate(view_->view());
    view_->chooseFromAddMenu(QStringLiteral("instagramItem"));
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("searchBox")));
    ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
    QTest::keyClick(view_->view(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("searchBox")); }));
    EXPECT_TRUE(waitFor([&] { return grid_->isVisible(); }));

    // And after a click anywhere on the page, which takes the focus from the
    // account box.
    const struct {
        const char* name;
        const char* item;
        std::function<QPointF(QQuickItem*)> at;  // in the item
    } spots[] = {
        {"the placeholder", "noPhotosText",
         [](QQuickItem* i) { return QPointF(i->width() / 2, i->height() / 2); }},
        {"the tool bar's free end", "libraryToolBar",
         [](QQuickItem* i) { return QPointF(i->width() - 8, i->height() / 2); }},
        {"the disabled Download button", "downloadButton",
         [](QQuickItem* i) { return QPointF(i->width() / 2, i->height() / 2); }},
        {"the page's bottom corner", "libraryBackground",
         [](QQuickItem* i) { return QPointF(8, i->height() - 8); }},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.name);
        ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
        activate(view_->view());
        view_->chooseFromAddMenu(QStringLiteral("instagramItem"));
        QQuickItem* box = view_->waitForItem(QStringLiteral("searchBox"));
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
        // The box must have the focus before the click, or losing it afterwards would prove
        // nothing.
        ASSERT_TRUE(waitFor([&] { return box->hasActiveFocus(); }));
        QQuickItem* clicked = view_->waitForItem(QString::fromLatin1(spot.item));
        ASSERT_TRUE(clicked);
        // The point is translated from the item to the window and the click is sent to the window,
        // so whatever lies there receives it, as with a real mouse.
        QTest::mouseClick(view_->view(), Qt::LeftButton, Qt::NoModifier,
                          clicked->mapToScene(spot.at(clicked)).toPoint());
        EXPECT_TRUE(waitFor([&] { return !box->hasActiveFocus(); }));
        // The page now has to handle Escape without any help from the account box, which used to
        // hold the focus.
        QTest::keyClick(view_->view(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("searchBox")); }));
        EXPECT_TRUE(waitFor([&] { return grid_->isVisible(); }));
    }
}

}  // namespace

namespace {

using namespace app_test;

TEST_F(MainWindow, ThePreviewPlaysWithSpaceFollowsTheSliderAndClosesForThePreferences) {
    addPhotos({photo("red"), photo("blue")});
    // The tone lasts four seconds and gives the preview a sound track to play; its loading has to
    // end before the preview opens.
    rig_->main->musicViewModel()->setFilePath(qt(makeTone(photos_, 4.0)));
    ASSERT_TRUE(waitFor([&] { return !rig_->main->musicViewModel()->loading(); }));
    Multimedia::Qml::VideoPlayer* player = rig_->main->playerViewModel()->player();

    view_->clickItem(QStringLiteral("previewSwitch"));
    QQuickItem* slider = view_->waitForItem(QStringLiteral("timeSlider"));
    ASSERT_TRUE(slider);
    // The preview opens paused at its start and plays only when asked to.
    ASSERT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PauseState; }));
    EXPECT_EQ(player->time(), 0);
    // The view hands its own surface item to the player's view model; a surface left from another
    // view would show nothing here.
    EXPECT_EQ(rig_->main->playerViewModel()->surface(),
              view_->item(QStringLiteral("videoSurface")));

    // Shortcuts go to the active window.
    view_->view()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_->view(), waitMs));
    QTest::keyClick(view_->view(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PlayState; }));
    // Playing has to move the slider by itself; so far nothing but the space bar has been touched.
    EXPECT_TRUE(waitFor([&] { return slider->property("value").toLongLong() > 0; }))
        << "the slider follows the time";
    QTest::keyClick(view_->view(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PauseState; }));

    // A press at three quarters of the groove seeks there.
    const qint64 length = player->maxTime();
    ASSERT_GT(length, 0);
    // A press at 0.75 of the width aims at three quarters of the time. The wait only asks for more
    // than half, which leaves room for the handle's width and for seeking to a nearby frame.
    const QPointF at = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2));
    QTest::mousePress(view_->view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    // The button is still held down during this wait, so the seek must come from the press and not
    // from the release.
    EXPECT_TRUE(waitFor([&] { return player->time() > length / 2; })) << player->time();
    QTest::mouseRelease(view_->view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());

    // Closing lets the slideshow go; the preferences close the preview too.
    view_->clickItem(QStringLiteral("closeButton"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));
    // Closing the preview stops the player, so nothing keeps playing behind the storyboard.
    EXPECT_EQ(player->state(), Multimedia::Player::StopState);
    QMetaObject::invokeMethod(grid_->property("showPreviewAction").value<QObject*>(), "trigger");
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("timeSlider")));
    // Opened while the preview is up: the preferences have to appear and the preview's slider has
    // to go.
    QMetaObject::invokeMethod(view_->root()->property("preferencesAction").value<QObject*>(),
                              "trigger");
    EXPECT_TRUE(view_->waitForItem(QStringLiteral("generalPage")));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));
}

}  // namespace

namespace {

using namespace app_test;

// The visible entry of an open list that shows `text`: a text item inside
// something that can be clicked.
QQuickItem* findEntry(QQuickItem* root, const QString& text) {
    // Walks the visible items depth first and leaves out hidden branches, so an entry of a closed
    // list is not found. The text asked for must not be empty, because an item without a text
    // property reads as an empty one.
    if (!root || !root->isVisible()) return nullptr;
    QQuickItem* parent = root->parentItem();
    // A text item counts only if its parent has a clicked() signal. The parent is returned,
    // because that is what takes the click; a plain label with the same words is passed over.
    if (root->property("text").toString() == text && parent &&
        parent->metaObject()->indexOfSignal("clicked()") >= 0)
        return parent;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findEntry(child, text)) return found;
    return nullptr;
}

// Chooses `entry` of the titled combo box `name` with the mouse.
void chooseInList(const ShownView& view, const char* name, const QString& entry) {
    // The name belongs to the titled item; the combo box inside it is reached through its comboBox
    // property.
    QQuickItem* list = view.waitForItem(QString::fromLatin1(name));
    ASSERT_TRUE(list) << name;
    QQuickItem* box = list->property("comboBox").value<QQuickItem*>();
    ASSERT_TRUE(box) << name;
    view.click(box);
    QQuickItem* found = nullptr;
    // The open list is not a child of the box, so the search starts at the window's content. It is
    // repeated because the entry appears some time after the click.
    ASSERT_TRUE(waitFor([&] { return (found = findEntry(view.view()->contentItem(), entry)); }))
        << entry.toStdString();
    ShownView::settle(found);
    view.click(found);
    EXPECT_TRUE(waitFor([&] { return box->property("displayText").toString() == entry; }))
        << name << ": " << entry.toStdString();
}

// The smaller size comes first, and tests that pick a size by its index depend on that order.
const QSize kWindowSizes[] = {{1024, 700}, {1600, 1000}};

// The main window whose news centre reads a feed served on 127.0.0.1.
class ControlPanelWindow : public MainWindow {
protected:
    // A static function of a derived class hides the one of its base, so the base's set-up is
    // called by hand. The server must be up before SetUp(), which asks newsFeed() for the address.
    static void SetUpTestSuite() {
        MainWindow::SetUpTestSuite();
        news_ = new corvane_test::Nginx();
        corvane_test::writeFile(
            news_->file("news.json"),
            R"({"news":[{"title":"Spring stories","preview_image":"p.png","timestamp":1000,)"
            R"("id":"6f1c2a9e-3b7d-4c5e-9a8b-1d2e3f4a5b6c"}]})");
    }
    static void TearDownTestSuite() {
        delete news_;
        news_ = nullptr;
    }
    QString newsFeed() const override { return QString::fromStdString(news_->url("/news.json")); }

    static corvane_test::Nginx* news_;
};

corvane_test::Nginx* ControlPanelWindow::news_ = nullptr;

TEST_F(ControlPanelWindow,
       TheUserButtonOpensThePanelInsideTheWindowAndEscapeOrAClickOutsideCloses) {
    // The notification centre is one shared instance, so what this test adds is cleared at its
    // end.
    Notification::Center* center = Notification::Center::instance();
    for (const char* title : {"First notice", "Second notice"}) {
        Notification::NotificationData data;
        data.title = QString::fromLatin1(title);
        data.pin = true;
        center->createNotification(std::move(data));
    }
    rig_->main->newsCenter()->update();
    // The update only starts the request; the panel is opened when the story has arrived, so the
    // news list has something to show.
    ASSERT_TRUE(waitFor([&] { return rig_->main->newsCenter()->list().count() == 1; }));
    activate(view_->view());

    for (const QSize size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        resizeTo(view_->view(), size);
        view_->clickItem(QStringLiteral("userButton"));
        QQuickItem* popup = view_->waitForItem(QStringLiteral("controlPanelPopup"));
        ASSERT_TRUE(popup);
        ShownView::settle(popup);
        // The panel opens near the window's edge, so it and the parts listed below have to fit
        // into the window at both sizes.
        EXPECT_TRUE(insideWindow(popup, size));
        for (const char* name :
             {"preferencesButton", "newsList", "notificationList", "clearAllButton"})
            EXPECT_TRUE(insideWindow(findVisibleItem(popup, QString::fromLatin1(name)), size))
                << name;
        view_->screenshot("control-panel-" + sizeName(size));

        QTest::keyClick(view_->view(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !popup->isVisible(); })) << "Escape closes it";

        view_->clickItem(QStringLiteral("userButton"));
        ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
        ShownView::settle(popup);
        // The bottom left corner, (20, 680) in a window 700 high, which lies outside the panel.
        QTest::mouseClick(view_->view(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(20, size.height() - 20));
        EXPECT_TRUE(waitFor([&] { return !popup->isVisible(); })) << "a click outside closes it";
    }

    // "Clear all" empties the list; the preferences button opens the
    // preferences in place of the panel.
    view_->clickItem(QStringLiteral("userButton"));
    // Looked up again because the popup of the loop above was a local of that loop.
    QQuickItem* popup = view_->waitForItem(QStringLiteral("controlPanelPopup"));
    ASSERT_TRUE(popup);
    ShownView::settle(popup);
    view_->click(findVisibleItem(popup, QStringLiteral("clearAllButton")));
    EXPECT_TRUE(waitFor([&] { return findVisibleItem(popup, QStringLiteral("emptyLabel")); }));
    // Clearing the list in the panel has to reach the centre itself and not just the view.
    EXPECT_EQ(center->unseenNotificationsCount(), 0);
    view_->click(findVisibleItem(popup, QStringLiteral("preferencesButton")));
    EXPECT_TRUE(view_->waitForItem(QStringLiteral("generalPage")));
    EXPECT_FALSE(popup->isVisible());
    // Leaves no notice behind for the tests that follow in the same process.
    center->clearNotifications(true);
}

// The questions whose answer discards the slides open with the focus ring
// on Cancel: Enter, keypad Enter and Escape keep every slide; only Tab to
// the other button and Enter discard them.
// A question, or the preferences, holds the window as a desktop modal
// dialog does: none of the window's keys changes the storyboard, the music
// or the render, opens a file dialog or quits, and the menu bar shows every
// item disabled. Once the question is gone the keys act again.
TEST_F(MainWindow, NoKeyOfTheWindowActsUnderAQuestionOrThePreferences) {
    activate(view_->view());
    const QString tone = qt(makeTone(photos_, 1.0));
    addPhotos({photo("red"), photo("green"), photo("blue")});
    rig_->main->musicViewModel()->setFilePath(tone);
    ASSERT_TRUE(waitFor([&] { return !rig_->main->musicViewModel()->loading(); }));
    rig_->main->settingsViewModel()->setSlideDuration(10.0);
    // Selects the second slide, so that Delete would have something to remove if it got through.
    storyboard()->setIndex(1);
    const QString outFolder = rig_->main->settingsViewModel()->outputFolder();

    // A snapshot of what a stray key could change: selection, music, render state and result,
    // files in the output folder, and each slide's path with a hash of its settings, which shows a
    // rotation. Hidden files are not listed, so the file a running render is writing does not
    // alter the snapshot.
    const auto state = [&] {
        QStringList shown = {QString::number(storyboard()->index()),
                             rig_->main->musicViewModel()->filePath(),
                             QString::number(convert()->state()), convert()->resultPath(),
                             QDir(outFolder).entryList(QDir::Files).join(',')};
        const auto list = storyboard()->slideList();
        for (int i = 0; i < list->count(); ++i) {
            const auto* slide = qobject_cast<ViewModel::Slide*>(list->at(i).data());
            shown << slide->filePath() + " " + QString::number(qHash(slide->settings()));
        }
        return shown;
    };
    const auto enabledItems = [&] {
        // The menu bar is known by its QML id, which a search by object name does not find, so the
        // script is evaluated in the root item's own context. Entries without a text, such as
        // separators, are left out.
        QQmlExpression items(qmlContext(view_->root()), view_->root(),
                             QStringLiteral(R"((function() {
            var on = []
            for (var i = 0; i < windowMenuBar.count; ++i) {
                var menu = windowMenuBar.menuAt(i)
                for (var j = 0; j < menu.count; ++j)
                    if (menu.itemAt(j).text && menu.itemAt(j).enabled) on.push(menu.itemAt(j).text)
            }
            return on
        })())"));
        return items.evaluate().toStringList();
    };
    // Returns a function that triggers the named action later. The name is captured by value,
    // because the parameter is gone by the time that function runs.
    const auto trigger = [&](const char* action) {
        return [&, action] {
            QMetaObject::invokeMethod(grid_->property(action).value<QObject*>(), "trigger");
        };
    };
    const auto settingsBox = [&] {
        QMetaObject::invokeMethod(view_->root()->property("preferencesAction").value<QObject*>(),
                                  "trigger");
    };
    // Brings up the question that needs a running render. It waits for the render to be under way
    // and for the screens to stand still, and only then asks the window to close.
    const auto quitDuringARender = [&] {
        // Space in the preferences may have turned a switch that opens the
        // photos again.
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* button = view_->item(QStringLiteral("makeButton"));
            return button && button->isVisible() && !storyboard()->loading();
        }));
        make();
        ASSERT_TRUE(
            waitFor([&] { return convert()->state() == ViewModel::Convert::ConvertState; }));
        // The render writes a hidden file until the video is whole.
        ASSERT_TRUE(waitFor(
            [&] { return QDir(outFolder).entryList(QDir::Files | QDir::Hidden).size() == 1; }));
        QQuickItem* screens = view_->item(QStringLiteral("screens"));
        ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
        view_->view()->close();
    };
    const auto messageShown = [&](const char* title) {
        return [&, title] { return view_->messageTitle() == QString::fromLatin1(title); };
    };
    // The quit question comes last because it leaves its render running, which would disturb the
    // snapshots of the others. settleOn names the item that has to be in place before keys are
    // sent.
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown;
        const char* settleOn;
    } questions[] = {
        {"Remove All", trigger("removePhotosAction"),
         messageShown("Are you sure you want to remove all photos?"), "buttonRow"},
        {"New Slideshow", trigger("newSlideshowAction"),
         messageShown("Are you sure you want to create a new slideshow? All current progress "
                      "will be lost."),
         "buttonRow"},
        {"the settings box", settingsBox,
         [&] { return view_->item(QStringLiteral("generalPage")) != nullptr; }, "generalPage"},
        {"the quit during a render", quitDuringARender,
         messageShown("Are you sure that you want to quit?"), "buttonRow"},
    };
    // Space, with Ctrl too, is the question's own: it presses the focused
    // button, which is the one that keeps the work. Last, therefore.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier},
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier},
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier},
        {"Ctrl+G", Qt::Key_G, Qt::ControlModifier},
        {"Ctrl+Shift+G", Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier},
        {"Ctrl+,", Qt::Key_Comma, Qt::ControlModifier},
        {"F1", Qt::Key_F1, Qt::NoModifier},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier},
    };
    // A file dialog or other modal window that a key opens is noted and
    // closed at once.
    QStringList opened;
    // A modal dialog runs an event loop of its own and would hold the test inside keyClick(). The
    // timer still fires in that loop, writes down the dialog's title and closes it, so a key that
    // got through shows as a failure and not as a hang.
    QTimer guard;
    guard.setInterval(10);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << modal->windowTitle();
            modal->close();
        }
    });
    guard.start();
    for (const auto& q : questions) {
        SCOPED_TRACE(q.name);
        q.open();
        ASSERT_TRUE(waitFor(q.shown));
        // Taken once the question is up, so what was needed to open it, such as the running
        // render, belongs to the expected state.
        const QStringList before = state();
        const QString title = view_->messageTitle();
        // The menus are looked at as well as the keys, since a shortcut and its menu item may be
        // disabled separately.
        EXPECT_EQ(enabledItems(), QStringList()) << "the menu bar shows every item disabled";
        QQuickItem* shownPart =
            findVisibleItem(view_->view()->contentItem(), QString::fromLatin1(q.settleOn));
        ASSERT_TRUE(shownPart);
        ShownView::settle(shownPart);
        view_->screenshot(
            QStringLiteral("held-by-%1").arg(QString::fromLatin1(q.name)).replace(' ', '-'));
        for (const auto& k : keys) {
            SCOPED_TRACE(k.name);
            QTest::keyClick(view_->view(), k.key, k.modifiers);
            // A key may act through queued calls; a few rounds of the event loop let them run
            // before the state is compared.
            for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
            EXPECT_EQ(state(), before) << "the key changed or started something";
            EXPECT_TRUE(view_->view()->isVisible()) << "the window stays";
            // Space may have answered the question already, so the checks that it is still up do
            // not apply and this is the last key.
            if (k.key == Qt::Key_Space) break;
            EXPECT_TRUE(q.shown()) << "the question is still up";
            EXPECT_EQ(view_->messageTitle(), title);
        }
        EXPECT_EQ(opened, QStringList()) << "no dialog opened";
        opened.clear();
        // Needed where Space did not close the question, as in the preferences, where it works the
        // control that has the focus.
        if (q.shown()) QTest::keyClick(view_->view(), Qt::Key_Escape);
        // The question being gone is not enough: the fading layer still takes clicks and the
        // window still counts as held until both have cleared.
        ASSERT_TRUE(waitFor([&] {
            return !q.shown() && !view_->root()->property("modalOpen").toBool() &&
                   !findVisibleItem(view_->view()->contentItem(), QStringLiteral("fadeLayer"));
        })) << "Escape answers it";
        // Escape has to choose the answer that keeps the work, so the snapshot is the same as
        // before the question was answered.
        EXPECT_EQ(state(), before);
    }
    // The quit question's Escape kept the render; once it is cancelled the
    // storyboard's keys act again.
    QQuickItem* cancel = view_->waitForItem(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel);
    ShownView::settle(cancel);
    view_->click(cancel);
    ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    ASSERT_TRUE(waitFor([&] { return convert()->state() == ViewModel::Convert::StopState; }));
    storyboard()->setIndex(1);
    // The action is enabled again some time after the render screen has gone; Delete sent before
    // that would be ignored.
    ASSERT_TRUE(waitFor([&] {
        return grid_->property("removePhotoAction").value<QObject*>()->property("enabled").toBool();
    }));
    QTest::keyClick(view_->view(), Qt::Key_Delete);
    // Three slides become two, which shows that the earlier silence came from the question and not
    // from keys that did not arrive.
    EXPECT_TRUE(waitFor([&] { return slidePaths().size() == 2; })) << "Delete acts again";
}

TEST_F(MainWindow, EnterAndEscapeKeepTheSlidesOnTheQuestionsThatDiscardThem) {
    activate(view_->view());
    const struct {
        const char* action;
        const char* question;
        const char* discarding;
    } questions[] = {
        {"removePhotosAction", "Are you sure you want to remove all photos?", "Remove All"},
        {"newSlideshowAction",
         "Are you sure you want to create a new slideshow? All current progress will be lost.",
         "Create"},
    };
    // Each answer is a series of keys and whether it discards the slides. Return and keypad Enter
    // are different keys to Qt, so both are tried.
    const struct {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        bool discards;
    } answers[] = {
        {"Return", {{Qt::Key_Return, Qt::NoModifier}}, false},
        {"keypad Enter", {{Qt::Key_Enter, Qt::KeypadModifier}}, false},
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}, false},
        {"Tab, Return", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, true},
    };
    // Gives the text of the focused item only if it shows a focus ring; focus without a ring reads
    // as empty and fails the comparisons.
    const auto focusedText = [&] {
        QQuickItem* focused = view_->view()->activeFocusItem();
        return focused && focused->property("visualFocus").toBool()
                   ? focused->property("text").toString()
                   : QString();
    };
    for (const auto& q : questions) {
        for (const auto& a : answers) {
            SCOPED_TRACE(q.action);
            SCOPED_TRACE(a.name);
            // Each question is tried with each answer. The one that discards leaves the storyboard
            // empty, so the photos are added again for the next round.
            if (slidePaths().isEmpty()) addPhotos({photo("red"), photo("green")});
            const QStringList before = slidePaths();
            QMetaObject::invokeMethod(grid_->property(q.action).value<QObject*>(), "trigger");
            ASSERT_TRUE(view_->waitForMessage(QString::fromLatin1(q.question)));
            // Cancel must have the ring before a key is sent, or Return could go to whatever had
            // the focus before.
            EXPECT_TRUE(waitFor([&] { return focusedText() == QStringLiteral("Cancel"); }))
                << "the ring is on Cancel";
            const QString shot = QStringLiteral("question-%1").arg(QString::fromLatin1(q.action));
            if (!a.discards) {
                QQuickItem* row =
                    findVisibleItem(view_->view()->contentItem(), QStringLiteral("buttonRow"));
                ASSERT_TRUE(row);
                ShownView::settle(row);
                // One picture per question is enough, as it looks the same before each of the
                // answers that keep the slides.
                if (a.keys.front().first == Qt::Key_Return) view_->shoot(shot);
            }
            for (const auto& key : a.keys) {
                QTest::keyClick(view_->view(), key.first, key.second);
                if (key.first == Qt::Key_Tab) {
                    // Checked between Tab and Return, so it is certain which button Return is
                    // about to press.
                    EXPECT_EQ(focusedText(), QString::fromLatin1(q.discarding));
                    view_->screenshot(shot + "-tab");
                }
            }
            // Both kinds of answer close the box; what differs is whether the slides are still
            // there.
            EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
            if (a.discards)
                EXPECT_TRUE(waitFor([&] { return slidePaths().isEmpty(); }));
            else
                EXPECT_EQ(slidePaths(), before) << "every slide stays";
        }
    }
}

// On the render screen Tab reaches Cancel, which shows its ring, and Enter
// presses it: the render stops and the screen closes.
TEST_F(MainWindow, TabToCancelOnTheRenderScreenAndEnterCancelsTheRender) {
    addPhotos({photo("red"), photo("green"), photo("blue")});
    // Long slides keep the render going while Tab looks for the button.
    rig_->main->settingsViewModel()->setSlideDuration(10.0);
    activate(view_->view());
    make();
    ASSERT_TRUE(waitFor([&] { return convert()->state() == ViewModel::Convert::ConvertState; }));
    QQuickItem* cancel = view_->waitForItem(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel);
    ShownView::settle(cancel);
    // Presses Tab until the button has the focus, eight times at most, so the test does not depend
    // on how many controls come before it. The assertion below fails if it was not reached.
    for (int press = 0; press < 8 && view_->view()->activeFocusItem() != cancel; ++press)
        QTest::keyClick(view_->view(), Qt::Key_Tab);
    ASSERT_EQ(view_->view()->activeFocusItem(), cancel);
    // Focus reached with the keyboard has to be visible, not just set.
    EXPECT_TRUE(cancel->property("visualFocus").toBool());
    view_->screenshot(QStringLiteral("render-cancel-focused"));
    QTest::keyClick(view_->view(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    EXPECT_EQ(convert()->state(), ViewModel::Convert::StopState);
}

// Tab reaches the tool bar's icons, each showing its ring, and Return
// presses them: the preferences and the control panel open from the keys.
TEST_F(MainWindow, TabReachesTheToolBarIconsAndReturnPressesThem) {
    activate(view_->view());
    const struct {
        const char* icon;
        const char* opens;
    } icons[] = {{"settingsButton", "settingsView"}, {"userIconButton", "controlPanelPopup"}};
    // The tinted icons are drawn, under the software renderer too.
    for (const char* name : {"smallAddButton", "settingsButton", "userIconButton"}) {
        QQuickItem* icon = view_->waitForItem(QString::fromLatin1(name));
        ASSERT_TRUE(icon) << name;
        ShownView::settle(icon);
        // An icon that was not drawn would leave the button in one colour and the count near zero.
        EXPECT_GT(inkIn(view_->view()->grabWindow(), icon), 20) << name << " shows no icon";
    }
    for (const auto& i : icons) {
        SCOPED_TRACE(i.icon);
        QQuickItem* icon = view_->waitForItem(QString::fromLatin1(i.icon));
        ASSERT_TRUE(icon);
        ShownView::settle(icon);
        // Where the focus starts depends on what was open before, so Tab is pressed up to twelve
        // times until the icon has it.
        for (int press = 0; press < 12 && view_->view()->activeFocusItem() != icon; ++press)
            QTest::keyClick(view_->view(), Qt::Key_Tab);
        ASSERT_EQ(view_->view()->activeFocusItem(), icon);
        // The frame has to be a visible item inside the icon; this is the ring a keyboard user
        // goes by.
        EXPECT_TRUE(findVisibleItem(icon, QStringLiteral("focusFrame")));
        view_->screenshot(QStringLiteral("toolbar-focus-%1").arg(QString::fromLatin1(i.icon)));
        QTest::keyClick(view_->view(), Qt::Key_Return);
        QQuickItem* opened = view_->waitForItem(QString::fromLatin1(i.opens));
        ASSERT_TRUE(opened);
        ShownView::settle(opened);
        QTest::keyClick(view_->view(), Qt::Key_Escape);
        // The view may be taken away or may just be hidden, and either counts as closed. The
        // lookup comes first, so the kept pointer is used only while an item of that name is still
        // there.
        EXPECT_TRUE(waitFor([&] {
            return !view_->item(QString::fromLatin1(i.opens)) || !opened->isVisible();
        })) << "Escape closes it";
    }
}

TEST_F(MainWindow, LeavingTheIPhoneFormatForWindowsMakesALandscapeVideo) {
    addPhotos({photo("red")});
    openPreferencesBeforeRender();

    // This format fixes the shape of the video: the aspect list is disabled and the hint shows a
    // portrait picture of 960 by 1920.
    chooseInList(*view_, "formatList", QStringLiteral("iPhone"));
    QQuickItem* aspect = view_->item(QStringLiteral("aspectList"));
    ASSERT_TRUE(aspect);
    EXPECT_FALSE(aspect->isEnabled());
    EXPECT_EQ(view_->item(QStringLiteral("qualityHint"))->property("text").toString(),
              QStringLiteral("Video: 960x1920, H264, Audio: AAC"));
    chooseInList(*view_, "formatList", QStringLiteral("Windows"));
    // Going back has to undo both effects of the earlier choice, the disabled list and the
    // portrait shape.
    EXPECT_TRUE(aspect->isEnabled());
    QQuickItem* aspectBox = aspect->property("comboBox").value<QQuickItem*>();
    EXPECT_EQ(aspectBox->property("displayText").toString(), QStringLiteral("16 : 9"));
    EXPECT_EQ(aspectBox->property("count").toInt(), 2) << "no portrait aspect for Windows";
    EXPECT_EQ(view_->item(QStringLiteral("qualityHint"))->property("text").toString(),
              QStringLiteral("Video: 1920x1080, MPEG4, Audio: MP3"));
    // "Low" keeps the render short.
    chooseInList(*view_, "qualityList", QStringLiteral("Low"));
    // The width is the even number just below 480 * 16 / 9 = 853.3.
    EXPECT_EQ(view_->item(QStringLiteral("qualityHint"))->property("text").toString(),
              QStringLiteral("Video: 852x480, MPEG4, Audio: MP3"));
    view_->screenshot("preferences-export-windows");

    QQuickItem* continueButton = view_->waitForItem(QStringLiteral("continueButton"));
    ASSERT_TRUE(continueButton);
    view_->click(continueButton);
    // Waits for the state with four times the usual limit, since a whole video is rendered here.
    ASSERT_TRUE(
        waitFor([&] { return convert()->state() == ViewModel::Convert::DoneState; }, 4 * waitMs));
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow successfully created")));
    const QString result = convert()->resultPath();
    // The container follows the chosen format too, not just the picture's size.
    EXPECT_TRUE(result.endsWith(QStringLiteral(".avi"))) << result.toStdString();
    QProcess probe;
    // The size is read from the file itself. The options print the width and height of the first
    // video stream on one line, "852,480", without a section name.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                 "-of", "csv=p=0", result});
    ASSERT_TRUE(probe.waitForFinished(waitMs));
    EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("852,480"));
    view_->clickButton(QStringLiteral("Close"));
}

// The storyboard of the last run comes back with the window, its first row
// in full view, whatever the window's size.
TEST_F(MainWindow, ARestoredStoryboardOpensAtItsFirstRow) {
    QStringList photos;
    for (const char* colour : {"red", "green", "blue", "yellow", "white", "black"}) {
        const QString path = photo(colour);
        // Each path goes in twice, which makes twelve slides from six photos, and the order with
        // its duplicates has to survive the restart.
        photos << path << path;
    }
    addPhotos(photos);
    view_.reset();
    // The storyboard is written when the root view model goes.
    rig_->main.reset();
    // Only the root view model is made anew, on the rig's update manager and request pool. A whole
    // new MainRig would clear the settings first.
    rig_->main = std::make_unique<ViewModel::Main>(
        boost::shared_ptr<corvane::Log>(), rig_->update.manager,
        std::make_unique<Feedback::MessageCenter>(rig_->update.pool,
                                                  Feedback::MessageCenter::Context()),
        std::make_unique<Feedback::NewsCenter>(rig_->update.pool, QString()));
    rig_->main->settingsViewModel()->setOutputFolder(qt(folder_.file("out")));
    rig_->main->settingsViewModel()->setSoundEnabled(false);
    for (const QSize size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        resizeTo(view_->view(), size);
        // The slides must come back with the same paths in the same order, and their photos have
        // to be loaded again.
        ASSERT_TRUE(waitFor([&] { return slidePaths() == photos && photosShown(); }));
        QQuickItem* grid = view_->waitForItem(QStringLiteral("slideGrid"));
        ASSERT_TRUE(grid);
        QQuickItem* first = nullptr;
        // The first cell is made when the grid is laid out, so it is looked up until it exists.
        ASSERT_TRUE(waitFor([&] { return (first = view_->item(QStringLiteral("photo0"))); }));
        ShownView::settle(first);
        const qreal gridTop = grid->mapToScene(QPointF(0, 0)).y();
        EXPECT_GE(first->mapToScene(QPointF(0, 0)).y(), gridTop) << "the first row is cut";
        // The view stands at its origin, which means that it has not been scrolled at all. This
        // goes further than the check above, which only says that the first row is not cut off.
        EXPECT_DOUBLE_EQ(grid->property("contentY").toDouble(),
                         grid->property("originY").toDouble());
        // The last row ends above the "Make Slideshow" button.
        QQuickItem* make = view_->waitForItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(make);
        EXPECT_LE(grid->mapToScene(QPointF(0, grid->height())).y(),
                  make->mapToScene(QPointF(0, 0)).y());
        view_->screenshot("main-restored-" + sizeName(size));
        // Closed before the next round, so two main windows never exist side by side.
        view_.reset();
    }
}

// Every screen of the main window at the smallest usual and a large window
// size, kept as pictures: the storyboard, the preview, the preferences, a
// question and the render.
TEST_F(MainWindow, EveryScreenAtBothSizes) {
    QStringList photos;
    for (const char* colour : {"red", "green", "blue", "yellow", "white"}) photos << photo(colour);
    // Five photos three times over make fifteen slides, enough for several rows.
    addPhotos(photos + photos + photos);
    activate(view_->view());
    QObject* preferences = view_->root()->property("preferencesAction").value<QObject*>();
    for (const QSize size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        const QString suffix = "-" + sizeName(size);
        resizeTo(view_->view(), size);
        QQuickItem* makeButton = view_->waitForItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(makeButton);
        ShownView::settle(makeButton);
        view_->screenshot("screen-storyboard" + suffix);

        view_->clickItem(QStringLiteral("previewSwitch"));
        QQuickItem* slider = view_->waitForItem(QStringLiteral("timeSlider"));
        ASSERT_TRUE(slider);
        ShownView::settle(slider);
        view_->screenshot("screen-preview" + suffix);
        view_->clickItem(QStringLiteral("closeButton"));
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));

        // The preferences are closed after each tab and opened again for the next, so each page is
        // also seen in a freshly opened box.
        for (int tab = 0; tab < 4; ++tab) {
            QMetaObject::invokeMethod(preferences, "trigger");
            view_->clickItem(QStringLiteral("tab%1").arg(tab));
            // The order matches the tab numbers used in the object names, "tab0" being the general
            // page.
            const char* pages[] = {"generalPage", "effectsPage", "exportPage", "proxyPage"};
            QQuickItem* page = view_->waitForItem(QString::fromLatin1(pages[tab]));
            ASSERT_TRUE(page) << pages[tab];
            ShownView::settle(page);
            EXPECT_TRUE(insideWindow(page, size)) << pages[tab];
            view_->screenshot(QStringLiteral("screen-preferences-%1%2").arg(tab).arg(suffix));
            QTest::keyClick(view_->view(), Qt::Key_Escape);
            // Gone once its closing has played: until then its fading layer
            // takes the clicks meant for the window.
            ASSERT_TRUE(waitFor([&] {
                return !view_->item(QString::fromLatin1(pages[tab])) &&
                       !findVisibleItem(view_->view()->contentItem(), QStringLiteral("fadeLayer"));
            })) << pages[tab];
        }

        QMetaObject::invokeMethod(grid_->property("newSlideshowAction").value<QObject*>(),
                                  "trigger");
        ASSERT_TRUE(
            view_->waitForMessage(QStringLiteral("Are you sure you want to create a new slideshow? "
                                                 "All current progress will be lost.")));
        QQuickItem* row =
            findVisibleItem(view_->view()->contentItem(), QStringLiteral("buttonRow"));
        ASSERT_TRUE(row);
        ShownView::settle(row);
        view_->screenshot("screen-message" + suffix);
        QTest::keyClick(view_->view(), Qt::Key_Escape);
        // The storyboard's button is under the box, so the render can be started only after the
        // box has gone.
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));

        rig_->main->settingsViewModel()->setSlideDuration(10.0);
        make();
        ASSERT_TRUE(
            waitFor([&] { return convert()->state() == ViewModel::Convert::ConvertState; }));
        // A render that has made some progress shows it in the picture; right after the start
        // there would be none.
        ASSERT_TRUE(
            waitFor([&] { return convert()->property("progress").toInt() > 0; }, 4 * waitMs));
        view_->screenshot("screen-render" + suffix);
        // Cancelled so that the next size starts from the storyboard again.
        view_->clickItem(QStringLiteral("cancelButton"));
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    }
}

// The photo menu of a photo in the lowest row the grid shows opens inside
// the window with every item in view; its "Remove All" asks first.
TEST_F(MainWindow, ABottomRowPhotosMenuShowsEveryItemAndRemoveAllAsksFirst) {
    QStringList photos;
    for (const char* colour : {"red", "green", "blue", "yellow", "white"}) photos << photo(colour);
    photos = photos + photos + photos;
    addPhotos(photos);
    activate(view_->view());
    // The menu is not an item of the grid but an object the grid holds, so it is reached through a
    // property.
    QObject* menu = grid_->property("slideMenu").value<QObject*>();
    ASSERT_TRUE(menu);

    // Opens the menu on the cell whose centre lies lowest in the grid's view.
    auto openOnBottomRow = [&] {
        QQuickItem* grid = view_->waitForItem(QStringLiteral("slideGrid"));
        ASSERT_TRUE(grid);
        const qreal gridBottom = grid->mapToScene(QPointF(0, grid->height())).y();
        QQuickItem* lowest = nullptr;
        // Starts below any position inside the window, so the first visible cell is taken in any
        // case.
        qreal lowestY = -1;
        for (int i = 0; i < photos.size(); ++i) {
            QQuickItem* cell = findVisibleItem(grid, QStringLiteral("photo%1").arg(i));
            if (!cell) continue;
            const qreal y = cell->mapToScene(QPointF(0, cell->height() / 2)).y();
            // A cell counts if its centre lies above the grid's lower edge. With the edge at 600
            // and centres at 150, 350, 550 and 750, the row at 550 is taken. Within a row the
            // first cell stays, as the others are not lower.
            if (y < gridBottom && y > lowestY) {
                lowest = cell;
                lowestY = y;
            }
        }
        ASSERT_TRUE(lowest);
        ShownView::settle(lowest);
        view_->click(lowest, Qt::RightButton);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    };

    const char* items[] = {"rotateCwItem",     "rotateAcwItem",   "addPhotosItem",
                           "insertPhotosItem", "removePhotoItem", "removeAllItem"};
    for (const QSize size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        resizeTo(view_->view(), size);
        openOnBottomRow();
        auto* list = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(list);
        EXPECT_TRUE(insideWindow(list, size));
        // If the content were higher than the list, some items could be reached only by scrolling,
        // even though the list itself fits the window.
        EXPECT_LE(list->property("contentHeight").toReal(), list->height())
            << "nothing scrolled away";
        for (const char* name : items)
            EXPECT_TRUE(insideWindow(view_->waitForItem(QString::fromLatin1(name)), size)) << name;
        view_->screenshot("photo-menu-bottom-row-" + sizeName(size));
        QTest::keyClick(view_->view(), Qt::Key_Escape);
        // The menu has to be gone before the window is resized for the next round.
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    }

    resizeTo(view_->view(), kWindowSizes[0]);
    // Cancel comes first because it keeps the photos that the second case needs.
    const struct {
        const char* button;
        QStringList left;
    } cases[] = {{"Cancel", photos}, {"Remove All", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        openOnBottomRow();
        QQuickItem* removeAll = view_->waitForItem(QStringLiteral("removeAllItem"));
        ASSERT_TRUE(removeAll);
        ShownView::settle(removeAll);
        view_->click(removeAll);
        ASSERT_TRUE(
            view_->waitForMessage(QStringLiteral("Are you sure you want to remove all photos?")));
        // The menu closes when the question opens; left open, it could take the click on the
        // button.
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        // Checked while the question is up: the photos may go only after the answer.
        EXPECT_EQ(slidePaths(), photos) << "nothing goes before the answer";
        if (c.left.isEmpty()) view_->shoot(QStringLiteral("main-remove-all-question"));
        view_->clickButton(QString::fromLatin1(c.button));
        EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
        EXPECT_EQ(slidePaths(), c.left);
    }
}

// Escape on the box that ends a render closes it as "Close" does: it opens
// neither the slideshow nor its folder.
TEST_F(MainWindow, EscapeOnTheSuccessBoxClosesItAndOpensNothing) {
    addPhotos({photo("red")});
    rig_->main->settingsViewModel()->setSlideDuration(1.0);
    rig_->main->settingsViewModel()->setTransitionDuration(0.0);
    // In place before the render starts, so an address opened at any time up to the end of the
    // test is seen.
    corvane_test::UrlRecorder opened({"file"});
    make();
    ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow successfully created")));
    // Escape reaches the box only through the active window, so the window is activated after the
    // long wait for the render.
    activate(view_->view());
    QQuickItem* row = findVisibleItem(view_->view()->contentItem(), QStringLiteral("buttonRow"));
    ASSERT_TRUE(row);
    ShownView::settle(row);
    view_->shoot(QStringLiteral("main-success"));
    QTest::keyClick(view_->view(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }))
        << "the render screen closes";
    // The text after the check is built only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(opened.opened().empty()) << opened.opened().front().url.toString().toStdString();
}

// In the preferences shown before a render, Tab walks the controls with a
// ring or a cursor on each, and Enter in the name field keeps the name and
// continues to the render.
TEST_F(MainWindow, TabShowsTheFocusInThePreferencesAndEnterContinues) {
    addPhotos({photo("red")});
    activate(view_->view());
    resizeTo(view_->view(), kWindowSizes[0]);
    openPreferencesBeforeRender();
    QQuickItem* continueButton = view_->waitForItem(QStringLiteral("continueButton"));
    ASSERT_TRUE(continueButton);
    ShownView::settle(continueButton);
    QQuickItem* preferences = view_->item(QStringLiteral("settingsView"));
    ASSERT_TRUE(preferences);

    // Each page from its tab: Export as opened, then General, Effects and
    // Export again; the walk passes the tabs that follow and the page.
    const struct {
        int tab;
        const char* page;
        int minReached;
    } pages[] = {{2, "exportPage", 8}, {0, "generalPage", 6}, {1, "effectsPage", 8}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        // The preferences opened on Export, so that page is walked as it is, with the focus it was
        // given and no click before.
        if (page.tab != 2) view_->clickItem(QStringLiteral("tab%1").arg(page.tab));
        ASSERT_TRUE(view_->waitForItem(QString::fromLatin1(page.page)));
        QSet<QQuickItem*> reached;
        for (int press = 0; press < 12; ++press) {
            SCOPED_TRACE(press);
            QTest::keyClick(view_->view(), Qt::Key_Tab);
            QQuickItem* focused = view_->view()->activeFocusItem();
            // The focus may move around within the preferences but must not slip out to the window
            // behind them.
            ASSERT_TRUE(focused && preferences->isAncestorOf(focused))
                << (focused ? focused->metaObject()->className() : "nothing");
            // A control shows its ring; a text field its cursor.
            const bool shown = focused->property("cursorPosition").isValid()
                                   ? focused->property("cursorVisible").toBool()
                                   : focused->property("visualFocus").toBool() &&
                                         findVisibleItem(focused, QStringLiteral("focusFrame"));
            EXPECT_TRUE(shown) << focused->metaObject()->className() << " "
                               << focused->objectName().toStdString();
            // A set keeps each control once, so going round the same few does not raise the count.
            reached.insert(focused);
            if (press == 4 || press == 6)
                view_->screenshot(QStringLiteral("preferences-tab-focus-%1-%2-1024x700")
                                      .arg(page.page)
                                      .arg(press));
        }
        EXPECT_GE(reached.size(), page.minReached) << "Tab stays on a few controls";
    }
    resizeTo(view_->view(), kWindowSizes[1]);
    ShownView::settle(continueButton);
    view_->screenshot(QStringLiteral("preferences-tab-focus-1600x1000"));
    // The walk ended on the Effects page; the name field is on the Export page.
    view_->clickItem(QStringLiteral("tab2"));

    QQuickItem* nameField = view_->waitForItem(QStringLiteral("slideshowNameField"));
    ASSERT_TRUE(nameField);
    view_->click(nameField);
    // Selects the old name, so that typing replaces it and does not add to it.
    QTest::keyClick(view_->view(), Qt::Key_A, Qt::ControlModifier);
    view_->type(QStringLiteral("Holiday"));
    QTest::keyClick(view_->view(), Qt::Key_Return);
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    // Enter has to store the name before it continues, although the field has not lost the focus
    // in the usual way.
    EXPECT_EQ(rig_->main->settingsViewModel()->slideshowName(), QStringLiteral("Holiday"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("exportPage")); }));
    ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow successfully created")));
    // The name must reach the file as well. Only its beginning is compared, so whatever follows
    // the name does not matter.
    EXPECT_TRUE(QFileInfo(convert()->resultPath()).fileName().startsWith("Holiday"));
    view_->clickButton(QStringLiteral("Close"));
}

}  // namespace
