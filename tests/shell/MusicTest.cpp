/*
 * Checks how a music file gets chosen, opened, stored and removed through the Music view model.
 * Choosing a path shows it at once, the file is opened in the background, and the path is written
 * to the settings when the open has succeeded. The generated files have different sample rates, so
 * the rate of the slideshow's music tells which track the engine holds. Settings and slideshow are
 * shared between successive Music objects, which is how the tests play a restart. Each test waits
 * for loading to end before it looks at the engine.
 */
#include "app/viewmodels/Music.h"

#include "AppTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

namespace {

using namespace app_test;
using ViewModel::Music;

// The tests also ask whether this key exists at all, because removed music leaves the key with an
// empty value.
const QString kFilePathKey = QStringLiteral("Music/filePath");
// Differs from the rate of every file the tests generate, so silence cannot be mistaken for one of
// them.
constexpr int kSilenceRate = 44100;  // the engine's music when it has none

// Returns an empty string both for a missing key and for an empty value; a test that has to tell
// them apart asks QSettings itself.
QString storedMusicPath() {
    return QSettings().value(kFilePathKey).toString();
}

// A command for one second of a plain tone. sine(22050, 1, "libmp3lame") gives a mono MP3 at 22050
// samples a second; {out} stands for the file to be written.
std::string sine(int rate, int channels, const char* codec) {
    return "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=1 -ac " + std::to_string(channels) + " -c:a " + codec + " -y {out}";
}

// Opens the writing end of `fifo` once a reader has opened it, writes
// `bytes` and closes it; false when no reader came within the bound.
bool feed(const QString& fifo, const QByteArray& bytes) {
    int fd = -1;
    const bool opened = waitFor([&] {
        fd = ::open(fifo.toUtf8().constData(), O_WRONLY | O_NONBLOCK);
        // Opening a pipe for writing without blocking fails with ENXIO as long as nobody reads
        // from it, so that error alone keeps the wait going. Any other error ends it and is caught
        // by the check of fd below.
        return fd >= 0 || errno != ENXIO;
    });
    if (!opened || fd < 0) return false;
    // Back to blocking mode, so that write() waits for the reader when the pipe is full and does
    // not stop after a part of the bytes.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The close that follows gives the reader its end of file; without it the reader would go on
    // waiting for more.
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    ::close(fd);
    return written;
}

// Generates the files anew for each test and gives every audio file its own sample rate, by which
// the tests recognise it in the engine.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any Music is made, as a path left in the settings would be opened by its
        // constructor.
        clearSettings();
        mp3_ = qt(folder_.make("music.mp3", sine(22050, 1, "libmp3lame")));
        wav_ = qt(folder_.make("music.wav", sine(32000, 2, "pcm_s16le")));
        aac_ = qt(folder_.make("low.m4a", sine(7350, 2, "aac")));
        lowWav_ = qt(folder_.make("low.wav", sine(4000, 1, "pcm_s16le")));
        photo_ = qt(makePhoto(folder_, "photo.jpg"));
        text_ = qt(folder_.file("notes.txt"));
        // The stream is a temporary, so the text is written and the file closed by the end of this
        // statement.
        std::ofstream(text_.toStdString()) << "not music\n";
    }

    // Says only that the work has ended, not that it went well: a refused file and a removed one
    // end it too.
    static bool loaded(const Music& music) {
        return waitFor([&] { return !music.loading(); });
    }

    corvane_test::GeneratedFolder folder_{"app-music"};
    corvane::media::slideshow2::slideshow_ptr slideshow_ = makeSlideshow();
    QString mp3_, wav_, aac_, lowWav_, photo_, text_;
};

using MusicOverlap = MusicTest;

