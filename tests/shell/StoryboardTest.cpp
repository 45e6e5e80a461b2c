/*
 * Runs a storyboard against an engine slideshow and checks that its slide list, its model, the
 * engine's slides and the file on disk agree through edits, restarts, locks and failed saves. The
 * fixture supplies photos, a text file and the slideshow that the next board is built on. A
 * restart is played by destroying the board, replacing the slideshow and building a new board, so
 * the settings key and the file it names carry the state across. Photos load and files are written
 * while events run, so the tests wait for loading, placing or the file before they judge the
 * result.
 */
#include "app/viewmodels/Storyboard.h"

#include "app/viewmodels/Slide.h"

#include "AppTestSupport.h"

#include "base/FileSystem.h"
#include "base/NotifyListModel.h"

#include <corvane/slideshow2/slide_records.h>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace app_test;
using ViewModel::Slide;
using ViewModel::Storyboard;

// Settings key holding the path of the storyboard file. Tests also write it to point the next
// board at a file of their choice, so it has to match the key the storyboard itself uses.
const QString kSlidesKey = QStringLiteral("Storyboard/slides");

// Looks the path up anew on each call, because a save may move the storyboard to another file; an
// unset key gives an empty string.
QString storedPath() {
    return QSettings().value(kSlidesKey).toString();
}

// Reduces the list to path and settings pairs in list order, the same form readEntries() gives.
// Comparing two results with == therefore covers the order, the paths, and the turns and motions
// in the settings.
std::vector<Entry> entriesOf(const Storyboard& board) {
    std::vector<Entry> entries;
    for (const auto& item : *board.slideList()) {
        // The cast is unchecked and relies on the list holding nothing but slides; expectInStep()
        // checks the type on the model's side with qobject_cast.
        const Slide* slide = static_cast<const Slide*>(item.data());
        entries.emplace_back(slide->filePath(), slide->settings());
    }
    return entries;
}

QStringList pathsOf(const Storyboard& board) {
    QStringList paths;
    for (const Entry& entry : entriesOf(board)) paths << entry.first;
    return paths;
}

// Waits until the stored storyboard file holds `expected`.
bool fileHolds(const std::vector<Entry>& expected) {
    // A failed read counts as "not yet" instead of ending the wait, and each poll starts with an
    // empty vector so that entries of an earlier read cannot pile up. Callers pass
    // entriesOf(board), which is taken once, before the waiting starts.
    return waitFor([&] {
        std::vector<Entry> entries;
        return readEntries(storedPath(), &entries) && entries == expected;
    });
}

// A told refusal: the file and why.
using Refusal = std::pair<QString, int>;

// Unpacks the argument of filesRefused, a list of maps, into pairs that can be compared and
// sorted. A map without one of the keys would show up as an empty path or reason 0.
std::vector<Refusal> refusals(const QVariant& files) {
    std::vector<Refusal> told;
    for (const QVariant& file : files.toList()) {
        const QVariantMap map = file.toMap();
        told.emplace_back(map.value(QStringLiteral("filePath")).toString(),
                          map.value(QStringLiteral("reason")).toInt());
    }
    return told;
}

// Holds what outlives a single board within a test. Boards are locals of the test body, so they
// are destroyed before these members, and their last save still finds the slideshow and the folder
// in place.
class StoryboardTest : public ::testing::Test {
protected:
    // Settings are cleared before a board exists, because the constructor already restores from
    // the stored path.
    void SetUp() override {
        clearSettings();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            photos_ << qt(makePhoto(folder_, name));
        // Readable but no picture: a board first gives it a slide and then refuses it with NotJpeg
        // once its content has been looked at.
        text_ = qt(folder_.file("notes.txt"));
        std::ofstream(text_.toStdString()) << "not a picture\n";
    }

    // Builds on whatever slideshow_ holds at the moment. A test that plays a restart must assign a
    // new slideshow first, or the restored slides would join those the engine still has.
    std::unique_ptr<Storyboard> make() {
        return std::make_unique<Storyboard>(slideshow_, provider_);
    }

    // Returns whether loading ended in time, so callers wrap it in ASSERT_TRUE. The end of loading
    // does not mean that each photo opened: missing photos, and failed ones under a lock, count as
    // not loading too.
    static bool loaded(const Storyboard& board) {
        return waitFor([&] { return !board.loading(); });
    }

    // Until no slide holds a place for a path still looked at: a look that
    // outlasts the window's wait (a loaded machine) is placed a turn later.
    static bool placed(const Storyboard& board) {
        // Walks the list afresh on each poll, since placing a folder changes the list itself.
        return waitFor([&] {
            for (const auto& item : *board.slideList()) {
                const Slide* slide = static_cast<const Slide*>(item.data());
                // Both conditions are needed: a slide that waits in another state, such as one
                // whose photo is missing, must not hold up the wait.
                if (slide->waiting() && slide->state() == Slide::InitState) return false;
            }
            return true;
        });
    }

