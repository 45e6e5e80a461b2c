// The menu bar the main window draws on Linux: every item of every menu is
// reached with the mouse and with the keyboard (Alt and the title's letter,
// then the arrows and Return) and does what the item does on macOS.
#include "MainTestSupport.h"
#include "PreviewTestSupport.h"
#include "SoundServer.h"
#include "ViewsTestSupport.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Slide.h"
#include "feedback/UrlParams.h"
#include "feedback/UrlRecorder.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlExpression>

#include <functional>

namespace {

using namespace app_test;

// Both the layout test and the table of menu items go through these two window sizes, so a menu
// has to fit the smaller window and still line up in the wider one.
const QSize kSizes[] = {{1024, 700}, {1600, 1000}};

// How open() and choose() get to an item: Mouse clicks the title and then the entry, Keys sends
// Alt with the letter, then Down until the entry is current, then Return.
enum class Reach { Mouse, Keys };

// Shows the real main window over a MainRig for each test. open() and choose() drive the menus
// through window events, while eval() and mismatches() look into the QML from inside. Tests read
// the outcome from the view models or from items that appear in the window.
class MenuBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running. TearDown() still runs then,
        // and resetting the two empty pointers does nothing.
        ASSERT_TRUE(sound_.ready());
        // A check for updates fails at once: nothing listens at its address.
        const QString appcast =
            QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(corvane_test::freePort());
        // The address is fixed when the rig is made, so it has to be known before the window is
        // shown. The row for "Check For Updates..." counts on the failure it brings about.
        rig_ = std::make_unique<MainRig>(appcast);
        ViewModel::Settings* settings = rig_->main->settingsViewModel();
        // Output goes below the fixture's scratch folder. The settings are changed before show(),
        // so the window comes up with them in place.
        settings->setOutputFolder(qt(folder_.file("out")));
        settings->setUseKenBurns(false);
        settings->setSoundEnabled(false);
        show();
    }
    // The view was given a plain pointer to rig_->main, so the window has to go before the rig
    // that owns the view model.
    void TearDown() override {
        view_.reset();
        rig_.reset();
    }

    // Ends only when the photo grid exists and the window is active, since the tests send key
    // presses straight after SetUp(). Its assertions leave show() alone, but a fatal failure here
    // still counts as one of SetUp().
    void show() {
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        ASSERT_TRUE(view_->root());
        grid_ = view_->waitForItem(QStringLiteral("photoGrid"));
        ASSERT_TRUE(grid_);
        view_->view()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_->view(), waitMs));
    }

    // Runs `script` in the main window's scope.
    QVariant eval(const QString& script) const {
        // The root serves both for the context and as the scope object, so a script can name
        // windowMenuBar, photoGrid or menus without a prefix.
        QQmlExpression expression(qmlContext(view_->root()), view_->root(), script);
        const QVariant value = expression.evaluate();
        // A script error yields an invalid value, which turns into false or an empty list at the
        // caller. For mismatches() that would look like full agreement, so the error is recorded
        // as a failure here.
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
        return value;
    }

    ViewModel::Storyboard* storyboard() const { return rig_->main->storyboardViewModel(); }
    int slideCount() const { return storyboard()->slideList()->count(); }
    // The index must lie below slideCount(), as the callers use the result without a null check.
    ViewModel::Slide* slide(int index) const {
        return qobject_cast<ViewModel::Slide*>(storyboard()->slideList()->at(index).data());
    }
    // True once there is at least one slide, the storyboard has stopped loading and each slide has
    // a photo id. An empty storyboard counts as not shown, otherwise a wait could end before the
    // first slide has arrived.
    bool photosShown() const {
        if (slideCount() == 0 || storyboard()->loading()) return false;
        for (int i = 0; i < slideCount(); ++i)
            if (slide(i)->photoId().isEmpty()) return false;
        return true;
    }
    // Waits for all slides and not just the new one, so the next step may read any photo id. A
    // failed wait leaves this helper only; the calling test goes on with the failure recorded.
    void addPhoto(const QString& path) {
        storyboard()->addSlide(path);
        ASSERT_TRUE(waitFor([&] { return photosShown(); }));
    }
    // Besides preparing the tests this undoes "Remove Music" in the table of rows, so it must work
    // with music set as well as without.
    void setMusic() {
        rig_->main->musicViewModel()->setFilePath(tone_);
        ASSERT_TRUE(waitFor([&] { return !rig_->main->musicViewModel()->loading(); }));
    }

    QQuickItem* bar() const { return view_->item(QStringLiteral("windowMenuBar")); }
    // The title of the bar shows `title` with its mnemonic.
    QQuickItem* barItem(const QString& title) const { return findButton(bar(), title); }
    // Passes null on for a null title item, so open() can look up title and menu in one go and
    // check the menu once.
    QObject* menuOf(QQuickItem* barItem) const {
        return barItem ? barItem->property("menu").value<QObject*>() : nullptr;
    }
    // The menu's content item is the list that holds the entries. The tests also read currentItem,
    // contentHeight and the height from it.
    static QQuickItem* list(QObject* menu) {
        return menu ? menu->property("contentItem").value<QQuickItem*>() : nullptr;
    }

    // Opens the menu titled `title` by a click on its title, or with Alt and
    // `letter`; the open menu.
    QObject* open(Reach reach, const QString& title, Qt::Key letter) const {
        // A dialog or message box of a row before may have taken the focus.
        view_->view()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view_->view(), waitMs));
        QQuickItem* titleItem = barItem(title);
        EXPECT_TRUE(titleItem) << title.toStdString();
        QObject* menu = menuOf(titleItem);
        // ASSERT macros need a void function, so the failure is recorded by EXPECT above and null
        // is returned. Callers must check the result before using it.
        if (!menu) return nullptr;
        if (reach == Reach::Mouse) {
            view_->click(titleItem);
        } else {
            // The pointer of an earlier click rests away from the menus, so
            // only the keys choose.
            QQuickWindow* window = view_->view();
            // Four pixels inside the lower right corner: in the 1024 by 700 window that is (1020,
            // 696). A pointer left over an entry could make that entry current by hovering.
            QTest::mouseMove(window, QPoint(window->width() - 4, window->height() - 4));
            QTest::keyClick(window, letter, Qt::AltModifier);
        }
        // A Qt Quick popup counts as opened once its enter transition has ended, which is later
        // than visible. Waiting for it keeps choose() from aiming at entries that still move.
        EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }))
            << title.toStdString();
        return menu;
    }

    // Reaches the item showing `text` in the menu titled `title` and
    // triggers it; waits for the menu to close unless the item ends the
    // window.
    void choose(Reach reach, const QString& title, Qt::Key letter, const QString& text,
                bool waitForClose = true) const {
        QObject* menu = open(reach, title, letter);
        ASSERT_TRUE(menu);
        QQuickItem* entry = findButton(list(menu), text);
        ASSERT_TRUE(entry) << text.toStdString();
        // A disabled entry would swallow the click or the key without any effect. Failing here
        // names the entry instead of letting the row run into a timeout.
        ASSERT_TRUE(entry->isEnabled()) << text.toStdString();
        if (reach == Reach::Mouse) {
            ShownView::settle(entry);
            view_->click(entry);
        } else {
            // Read anew after each press, because the list moves currentItem while handling the
            // key.
            auto current = [&] { return list(menu)->property("currentItem").value<QQuickItem*>(); };
            // Compares items and does not count rows, so the entry's place in the menu need not be
            // known here. The bound of 20 ends the loop when the arrows never get to the entry,
            // and the assertion below then reports where they stopped.
            for (int presses = 0; presses < 20 && current() != entry; ++presses)
                QTest::keyClick(view_->view(), Qt::Key_Down);
            ASSERT_EQ(current(), entry) << text.toStdString();
            // Being the list's current item is not enough: Return is delivered to whatever holds
            // the active focus, so an entry that is only highlighted would not be triggered.
            EXPECT_TRUE(entry->hasActiveFocus()) << text.toStdString() << ": Return goes elsewhere";
            QTest::keyClick(view_->view(), Qt::Key_Return);
        }
        if (!waitForClose) return;
        // Waits for visible and not for opened to turn false, as opened already drops when the
        // exit transition starts. The next call must not find this menu still on its way out.
        EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }))
            << text.toStdString() << ": the menu closes";
    }

    // The texts of the menu items whose state differs from the item of the
    // window's menus it stands for.
    QStringList mismatches() const {
        // Pairs the visible source menus with the bar's menus by position, and their items by
        // index, so order and number have to agree. Sources without a text, such as separators,
        // are skipped. If an item were enabled in one place and disabled in the other, the result
        // would hold its text; a partner that is absent raises a script error, which eval()
        // reports.
        return eval(QStringLiteral(R"((function() {
            var bad = []
            var sources = menus.filter(function(menu) { return menu.visible })
            for (var i = 0; i < sources.length; ++i) {
                var shown = windowMenuBar.menuAt(i)
                for (var j = 0; j < sources[i].items.length; ++j) {
                    var source = sources[i].items[j], item = shown.itemAt(j)
                    if (source.text !== undefined
                            && (item.text !== source.text || item.enabled !== source.enabled))
                        bad.push(source.text)
                }
            }
            return bad
        })())"))
            .toStringList();
    }

    // Declared first, so it is up before the rig and the view are made and is destroyed after
    // them.
    SoundServer sound_;
    corvane_test::ScratchFolder folder_{"menu-bar"};
    corvane_test::GeneratedFolder photos_{"menu-bar-photos"};
    // Needs photos_ to exist already: members are initialised in the order of their declaration,
    // so this line has to stay below it.
    QString tone_ = qt(makeTone(photos_, 1.0));
    std::unique_ptr<MainRig> rig_;
    // Declared after rig_, so even without TearDown() the view would be destroyed before the view
    // models it shows.
    std::unique_ptr<ShownView> view_;
    // Not owned: the item belongs to the window, so the pointer is good only until view_ is reset.
    QQuickItem* grid_ = nullptr;
};

