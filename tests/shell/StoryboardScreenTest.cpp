/*
 * Drives the storyboard screen through real clicks, drags, drops and dialog answers, and checks
 * the outcome in the view models behind it. The fixture gives each test a fresh host and view
 * around a small QML harness, whose root turns the lock on and off and counts the requests the
 * screen sends out. Most tests follow one path: generate photos, add them, act on the screen, then
 * poll with waitFor() until the slide list, the music or a message shows the result. The tables of
 * cases mostly run on one storyboard without a reset, so the order of their rows matters.
 */
#include "ViewsTestSupport.h"

#include "PreviewTestSupport.h"
#include "SoundServer.h"

#include "app/viewmodels/Slide.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

using namespace app_test;

// Compared whole with the first filter the file dialog offers, so a changed wording or ending
// fails the test.
const QString photoFilter = QStringLiteral("Image Files (*.jpg *.jpeg)");

// The storyboard screen over a host's view models, in a plain window whose
// `locked` the test sets and which counts the screen's requests.
class StoryboardScreen : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built, and so before any harness is loaded.
    static void SetUpTestSuite() { registerViewPaths(); }

    // The settings are cleared before the host is made, so that its view models do not start from
    // what an earlier test stored. The host has to exist before the view, which takes a plain
    // pointer to it. A failed ASSERT here keeps the test body from running, so the tests use view_
    // and screen_ without checking them.
    void SetUp() override {
        clearSettings();
        host_ = std::make_unique<ViewHost>();
        view_ = std::make_unique<ShownView>(harness_.url(), host_.get());
        ASSERT_TRUE(view_->root());
        screen_ = view_->item(QStringLiteral("screen"));
        ASSERT_TRUE(screen_);
    }
    // The view goes first because it was handed the host's plain pointer. screen_ points into the
    // view and must not be used after this.
    void TearDown() override {
        view_.reset();
        host_.reset();
    }

    // Three photos made once: a, b and c.
    QString photo(const char* name) { return qt(makePlainPhoto(folder_, name)); }
    QString photoFolder() { return QFileInfo(photo("red")).absolutePath(); }

    // Reads the paths in the storyboard's own order, so comparing the result checks both which
    // slides there are and how they are arranged. Each entry has to be a ViewModel::Slide, since
    // the cast is used unchecked.
    QStringList slidePaths() const {
        QStringList paths;
        const auto list = host_->storyboard->slideList();
        for (int i = 0; i < list->count(); ++i)
            paths << qobject_cast<ViewModel::Slide*>(list->at(i).data())->filePath();
        return paths;
    }
    // The index has to be within the list. The pointer is borrowed: fetch it again after any step
    // that may remove or replace slides, as the polling lambdas below do.
    ViewModel::Slide* slide(int index) const {
        return qobject_cast<ViewModel::Slide*>(host_->storyboard->slideList()->at(index).data());
    }
    // True once each slide has a photo id and the storyboard has stopped loading. An empty list
    // passes the loop, so a caller that waits for slides to arrive has to check their number as
    // well.
    bool photosShown() const {
        const auto list = host_->storyboard->slideList();
        for (int i = 0; i < list->count(); ++i)
            if (slide(i)->photoId().isEmpty()) return false;
        return !host_->storyboard->loading();
    }

    // The name has to be a screen property that holds an object; for any other the variant gives
    // null, and enabled() uses the result unchecked.
    QObject* action(const char* name) const { return screen_->property(name).value<QObject*>(); }
    bool enabled(const char* name) const { return action(name)->property("enabled").toBool(); }
    // The counters live on the harness root, not on the screen, and only go up during a test, so
    // expected values are running totals.
    int requests(const char* name) const { return view_->root()->property(name).toInt(); }

    // Goes straight to the view model, past the menus and the file dialog, for tests that only
    // need slides to be there. A failed wait leaves this helper but not the calling test.
    void addPhotos(const QStringList& paths) {
        for (const QString& path : paths) host_->storyboard->addSlide(path);
        ASSERT_TRUE(waitFor([&] { return photosShown(); }));
    }

    // Opens the slide menu on `cell` and clicks its item `name`.
    void slideMenu(int cell, const QString& name) {
        // Cells are named by position from zero: cell 1 is "photo1", the second slide. The menu
        // item is waited for because it need not be there right after the right click.
        view_->clickItem(QStringLiteral("photo%1").arg(cell), Qt::RightButton);
        QQuickItem* item = view_->waitForItem(name);
        ASSERT_TRUE(item) << name.toStdString();
        ShownView::settle(item);
        view_->click(item);
    }

    corvane_test::GeneratedFolder folder_{"storyboard-screen"};
    // A member, so it is in place before SetUp() makes the host and the view. The test of the
    // preview without sound depends on it.
    NoSoundServer noServer_;
    // The tests set `locked` on the root, and the binding passes it on to the screen. The three
    // handlers turn the screen's signals into counters that requests() can read. Message dialogs
    // get this root as their parent, which puts them in the window the test looks at and clicks
    // in.
    HarnessFile harness_{QStringLiteral(R"(
Item {
    id: root
    width: 1100
    height: 720
    property bool locked: false
    property int preferences: 0
    property int renders: 0
    property int instagram: 0
    Mvvm.Dialog { id: service }
    App.PhotoGrid {
        objectName: "screen"
        anchors.fill: parent
        viewModel: dataContext
        dialog: service
        locked: root.locked
        onPreferencesRequested: root.preferences++
        onRenderRequested: root.renders++
        onAddInstagramRequested: root.instagram++
    }
    Component.onCompleted: AmbrelGui.MessageDialog.parent = root
}
)")};
    std::unique_ptr<ViewHost> host_;
    std::unique_ptr<ShownView> view_;
    QQuickItem* screen_ = nullptr;
};