    // Row i of the model is the list's item i and shows engine slide i.
    void expectInStep(const Storyboard& board) {
        // The counts are asserted before the loop so that no row is read past the end of the model
        // or the engine. A failing ASSERT here leaves only this helper; the calling test goes on.
        const auto list = board.slideList();
        ASSERT_EQ(std::size_t(list->count()), slideshow_->slides_count());
        ASSERT_EQ(board.slides()->rowCount(), list->count());
        for (int i = 0; i < list->count(); ++i) {
            SCOPED_TRACE(i);
            // Fetches the slide through the model's object role, the way a view gets it, rather
            // than from the list.
            const QVariant object =
                board.slides()->data(board.slides()->index(i), Base::NotifyListModel::ObjectRole);
            const Slide* slide = qobject_cast<Slide*>(object.value<QObject*>());
            ASSERT_NE(slide, nullptr);
            // Compares addresses, not contents: with the same photo in two rows, equal paths would
            // hide a row that shows the wrong slide.
            EXPECT_EQ(slide, list->at(i).data());
            EXPECT_EQ(slide->engineSlide(), slideshow_->get_slide(std::size_t(i)));
        }
    }

    // The selection and the four switches.
    static void expectState(const Storyboard& board, int index, bool rotate, bool remove,
                            bool clear) {
        // Both rotation switches share one expected value because they depend on the same thing, a
        // selected slide that exists.
        EXPECT_EQ(board.index(), index);
        EXPECT_EQ(board.rotateSlideCwEnabled(), rotate);
        EXPECT_EQ(board.rotateSlideAcwEnabled(), rotate);
        EXPECT_EQ(board.removeSlideEnabled(), remove);
        EXPECT_EQ(board.clearEnabled(), clear);
    }

    // Declared first and so destroyed last, after the slideshow and the provider that may still
    // use its photos.
    corvane_test::GeneratedFolder folder_{"app-storyboard"};
    // Replaced by the tests that play a restart, so that the new board starts on an engine without
    // slides.
    corvane::media::slideshow2::slideshow_ptr slideshow_ = makeSlideshow();
    // Stays the same across the boards of a test; asking it for a slide's photo id shows the
    // picture as a view would get it.
    QSharedPointer<Base::Qml::ImageProvider> provider_ = makePhotoProvider();
    QStringList photos_;
    QString text_;
};

// One board goes through all the edits in turn, each step starting from the list and selection the
// step before left. Inserting or reordering steps changes the expected indexes further down.
TEST_F(StoryboardTest, EveryEditKeepsTheListInStepWithTheEngine) {
    std::unique_ptr<Storyboard> board = make();
    expectState(*board, -1, false, false, false);
    EXPECT_FALSE(board->loading());

    board->addSlide(photos_[0]);
    // Checked without waiting first: the slide is in the list and the engine, and selected, while
    // its photo is still loading.
    EXPECT_TRUE(board->loading());
    expectInStep(*board);
    expectState(*board, 0, true, true, true);
    ASSERT_TRUE(loaded(*board));

    // A folder: its photos at the end, the last one selected.
    const QString more = qt(folder_.file("more"));
    // The copies get paths of their own, so the folder adds two further slides to the one there:
    // count 3, selection on index 2.
    QDir().mkpath(more);
    QFile::copy(photos_[1], more + "/b.jpg");
    QFile::copy(photos_[2], more + "/c.jpg");
    board->addSlide(more);
    // Waits for placing and not for loading, because the folder's slides must be in step with the
    // engine before their photos have opened.
    ASSERT_TRUE(placed(*board));
    expectInStep(*board);
    EXPECT_EQ(board->slideList()->count(), 3);
    expectState(*board, 2, true, true, true);
    ASSERT_TRUE(loaded(*board));

    // In front of the selection, which stays on its slide.
    board->setIndex(1);
    const QString selected = pathsOf(*board)[1];
    // With index 1 selected, the new slide takes row 1 and the selected one moves to row 2, so the
    // index has to become 2 for the selection to stay on its slide.
    board->insertSlide(photos_[3]);
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board)[1], photos_[3]);
    EXPECT_EQ(pathsOf(*board)[2], selected);
    expectState(*board, 2, true, true, true);
    ASSERT_TRUE(loaded(*board));

    // The second argument is the row the slide ends up in: moving 0 to 3 turns rows 0 1 2 3 into 1
    // 2 3 0, and the selection follows the moved slide to index 3.
    const QStringList before = pathsOf(*board);
    board->moveSlide(0, 3);
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board), (QStringList{before[1], before[2], before[3], before[0]}));
    expectState(*board, 3, true, true, true);

    // Moves that move nothing still select their target.
    const QStringList moved = pathsOf(*board);
    // Four slides, valid rows 0 to 3. Moving 1 to 1 selects 1; the source 7 does not exist, yet
    // the target 0 is selected; the target 9 is clamped to 3 for the selection, but slide 2 is not
    // moved to the end.
    board->moveSlide(1, 1);
    EXPECT_EQ(board->index(), 1);
    board->moveSlide(7, 0);
    EXPECT_EQ(board->index(), 0);
    board->moveSlide(2, 9);
    EXPECT_EQ(board->index(), 3);
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board), moved);

    // The moves above left index 3 selected, so this is the slide the rotation acts on. The photo
    // id has to change along with the settings, since a QML image asked for the same id again may
    // show its cached picture.
    const Slide* last = static_cast<Slide*>(board->slideList()->at(3).data());
    const QString unturned = last->settings();
    const QString id = last->photoId();
    board->rotateSlideCw();
    EXPECT_NE(last->photoId(), id);
    EXPECT_NE(last->settings(), unturned);
    board->rotateSlideAcw();
    expectInStep(*board);

    // The index stays past the end until the view moves it.
    board->removeSlide();
    // Index 3 with three slides points past the end: rotating is off because no slide is there,
    // while removing and clearing remain enabled.
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board), (QStringList{before[1], before[2], before[3]}));
    expectState(*board, 3, false, true, true);
    // Although removing is still enabled, index 3 names no slide, so both calls must leave the
    // three slides alone.
    board->removeSlide();
    board->rotateSlideCw();
    EXPECT_EQ(board->slideList()->count(), 3);

    // Nothing to insert in front of, nothing to remove.
    board->setIndex(-1);
    // At index -1 inserting adds nothing rather than putting the slide at the front or the end.
    // Only clearing stays enabled, as it depends on there being slides and not on the selection.
    board->insertSlide(photos_[0]);
    board->removeSlide();
    expectInStep(*board);
    EXPECT_EQ(board->slideList()->count(), 3);
    expectState(*board, -1, false, false, true);

    // A file that is no photo shows up and drops out again.
    board->addSlide(text_);
    // Whether a file is a photo is found out only while loading, so the text file has a slide in
    // the list and the engine until then.
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board).last(), text_);
    EXPECT_TRUE(board->loading());
    ASSERT_TRUE(loaded(*board));
    expectInStep(*board);
    EXPECT_EQ(pathsOf(*board), (QStringList{before[1], before[2], before[3]}));

    board->clear();
    expectInStep(*board);
    expectState(*board, -1, false, false, false);
    EXPECT_FALSE(board->loading());

    // The spies start after the first clear, so they see only the second one, which finds an empty
    // list and must report nothing.
    QSignalSpy indexSpy(board.get(), &Storyboard::indexChanged);
    QSignalSpy clearSpy(board.get(), &Storyboard::clearEnabledChanged);
    board->clear();
    EXPECT_EQ(indexSpy.count() + clearSpy.count(), 0);
}

