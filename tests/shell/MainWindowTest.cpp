#include "MainTestSupport.h"
#include "PreviewTestSupport.h"
#include "SoundServer.h"
#include "ViewsTestSupport.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Slide.h"
#include "feedback/UrlRecorder.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace app_test;

// "qrc:/Qml/Main.qml" shown as the main window over a real root view model.
class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    void SetUp() override {
        ASSERT_TRUE(sound_.ready());
        rig_ = std::make_unique<MainRig>();
        ViewModel::Settings* settings = rig_->main->settingsViewModel();
        settings->setOutputFolder(qt(folder_.file("out")));
        settings->setUseKenBurns(false);
        settings->setSoundEnabled(false);
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        ASSERT_TRUE(view_->root());
        grid_ = view_->waitForItem(QStringLiteral("photoGrid"));
        ASSERT_TRUE(grid_);
    }
    void TearDown() override {
        view_.reset();
        rig_.reset();
    }

    ViewModel::Convert* convert() const { return rig_->main->convertViewModel(); }
    ViewModel::Storyboard* storyboard() const { return rig_->main->storyboardViewModel(); }

    bool photosShown() const {
        const auto list = storyboard()->slideList();
        if (list->count() == 0 || storyboard()->loading()) return false;
        for (int i = 0; i < list->count(); ++i)
            if (qobject_cast<ViewModel::Slide*>(list->at(i).data())->photoId().isEmpty())
                return false;
        return true;
    }
    QStringList slidePaths() const {
        QStringList paths;
        const auto list = storyboard()->slideList();
        for (int i = 0; i < list->count(); ++i)
            paths << qobject_cast<ViewModel::Slide*>(list->at(i).data())->filePath();
        return paths;
    }
    QString photo(const char* colour) { return qt(makePlainPhoto(photos_, colour)); }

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
        rig_->main->settingsViewModel()->setOutputFolder(blocker + "/out");
        make();
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    }

    // Waits for the message a render ends with: a whole render, under the
    // sanitizers on a loaded machine, is bounded far above the other waits.
    bool waitForRenderEnd(const QString& title) const {
        return waitFor([&] { return view_->messageTitle() == title; }, 180000);
    }

    // Starts a render through "Make Slideshow" with no question before it.
    void make() {
        rig_->main->settingsViewModel()->setNeedClarify(false);
        view_->clickItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    }

    SoundServer sound_;
    corvane_test::ScratchFolder folder_{"main-window"};
    corvane_test::GeneratedFolder photos_{"main-window-photos"};
    std::unique_ptr<MainRig> rig_;
    std::unique_ptr<ShownView> view_;
    QQuickItem* grid_ = nullptr;
};

TEST_F(MainWindow, PhotosMusicPreferencesRenderAndPlay) {
    const QString a = photo("red"), b = photo("green"), c = photo("blue");
    const QString folder = QFileInfo(a).absolutePath();
    const auto photosSeen = answerFileDialog(
        folder,
        QStringLiteral(R"("%1" "%2" "%3")")
            .arg(QFileInfo(c).fileName(), QFileInfo(a).fileName(), QFileInfo(b).fileName()));
    view_->clickItem(QStringLiteral("smallAddButton"));
    view_->clickItem(QStringLiteral("browseItem"));
    ASSERT_TRUE(waitFor([&] { return photosSeen->shown && photosShown(); }));
    EXPECT_EQ(slidePaths(), QStringList({c, a, b}));

    const QString tone = qt(makeTone(photos_, 2.0));
    const auto musicSeen =
        answerFileDialog(QFileInfo(tone).absolutePath(), QFileInfo(tone).fileName());
    view_->clickItem(QStringLiteral("musicName"));
    ASSERT_TRUE(waitFor([&] { return musicSeen->shown; }));
    QQuickItem* musicName = view_->item(QStringLiteral("musicName"));
    EXPECT_TRUE(waitFor([&] {
        return musicName->property("text").toString() == QFileInfo(tone).fileName() &&
               !rig_->main->musicViewModel()->loading();
    }));
    view_->screenshot("main-storyboard");

    // Asked every time: the preferences open on Export with "Continue".
    ViewModel::Settings* settings = rig_->main->settingsViewModel();
    settings->setNeedClarify(true);
    settings->setSlideDuration(1.0);
    settings->setTransitionDuration(0.0);
    view_->clickItem(QStringLiteral("makeButton"));
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("exportPage")));
    QQuickItem* continueButton = view_->waitForItem(QStringLiteral("continueButton"));
    ASSERT_TRUE(continueButton);
    ShownView::settle(continueButton);
    view_->screenshot("main-preferences");
    EXPECT_EQ(convert()->state(), ViewModel::Convert::StopState);
    view_->click(continueButton);

    ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    EXPECT_TRUE(waitFor([&] { return convert()->state() != ViewModel::Convert::StopState; }));
    EXPECT_TRUE(waitFor([&] { return !grid_->property("makeRequested").toBool(); }))
        << "cleared when the preferences close";
    QQuickItem* progressText = view_->item(QStringLiteral("progressText"));
    ASSERT_TRUE(progressText);
    const QRegularExpression processed(QStringLiteral("^(\\d) of 3 photo\\(s\\) were processed$"));
    EXPECT_TRUE(processed.match(progressText->property("text").toString()).hasMatch())
        << progressText->property("text").toString().toStdString();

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
    EXPECT_EQ(decodeErrors(result), QString());
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }))
        << "the render screen closes";
}