TEST_F(StoryboardScreen, AddPhotosFillsTheGridInTheChosenOrder) {
    // The files are later typed as green, red, blue. That is neither the order in which they are
    // made here nor the alphabetical order of the colours, so a screen that sorted them would be
    // noticed.
    const QString a = photo("red"), b = photo("green"), c = photo("blue");
    EXPECT_TRUE(view_->item(QStringLiteral("placeholder"))->isVisible());
    view_->screenshot("storyboard-empty");

    // The empty screen's tool bar has only the small add button. The add
    // menu is gone by the time the file dialog shows.
    QObject* addMenu =
        view_->item(QStringLiteral("toolBar"))->property("addMenu").value<QObject*>();
    ASSERT_TRUE(addMenu);
    // Starts as true so that the check below also fails when the callback never ran.
    bool menuBehindDialog = true;
    // The answer is prepared before the clicks that open the dialog. Several files go into the
    // name field as quoted names with spaces between them. All three are filled in by one arg()
    // call, so a percent sign in one name could not be taken for the place of the next.
    const auto seen = answerFileDialog(
        photoFolder(),
        QStringLiteral(R"("%1" "%2" "%3")")
            .arg(QFileInfo(b).fileName(), QFileInfo(a).fileName(), QFileInfo(c).fileName()),
        [&] { menuBehindDialog = addMenu->property("visible").toBool(); });
    view_->clickItem(QStringLiteral("smallAddButton"));
    view_->clickItem(QStringLiteral("browseItem"));
    ASSERT_TRUE(waitFor([&] { return seen->shown; }));
    EXPECT_FALSE(menuBehindDialog);
    EXPECT_EQ(seen->filters.value(0), photoFilter);
    EXPECT_EQ(seen->mode, QFileDialog::ExistingFiles);
    // The count is needed as well, since photosShown() is also true while the list is still empty.
    ASSERT_TRUE(waitFor([&] { return slidePaths().size() == 3 && photosShown(); }));
    EXPECT_EQ(slidePaths(), QStringList({b, a, c}));

    QQuickItem* grid = view_->item(QStringLiteral("slideGrid"));
    EXPECT_EQ(grid->property("count").toInt(), 3);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 2) << "the last one added is current";
    EXPECT_FALSE(view_->item(QStringLiteral("placeholder"))->isVisible());
    EXPECT_EQ(view_->item(QStringLiteral("itemCountLabel"))->property("text").toString(),
              QStringLiteral("3 item(s) \u00B7"));
    EXPECT_TRUE(view_->waitForItem(QStringLiteral("makeButton")));
    view_->screenshot("storyboard");

    // Clicking a cell makes it current, in the storyboard too; the empty
    // area clears it.
    view_->clickItem(QStringLiteral("photo0"));
    EXPECT_EQ(host_->storyboard->index(), 0);
    // The other direction: a change made in the storyboard has to move the grid's current cell.
    host_->storyboard->setIndex(1);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 1);
    // Ten pixels in from the bottom right corner, a spot the three cells at the start of the grid
    // leave free. The point is mapped to the scene because the click goes to the window.
    const QPointF empty = grid->mapToScene(QPointF(grid->width() - 10, grid->height() - 10));
    QTest::mouseClick(view_->view(), Qt::LeftButton, Qt::NoModifier, empty.toPoint());
    EXPECT_EQ(host_->storyboard->index(), -1);
}