// The rows run on one board, each starting from the index the row before left. A write is reported
// when it differs from the current index, even if clamping leads back to it: at index 2, writing 5
// gives 2 again but is still reported, so a view that holds 5 can correct itself.
TEST_F(StoryboardTest, WritingTheIndexClampsItAndReportsEveryChange) {
    std::unique_ptr<Storyboard> board = make();
    for (int i = 0; i < 3; ++i) board->addSlide(photos_[i]);
    // Each added slide becomes the selected one, so three adds give index 2; the first row, a
    // write of 2 that changes nothing, depends on it.
    ASSERT_EQ(board->index(), 2);

    const struct {
        bool empty;
        int write;
        int expected;
        bool reported;
    } cases[] = {
        {false, 2, 2, false}, {false, 5, 2, true}, {false, -7, -1, true}, {false, -1, -1, false},
        {false, 0, 0, true},  {false, 1, 1, true}, {true, 3, -1, true},   {true, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.empty ? "empty, " : "3 slides, ") << c.write);
        // Clears before the spies exist, so that the signals of clearing are not counted as
        // signals of the write.
        if (c.empty) board->clear();
        QSignalSpy index(board.get(), &Storyboard::indexChanged);
        QSignalSpy cw(board.get(), &Storyboard::rotateSlideCwEnabledChanged);
        QSignalSpy acw(board.get(), &Storyboard::rotateSlideAcwEnabledChanged);
        QSignalSpy remove(board.get(), &Storyboard::removeSlideEnabledChanged);
        QSignalSpy clear(board.get(), &Storyboard::clearEnabledChanged);
        board->setIndex(c.write);
        EXPECT_EQ(board->index(), c.expected);
        // The switches report together with the index, whether or not their own value changes:
        // going from 0 to 1 leaves rotating enabled and still signals once.
        const int expected = c.reported ? 1 : 0;
        EXPECT_EQ(index.count(), expected);
        EXPECT_EQ(cw.count(), expected);
        EXPECT_EQ(acw.count(), expected);
        EXPECT_EQ(remove.count(), expected);
        EXPECT_EQ(clear.count(), expected);
    }
}

// Only regular, visible files may get a slide, each one once, however the tree leads back into
// itself.
TEST_F(StoryboardTest, FolderTreeWithALinkToItsParentAddsEachFileOnce) {
    const QString root = qt(folder_.file("tree"));
    QDir().mkpath(root + "/sub/deeper");
    QDir().mkpath(root + "/.hidden-folder");
    QFile::copy(photos_[0], root + "/a.jpg");
    QFile::copy(photos_[1], root + "/sub/b.jpg");
    QFile::copy(photos_[2], root + "/sub/deeper/c.jpg");
    QFile::copy(photos_[3], root + "/.hidden.jpg");
    QFile::copy(photos_[3], root + "/.hidden-folder/d.jpg");
    QFile::copy(text_, root + "/sub/notes.txt");
    // A link's target is relative to the folder the link is in, so "../.." from tree/sub/deeper is
    // the tree itself. A walk that followed it without remembering where it had been would find
    // a.jpg again as sub/deeper/up/a.jpg, and so on without end.
    ASSERT_EQ(symlink("../..", (root + "/sub/deeper/up").toUtf8().constData()), 0);
    // Neither this link, which leads to no file, nor the pipe below may get a slide; opening a
    // pipe for reading normally blocks until someone writes to it.
    ASSERT_EQ(symlink("missing.jpg", (root + "/broken.jpg").toUtf8().constData()), 0);
    ASSERT_EQ(mkfifo((root + "/pipe").toUtf8().constData(), 0600), 0);

    std::unique_ptr<Storyboard> board = make();
    board->addSlide(root);
    ASSERT_TRUE(placed(*board));
    expectInStep(*board);
    // The walk gives canonical paths, which differ from the path passed in when the test folder
    // itself lies behind a link.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    QStringList paths = pathsOf(*board);
    // Sorted because the order in which the walk meets the files is not what is tested.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{canonical + "/a.jpg", canonical + "/sub/b.jpg",
                                  canonical + "/sub/deeper/c.jpg", canonical + "/sub/notes.txt"}));
    // Four files have slides at this point, notes.txt among them, since its content has not been
    // judged yet; the last one is selected.
    EXPECT_EQ(board->index(), 3);

    ASSERT_TRUE(loaded(*board));
    expectInStep(*board);
    paths = pathsOf(*board);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{canonical + "/a.jpg", canonical + "/sub/b.jpg",
                                  canonical + "/sub/deeper/c.jpg"}));
}