// Compares the item states first with an empty storyboard and then with photos and music, so that
// an item which does not follow such a change is caught. The geometry checks come afterwards, at
// each window size with each menu open in turn.
TEST_F(MenuBar, IsDrawnAboveTheScreensWithEveryMenuInsideTheWindow) {
    EXPECT_EQ(mismatches(), QStringList()) << "an empty storyboard";
    const QString red = qt(makePlainPhoto(photos_, "red"));
    for (int i = 0; i < 15; ++i) addPhoto(red);
    setMusic();
    EXPECT_EQ(mismatches(), QStringList()) << "photos and music";

    QQuickItem* menuBar = bar();
    ASSERT_TRUE(menuBar);
    QStringList titles;
    // Goes through the children really drawn and not through the menus the bar was given. Hidden
    // or textless children are left out, and the ampersand stays in the text because it marks the
    // mnemonic.
    for (QQuickItem* item : menuBar->property("contentItem").value<QQuickItem*>()->childItems())
        if (item->isVisible() && !item->property("text").toString().isEmpty())
            titles << item->property("text").toString();
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Make", "&Tools", "&Help"}))
        << "the Window menu is macOS's only";

    // Each key is the letter after the ampersand in the title, as in "&File" and F. Here the menus
    // are opened by mouse, where open() makes no use of the letter.
    const struct {
        const char* title;
        Qt::Key letter;
    } menus[] = {{"&File", Qt::Key_F},
                 {"&Edit", Qt::Key_E},
                 {"&Make", Qt::Key_M},
                 {"&Tools", Qt::Key_T},
                 {"&Help", Qt::Key_H}};
    for (const QSize size : kSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        resizeTo(view_->view(), size);
        EXPECT_TRUE(insideWindow(menuBar, size));
        // The bar sits in the top left corner and spans the full width. It is measured in scene
        // coordinates, so an offset in any parent item would show up too.
        EXPECT_EQ(menuBar->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        EXPECT_EQ(menuBar->width(), size.width());
        // The screens start below the bar; what was fitted to the window
        // still is.
        QQuickItem* screens = view_->item(QStringLiteral("screens"));
        ASSERT_TRUE(screens);
        // With a bar 30 high, for example, the screens would have to start at y 30 or lower; any
        // overlap fails.
        EXPECT_GE(screens->mapToScene(QPointF(0, 0)).y(), menuBar->height());
        for (const char* name : {"toolBar", "slideGrid", "makeButton", "userButton"})
            EXPECT_TRUE(insideWindow(view_->waitForItem(QString::fromLatin1(name)), size)) << name;
        view_->screenshot("menu-bar-" + sizeName(size));

        for (const auto& m : menus) {
            SCOPED_TRACE(m.title);
            QObject* menu = open(Reach::Mouse, QString::fromLatin1(m.title), m.letter);
            ASSERT_TRUE(menu);
            QQuickItem* entries = list(menu);
            ShownView::settle(entries);
            EXPECT_TRUE(insideWindow(entries, size));
            // Being inside the window is not enough, as a list cut down to fit could hide entries.
            // Content 300 high in a list 280 high would pass the check above and fail this one.
            EXPECT_LE(entries->property("contentHeight").toReal(), entries->height())
                << "nothing scrolled away";
            if (QString::fromLatin1(m.title) == QLatin1String("&File")) {
                QQuickItem* music =
                    findButton(entries, QStringLiteral("Change Background Music..."));
                ASSERT_TRUE(music);
                // Searches within the one entry, since other entries may have a label of the same
                // name.
                QQuickItem* shortcut = findVisibleItem(music, QStringLiteral("shortcutLabel"));
                ASSERT_TRUE(shortcut);
                EXPECT_EQ(shortcut->property("text").toString(), QStringLiteral("Ctrl+M"));
            }
            // The ampersand is taken out for the file name: "&File" gives "menu-file-" followed by
            // the name of the size.
            view_->screenshot(
                QStringLiteral("menu-%1-%2")
                    .arg(QString::fromLatin1(m.title).remove('&').toLower(), sizeName(size)));
            QTest::keyClick(view_->view(), Qt::Key_Escape);
            // The menu must be gone before the next title is clicked, or the click could fall on
            // an open menu.
            ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        }
    }
}

// A storyboard with photos, the first current, and music: every item is
// enabled. Each row reaches its item, waits for its effect and undoes it.
TEST_F(MenuBar, EveryItemIsReachedByMouseAndByKeysAndDoesItsAction) {
    // These parameters are reached through static calls and so outlive a single fixture. They are
    // dropped before the test sets its own, and dropped again at its end.
    Feedback::UrlParams::release();
    Feedback::UrlParams::create(QStringLiteral("menu-test"), QStringLiteral("en"), QString());
    // Hands over ownership. The reference on the next line has to be taken afterwards, because it
    // refers to the instance set here.
    Feedback::Links::setInstance(std::make_unique<Vellumo::ApplicationLinks>());
    const Brennic::ApplicationLinks& links = *Brennic::ApplicationLinks::instance();
    corvane_test::UrlRecorder opened;

    const QString red = qt(makePlainPhoto(photos_, "red"));
    const QString green = qt(makePlainPhoto(photos_, "green"));
    addPhoto(red);
    addPhoto(green);
    setMusic();
    // The Edit items act on the current photo, so selecting slide 0 is not enough: the wait ends
    // when the grid's own remove action has become enabled. Used once before the rows and again
    // after the row that removes a photo.
    auto makeCurrent = [&] {
        storyboard()->setIndex(0);
        ASSERT_TRUE(waitFor([&] {
            return grid_->property("removePhotoAction")
                .value<QObject*>()
                ->property("enabled")
                .toBool();
        }));
    };
    makeCurrent();
    rig_->main->settingsViewModel()->setNeedClarify(true);

    // Replaced by a new object each time a file dialog is expected, so a dialog seen in an earlier
    // row cannot satisfy a later one.
    std::shared_ptr<FileDialogSeen> dialogSeen;
    QString photoIdBefore;
    std::size_t urlsBefore = 0;
    // Checks the manager started and ended.
    int checksStarted = 0, checksFailed = 0;
    // The row for the update check sets both counters to zero before it triggers the item, then
    // waits for exactly one start and one failure. A check started twice by one click would leave
    // the counters at 2 and fail the row.
    QObject::connect(rig_->update.manager.data(), &SoftwareUpdate::Manager::checkStarted,
                     [&] { ++checksStarted; });
    QObject::connect(rig_->update.manager.data(), &SoftwareUpdate::Manager::updateFailed,
                     [&] { ++checksFailed; });

    // Shared with the callback given to whenReady(), so the string lives as long as whichever of
    // the two lasts longer.
    auto aboutTitle = std::make_shared<QString>();
    // Has to be arranged before the item is chosen, since a modal window may hold up the code that
    // opened it. The title is cleared first, otherwise the one from the previous round would make
    // the row pass at once.
    const auto answerAbout = [&, aboutTitle] {
        aboutTitle->clear();
        QQuickView* main = view_->view();
        // Captures by value, because the callback runs after this lambda has returned and its
        // local variables are gone. It reports false until a window other than the main one is
        // shown.
        whenReady([main, aboutTitle] {
            for (QQuickView* shown : shownViews()) {
                if (shown == main) continue;
                *aboutTitle = shown->title();
                // The title is read before the window is hidden. Hiding it ends the box, so that
                // choose() can go on and see the menu closed.
                shown->hide();
                return true;
            }
            return false;
        });
    };
    // Builds a condition for the row to poll. The title is captured by copy, since the parameter
    // no longer exists when the condition runs; the pointer itself refers to a string literal and
    // stays good.
    const auto message = [&](const char* title) {
        return [&, title] { return view_->messageTitle() == QString::fromLatin1(title); };
    };
    // Declines the question, so the photos and the music stay for the rows that follow. The wait
    // makes sure the box no longer covers the menu bar.
    const auto answerCancel = [&] {
        view_->clickButton(QStringLiteral("Cancel"));
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    };
    // Prepared ahead of the click, as the dialog may already be up before choose() returns.
    const auto fileDialog = [&] {
        dialogSeen = answerFileDialog(QFileInfo(tone_).absolutePath(), QString());
    };
    // Tests the pointer first: it is null until the first row that expects a file dialog.
    const auto dialogShown = [&] { return dialogSeen && dialogSeen->shown; };
    const auto rememberPhotoId = [&] { photoIdBefore = slide(0)->photoId(); };
    // A rotation gives the slide a new photo id, which may be empty for a while. Going from "a"
    // over an empty id to "b" counts as changed only at "b", so the next row never starts on a
    // half finished photo.
    const auto photoIdChanged = [&] {
        return !slide(0)->photoId().isEmpty() && slide(0)->photoId() != photoIdBefore;
    };
    // Waits for the page and also for the fade layer to go away, since a fade still running could
    // lie over the menu bar when the next row clicks on it.
    const auto escapePage = [&](const char* name) {
        return [&, name] {
            QTest::keyClick(view_->view(), Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] {
                return !view_->item(QString::fromLatin1(name)) &&
                       !findVisibleItem(view_->view()->contentItem(), QStringLiteral("fadeLayer"));
            })) << name;
        };
    };
    const auto noteUrls = [&] { urlsBefore = opened.opened().size(); };
    // Asks for exactly one more address than noted: with 3 before, there must be 4. The query is
    // cut from both sides, so parameters added when a link is opened do not matter.
    const auto opens = [&](QString url) {
        return [&, url] {
            return opened.opened().size() == urlsBefore + 1 &&
                   opened.opened().back().url.toString(QUrl::RemoveQuery) ==
                       QUrl(url, QUrl::TolerantMode).toString(QUrl::RemoveQuery);
        };
    };
    // Rows without a step use this and not an empty std::function, which would throw when called.
    const auto nothing = [] {};

    // One menu item with its three steps: before prepares what has to be in place ahead of the
    // click, done is polled until the effect shows, after puts things back. Because done may run
    // many times it must change nothing, and after must leave two photos, the first current, and
    // the music set.
    const struct Row {
        const char* title;
        Qt::Key letter;
        const char* item;
        std::function<void()> before;
        std::function<bool()> done;
        std::function<void()> after;
    } rows[] = {
        {"&File", Qt::Key_F, "New Slideshow", nothing,
         message("Are you sure you want to create a new slideshow? All current progress will be "
                 "lost."),
         answerCancel},
        {"&File", Qt::Key_F, "Add Photos...", fileDialog, dialogShown, nothing},
        {"&File", Qt::Key_F, "Add Photos from Instagram...", nothing,
         [&] { return view_->item(QStringLiteral("libraryToolBar")) != nullptr; },
         [&] {
             // The screens take no input while they move.
             QQuickItem* screens = view_->item(QStringLiteral("screens"));
             ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
             view_->clickItem(QStringLiteral("backButton"));
             ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("libraryToolBar")); }));
         }},
        {"&File", Qt::Key_F, "Change Background Music...", fileDialog, dialogShown, nothing},
        {"&File", Qt::Key_F, "Remove Photos", nothing,
         message("Are you sure you want to remove all photos?"), answerCancel},
        {"&File", Qt::Key_F, "Remove Music", nothing,
         [&] { return rig_->main->musicViewModel()->filePath().isEmpty(); }, [&] { setMusic(); }},
        {"&Edit", Qt::Key_E, "Rotate Clockwise", rememberPhotoId, photoIdChanged, nothing},
        {"&Edit", Qt::Key_E, "Rotate Counterclockwise", rememberPhotoId, photoIdChanged, nothing},
        {"&Edit", Qt::Key_E, "Remove Photo", nothing, [&] { return slideCount() == 1; },
         [&] {
             // Puts the red photo back in place of the removed one and makes slide 0 current
             // again. Without that, the Edit items would be disabled when the next round gets to
             // them.
             storyboard()->insertSlide(red);
             ASSERT_TRUE(waitFor([&] { return slideCount() == 2 && photosShown(); }));
             makeCurrent();
         }},
        {"&Make", Qt::Key_M, "Show Preview...", nothing,
         [&] { return view_->item(QStringLiteral("timeSlider")) != nullptr; },
         [&] {
             // Closes the preview by a direct call, as this row is about opening it. The time
             // slider's disappearance shows that the preview has gone.
             eval(QStringLiteral("photoGrid.closePreview()"));
             ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("timeSlider")); }));
         }},
        {"&Make", Qt::Key_M, "Make Slideshow...", nothing,
         [&] { return view_->item(QStringLiteral("exportPage")) != nullptr; },
         escapePage("exportPage")},
        // Nothing answers at the feed's address: the check fails at once.
        {"&Tools", Qt::Key_T, "Check For Updates...", [&] { checksStarted = checksFailed = 0; },
         [&] { return checksStarted == 1 && checksFailed == 1; },
         [&] { ASSERT_TRUE(waitFor([&] { return rig_->main->checkUpdatesAvailable(); })); }},
        {"&Tools", Qt::Key_T, "Preferences...", nothing,
         [&] { return view_->item(QStringLiteral("generalPage")) != nullptr; },
         escapePage("generalPage")},
        {"&Help", Qt::Key_H, "Help Center", noteUrls, opens(links.helpCenterUrl()), nothing},
        {"&Help", Qt::Key_H, "Video Tutorial", noteUrls, opens(links.videoTutorialUrl()), nothing},
        {"&Help", Qt::Key_H, "Support", noteUrls,
         [&] {
             // Only the scheme is compared here; the address and the text of the mail are left
             // open.
             return opened.opened().size() == urlsBefore + 1 &&
                    opened.opened().back().url.scheme() == QStringLiteral("mailto");
         },
         nothing},
        {"&Help", Qt::Key_H, "Facebook", noteUrls, opens(links.facebookUrl()), nothing},
        {"&Help", Qt::Key_H, "Twitter", noteUrls, opens(links.twitterUrl()), nothing},
        {"&Help", Qt::Key_H, "Reddit", noteUrls, opens(links.redditUrl()), nothing},
        // The about box is a modal window of its own: closed once it is up.
        {"&Help", Qt::Key_H, "About", answerAbout,
         [&] {
             return *aboutTitle ==
                    QStringLiteral("About %1").arg(QCoreApplication::applicationName());
         },
         nothing},
    };

    // Each row runs four times, for two sizes with two ways to reach the item. A row that does not
    // undo its effect therefore breaks later rounds and not just its neighbour.
    for (const QSize size : kSizes) {
        resizeTo(view_->view(), size);
        for (const Reach reach : {Reach::Mouse, Reach::Keys}) {
            for (const Row& row : rows) {
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(sizeName(size), reach == Reach::Mouse ? "mouse" : "keys",
                                      QString::fromLatin1(row.item))
                                 .toStdString());
                row.before();
                // A fatal failure inside choose() leaves only choose(). The wait below then finds
                // no effect and ends the test.
                choose(reach, QString::fromLatin1(row.title), row.letter,
                       QString::fromLatin1(row.item));
                ASSERT_TRUE(waitFor(row.done));
                row.after();
                // Checked after each row and not once at the end, so that the trace names the very
                // row which lost or added a photo.
                EXPECT_EQ(slideCount(), 2);
            }
        }
    }
    Feedback::UrlParams::release();
}