TEST_F(StoryboardScreen, TheMusicNameOpensTheMusicDialogAndShowsTheChosenFile) {
    // A photo goes in first, as the empty screen's tool bar has only the small add button.
    addPhotos({photo("red")});
    const QString tone = qt(makeTone(folder_, 1.0));
    QQuickItem* name = view_->waitForItem(QStringLiteral("musicName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Browse..."));

    const auto seen = answerFileDialog(QFileInfo(tone).absolutePath(), QFileInfo(tone).fileName());
    view_->click(name);
    ASSERT_TRUE(waitFor([&] { return seen->shown; }));
    EXPECT_EQ(
        seen->filters.value(0),
        QStringLiteral("Music Files (*.mp3 *.m4a *.wma *.ogg *.wav *.flac *.ape *.aac *.ac3)"));
    EXPECT_EQ(seen->mode, QFileDialog::ExistingFile);
    // The view model and the label are waited for one after the other, which tells a file that was
    // not taken from a name that was not refreshed.
    ASSERT_TRUE(waitFor([&] { return host_->music->filePath() == tone; }));
    EXPECT_TRUE(
        waitFor([&] { return name->property("text").toString() == QFileInfo(tone).fileName(); }));
    EXPECT_TRUE(enabled("removeMusicAction"));
}