TEST_F(MainWindow, ClosingDuringARenderAsksAndQuitEndsTheEventLoopWithoutAskingAgain) {
    addPhotos({photo("red"), photo("green"), photo("blue")});
    rig_->main->settingsViewModel()->setSlideDuration(10.0);
    make();
    ASSERT_TRUE(waitFor([&] { return convert()->state() == ViewModel::Convert::ConvertState; }));

    const QString question = QStringLiteral("Are you sure that you want to quit?");
    view_->view()->close();
    ASSERT_TRUE(view_->waitForMessage(question));
    EXPECT_EQ(view_->messageText(), QStringLiteral("Slideshow saving is still in progress."));
    EXPECT_TRUE(view_->view()->isVisible());
    view_->clickButton(QStringLiteral("Cancel"));
    EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    EXPECT_EQ(convert()->state(), ViewModel::Convert::ConvertState) << "Cancel keeps rendering";

    view_->view()->close();
    ASSERT_TRUE(view_->waitForMessage(question));
    int asked = 0;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        view_->clickButton(QStringLiteral("Quit"));
        asked = view_->messageTitle() == question ? 1 : 0;
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    bound.start(waitMs);
    EXPECT_EQ(loop.exec(), 0) << "Quit did not end the event loop";
    EXPECT_EQ(asked, 0) << "asked a second time";
}

TEST_F(MainWindow, AFailedRenderOffersToReportTheProblem) {
    addPhotos({photo("red")});
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    corvane_test::UrlRecorder mails({"mailto"});
    failRender();
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("Can't create the output file. Please check the preferences."));
    view_->clickButton(QStringLiteral("Report Problem"));
    ASSERT_TRUE(waitFor([&] { return !mails.opened().empty(); }));
    const QString mail = QUrl::fromPercentEncoding(mails.opened().front().url.toEncoded());
    EXPECT_TRUE(mail.contains(QStringLiteral("Slideshow creation failed: FailedCreateFile")))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains(
        QStringLiteral("Can't create the output file. Please check the preferences.")));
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
    for (QQuickItem* loader : row->childItems()) {
        auto* button = loader->property("item").value<QQuickItem*>();
        if (!button) continue;
        buttons << button;
        labels << button->property("text").toString();
    }
    EXPECT_EQ(labels, QStringList({"Create", "Cancel"}));
    view_->screenshot("main-new-slideshow-after-failure");
    ASSERT_EQ(buttons.size(), 2);
    ShownView::settle(buttons.front());
    view_->click(buttons.front());
    EXPECT_TRUE(waitFor([&] { return slidePaths().isEmpty(); })) << "the first button creates";
}

