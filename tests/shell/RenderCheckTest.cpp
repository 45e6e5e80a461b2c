/*
 * Runs RenderCheck against real photos, folders and blocking files in a generated folder and
 * compares the outcome it reports with what was put on disk. The fixture connects one RenderCheck
 * to a growing vector of outcomes; check() starts it, waits until the vector is longer and hands
 * back the newest entry. Tests that need a file name or a list of silent files call start()
 * themselves and wait the same way. The one RenderCheck lives through a whole test, so later
 * checks there build on what earlier ones read.
 */
#include "app/viewmodels/RenderCheck.h"

#include "../support/HeldFile.h"
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <utime.h>

namespace {

using namespace app_test;
using ViewModel::RenderCheck;

class RenderCheckTest : public ::testing::Test {
protected:
    // The connection is made before any check starts, so no outcome can be missed. The output
    // folder is only a path at this point; the check itself makes it.
    void SetUp() override {
        connect(check_);
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            photos_ << qt(makePhoto(folder_, name));
        output_ = qt(folder_.file("out"));
    }

    void connect(RenderCheck& check) {
        QObject::connect(
            &check, &RenderCheck::finished, &check,
            [this](const RenderCheck::Outcome& outcome) { outcomes_.push_back(outcome); });
    }

    // Checks and waits for the outcome.
    RenderCheck::Outcome check(const QStringList& photos, const QString& music = QString(),
                               const QString& output = QString()) {
        // The length is taken before start(), so an outcome is recognised however soon it comes. A
        // wait that times out fails without stopping, as ASSERT cannot be used in a function that
        // returns a value, and the caller then gets an empty outcome, not an older one.
        const std::size_t before = outcomes_.size();
        check_.start(photos, music, output.isEmpty() ? output_ : output);
        EXPECT_TRUE(waitFor([&] { return outcomes_.size() > before; }));
        EXPECT_FALSE(check_.running());
        return outcomes_.size() > before ? outcomes_.back() : RenderCheck::Outcome();
    }

    // QFile::copy does not overwrite, so a file left under the same name is removed first.
    QString copy(const QString& from, const QString& name) {
        const QString to = qt(folder_.file(name.toStdString()));
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to));
        return to;
    }

    // Declared ahead of check_, so the folder is there before the checker is built and is
    // destroyed after it.
    corvane_test::GeneratedFolder folder_{"render-check"};
    RenderCheck check_;
    std::vector<RenderCheck::Outcome> outcomes_;
    QStringList photos_;
    QString output_;
};