TEST_F(MusicTest, AChosenFileBecomesTheSlideshowsMusic) {
    const struct {
        QString path;
        QString name;
        int rate;
    } cases[] = {{mp3_, QStringLiteral("music.mp3"), 22050},
                 {wav_, QStringLiteral("music.wav"), 32000},
                 {aac_, QStringLiteral("low.m4a"), 7350},
                 {lowWav_, QStringLiteral("low.wav"), 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Removes the empty value the case before has left, so that the check for the key further
        // down proves something.
        clearSettings();
        Music music(slideshow_);
        EXPECT_TRUE(music.filePath().isEmpty());
        EXPECT_FALSE(music.loading());
        EXPECT_FALSE(music.clearEnabled());
        EXPECT_EQ(musicSampleRate(slideshow_), kSilenceRate);
        QSignalSpy path(&music, &Music::filePathChanged);
        QSignalSpy name(&music, &Music::fileNameChanged);
        QSignalSpy clear(&music, &Music::clearEnabledChanged);
        QSignalSpy loading(&music, &Music::loadingChanged);

        // The choice is announced before the file has been opened: path, name and the enabled
        // state of clearing change within this call, each with one signal.
        music.setFilePath(c.path);
        EXPECT_TRUE(music.loading());
        EXPECT_EQ(loading.count(), 1);
        EXPECT_EQ(music.filePath(), c.path);
        EXPECT_EQ(music.fileName(), c.name);
        EXPECT_TRUE(music.clearEnabled());
        EXPECT_EQ(path.count() + name.count() + clear.count(), 3);
        EXPECT_TRUE(storedMusicPath().isEmpty()) << "stored once it has opened";

        ASSERT_TRUE(loaded(music));
        // Loading is reported at its start and at its end, so one open makes 2 signals and the
        // removal further down brings them to 4.
        EXPECT_EQ(loading.count(), 2);
        EXPECT_EQ(musicSampleRate(slideshow_), c.rate);
        EXPECT_EQ(storedMusicPath(), c.path);

        music.clear();
        EXPECT_TRUE(music.filePath().isEmpty());
        EXPECT_FALSE(music.clearEnabled());
        // The track is taken off the engine and closed off the GUI thread.
        ASSERT_TRUE(loaded(music));
        EXPECT_EQ(loading.count(), 4);
        EXPECT_EQ(musicSampleRate(slideshow_), kSilenceRate);
        // The key remains with an empty value, so a removal is recorded and differs from music
        // that was never chosen.
        EXPECT_TRUE(QSettings().contains(kFilePathKey));
        EXPECT_TRUE(storedMusicPath().isEmpty());
        EXPECT_EQ(path.count(), 2);

        // The sum stays at 10 from the removal before: two signals each for path, name and
        // clearing, and four for loading.
        music.clear();
        EXPECT_EQ(path.count() + name.count() + clear.count() + loading.count(), 2 + 2 + 2 + 4)
            << "clearing no music reports nothing";
    }
}

TEST_F(MusicTest, AFileThatIsNoAudioEmptiesTheChoiceAndIsRefused) {
    const struct {
        QString file;
        bool found;
    } cases[] = {{text_, true}, {photo_, true}, {qt(folder_.file("missing.mp3")), false}};
    for (const auto& c : cases) {
        const QString& file = c.file;
        SCOPED_TRACE(file.toStdString());
        Music music(slideshow_);
        // Starts with good music in the engine at 32000, so the later check for 44100 shows that
        // the refused choice has displaced it.
        music.setFilePath(wav_);
        ASSERT_TRUE(loaded(music));

        QSignalSpy refused(&music, &Music::fileRefused);
        music.setFilePath(file);
        EXPECT_TRUE(music.loading());
        ASSERT_TRUE(loaded(music));
        EXPECT_TRUE(music.filePath().isEmpty());
        EXPECT_TRUE(music.fileName().isEmpty());
        EXPECT_FALSE(music.clearEnabled());
        EXPECT_TRUE(QSettings().contains(kFilePathKey));
        EXPECT_TRUE(storedMusicPath().isEmpty());
        EXPECT_EQ(musicSampleRate(slideshow_), kSilenceRate) << "the earlier music went";
        // The refusal may arrive after loading has ended, hence a wait of its own. Events are then
        // processed once more, so that a second, unwanted signal would be counted.
        ASSERT_TRUE(waitFor([&] { return refused.count() > 0; }));
        QCoreApplication::processEvents();
        ASSERT_EQ(refused.count(), 1);
        EXPECT_EQ(refused.at(0).at(0).toString(), file);
        EXPECT_EQ(refused.at(0).at(1).toBool(), c.found) << "a file that is not there says so";
    }
}

TEST_F(MusicTest, TheSamePathTwiceStartsOneOpen) {
    Music music(slideshow_);
    music.setFilePath(mp3_);
    // The spies are set up after the first call, so they see only what the second one causes. The
    // single loading signal at the end is the first open finishing.
    QSignalSpy path(&music, &Music::filePathChanged);
    QSignalSpy loading(&music, &Music::loadingChanged);
    music.setFilePath(mp3_);
    EXPECT_EQ(path.count(), 0);
    EXPECT_EQ(loading.count(), 0);
    ASSERT_TRUE(loaded(music));
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(musicSampleRate(slideshow_), 22050);
}

// A remembered file that is not there at start (a drive not plugged in)
// stays chosen and remembered, and opens once it is back.
TEST_F(MusicTest, TheRememberedMusicIsOpenedAgainAtStart) {
    // A copy of its own, so that moving it away leaves the fixture's file alone.
    const QString gone = qt(folder_.file("gone.mp3"));
    const QString parked = qt(folder_.file("parked.mp3"));
    ASSERT_TRUE(QFile::copy(mp3_, gone));
    const struct {
        const char* name;
        bool away;
    } cases[] = {{"still there", false}, {"away meanwhile", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // This object lives only in the inner block. It is gone before the next one is made,
            // which then knows the music from the settings alone.
            Music first(slideshow_);
            first.setFilePath(gone);
            ASSERT_TRUE(loaded(first));
        }
        ASSERT_EQ(storedMusicPath(), gone);
        if (c.away) {
            ASSERT_TRUE(QFile::rename(gone, parked));
        }
        // A fresh slideshow starts silent, so the rate of 22050 checked below must come from
        // opening the file again and not from the earlier track.
        slideshow_ = makeSlideshow();

        Music music(slideshow_);
        EXPECT_EQ(music.filePath(), gone);
        EXPECT_TRUE(music.loading()) << "looked at off the GUI thread";
        // Ends on either outcome, so a wrong one is reported by the next line and not by a
        // timeout.
        ASSERT_TRUE(waitFor([&] { return music.missing() || !music.loading(); }));
        EXPECT_EQ(music.missing(), c.away);
        if (c.away) {
            EXPECT_TRUE(music.clearEnabled());
            EXPECT_EQ(storedMusicPath(), gone) << "the choice is kept";
            EXPECT_EQ(musicSampleRate(slideshow_), kSilenceRate);
            // Set up before the file returns, so the change cannot slip by. Nothing tells the view
            // model to look again; it finds the file by itself.
            QSignalSpy missing(&music, &Music::missingChanged);
            ASSERT_TRUE(QFile::rename(parked, gone));
            ASSERT_TRUE(waitFor([&] { return missing.count() > 0 && !music.loading(); }));
            EXPECT_FALSE(music.missing());
        }
        ASSERT_TRUE(loaded(music));
        EXPECT_EQ(music.filePath(), gone);
        EXPECT_EQ(storedMusicPath(), gone);
        EXPECT_EQ(musicSampleRate(slideshow_), 22050);
    }
    // Removing a missing choice forgets it.
    ASSERT_TRUE(QFile::rename(gone, parked));
    Music music(slideshow_);
    ASSERT_TRUE(waitFor([&] { return music.missing(); }));
    music.clear();
    EXPECT_FALSE(music.missing());
    EXPECT_EQ(storedMusicPath(), QString());
}

// Music whose share a render or a check found silent stays chosen and
// waits for it, named as not answering; the engine keeps its track, since
// taking it off would wait on the silent share. Once a look finds the file
// again it opens anew. Another file told silent changes nothing.
TEST_F(MusicTest, MusicFoundSilentWaitsForItsShareWithTheEngineKeepingItsTrack) {
    // Handed to the view model and kept here as well, so the test can read the state recorded for
    // the file.
    const auto files = QSharedPointer<ViewModel::FileStates>::create(50);
    Music music(slideshow_, files);
    music.setFilePath(wav_);
    ASSERT_TRUE(loaded(music));
    ASSERT_EQ(musicSampleRate(slideshow_), 32000);

    music.setFileNotAnswering(mp3_);
    EXPECT_FALSE(music.missing()) << "not the choice";
    // Created after the first open has ended, so the two signals counted later belong to the
    // second one.
    QSignalSpy opening(&music, &Music::openingChanged);
    music.setFileNotAnswering(wav_);
    EXPECT_TRUE(music.missing());
    EXPECT_TRUE(music.notAnswering());
    EXPECT_FALSE(music.ready());
    EXPECT_FALSE(music.loading()) << "the engine is not asked to let the track go";
    EXPECT_EQ(files->state(wav_), ViewModel::FileStates::NotAnswering);
    // The rate is still that of the file now marked as missing, which shows that the engine has
    // kept the track.
    EXPECT_EQ(musicSampleRate(slideshow_), 32000);
    EXPECT_EQ(storedMusicPath(), wav_) << "the choice is kept";

    // The file answers: the next look finds it and it opens anew.
    EXPECT_TRUE(waitFor([&] { return !music.missing() && music.ready(); }));
    EXPECT_FALSE(music.notAnswering());
    EXPECT_EQ(opening.count(), 2) << "opening and opened";
    EXPECT_EQ(music.filePath(), wav_);
    EXPECT_EQ(musicSampleRate(slideshow_), 32000);
    EXPECT_TRUE(music.lettingGo().isEmpty());
}

// A named pipe holds the first open until the test writes into it, after
// the second choice: the first result then arrives last and must not count.
TEST_F(MusicOverlap, TheLastChoiceWinsOverASlowerEarlierOpen) {
    // Read into memory once, to be written into a pipe later. A file that cannot be opened gives
    // an empty array, which the assertion below catches.
    const QByteArray wav = [&] {
        QFile file(qt(folder_.make("short.wav", sine(16000, 1, "pcm_s16le"))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(wav.isEmpty());
    const struct {
        const char* name;
        QByteArray fed;
        bool chooseAgain;  // else: cleared
    } cases[] = {
        {"audio, then another file", wav, true},
        {"no audio, then another file", QByteArray("not audio at all"), true},
        {"audio, then cleared", wav, false},
        {"no audio, then cleared", QByteArray("not audio at all"), false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        // A name for each row, from slow-1.wav to slow-4.wav, because mkfifo() fails on a path
        // that already exists.
        const QString fifo = qt(folder_.file("slow-" + std::to_string(++row) + ".wav"));
        ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
        // In place before the view model is, so that the message about the dropped result is
        // captured.
        corvane_test::LogCapture log;
        Music music(slideshow_);

        music.setFilePath(fifo);
        EXPECT_TRUE(music.loading());
        if (c.chooseAgain) {
            // This open finishes although the first is still held by its pipe, so the two must not
            // wait for each other.
            music.setFilePath(mp3_);
            ASSERT_TRUE(loaded(music));
        } else {
            music.clear();
            ASSERT_TRUE(loaded(music));
        }
        const QString last = c.chooseAgain ? mp3_ : QString();
        const int lastRate = c.chooseAgain ? 22050 : kSilenceRate;
        EXPECT_FALSE(music.loading());
        EXPECT_EQ(musicSampleRate(slideshow_), lastRate);

        // Only now can the first open go on, with the later choice already settled.
        ASSERT_TRUE(feed(fifo, c.fed));
        // Until the first result has been dropped, or has shown up where
        // it does not belong.
        ASSERT_TRUE(waitFor([&] {
            for (const auto& record : log.records())
                if (record.message.find("superseded") != std::string::npos) return true;
            // The second way out of the wait: if the late result has changed anything, the wait
            // ends early and the checks below say what it was. Without it such an error would show
            // only as a timeout.
            return music.filePath() != last || music.loading() ||
                   musicSampleRate(slideshow_) != lastRate;
        })) << "the first open's result never came";

        EXPECT_EQ(music.filePath(), last);
        EXPECT_FALSE(music.loading());
        // The stored path is checked as well, since a late success must not write the pipe's path
        // over the last choice.
        EXPECT_EQ(storedMusicPath(), last);
        EXPECT_EQ(musicSampleRate(slideshow_), lastRate);
    }
}

}  // namespace