// The arrow keys move only among the menus the bar shows: the Window menu
// (macOS's only) never opens on Linux. Up in a freshly opened menu, by the
// keys or the mouse, goes round to its last item, Down from there back to
// the first.
TEST_F(MenuBar, ArrowsMoveAmongTheShownMenusAndUpGoesRoundToTheLastItem) {
    const QString red = qt(makePlainPhoto(photos_, "red"));
    addPhoto(red);
    // The title of the opened menu, or an empty string when none is. It is empty for a moment
    // while one menu gives way to the next, so callers poll it.
    const auto openTitle = [&] {
        const QVariant title = eval(QStringLiteral(R"((function() {
            for (var i = 0; i < windowMenuBar.count; ++i)
                if (windowMenuBar.menuAt(i).opened) return windowMenuBar.menuAt(i).title
            return ""
        })())"));
        return title.toString();
    };
    // The ampersand is removed before comparing, so a mnemonic in the title, whichever letter it
    // marks, would not hide the menu.
    EXPECT_FALSE(eval(QStringLiteral(R"((function() {
        for (var i = 0; i < windowMenuBar.count; ++i)
            if (windowMenuBar.menuAt(i).title.replace("&", "") === "Window") return true
        return false
    })())")).toBool()) << "the Window menu has no title in the bar";
    // Sends one key and waits until exactly the expected menu is open. A failure is only recorded,
    // and the message tells which menu was open instead.
    const auto press = [&](Qt::Key key, const QString& opens) {
        QTest::keyClick(view_->view(), key);
        EXPECT_TRUE(waitFor([&] { return openTitle() == opens; }))
            << opens.toStdString() << " after key " << int(key) << "; open: "
            << openTitle().toStdString();
    };
    // From the last menu the arrows go round to the first, and back.
    ASSERT_TRUE(open(Reach::Keys, QStringLiteral("&Tools"), Qt::Key_T));
    press(Qt::Key_Right, QStringLiteral("&Help"));
    press(Qt::Key_Right, QStringLiteral("&File"));
    press(Qt::Key_Left, QStringLiteral("&Help"));
    press(Qt::Key_Left, QStringLiteral("&Tools"));
    QTest::keyClick(view_->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return openTitle().isEmpty(); }));
    ASSERT_TRUE(open(Reach::Keys, QStringLiteral("&File"), Qt::Key_F));
    // Five presses to the right from File make a full circle and end on File again, which is where
    // the loop to the left needs to start.
    for (const char* title : {"&Edit", "&Make", "&Tools", "&Help", "&File"})
        press(Qt::Key_Right, QString::fromLatin1(title));
    for (const char* title : {"&Help", "&Tools", "&Make", "&Edit", "&File"})
        press(Qt::Key_Left, QString::fromLatin1(title));
    QTest::keyClick(view_->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return openTitle().isEmpty(); }));

    // Done for both ways of opening, since a click and a mnemonic may leave the menu with a
    // different current item or focus.
    for (const Reach reach : {Reach::Keys, Reach::Mouse}) {
        SCOPED_TRACE(reach == Reach::Mouse ? "mouse" : "keys");
        QObject* menu = open(reach, QStringLiteral("&Help"), Qt::Key_H);
        ASSERT_TRUE(menu);
        // Gives an empty string when no entry is current, which matches none of the names expected
        // below.
        const auto current = [&] {
            QQuickItem* item = list(menu)->property("currentItem").value<QQuickItem*>();
            return item ? item->property("text").toString() : QString();
        };
        // The steps are About, Help Center, About, Reddit: round the top, round the bottom, round
        // the top again, then one plain step up. The last shows that Up still moves normally after
        // it has wrapped. No wait is needed, as the list handles each key before keyClick()
        // returns.
        QTest::keyClick(view_->view(), Qt::Key_Up);
        EXPECT_EQ(current(), QStringLiteral("About"));
        QTest::keyClick(view_->view(), Qt::Key_Down);
        EXPECT_EQ(current(), QStringLiteral("Help Center"));
        QTest::keyClick(view_->view(), Qt::Key_Up);
        EXPECT_EQ(current(), QStringLiteral("About"));
        QTest::keyClick(view_->view(), Qt::Key_Up);
        EXPECT_EQ(current(), QStringLiteral("Reddit"));
        QTest::keyClick(view_->view(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    }
}

// "Close" in the File menu ends the event loop. A process has one quit: the
// suite runs a process per test.
class MenuBarClose : public MenuBar, public ::testing::WithParamInterface<Reach> {};

TEST_P(MenuBarClose, EndsTheEventLoop) {
    QEventLoop loop;
    // Queued so that it runs inside loop.exec(): a quit has nothing to end before the loop is
    // running. The last argument leaves out the wait for the menu, as the window is going away.
    QTimer::singleShot(0, [&] {
        choose(GetParam(), QStringLiteral("&File"), Qt::Key_F, QStringLiteral("Close"), false);
    });
    QTimer bound;
    bound.setSingleShot(true);
    // Exit code 1 stands for the time limit, while a quit ends the loop with 0. Without this timer
    // a Close that does nothing would hang the test.
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    bound.start(waitMs);
    EXPECT_EQ(loop.exec(), 0) << "Close did not end the event loop";
}

// Runs the test once for each way to reach the item, each as a test of its own name, so they can
// be given a process each.
INSTANTIATE_TEST_SUITE_P(Reaches, MenuBarClose, ::testing::Values(Reach::Mouse, Reach::Keys),
                         [](const ::testing::TestParamInfo<Reach>& info) {
                             // The names end up in the test names, which may hold only letters,
                             // digits and underscores and must differ from each other.
                             return std::string(info.param == Reach::Mouse ? "Mouse" : "Keys");
                         });

}  // namespace