// The test never asks for a save: the end of loading, a rotation and a clear must each lead to one
// by themselves.
TEST_F(StoryboardTest, SavesWhenLoadingEndsAfterRotationsAndWhenEmptied) {
    std::unique_ptr<Storyboard> board = make();
    board->addSlide(photos_[0]);
    board->addSlide(photos_[1]);
    ASSERT_TRUE(loaded(*board));
    ASSERT_TRUE(fileHolds(entriesOf(*board)));
    EXPECT_EQ(entriesOf(*board)[1].first, photos_[1]);

    // Kept to compare with the path after the last save, which must not have gone to a new file.
    const QFileInfo file(storedPath());
    EXPECT_EQ(file.absolutePath(),
              Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true));
    // The name is a lower-case UUID without braces, in groups of 8, 4, 4, 4 and 12 digits,
    // followed by .xml.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.xml$"))
            .match(file.fileName())
            .hasMatch())
        << file.fileName().toStdString();
    EXPECT_TRUE(contentOf(storedPath()).contains("\n    <Slide ")) << "indented by 4";

    board->rotateSlideCw();
    ASSERT_TRUE(fileHolds(entriesOf(*board)));

    board->clear();
    // An emptied storyboard is saved as a file without entries, not deleted. Otherwise the next
    // start would bring the cleared slides back.
    ASSERT_TRUE(fileHolds({}));
    EXPECT_EQ(contentOf(storedPath()).trimmed(), QByteArray("<Slides/>"));
    EXPECT_EQ(storedPath(), file.absoluteFilePath()) << "one file serves every save";
}

TEST_F(StoryboardTest, ANewStoryboardRestoresTheSavedSlides) {
    std::vector<Entry> saved;
    {
        // The block ends right after the rotation, without waiting for a save, so the destructor
        // has to write the last change.
        std::unique_ptr<Storyboard> board = make();
        for (int i = 0; i < 3; ++i) board->addSlide(photos_[i]);
        ASSERT_TRUE(loaded(*board));
        board->setIndex(1);
        board->rotateSlideCw();
        saved = entriesOf(*board);
    }
    std::vector<Entry> stored;
    // Reads once instead of polling: the file must be complete when the destructor returns.
    ASSERT_TRUE(readEntries(storedPath(), &stored)) << "saved when destroyed";
    EXPECT_EQ(stored, saved);

    slideshow_ = makeSlideshow();
    std::unique_ptr<Storyboard> board = make();
    // Checked before any wait: the constructor already lists the slides while their photos still
    // load. The selection is not restored; it was 1 and is now the last slide, 2.
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], photos_[1], photos_[2]}));
    EXPECT_EQ(board->index(), 2);
    EXPECT_TRUE(board->loading());
    ASSERT_TRUE(loaded(*board));
    expectInStep(*board);
    EXPECT_EQ(entriesOf(*board), saved);
    // A quarter turn swaps width and height, so this size shows that the turn reached the restored
    // picture and not just the settings text.
    const Slide* turned = static_cast<Slide*>(board->slideList()->at(1).data());
    QSize size;
    EXPECT_EQ(provider_->requestPixmap(turned->photoId(), &size, QSize()).size(), QSize(90, 180));
}

// A storyboard file with the given entries, as a save writes it.
QByteArray storyboardXml(const std::vector<Entry>& entries) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Slides"));
    document.appendChild(root);
    for (const Entry& entry : entries) {
        QDomElement element = document.createElement(QStringLiteral("Slide"));
        // An empty path leaves the attribute out altogether, which is how the tests build an entry
        // without a path.
        if (!entry.first.isEmpty()) element.setAttribute(QStringLiteral("filePath"), entry.first);
        element.setAttribute(QStringLiteral("settings"), entry.second);
        root.appendChild(element);
    }
    return document.toByteArray(4);
}

namespace slideshow2 = corvane::media::slideshow2;

// Slide settings whose record names motions the engine does not have.
QString unknownMotions() {
    // The motions are an XML text inside the XML of the slide's record, so they are written first
    // and then stored as a string.
    slideshow2::ken_burns_desc motions;
    motions.landscape = motions.portrait = "no-such-motion";
    slideshow2::slide_properties_t record;
    record.ken_burns = slideshow2::ken_burns_desc_to_xml(motions);
    return QString::fromStdString(slideshow2::slide_properties_to_xml(record));
}