TEST_F(StoryboardScreen, SlideActionsReachTheStoryboardWhenTheirSwitchIsOnAndNeverWhileLocked) {
    const QString a = photo("red"), b = photo("green"), c = photo("blue");
    const QString inserted = photo("yellow");
    auto& storyboard = *host_->storyboard;

    const char* slideActions[] = {"rotateCwAction", "rotateAcwAction", "removePhotoAction",
                                  "insertPhotosAction"};
    // No slides: nothing to act on.
    for (const char* name : slideActions) EXPECT_FALSE(enabled(name)) << name;
    EXPECT_FALSE(enabled("removePhotosAction"));
    EXPECT_FALSE(enabled("newSlideshowAction"));
    EXPECT_FALSE(enabled("makeAction"));

    // The rows build on each other. With a, b, c and index 1, inserting gives a, inserted, b, c;
    // the remove row then acts on index 1 again, takes out the inserted photo and leaves a, b, c.
    // The rotate rows leave the paths alone, so their `done` is true at once and the photo id is
    // checked in the loop instead.
    const struct {
        const char* action;
        const char* menuItem;
        std::function<void()> answer;
        std::function<bool()> done;
    } cases[] = {
        {"rotateCwAction", "rotateCwItem", nullptr, [&] { return true; }},
        {"rotateAcwAction", "rotateAcwItem", nullptr, [&] { return true; }},
        {"insertPhotosAction", "insertPhotosItem",
         [&] {
             // The inner lambda runs while the file dialog is up, the only moment at which the
             // menu behind it can be checked.
             answerFileDialog(photoFolder(), QFileInfo(inserted).fileName(), [&] {
                 EXPECT_FALSE(
                     screen_->property("slideMenu").value<QObject*>()->property("visible").toBool())
                     << "the slide menu is closed behind the file dialog";
             });
         },
         [&] {
             return slidePaths() == QStringList({a, inserted, b, c});
         }},
        {"removePhotoAction", "removePhotoItem", nullptr,
         [&] {
             return slidePaths() == QStringList({a, b, c});
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.action);
        // Only the first row finds the list empty; later rows go on with the slides left by the
        // one before.
        if (slidePaths().isEmpty()) addPhotos({a, b, c});
        storyboard.setIndex(1);

        // Locked, the action is off whatever its switch says.
        view_->root()->setProperty("locked", true);
        EXPECT_FALSE(enabled(row.action));
        view_->root()->setProperty("locked", false);
        ASSERT_TRUE(enabled(row.action));

        // Taken before the click, because the turned photo is recognised by its id no longer being
        // this one.
        const QString before = slide(1)->photoId();
        // Has to come before the menu click, which opens the file dialog being answered.
        if (row.answer) row.answer();
        slideMenu(1, QString::fromLatin1(row.menuItem));
        EXPECT_TRUE(waitFor(row.done)) << slidePaths().join(", ").toStdString();
        if (QByteArray(row.action).startsWith("rotate")) {
            EXPECT_TRUE(waitFor([&] { return slide(1)->photoId() != before; }))
                << "the turned photo gets a new picture";
        }
    }
}

// A wide photo keeps its shape in its square cell.
TEST_F(StoryboardScreen, CellsScaleTheirPhotoToFit) {
    const QString wide = qt(makePlainPhoto(folder_, "red", "320x180"));
    const QString tall = qt(makePlainPhoto(folder_, "blue", "180x320"));
    addPhotos({wide, tall});
    const struct {
        const char* cell;
        double aspect;
    } cases[] = {{"photo0", 16.0 / 9.0}, {"photo1", 9.0 / 16.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        // Searched for inside its cell, because both cells have an item called "image".
        QQuickItem* image =
            findItem(view_->waitForItem(QString::fromLatin1(c.cell)), QStringLiteral("image"));
        ASSERT_TRUE(image);
        // The painted size says nothing about the photo's shape until the picture has loaded.
        ASSERT_TRUE(waitFor([&] { return image->property("status").toInt() == 1; }));
        const double width = image->property("paintedWidth").toDouble();
        const double height = image->property("paintedHeight").toDouble();
        ASSERT_GT(height, 0);
        EXPECT_NEAR(width / height, c.aspect, 0.05);
        // The cell is square, so its width is the limit for both shapes. In a cell 160 wide, the
        // wide photo paints 160 by 90 and the tall one 90 by 160; the longer side is 160 each
        // time.
        EXPECT_NEAR(std::max(width, height), image->width(), 1.0) << "fills the cell's long side";
    }
    view_->screenshot("storyboard-cell-shapes");
}

TEST_F(StoryboardScreen, ANewSlideshowAsksFirstAndClearsPhotosAndMusic) {
    addPhotos({photo("red"), photo("green")});
    const QString tone = qt(makeTone(folder_, 1.0));
    host_->music->setFilePath(tone);
    ASSERT_TRUE(waitFor([&] { return !host_->music->loading(); }));
    ASSERT_TRUE(enabled("newSlideshowAction"));

    const QString question = QStringLiteral(
        "Are you sure you want to create a new slideshow? All current progress will be lost.");
    // Cancel has to come first: it proves that nothing is lost, and leaves the two slides and the
    // music for Create to clear.
    const struct {
        const char* button;
        int slidesLeft;
        bool musicLeft;
    } cases[] = {{"Cancel", 2, true}, {"Create", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QMetaObject::invokeMethod(action("newSlideshowAction"), "trigger");
        ASSERT_TRUE(view_->waitForMessage(question));
        view_->clickButton(QString::fromLatin1(c.button));
        EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
        EXPECT_EQ(slidePaths().size(), c.slidesLeft);
        EXPECT_EQ(!host_->music->filePath().isEmpty(), c.musicLeft);
    }
    EXPECT_FALSE(enabled("newSlideshowAction"));
}

// "Remove All" and the File menu's remove-photos item (the action itself)
// ask first; only the answer empties the storyboard.
TEST_F(StoryboardScreen, RemovingAllPhotosAsksFirst) {
    const QStringList photos{photo("red"), photo("green"), photo("blue")};
    addPhotos(photos);
    view_->root()->setProperty("locked", true);
    EXPECT_FALSE(enabled("removePhotosAction"));
    view_->root()->setProperty("locked", false);

    QObject* menu = screen_->property("slideMenu").value<QObject*>();
    // Indexed by `way` in the table below: 0 is the slide menu, 1 the action triggered directly.
    const std::function<void()> ways[] = {
        [&] { slideMenu(0, QStringLiteral("removeAllItem")); },
        [&] { QMetaObject::invokeMethod(action("removePhotosAction"), "trigger"); },
    };
    // The confirming row is last because each row starts from all three photos, and only that one
    // removes them.
    const struct {
        int way;
        const char* button;
        QStringList left;
    } cases[] = {{0, "Cancel", photos}, {1, "Cancel", photos}, {1, "Remove All", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        SCOPED_TRACE(c.way);
        ways[c.way]();
        ASSERT_TRUE(
            view_->waitForMessage(QStringLiteral("Are you sure you want to remove all photos?")));
        EXPECT_EQ(view_->messageText(),
                  QStringLiteral("3 photo(s) will be removed from the storyboard with their order, "
                                 "rotations and motions."));
        EXPECT_EQ(slidePaths(), photos) << "nothing goes before the answer";
        // The click on the message's button waits until the slide menu has gone, so that an open
        // menu cannot catch it.
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        view_->clickButton(QString::fromLatin1(c.button));
        EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
        EXPECT_EQ(slidePaths(), c.left);
    }
    EXPECT_FALSE(enabled("removePhotosAction"));
}

TEST_F(StoryboardScreen, DraggingACellOntoAnotherMovesTheSlide) {
    const QString a = photo("red"), b = photo("green"), c = photo("blue");
    addPhotos({a, b, c});
    QQuickItem* from = view_->waitForItem(QStringLiteral("photo0"));
    QQuickItem* to = view_->waitForItem(QStringLiteral("photo2"));
    ASSERT_TRUE(from && to);
    // Both points are worked out once, before anything moves, and serve the locked drag too. They
    // stand for places in the grid, not for particular photos.
    const QPoint start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2)).toPoint();
    const QPoint end = to->mapToScene(QPointF(to->width() / 2, to->height() / 2)).toPoint();

    QTest::mousePress(view_->view(), Qt::LeftButton, Qt::NoModifier, start);
    // Twenty small moves with pauses, because a drag starts only after the pointer has moved some
    // way with the button held. Multiplying before dividing keeps the steps even: over 300 pixels
    // the first is 300 * 1 / 20 = 15, and step 20 lands exactly on `end`.
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(view_->view(), start + (end - start) * step / 20);
        QTest::qWait(10);
    }
    QTest::mouseRelease(view_->view(), Qt::LeftButton, Qt::NoModifier, end);
    // The slide is moved, not swapped: a swap of the first and third would give c, b, a.
    EXPECT_TRUE(waitFor([&] {
        return slidePaths() == QStringList({b, c, a});
    })) << slidePaths().join(", ").toStdString();

    // Locked, a cell does not move.
    view_->root()->setProperty("locked", true);
    QTest::mousePress(view_->view(), Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(view_->view(), start + (end - start) * step / 20);
        QTest::qWait(10);
    }
    QTest::mouseRelease(view_->view(), Qt::LeftButton, Qt::NoModifier, end);
    // Unlocked, the same drag would have made this c, a, b.
    EXPECT_EQ(slidePaths(), QStringList({b, c, a}));
}

TEST_F(StoryboardScreen, DroppedFilesAreAddedInDropOrderAndOnlyLowerCaseAudioEndingsAreMusic) {
    // Photos under names that end like audio files.
    corvane_test::ScratchFolder drops("storyboard-drops");
    const QString photoA = photo("red"), photoB = photo("green");
    // Each copy holds the red photo's bytes, so only the name differs. The check is an EXPECT
    // because an ASSERT returns without a value, which a lambda that returns the path cannot do.
    auto copy = [&](const char* name) {
        const QString path = qt(drops.file(name));
        EXPECT_TRUE(QFile::copy(photoA, path));
        return path;
    };
    const QString loud = copy("LOUD.MP3"), aac = copy("song.aac"), ac3 = copy("film.ac3");
    // A space and a percent sign are both changed by URL encoding, so this path shows whether
    // names survive the drop.
    const QString spaced = copy("with space %.jpg");
    const QString tone = qt(makeTone(folder_, 1.0));
    // Swaps the last three characters, which relies on the tone's file having a three-letter
    // ending.
    const QString mp3 = tone.left(tone.size() - 3) + "mp3";
    ASSERT_TRUE(QFile::copy(tone, mp3));

    QQuickItem* grid = view_->item(QStringLiteral("slideGrid"));
    const QPoint centre =
        grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint();
    // Seven files go in. Six become slides in drop order, among them the photos named .MP3, .aac
    // and .ac3; only the tone under its lower-case .mp3 name becomes the music.
    view_->dropFiles({photoB, loud, mp3, aac, photoA, ac3, spaced}, centre);
    EXPECT_TRUE(waitFor([&] { return slidePaths().size() == 6; }));
    EXPECT_EQ(slidePaths(), QStringList({photoB, loud, aac, photoA, ac3, spaced}));
    EXPECT_EQ(host_->music->filePath(), mp3);

    // Nothing lands while locked.
    ASSERT_TRUE(waitFor([&] { return photosShown(); }));
    // The earlier slides have finished loading, so a change in the count from here on could only
    // come from this drop.
    view_->root()->setProperty("locked", true);
    view_->dropFiles({photoA}, centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(slidePaths().size(), 6);
}

TEST_F(StoryboardScreen, AddingAMixedSetNamesEveryFileNotAddedAndWhy) {
    const QString good = photo("red");
    // Noise compresses badly, which keeps this file well above the 20000 bytes that `cut` takes
    // from it. A smaller one would be copied whole and would not count as damaged. It has to be
    // made before the table's recipes run, and is not dropped itself.
    folder_.make("noise.jpg", "convert -size 640x480 plasma:fractal -seed 3 -quality 95 {out}");
    const std::string cut = "head -c 20000 " + folder_.quoted_source("noise.jpg") + " > {out}";
    const struct {
        const char* name;
        std::string recipe;
        const char* reason;
    } refused[] = {
        {"cmyk.jpg", "convert -size 64x48 xc:red -colorspace CMYK {out}",
         "unsupported colour space"},
        {"cut.jpg", cut, "damaged"},
        {"drawing.jpg", "convert -size 8x8 xc:red png:{out}", "not a JPEG photo"},
        {"notes.jpg", "echo 'not a photo' > {out}", "not a JPEG photo"},
        {"song.mp3", "echo 'not a song' > {out}", "not an audio file"},
        {"gone.jpg", "", "not found"},
    };
    QStringList files{good};
    // An empty recipe yields just a path where nothing was made, which is how gone.jpg comes to be
    // "not found".
    for (const auto& file : refused)
        files << qt(file.recipe.empty() ? folder_.file(file.name)
                                        : folder_.make(file.name, file.recipe));

    QQuickItem* grid = view_->item(QStringLiteral("slideGrid"));
    view_->dropFiles(files,
                     grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint());
    const QString title = QStringLiteral("Some files were not added");
    ASSERT_TRUE(view_->waitForMessage(title));
    const QStringList lines = view_->messageText().split('\n');
    // One line for each refused file, six in all. Together with the search for each line below,
    // the count shows that the good photo is not listed; the order of the lines is left open.
    EXPECT_EQ(lines.size(), int(std::size(refused))) << view_->messageText().toStdString();
    for (const auto& file : refused)
        EXPECT_TRUE(lines.contains(QString::fromLatin1(file.name) + QString::fromUtf8(" \u2014 ") +
                                   QString::fromLatin1(file.reason)))
            << file.name << " in " << view_->messageText().toStdString();
    view_->screenshot("storyboard-files-not-added");
    EXPECT_EQ(slidePaths(), QStringList({good}));
    // song.mp3 has a music ending but was refused for its content, so it must not have been set as
    // the music.
    EXPECT_TRUE(host_->music->filePath().isEmpty());

    view_->clickButton(QStringLiteral("Close"));
    EXPECT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
}

TEST_F(StoryboardScreen, WithoutSoundThePreviewSaysWhyItCannotPlay) {
    addPhotos({photo("red")});
    QMetaObject::invokeMethod(action("showPreviewAction"), "trigger");
    QQuickItem* notice = view_->waitForItem(QStringLiteral("outputNotice"));
    ASSERT_TRUE(notice) << "no reason shown";
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("The preview cannot play: no sound output was found. Check the sound "
                             "settings of your computer."));
    view_->screenshot("preview-without-sound");
}

TEST_F(StoryboardScreen, MakeAsksForThePreferencesOnlyWhenTheyNeedClarifying) {
    addPhotos({photo("red")});
    ASSERT_TRUE(enabled("makeAction"));
    // The expected numbers are totals over both rows: the first click asks for the preferences,
    // the second adds a render and leaves the preferences at 1.
    const struct {
        bool needClarify;
        int preferences, renders;
    } cases[] = {{true, 1, 0}, {false, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needClarify);
        host_->settings->setNeedClarify(c.needClarify);
        view_->clickItem(QStringLiteral("makeButton"));
        EXPECT_EQ(requests("preferences"), c.preferences);
        EXPECT_EQ(requests("renders"), c.renders);
        EXPECT_TRUE(screen_->property("makeRequested").toBool());
        // Put back so that the second row has to set it again by itself.
        screen_->setProperty("makeRequested", false);
    }
    view_->root()->setProperty("locked", true);
    EXPECT_FALSE(enabled("makeAction"));
    // Locking hides the button altogether, besides switching its action off.
    EXPECT_FALSE(view_->item(QStringLiteral("makeButton"))->isVisible());
}

}  // namespace