TEST_F(MainWindow, APhotoGoneSinceItWasAddedIsNamedAndNothingIsRendered) {
    const QString kept = photo("red"), gone = photo("green");
    addPhotos({kept, gone});
    ASSERT_TRUE(QFile::remove(gone));
    make();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("These photos can no longer be found. Put them back or remove them "
                             "from the storyboard:\n") +
                  QFileInfo(gone).fileName());
    EXPECT_FALSE(findButton(view_->view()->contentItem(), QStringLiteral("Report Problem")));
    view_->screenshot("main-missing-photo");
    EXPECT_EQ(convert()->state(), ViewModel::Convert::ErrorState);
    EXPECT_EQ(convert()->error(), ViewModel::Convert::MissingPhotos);
    EXPECT_EQ(convert()->unreadPhotos(), QStringList({gone}));
    EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "nothing rendered";

    view_->clickButton(QStringLiteral("Close"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    EXPECT_EQ(slidePaths(), QStringList({kept, gone})) << "the storyboard is left as it was";
}

// Files gone or damaged since they were chosen refuse the render before it
// writes anything, each case naming its files; the storyboard stays.
TEST_F(MainWindow, FilesDamagedOrGoneSinceTheyWereChosenAreNamedAndNothingIsRendered) {
    const QString tone = qt(makeTone(photos_, 1.0));
    const struct {
        const char* name;
        ViewModel::Convert::Error error;
        QString text;  // the message up to the names
    } cases[] = {
        {"cut short", ViewModel::Convert::UnreadablePhotos,
         "These photos are damaged and cannot be read. Replace them or remove them from the "
         "storyboard:\n"},
        {"no photo any more", ViewModel::Convert::UnreadablePhotos,
         "These photos are damaged and cannot be read. Replace them or remove them from the "
         "storyboard:\n"},
        {"music gone", ViewModel::Convert::MissingMusic,
         "The music file can no longer be found. Put it back or choose other music:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = c.name;
        const QString kept = photo("red");
        const QString damaged = qt(photos_.file("damaged-" + tag + ".jpg"));
        const QString music = qt(photos_.file("music-" + tag + ".wav"));
        QFile::remove(damaged);
        QFile::remove(music);
        ASSERT_TRUE(QFile::copy(photo("green"), damaged));
        ASSERT_TRUE(QFile::copy(tone, music));
        storyboard()->clear();
        addPhotos({kept, damaged});
        ViewModel::Music* musicModel = rig_->main->musicViewModel();
        musicModel->setFilePath(music);
        ASSERT_TRUE(waitFor([&] { return !musicModel->loading(); }));

        QString named = QFileInfo(damaged).fileName();
        if (tag == "cut short") {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() / 2));
        } else if (tag == "no photo any more") {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("no longer a photo");
        } else {
            ASSERT_TRUE(QFile::remove(music));
            named = QFileInfo(music).fileName();
        }
        make();
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
        EXPECT_EQ(view_->messageText(), c.text + named);
        EXPECT_FALSE(findButton(view_->view()->contentItem(), QStringLiteral("Report Problem")));
        if (tag != "no photo any more")
            view_->shoot(QStringLiteral("main-refused-") +
                         QString::fromLatin1(c.name).replace(' ', '-'));
        EXPECT_EQ(convert()->state(), ViewModel::Convert::ErrorState);
        EXPECT_EQ(convert()->error(), c.error);
        EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "nothing rendered";
        view_->clickButton(QStringLiteral("Close"));
        EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
        EXPECT_EQ(slidePaths(), QStringList({kept, damaged})) << "the storyboard stays";
    }
}