// The motion names a slide's settings text holds.
std::vector<std::string> motionsOf(const QString& settings) {
    slideshow2::slide_properties_t record;
    slideshow2::ken_burns_desc motions;
    // Undoes both layers of XML. If either does not parse the result is empty, and a loop over it
    // checks nothing, which is why the test below first asserts that an unknown name survives the
    // round trip.
    if (!slideshow2::slide_properties_from_xml(settings.toStdString(), record) ||
        !slideshow2::ken_burns_desc_from_xml(record.ken_burns, motions))
        return {};
    return {motions.landscape, motions.portrait};
}

// What restores from a damaged file is what could be read; the file itself
// is left as it was and the storyboard goes to a new one.
TEST_F(StoryboardTest, DamagedFilesLoadWhatTheyCanAndAreLeftAsTheyAre) {
    const QString folder =
        Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
    ASSERT_EQ(motionsOf(unknownMotions()),
              (std::vector<std::string>{"no-such-motion", "no-such-motion"}));
    const QByteArray whole = storyboardXml({{photos_[0], QString()}, {photos_[1], QString()}});
    // The first file is cut where the second photo's path begins, so one entry is whole and the
    // other ends inside its attribute: one slide comes back. An entry without a path is skipped
    // without losing those after it, and unknown motions cost the slide its motions but not its
    // place.
    const struct {
        const char* name;
        QByteArray content;  // null: no file
        QStringList restored;
    } cases[] = {
        {"cut off", whole.left(whole.indexOf(photos_[1].toUtf8())), {photos_[0]}},
        {"not XML", QByteArray("\x01\x02 plain bytes"), {}},
        {"an entry without a path",
         storyboardXml({{QString(), QStringLiteral("x")}, {photos_[1], QString()}}),
         {photos_[1]}},
        {"unknown motions", storyboardXml({{photos_[2], unknownMotions()}}), {photos_[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name + ".xml";
        {
            // The block closes the file, and so flushes it, before the board reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        QSettings().setValue(kSlidesKey, path);

        slideshow_ = makeSlideshow();
        std::unique_ptr<Storyboard> board = make();
        EXPECT_EQ(pathsOf(*board), c.restored);
        // Told to the first listener: how many came back, where the file is.
        QSignalSpy recovered(board.get(), &Storyboard::storyboardRecovered);
        // A report is due in each case, even when nothing could be read; its count is then 0.
        ASSERT_TRUE(waitFor([&] { return recovered.count() > 0; }));
        EXPECT_EQ(recovered.at(0).at(0).toInt(), c.restored.size());
        EXPECT_EQ(recovered.at(0).at(1).toString(), path);
        ASSERT_TRUE(loaded(*board));
        for (const Entry& entry : entriesOf(*board))
            for (const std::string& motion : motionsOf(entry.second))
                EXPECT_NE(motion, "no-such-motion");
        // The added slide brings on a save, which must choose a new file and leave the damaged one
        // byte for byte as it was, so that nothing still in it is lost.
        board->addSlide(photos_[3]);
        ASSERT_TRUE(loaded(*board));
        ASSERT_TRUE(fileHolds(entriesOf(*board)));
        EXPECT_NE(storedPath(), path);
        EXPECT_EQ(contentOf(path), c.content);
        // Once saved elsewhere, that new file serves the later saves.
        const QString saved = storedPath();
        board->clear();
        ASSERT_TRUE(fileHolds({}));
        EXPECT_EQ(storedPath(), saved);
    }
}

// A photo that is not there at start (a drive not plugged in) keeps its
// slide, place, motions and turn, in the list and in the file, and opens
// once it is back.
TEST_F(StoryboardTest, PhotosMissingBetweenRunsWaitForTheirFiles) {
    const QString away = qt(folder_.file("away.jpg"));
    const QString moved = qt(folder_.file("moved.jpg"));
    // A copy, so that it can be moved away and back without touching the fixture's own photos.
    ASSERT_TRUE(QFile::copy(photos_[1], away));
    std::vector<Entry> saved;
    {
        std::unique_ptr<Storyboard> board = make();
        board->addSlide(photos_[0]);
        board->addSlide(away);
        board->addSlide(photos_[2]);
        ASSERT_TRUE(loaded(*board));
        board->setIndex(1);
        board->rotateSlideCw();
        saved = entriesOf(*board);
    }
    // Renamed rather than deleted, so that the very same photo can come back later.
    ASSERT_TRUE(QFile::rename(away, moved));

    slideshow_ = makeSlideshow();
    std::unique_ptr<Storyboard> board = make();
    QSignalSpy refused(board.get(), &Storyboard::filesRefused);
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], away, photos_[2]}));
    ASSERT_TRUE(loaded(*board)) << "a missing photo is not loading";
    expectInStep(*board);
    // The pointer is used again after the photo has returned, so the storyboard must keep this
    // slide object and open the photo in it, not put a new slide in its place.
    const Slide* waiting = static_cast<Slide*>(board->slideList()->at(1).data());
    EXPECT_EQ(waiting->state(), Slide::MissingState);
    EXPECT_TRUE(waiting->photoId().isEmpty());
    // The settings, turn included, must survive without the photo; a save made meanwhile would
    // otherwise wipe them from the file.
    EXPECT_EQ(entriesOf(*board), saved);
    ASSERT_TRUE(fileHolds(saved)) << "the next save keeps the entry";
    EXPECT_EQ(refused.count(), 0) << "the cell tells it, not a refusal";

    // Nothing is called on the board after this: it has to notice by itself that the file is back.
    ASSERT_TRUE(QFile::rename(moved, away));
    ASSERT_TRUE(waitFor([&] { return waiting->state() == Slide::DoneState; }));
    EXPECT_FALSE(waiting->photoId().isEmpty());
    EXPECT_EQ(entriesOf(*board), saved);
    QSize size;
    EXPECT_EQ(provider_->requestPixmap(waiting->photoId(), &size, QSize()).size(), QSize(90, 180))
        << "opened with its turn";
}