// One check names every problem at once, each in the order given.
TEST_F(RenderCheckTest, EveryProblemIsFoundInOneCheck) {
    // Half a photo still exists and opens, so the damage shows only when its contents are read.
    const QString cut = copy(photos_[0], QStringLiteral("cut.jpg"));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    const QString text = qt(folder_.file("text.jpg"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no photo");
    }
    const QString gone = qt(folder_.file("gone.jpg"));
    // A folder with a photo's name exists on disk but is expected among the missing photos, not
    // the damaged ones.
    const QString folderAsPhoto = qt(folder_.file("a-folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folderAsPhoto));
    const QString blocker = qt(folder_.file("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Seven entries with cut given twice leave six photos to check, which total() and checked()
    // confirm. The lists follow the order of first appearance: gone comes before the folder, and
    // cut before text.
    const RenderCheck::Outcome outcome =
        check({photos_[0], cut, gone, text, folderAsPhoto, photos_[1], cut},
              qt(folder_.file("song.wav")), blocker + "/out");
    EXPECT_EQ(outcome.missingPhotos, QStringList({gone, folderAsPhoto}));
    EXPECT_EQ(outcome.damagedPhotos, QStringList({cut, text})) << "each photo once";
    EXPECT_EQ(outcome.missingMusic, qt(folder_.file("song.wav")));
    EXPECT_EQ(outcome.outputProblem, qt_error_string(ENOTDIR));
    EXPECT_FALSE(outcome.clear());
    EXPECT_EQ(check_.total(), 6);
    EXPECT_EQ(check_.checked(), 6);
}

// The output folder is made with its parents and takes a file, which is
// gone again; a folder that cannot be made is refused with the reason.
TEST_F(RenderCheckTest, TheOutputFolderIsMadeAndTriedWithAFile) {
    const QString blocker = qt(folder_.file("plain-file"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The order matters: making videos/of/today also makes videos, which the second case then
    // finds in place.
    const struct {
        const char* name;
        QString folder;
        QString problem;
    } cases[] = {
        {"new and nested", qt(folder_.file("videos/of/today")), QString()},
        {"already there", qt(folder_.file("videos")), QString()},
        {"a file in the way", blocker + "/videos", qt_error_string(ENOTDIR)},
        {"the file itself", blocker, qt_error_string(ENOTDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderCheck::Outcome outcome = check({photos_[0]}, QString(), c.folder);
        EXPECT_EQ(outcome.outputProblem, c.problem);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(outcome.clear());
            EXPECT_TRUE(QFileInfo(c.folder).isDir());
            // Hidden is needed here because a name that starts with a dot is otherwise left out of
            // the listing.
            EXPECT_EQ(QDir(c.folder)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .filter(QStringLiteral(".slideshow-")),
                      QStringList())
                << "the trial file is removed";
        }
    }
}

// The check finds the render's file a free name in the output folder.
TEST_F(RenderCheckTest, TheRenderGetsAFreeNameInTheOutputFolder) {
    const QString folder = qt(folder_.file("named"));
    // The first call also makes the folder, which the test relies on when it creates Trip.mp4 in
    // it by hand.
    const auto nameIn = [&] {
        const std::size_t before = outcomes_.size();
        check_.start({photos_[0]}, QString(), folder, QStringLiteral("Trip"),
                     QStringLiteral(".mp4"));
        EXPECT_TRUE(waitFor([&] { return outcomes_.size() > before; }));
        return outcomes_.back().outputPath;
    };
    EXPECT_EQ(nameIn(), folder + QStringLiteral("/Trip.mp4"));
    QFile taken(folder + QStringLiteral("/Trip.mp4"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    EXPECT_EQ(nameIn(), folder + QStringLiteral("/Trip (2).mp4"));
    EXPECT_EQ(check({photos_[0]}).outputPath, QString()) << "no name asked for";
}

// A photo is read again only when its file changed: another size, another
// modification time, or another file put in its place with both kept.
TEST_F(RenderCheckTest, APhotoIsReadAgainOnlyWhenItsFileChanged) {
    ASSERT_EQ(check(photos_).photosRead, 3);
    // The cases run on the same photos and build on each other. The photo cut short stays damaged,
    // so the last case expects two damaged photos though only one is read: the verdict on
    // photos_[2] is remembered.
    const struct {
        const char* name;
        // An ASSERT that fails inside one of these lambdas leaves only the lambda; the loop still
        // runs the check that follows.
        std::function<void()> change;
        int read;
        QStringList damaged;
    } cases[] = {
        {"nothing", [] {}, 0, {}},
        {"touched",
         [&] {
             struct utimbuf times = {1000000000, 1000000000};
             ASSERT_EQ(::utime(QFile::encodeName(photos_[1]).constData(), &times), 0);
         },
         1,
         {}},
        {"cut short",
         [&] {
             QFile file(photos_[2]);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.resize(file.size() - 100));
         },
         1,
         {photos_[2]}},
        {"replaced by garbage of the same size and time",
         [&] {
             const QFileInfo info(photos_[0]);
             const QString garbage = qt(folder_.file("garbage"));
             {
                 QFile file(garbage);
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                 file.write(QByteArray(static_cast<int>(info.size()), 'x'));
             }
             // utime() sets whole seconds, so the photo's own time is cut to the same second as
             // the garbage file's. That counts as a change and costs one read, taken by the check
             // below, so that after the rename neither size nor modification time tells the two
             // files apart.
             const time_t when = info.lastModified().toSecsSinceEpoch();
             struct utimbuf times = {when, when};
             ASSERT_EQ(::utime(QFile::encodeName(garbage).constData(), &times), 0);
             struct utimbuf original = {when, when};
             ASSERT_EQ(::utime(QFile::encodeName(photos_[0]).constData(), &original), 0);
             ASSERT_EQ(check(photos_).photosRead, 1) << "the photo's own time set";
             ASSERT_EQ(::rename(QFile::encodeName(garbage).constData(),
                                QFile::encodeName(photos_[0]).constData()),
                       0);
         },
         1,
         {photos_[0], photos_[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const RenderCheck::Outcome outcome = check(photos_);
        EXPECT_EQ(outcome.photosRead, c.read);
        EXPECT_EQ(outcome.damagedPhotos, c.damaged);
        EXPECT_TRUE(outcome.missingPhotos.isEmpty());
    }
}

// A cancelled check reports nothing; the next one reports its own outcome.
TEST_F(RenderCheckTest, ACancelledCheckReportsNothing) {
    // 160 entries but 43 different files: the three photos repeated 40 times, and 40 copies under
    // their own names.
    QStringList many;
    for (int i = 0; i < 40; ++i) many << photos_;
    for (int i = 0; i < 40; ++i) many << copy(photos_[i % 3], QStringLiteral("copy-%1.jpg").arg(i));
    check_.start(many, QString(), output_);
    EXPECT_TRUE(check_.running());
    EXPECT_EQ(check_.total(), 43);
    check_.cancel();
    EXPECT_FALSE(check_.running());
    const QString gone = qt(folder_.file("gone.jpg"));
    // Waits for its own outcome; a late one from the cancelled run would make the vector longer
    // than one.
    const RenderCheck::Outcome outcome = check({photos_[0], gone});
    ASSERT_EQ(outcomes_.size(), 1u) << "only the check that was not cancelled";
    EXPECT_EQ(outcome.missingPhotos, QStringList({gone}));
    EXPECT_EQ(check_.total(), 2);
    EXPECT_EQ(check_.checked(), 2) << "the cancelled check's photos are not counted";
}

// Files the window knows are on a drive or share that does not answer are
// named so at once and never opened (a file that would hold whoever opens it
// stands in their place), each once and in its order among the others; the
// rest of the check goes on as usual.
TEST_F(RenderCheckTest, FilesKnownNotToAnswerAreNamedWithoutALook) {
    const QString silent = copy(photos_[1], QStringLiteral("silent.jpg"));
    const QString song = qt(makeTone(folder_, 1.0));
    corvane_test::held_file heldPhoto(silent.toStdString());
    corvane_test::held_file heldSong(song.toStdString());
    ASSERT_TRUE(heldPhoto.made() && heldSong.made());
    const QString gone = qt(folder_.file("gone.jpg"));
    // The silent photo is given twice in the first case and expected once, while gone is still
    // looked for and found missing. In the last case no photo is left that may be opened.
    const struct {
        const char* name;
        QStringList photos;
        QString music;
        QStringList notAnsweringPhotos;
        QString notAnsweringMusic;
        QStringList missing;
    } cases[] = {
        {"a photo among others",
         {photos_[0], silent, gone, silent},
         QString(),
         {silent},
         QString(),
         {gone}},
        {"the music alone", {photos_[0]}, song, {}, song, {}},
        {"every photo and the music", {silent}, song, {silent}, song, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = outcomes_.size();
        check_.start(c.photos, c.music, output_, QStringLiteral("Show"), QStringLiteral(".mp4"),
                     {silent, song});
        ASSERT_TRUE(waitFor([&] { return outcomes_.size() > before; }));
        const RenderCheck::Outcome& outcome = outcomes_.back();
        EXPECT_EQ(outcome.notAnsweringPhotos, c.notAnsweringPhotos);
        EXPECT_EQ(outcome.notAnsweringMusic, c.notAnsweringMusic);
        EXPECT_EQ(outcome.missingPhotos, c.missing);
        // A file that does not answer is neither missing nor damaged, yet it keeps the outcome
        // from being clear. The output folder is still tried and a path still found.
        EXPECT_TRUE(outcome.missingMusic.isEmpty());
        EXPECT_TRUE(outcome.damagedPhotos.isEmpty());
        EXPECT_FALSE(outcome.clear());
        EXPECT_FALSE(outcome.outputPath.isEmpty());
        EXPECT_EQ(check_.checked(), check_.total());
    }
}

}  // namespace