// With no program for a link, "Play", "Show in Folder" and "Report Problem"
// say so and show where the file or the address is.
TEST_F(MainWindow, ButtonsWithoutAProgramSayWhereTheFileOrAddressIs) {
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    addPhotos({photo("red")});
    // No desktop: no launcher on the path, no handler registered.
    struct EmptyPath {
        QByteArray path = qgetenv("PATH");
        explicit EmptyPath(const QString& empty) { qputenv("PATH", empty.toUtf8()); }
        ~EmptyPath() { qputenv("PATH", path); }
    } emptyPath(qt(folder_.file("empty-path")));
    rig_->main->settingsViewModel()->setSlideDuration(1.0);
    rig_->main->settingsViewModel()->setTransitionDuration(0.0);
    const QString folder = rig_->main->settingsViewModel()->outputFolder();
    for (const char* button : {"Play", "Show in Folder"}) {
        SCOPED_TRACE(button);
        make();
        ASSERT_TRUE(waitForRenderEnd(QStringLiteral("Slideshow successfully created")));
        view_->clickButton(QString::fromLatin1(button));
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("No application could open it")));
        const QString where =
            QString::fromLatin1(button) == "Play" ? convert()->resultPath() : folder;
        EXPECT_TRUE(view_->messageText().endsWith("\n" + where))
            << view_->messageText().toStdString();
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
        view_->shoot(QStringLiteral("main-no-program-") +
                     (QString::fromLatin1(button) == "Play" ? "play" : "folder"));
        view_->clickButton(QStringLiteral("Close"));
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    }
    failRender();
    view_->clickButton(QStringLiteral("Report Problem"));
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("No application could open it")));
    ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    const QString address = Feedback::Links::instance()->supportMailUrl().mid(7);
    EXPECT_EQ(
        view_->messageText(),
        QStringLiteral("No mail application could open the report. Please write to:\n") + address);
    view_->shoot(QStringLiteral("main-no-program-mail"));
    view_->clickButton(QStringLiteral("Close"));
}

TEST_F(MainWindow, AddInstagramPushesTheImportPageAndItsArrowPopsIt) {
    ASSERT_TRUE(rig_->main->photoLibraryViewModel());
    QObject* action = view_->root()->property("addInstagramAction").value<QObject*>();
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->property("enabled").toBool());
    view_->chooseFromAddMenu(QStringLiteral("instagramItem"));
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("searchBox")));
    EXPECT_TRUE(waitFor([&] { return !grid_->isVisible(); })) << "the page covers the storyboard";

    view_->clickItem(QStringLiteral("backButton"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("searchBox")); }));
    EXPECT_TRUE(waitFor([&] { return grid_->isVisible(); }));
    EXPECT_EQ(view_->root()->property("dialogMinWidth").toInt(), 950);
}

}  // namespace

namespace {

using namespace app_test;

TEST_F(MainWindow, ThePreviewPlaysWithSpaceFollowsTheSliderAndClosesForThePreferences) {
    addPhotos({photo("red"), photo("blue")});
    rig_->main->musicViewModel()->setFilePath(qt(makeTone(photos_, 4.0)));
    ASSERT_TRUE(waitFor([&] { return !rig_->main->musicViewModel()->loading(); }));
    Multimedia::Qml::VideoPlayer* player = rig_->main->playerViewModel()->player();

    view_->clickItem(QStringLiteral("previewSwitch"));
    QQuickItem* slider = view_->waitForItem(QStringLiteral("timeSlider"));
    ASSERT_TRUE(slider);
    ASSERT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PauseState; }));
    EXPECT_EQ(player->time(), 0);
    EXPECT_EQ(rig_->main->playerViewModel()->surface(),
              view_->item(QStringLiteral("videoSurface")));

    // Shortcuts go to the active window.
    view_->view()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_->view()));
    QTest::keyClick(view_->view(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PlayState; }));
    EXPECT_TRUE(waitFor([&] { return slider->property("value").toLongLong() > 0; }))
        << "the slider follows the time";
    QTest::keyClick(view_->view(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return player->state() == Multimedia::Player::PauseState; }));

    // A press at three quarters of the groove seeks there.
    const qint64 length = player->maxTime();
    ASSERT_GT(length, 0);
    const QPointF at = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2));
    QTest::mousePress(view_->view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    EXPECT_TRUE(waitFor([&] { return player->time() > length / 2; })) << player->time();
    QTest::mouseRelease(view_->view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());

    // Closing lets the slideshow go; the preferences close the preview too.
    view_->clickItem(QStringLiteral("closeButton"));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));
    EXPECT_EQ(player->state(), Multimedia::Player::StopState);
    QMetaObject::invokeMethod(grid_->property("showPreviewAction").value<QObject*>(), "trigger");
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("timeSlider")));
    QMetaObject::invokeMethod(view_->root()->property("preferencesAction").value<QObject*>(),
                              "trigger");
    EXPECT_TRUE(view_->waitForItem(QStringLiteral("generalPage")));
    EXPECT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));
}

}  // namespace