// While a render holds the slides nothing the storyboard does by itself
// changes them: a slide whose photo fails stays in its place, a photo found
// back stays waiting. At the unlock the failed slide goes, named, and the
// photo opens.
TEST_F(StoryboardTest, ALockKeepsFailedAndFoundSlidesUntilItEnds) {
    const QString away = qt(folder_.file("away.jpg"));
    const QString moved = qt(folder_.file("moved.jpg"));
    ASSERT_TRUE(QFile::copy(photos_[1], away));
    {
        std::unique_ptr<Storyboard> board = make();
        board->addSlide(photos_[0]);
        board->addSlide(away);
        ASSERT_TRUE(loaded(*board));
    }
    ASSERT_TRUE(QFile::rename(away, moved));
    slideshow_ = makeSlideshow();
    // Set up before the board, so that no message of the board is missed.
    corvane_test::LogCapture log;
    std::unique_ptr<Storyboard> board = make();
    QSignalSpy refused(board.get(), &Storyboard::filesRefused);
    board->addSlide(text_);
    // Follows the add directly, with no events run in between, so the text file's failure falls
    // within the lock.
    board->setLocked(true);
    ASSERT_TRUE(loaded(*board)) << "a failed slide is not loading";
    const Slide* waiting = static_cast<Slide*>(board->slideList()->at(1).data());
    const Slide* failed = static_cast<Slide*>(board->slideList()->at(2).data());
    EXPECT_EQ(failed->state(), Slide::ErrorState);

    ASSERT_TRUE(QFile::rename(moved, away));
    // A locked board shows no change when it finds the photo, so its log message is the only sign
    // to wait for. Without it the checks below could pass merely because the file had not been
    // noticed yet.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& record : log.records())
            if (record.message.find("opens once the render ended") != std::string::npos)
                return true;
        return false;
    }));
    // Gives a removal or report that is already queued the chance to happen, so that the checks
    // below would see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], away, text_}));
    expectInStep(*board);
    EXPECT_EQ(waiting->state(), Slide::MissingState);
    EXPECT_EQ(refused.count(), 0);

    // The failed slide is gone when the call returns, while opening the photo and telling the
    // refusal come later and are waited for.
    board->setLocked(false);
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], away}));
    expectInStep(*board);
    ASSERT_TRUE(waitFor([&] { return waiting->state() == Slide::DoneState; }));
    ASSERT_TRUE(waitFor([&] { return refused.count() > 0; }));
    EXPECT_EQ(refusals(refused.at(0).at(0)), (std::vector<Refusal>{{text_, Slide::NotJpeg}}));
}

// A check's findings mark every slide of a refused photo; a later check
// clears the marks of the photos it looked at and found fine, and leaves
// those it did not look at; a photo marked gone loses its mark once its
// file is back.
TEST_F(StoryboardTest, ACheckMarksTheSlidesOfTheRefusedPhotosUntilTheyAreFine) {
    std::unique_ptr<Storyboard> board = make();
    for (const QString& path : {photos_[0], photos_[1], photos_[0], photos_[2]})
        board->addSlide(path);
    ASSERT_TRUE(loaded(*board));
    // Gives the marks in list order. The first photo was added twice, so rows 0 and 2 must always
    // carry the same mark.
    const auto marks = [&] {
        std::vector<int> refusals;
        for (const Base::NotifyList::Item& item : *board->slideList())
            refusals.push_back(static_cast<Slide*>(item.data())->checkRefusal());
        return refusals;
    };
    const QString away = qt(folder_.file("away.jpg"));
    // The file is really moved away, so the storyboard's own look for missing files cannot clear
    // the NotFound mark while the steps run.
    ASSERT_TRUE(QFile::rename(photos_[2], away));
    // The steps build on each other's marks. A photo that was checked and not refused loses its
    // mark, one that was not checked keeps it: the second step looks only at the second photo, so
    // rows 0, 2 and 3 stay marked.
    const struct {
        const char* name;
        QStringList checked;
        QHash<QString, int> refused;
        std::vector<int> expected;
    } steps[] = {
        {"both slides of a photo, and a gone one",
         {photos_[0], photos_[1], photos_[2]},
         {{photos_[0], Slide::Damaged}, {photos_[2], Slide::NotFound}},
         {Slide::Damaged, Slide::NoRefusal, Slide::Damaged, Slide::NotFound}},
        {"a check that did not look at them keeps the marks",
         {photos_[1]},
         {},
         {Slide::Damaged, Slide::NoRefusal, Slide::Damaged, Slide::NotFound}},
        {"a check that finds the photo fine clears both",
         {photos_[0], photos_[1]},
         {},
         {Slide::NoRefusal, Slide::NoRefusal, Slide::NoRefusal, Slide::NotFound}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        board->markChecked(step.checked, step.refused);
        EXPECT_EQ(marks(), step.expected);
    }
    ASSERT_TRUE(QFile::rename(away, photos_[2]));
    // No further check is reported here; the file's return alone has to remove the mark.
    EXPECT_TRUE(waitFor([&] { return marks().back() == Slide::NoRefusal; }))
        << "the look for missing files clears the mark";
}

// Without the settings entry (settings reset) the storyboard file of the
// application's data folder is found and used again.
TEST_F(StoryboardTest, AStoryboardWithoutItsSettingsEntryIsFound) {
    QString path;
    {
        std::unique_ptr<Storyboard> board = make();
        board->addSlide(photos_[0]);
        board->addSlide(photos_[1]);
        ASSERT_TRUE(loaded(*board));
        ASSERT_TRUE(fileHolds(entriesOf(*board)));
        path = storedPath();
    }
    // Removed after the block, when the first board has made its last save.
    QSettings().remove(kSlidesKey);

    slideshow_ = makeSlideshow();
    std::unique_ptr<Storyboard> board = make();
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], photos_[1]}));
    // The key is written again as soon as the file is found, so later starts and saves use that
    // same file.
    EXPECT_EQ(storedPath(), path);
    QSignalSpy unread(board.get(), &Storyboard::storedStoryboardUnread);
    ASSERT_TRUE(loaded(*board));
    QCoreApplication::processEvents();
    EXPECT_EQ(unread.count(), 0) << "a missing key is no lost file";
}

// A stored path that names no file that reads (cut in the settings file,
// gone, a folder or a pipe in its place) counts as none: the newest
// storyboard file of the data folder that reads comes back, the key
// follows it, and it is told. What stands in the stored place is left as
// it is.
TEST_F(StoryboardTest, AStoredPathThatNamesNoReadableFileGivesTheNewestStoryboard) {
    std::vector<Entry> saved;
    QString users;
    {
        std::unique_ptr<Storyboard> board = make();
        board->addSlide(photos_[0]);
        board->addSlide(photos_[1]);
        ASSERT_TRUE(loaded(*board));
        ASSERT_TRUE(fileHolds(entriesOf(*board)));
        saved = entriesOf(*board);
        // The one good file, which each case must fall back to and go on saving in.
        users = storedPath();
    }
    const QString folder = QFileInfo(users).absolutePath();
    // Files of the data folder that are newer but no storyboard to read.
    const QString folderInPlace = folder + QStringLiteral("/in-place.xml");
    const QString pipeInPlace = folder + QStringLiteral("/pipe.xml");
    // Cutting 12 characters takes ".xml" and the last 8 digits of the name, which leaves a path no
    // file has. The folder and the pipe are made after the good file was saved, so choosing by age
    // alone would pick them.
    const struct {
        const char* name;
        QString stored;
        QString reason;
        std::function<void()> make;
    } cases[] = {
        {"cut in the settings file", users.left(users.size() - 12), "not found", [] {}},
        {"gone", folder + QStringLiteral("/gone.xml"), "not found", [] {}},
        {"a folder in its place", folderInPlace, "it is a folder, not a file",
         [&] { ASSERT_TRUE(QDir().mkpath(folderInPlace + QStringLiteral("/inside"))); }},
        {"a pipe in its place", pipeInPlace, "it is not a regular file",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(pipeInPlace).constData(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QFileInfo before(c.stored);
        QSettings().setValue(kSlidesKey, c.stored);

        slideshow_ = makeSlideshow();
        std::unique_ptr<Storyboard> board = make();
        EXPECT_EQ(entriesOf(*board), saved);
        EXPECT_EQ(storedPath(), users);
        QSignalSpy unread(board.get(), &Storyboard::storedStoryboardUnread);
        ASSERT_TRUE(waitFor([&] { return unread.count() > 0; }));
        // The report names the stored path, why it could not be used, the file taken instead and
        // how many slides it gave, here 2.
        EXPECT_EQ(unread.at(0), (QVariantList{c.stored, c.reason, users, int(saved.size())}));
        ASSERT_TRUE(loaded(*board));
        board->addSlide(photos_[2]);
        ASSERT_TRUE(loaded(*board));
        ASSERT_TRUE(fileHolds(entriesOf(*board)));
        EXPECT_EQ(storedPath(), users) << "the user's file serves the later saves";
        const QFileInfo after(c.stored);
        EXPECT_EQ(after.exists(), before.exists());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isFile(), before.isFile());
        // Adding selected the new slide, so this removes just that one. The file has to hold the
        // saved entries again before the next case restores from it.
        board->removeSlide();
        ASSERT_TRUE(fileHolds(saved));
        QCoreApplication::processEvents();
        // The count covers the two saves as well: saving must not tell the lost path a second
        // time.
        EXPECT_EQ(unread.count(), 1) << "told once";
    }

    // Leaves the folder as the only thing in the stored place for the part below.
    ASSERT_TRUE(QFile::remove(pipeInPlace));

    // Nothing else to restore: the storyboard starts empty, and the key
    // keeps naming the file that is there until there are slides to save.
    ASSERT_TRUE(QFile::remove(users));
    QSettings().setValue(kSlidesKey, folderInPlace);
    slideshow_ = makeSlideshow();
    std::unique_ptr<Storyboard> board = make();
    QSignalSpy unread(board.get(), &Storyboard::storedStoryboardUnread);
    ASSERT_TRUE(waitFor([&] { return unread.count() > 0; }));
    // With nothing to fall back to, the report carries an empty path and 0 slides.
    EXPECT_EQ(
        unread.at(0),
        (QVariantList{folderInPlace, QStringLiteral("it is a folder, not a file"), QString(), 0}));
    ASSERT_TRUE(loaded(*board));
    EXPECT_TRUE(board->slideList()->isEmpty());
    // Its last save.
    board.reset();
    // An empty board that restored nothing must neither write a file nor change the key when it is
    // destroyed.
    EXPECT_EQ(storedPath(), folderInPlace);
    // The folder's name matches *.xml too, but the filter takes files only, so the list has to be
    // empty.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files), QStringList())
        << "no empty storyboard was written";
    slideshow_ = makeSlideshow();
    board = make();
    board->addSlide(photos_[3]);
    ASSERT_TRUE(loaded(*board));
    // Waits for the key to change first, since until the save it still names the folder, from
    // which no entries can be read.
    ASSERT_TRUE(waitFor([&] { return storedPath() != folderInPlace; }));
    ASSERT_TRUE(fileHolds(entriesOf(*board)));
    EXPECT_TRUE(QFileInfo(folderInPlace).isDir());
    // Cleared away so that later tests do not find it in the data folder.
    ASSERT_TRUE(QDir(folderInPlace).removeRecursively());
}

// Three files fail, each for a different reason, between two good photos. A pipe added by its own
// path is refused by name, unlike one met inside a folder, which merely gets no slide there.
TEST_F(StoryboardTest, FilesThatGiveNoSlideAreToldInOneReportOnceLoadingEnds) {
    const QString gone = qt(folder_.file("gone.jpg"));
    const QString pipe = qt(folder_.file("pipe"));
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    std::unique_ptr<Storyboard> board = make();
    QSignalSpy refused(board.get(), &Storyboard::filesRefused);

    board->addSlide(photos_[0]);
    board->addSlide(gone);
    board->addSlide(text_);
    board->addSlide(pipe);
    board->addSlide(photos_[1]);
    ASSERT_TRUE(loaded(*board));
    ASSERT_TRUE(waitFor([&] { return refused.count() > 0; }));
    // Lets a second report arrive, if there were one, before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(refused.count(), 1) << "one report for the whole drop";
    // In the order the files were found out, which a late look changes.
    std::vector<Refusal> told = refusals(refused.at(0).at(0));
    // Sorts by path. The three files are in one folder, so gone.jpg, notes.txt and pipe is also
    // the order of the expected list.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<Refusal>{
                        {gone, Slide::NotFound}, {text_, Slide::NotJpeg}, {pipe, Slide::CannotOpen}}));
    EXPECT_EQ(pathsOf(*board), (QStringList{photos_[0], photos_[1]}));
}

// Slides that failed while a render held the storyboard are taken out
// together at its end: one report names them all.
TEST_F(StoryboardTest, SlidesTakenOutTogetherAreToldInOneReport) {
    // The texts are named .jpg, so it is their content and not the name that makes them fail.
    const QString tree = qt(folder_.file("texts"));
    ASSERT_TRUE(QDir().mkpath(tree));
    constexpr int kTexts = 30;
    for (int i = 0; i < kTexts; ++i)
        ASSERT_TRUE(QFile::copy(text_, tree + QStringLiteral("/%1.jpg").arg(i)));
    std::unique_ptr<Storyboard> board = make();
    QSignalSpy refused(board.get(), &Storyboard::filesRefused);

    board->addSlide(tree);
    // All 30 slides must be in the list before the lock, so that the unlock takes them out
    // together.
    ASSERT_TRUE(waitFor([&] { return board->slideList()->count() == kTexts; }));
    board->setLocked(true);
    ASSERT_TRUE(loaded(*board)) << "failed slides are not loading";
    board->setLocked(false);
    ASSERT_TRUE(waitFor([&] { return refused.count() > 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toList().size(), kTexts);
    EXPECT_EQ(board->slideList()->count(), 0);
    expectInStep(*board);
}

// Caps the size of files this process writes while it lives; a write past
// the cap fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeCap {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default.
    // Only the soft limit is lowered: the hard one stays, so the old value can be set again
    // without privileges. The cap holds for the whole process, so keep its scope short.
    explicit FileSizeCap(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit capped = previous_;
        capped.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // Undone in reverse order, so the cap is never in force while the signal could end the
    // process.
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // To be asserted by the user of the cap: without it the save would succeed and the test would
    // prove nothing.
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(StoryboardTest, AFailedSaveLeavesThePreviousFileWhole) {
    std::unique_ptr<Storyboard> board = make();
    board->addSlide(photos_[0]);
    board->addSlide(photos_[1]);
    ASSERT_TRUE(loaded(*board));
    ASSERT_TRUE(fileHolds(entriesOf(*board)));
    const QString path = storedPath();
    const QByteArray before = contentOf(path);

    // The list changes, then the final save at destruction cannot write.
    board->removeSlide();
    {
        // One slide is left, and its entry with the photo's path needs far more than 16 bytes. An
        // emptied storyboard, whose <Slides/> is 9 characters, would still fit and be saved.
        FileSizeCap cap(16);
        ASSERT_TRUE(cap.ok());
        // Destroyed inside the block, so the last save runs under the cap and the limit is back
        // before the files are checked.
        board.reset();
    }
    // The file still has both entries although the list had only one left: a save that fails must
    // not have touched the old content.
    EXPECT_EQ(contentOf(path), before);
    EXPECT_EQ(storedPath(), path);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
              QStringList{QFileInfo(path).fileName()})
        << "no partial file left behind";
}

}  // namespace
