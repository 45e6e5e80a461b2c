// A file system that stops answering, as a network share whose server went
// away: reads of it wait in the kernel. Checks held up by it hold up no
// later check, and the application still ends at once when its window is
// closed. The file system (data/stalling-fs.py) is mounted in a private
// mount namespace of a child process that runs the test again.
#include "app/viewmodels/Convert.h"
#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/FileStates.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/RenderCheck.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"

#include "PreviewTestSupport.h"
#include "ProcessTestSupport.h"
#include "SoundServer.h"
#include "support/HeldFile.h"

#include <corvane/image/face_detect_processor.h>
#include <corvane/image/read_photo.h>
#include <corvane/slideshow2/photo_manager.h>
#include <corvane/slideshow2/slideshow_produce.h>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using app_test::qt;
using shell_process::AppHome;
using shell_process::AppRun;
using shell_process::Xdo;
using ViewModel::RenderCheck;

const char* const kShareVariable = "CORVANE_TEST_STALLING_SHARE";

// Where each thread of process `pid` waits in the kernel, by thread name.
QStringList threadWaits(qint64 pid) {
    QStringList waits;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString at = tasks + QLatin1Char('/') + task;
        waits << shell_process::readText(at + QStringLiteral("/comm")).trimmed() +
                     QLatin1Char(':') + shell_process::readText(at + QStringLiteral("/wchan"));
    }
    return waits;
}

// What a look found for each path, in order.
std::vector<int> kinds(const std::vector<ViewModel::FileLook::Found>& found) {
    std::vector<int> kinds;
    for (const ViewModel::FileLook::Found& f : found) kinds.push_back(f.kind);
    return kinds;
}

// Whether a thread's wait (a threadWaits entry) is on a FUSE file system:
// for its answer, or for a folder of it that a waiting lookup holds.
bool waitsOnShare(const QString& wait) {
    const QString wchan = wait.section(QLatin1Char(':'), -1);
    return wchan == QLatin1String("request_wait_answer") ||
           wchan == QLatin1String("d_alloc_parallel") || wchan.startsWith(QLatin1String("fuse_"));
}

// Threads of process `pid` that wait on a FUSE file system.
int threadsWaitingOnShare(qint64 pid) {
    const QStringList waits = threadWaits(pid);
    return static_cast<int>(std::count_if(waits.cbegin(), waits.cend(), waitsOnShare));
}

class StuckDisk : public ::testing::Test {
protected:
    // In the parent: runs this test again in a child with the stalling file
    // system mounted on share() and returns false; the test then ends (it
    // is skipped where no such mount can be made). In the child: true.
    bool inChild() {
        const QString root = QString::fromLocal8Bit(qgetenv(kShareVariable));
        if (!root.isEmpty()) {
            root_ = root;
            return true;
        }
        root_ = qt(folder_.folder().string());
        QProcessEnvironment modes;
        if (closeWaits_) modes.insert(QStringLiteral("STALLING_FS_FLUSH"), QStringLiteral("1"));
        if (closesStall_) modes.insert(QStringLiteral("STALLING_FS_CLOSES"), QStringLiteral("1"));
        if (!answerDelay_.isEmpty())
            modes.insert(QStringLiteral("STALLING_FS_DELAY"), answerDelay_);
        if (!stallOnly_.isEmpty()) modes.insert(QStringLiteral("STALLING_FS_ONLY"), stallOnly_);
        if (!trickle_.isEmpty()) modes.insert(QStringLiteral("STALLING_FS_TRICKLE"), trickle_);
        if (deadFiles_) modes.insert(QStringLiteral("STALLING_FS_DEAD"), QStringLiteral("1"));
        if (answersAtOnce_) modes.insert(QStringLiteral("STALLING_FS_THREADS"), QStringLiteral("1"));
        skip_ = shell_process::runAgainOnStallingShare(kShareVariable, root_,
                                                       {QStringLiteral("source/hold")}, modes);
        return false;
    }

    // The folder the file system serves, and where it shows it.
    QString source() const { return root_ + QStringLiteral("/source"); }
    QString share() const { return root_ + QStringLiteral("/share"); }
    QString control() const { return root_ + QStringLiteral("/control"); }

    // Puts a photo "shared.jpg" and a one-second "song.wav", made in
    // `files`, on the share; their paths there.
    std::pair<QString, QString> sharePhotoAndSong(corvane_test::GeneratedFolder& files) {
        return shell_process::sharePhotoAndSong(files, source(), share());
    }

    // A storyboard file of `photos` in `files`, stored in fresh settings as
    // the one to restore.
    static void storeStoryboard(corvane_test::GeneratedFolder& files, const QStringList& photos) {
        const QString xml = qt(files.file("storyboard.xml"));
        {
            std::ofstream out(xml.toStdString());
            out << "<Slides>";
            for (const QString& path : photos)
                out << "<Slide filePath=\"" << path.toStdString() << "\"/>";
            out << "</Slides>";
        }
        app_test::clearSettings();
        QSettings().setValue(QStringLiteral("Storyboard/slides"), xml);
    }

    // The file system stops answering: a first request, a lookup in a
    // folder of its own by a process of the test's, waits in the file
    // system, and all later ones wait unanswered in the kernel. With
    // `byStatfs` that first request is a statfs, the one operation a share
    // stalled only for statfs (stallOnly_) waits on: a request of the
    // application under way then is answered, never held in the file
    // system, where not even a fatal signal would end its thread.
    void stall(bool byStatfs = false) {
        const QString hold = share() + QStringLiteral("/hold");
        ASSERT_TRUE(QFileInfo(hold).isDir());
        shell_process::writeText(control() + QStringLiteral("/stall"), "");
        if (byStatfs)
            holder_.start(QStringLiteral("stat"), {QStringLiteral("-f"), hold});
        else
            holder_.start(QStringLiteral("stat"), {hold + QStringLiteral("/held")});
        ASSERT_TRUE(holder_.waitForStarted());
        ASSERT_TRUE(
            app_test::waitFor([&] { return threadsWaitingOnShare(holder_.processId()) == 1; }));
    }
    // Whether the file system answered `operation` on `path` (of the share).
    bool answered(const QString& operation, const QString& path) const {
        const QString line = operation + QLatin1Char(' ') + path.mid(share().size());
        return shell_process::readText(control() + QStringLiteral("/answered"))
            .split(QLatin1Char('\n'))
            .contains(line);
    }
    // Closes of files of the share stop answering; every other request is
    // answered (closesStall_).
    void stallCloses() { shell_process::writeText(control() + QStringLiteral("/stall-close"), ""); }
    // Opens and reads of the files of the share named `names` stop
    // answering; the share answers every other request (deadFiles_).
    void killFiles(const QStringList& names) {
        shell_process::writeText(control() + QStringLiteral("/dead"),
                                 (names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    // Answers every request again.
    void release() {
        QFile::remove(control() + QStringLiteral("/dead"));
        QFile::remove(control() + QStringLiteral("/stall-close"));
        QFile::remove(control() + QStringLiteral("/stall"));
        if (holder_.state() != QProcess::NotRunning) {
            EXPECT_TRUE(holder_.waitForFinished());
        }
    }

    // The application's storyboard holds `photos`; `settings` are preset
    // with it.
    static void presetStoryboard(const AppHome& home, const QStringList& photos,
                                 QVariantMap settings) {
        const QString storyboard = home.path(QStringLiteral("storyboard.xml"));
        QString slides;
        for (const QString& photo : photos)
            slides += QStringLiteral("<Slide filePath=\"%1\"/>").arg(photo);
        shell_process::writeText(storyboard,
                                 QStringLiteral("<Slides>%1</Slides>\n").arg(slides).toUtf8());
        settings.insert(QStringLiteral("Settings/needClarify"), false);
        settings.insert(QStringLiteral("Storyboard/slides"), storyboard);
        home.presetSettings(QStringLiteral("tollwick.com"), settings);
    }

    // A render in this process of two photos made in `files`, with the
    // share's "song.wav" (made in `files`) for music and a minute a slide.
    struct MusicRender {
        decltype(app_test::makeSlideshow()) slideshow;
        QSharedPointer<ViewModel::Storyboard> storyboard;
        QSharedPointer<ViewModel::Music> music;
        QSharedPointer<ViewModel::Settings> settings;
        std::unique_ptr<ViewModel::Convert> convert;
    };
    // Starts `render` and returns once it made progress.
    void startMusicRender(corvane_test::GeneratedFolder& files, MusicRender& render) {
        ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 30.0)), source() + "/song.wav"));
        app_test::clearSettings();
        render.slideshow = app_test::makeSlideshow();
        const auto provider = app_test::makePhotoProvider();
        render.storyboard =
            QSharedPointer<ViewModel::Storyboard>::create(render.slideshow, provider);
        for (const char* name : {"one.jpg", "two.jpg"})
            render.storyboard->addSlide(qt(app_test::makePhoto(files, name)));
        render.music = QSharedPointer<ViewModel::Music>::create(render.slideshow);
        render.music->setFilePath(share() + QStringLiteral("/song.wav"));
        render.settings = QSharedPointer<ViewModel::Settings>::create(
            render.slideshow, QSharedPointer<SoftwareUpdate::Manager>());
        render.settings->setOutputFolder(qt(files.file("out")));
        render.settings->setSlideDuration(60);
        ASSERT_TRUE(app_test::waitFor(
            [&] { return !render.storyboard->loading() && !render.music->loading(); }));
        render.convert = std::make_unique<ViewModel::Convert>(render.slideshow, render.storyboard,
                                                              render.settings, provider);
        render.convert->setMusic(render.music);
        render.convert->start();
        ASSERT_TRUE(app_test::waitFor([&] { return render.convert->progress() >= 1; }, 120000))
            << render.convert->state();
    }

    void TearDown() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // Whether a close of a file of the share waits for its answer.
    bool closeWaits_ = false;
    // Whether only closes stop answering when told (stallCloses).
    bool closesStall_ = false;
    // Seconds the share takes for each answer; none when empty.
    QString answerDelay_;
    // Whether the share answers each request on a thread of its own, so that
    // requests made together are answered together.
    bool answersAtOnce_ = false;
    // The operations a stall holds, by commas; all when empty.
    QString stallOnly_;
    // Seconds each read of the share takes to bring one byte; none when
    // empty.
    QString trickle_;
    // Whether files of the share can be made not to answer (killFiles),
    // the share answering each request on a thread of its own.
    bool deadFiles_ = false;
    corvane_test::ScratchFolder folder_{"stuck-disk"};
    QString root_;
    // Started through the launcher: this process holds files of the share.
    shell_process::LaunchedProcess holder_;
    std::string skip_;
};

// Two cancelled checks of photos on the stuck share leave readers waiting in
// the kernel, and a look for a missing file there another; a check of local
// photos still completes. The readers are let go before the process ends.
TEST_F(StuckDisk, ChecksHeldByAStuckShareHoldUpNoLaterCheck) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder photos("stuck-disk-photos");
    QStringList shared, local;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "shared-" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(photos, name)),
                                source() + QLatin1Char('/') + qt(name)));
        shared << share() + QLatin1Char('/') + qt(name);
    }
    for (const char* name : {"local-1.jpg", "local-2.jpg"})
        local << qt(app_test::makePhoto(photos, name));
    const QString output = qt(photos.file("out"));

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    const int before = threadsWaitingOnShare(self);
    RenderCheck check;
    std::vector<RenderCheck::Outcome> outcomes;
    QObject::connect(&check, &RenderCheck::finished, &check,
                     [&](const RenderCheck::Outcome& outcome) { outcomes.push_back(outcome); });
    // Each check reads with up to four threads, which the share holds.
    for (int round = 1; round <= 2; ++round) {
        check.start(shared, QString(), output);
        ASSERT_TRUE(app_test::waitFor([&] {
            return threadsWaitingOnShare(self) >=
                   before + std::min(4, QThread::idealThreadCount()) * round;
        })) << "round "
            << round << ": " << threadWaits(self).join(' ').toStdString();
        check.cancel();
    }
    ViewModel::FileStates lookout(10);
    const QString missing = share() + QStringLiteral("/missing.jpg");
    lookout.tell(missing, ViewModel::FileStates::Missing);
    lookout.setWatched(&lookout, {missing});
    const int held = threadsWaitingOnShare(self);
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == held + 1; }));

    QElapsedTimer clock;
    clock.start();
    check.start(local, QString(), output);
    ASSERT_TRUE(app_test::waitFor([&] { return !outcomes.empty(); }))
        << check.checked() << " of " << check.total();
    std::cout << "[          ] the local check took " << clock.elapsed() << " ms" << std::endl;
    ASSERT_EQ(outcomes.size(), 1u) << "the cancelled checks report nothing";
    EXPECT_TRUE(outcomes[0].clear());
    EXPECT_EQ(outcomes[0].photosRead, 2);
    EXPECT_EQ(check.checked(), 2);

    lookout.setWatched(&lookout, {});
    release();
    EXPECT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 0; }));
}

// A look at files goes on past a path of the stuck share: that path and the
// later ones of the share do not answer, the local ones do, and the share
// holds two threads at most (the held look and the look at the share
// itself), also for later looks. Once the share answers, its files are
// looked at again.
TEST_F(StuckDisk, ALookGoesOnPastTheFilesOfAStuckShare) {
    if (!inChild()) return;
    namespace FileLook = ViewModel::FileLook;
    corvane_test::GeneratedFolder files("stuck-disk-photos");
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    const QString missing = qt(files.file("missing.jpg"));
    const QString first = share() + QStringLiteral("/first.jpg");
    const QString second = share() + QStringLiteral("/hold/../second.jpg");
    for (const char* name : {"first.jpg", "second.jpg"})
        ASSERT_TRUE(QFile::copy(local, source() + QLatin1Char('/') + QLatin1String(name)));

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    const int before = threadsWaitingOnShare(self);
    constexpr int answerMs = 200;
    EXPECT_EQ(kinds(FileLook::look({first, local, second, missing}, false, answerMs)),
              (std::vector<int>{FileLook::NotAnswering, FileLook::File, FileLook::NotAnswering,
                                FileLook::NotThere}));
    EXPECT_EQ(threadsWaitingOnShare(self), before + 2);
    EXPECT_EQ(kinds(FileLook::look({second, local}, true, answerMs)),
              (std::vector<int>{FileLook::NotAnswering, FileLook::File}));
    EXPECT_EQ(threadsWaitingOnShare(self), before + 2) << threadWaits(self).join(' ').toStdString();

    release();
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 0; }));
    EXPECT_TRUE(app_test::waitFor([&] {
        return kinds(FileLook::look({first, second}, false, answerMs)) ==
               std::vector<int>{FileLook::File, FileLook::File};
    }));
}

// A link and a bind mount lead into the stuck share: a path through either
// waits as the share's own do, and marks the share only, never the local
// disk the link lives on; the bind mount is the same stuck file system and
// costs no other waiting thread than the held look and the look at the
// share.
TEST_F(StuckDisk, ALinkOrBindMountIntoAStuckShareMarksOnlyThatShare) {
    if (!inChild()) return;
    namespace FileLook = ViewModel::FileLook;
    corvane_test::GeneratedFolder files("stuck-disk-photos");
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    const QString later = qt(app_test::makePhoto(files, "later.jpg"));
    ASSERT_TRUE(QFile::copy(local, source() + QStringLiteral("/first.jpg")));
    const QString nas = qt(files.file("nas"));
    ASSERT_TRUE(QFile::link(share(), nas));
    const QString alias = root_ + QStringLiteral("/alias");
    ASSERT_TRUE(QDir().mkpath(alias));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), share(), alias}), 0);
    const QString linked = nas + QStringLiteral("/first.jpg");
    const QString aliased = alias + QStringLiteral("/first.jpg");

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    const int before = threadsWaitingOnShare(self);
    constexpr int answerMs = 200;
    EXPECT_EQ(kinds(FileLook::look({linked, local}, false, answerMs)),
              (std::vector<int>{FileLook::NotAnswering, FileLook::File}));
    EXPECT_EQ(threadsWaitingOnShare(self), before + 2);
    EXPECT_EQ(kinds(FileLook::look({later, aliased, linked, local}, false, answerMs)),
              (std::vector<int>{FileLook::File, FileLook::NotAnswering, FileLook::NotAnswering,
                                FileLook::File}))
        << "the local disk is not marked";
    EXPECT_EQ(threadsWaitingOnShare(self), before + 2) << threadWaits(self).join(' ').toStdString();

    release();
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 0; }));
    EXPECT_TRUE(app_test::waitFor([&] {
        return kinds(FileLook::look({linked, aliased}, false, answerMs)) ==
               std::vector<int>{FileLook::File, FileLook::File};
    }));
    EXPECT_EQ(QProcess::execute(QStringLiteral("umount"), {alias}), 0);
}

// A share that answers every request, slowly: a folder of it is added
// whole, and a storyboard of its photos is restored at once, each slide in
// its place, the slides not answered yet opening as their files answer.
TEST_F(StuckDisk, ASlowShareIsWalkedWholeAndItsStoryboardFillsIn) {
    answerDelay_ = QStringLiteral("0.05");
    if (!inChild()) return;
    namespace FileLook = ViewModel::FileLook;
    corvane_test::GeneratedFolder files("slow-share-photos");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/folder")));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/folder/%1.jpg").arg(i)));
    const std::vector<FileLook::Found> walked =
        FileLook::look({share() + QStringLiteral("/folder")}, true);
    EXPECT_EQ(walked.size(), 40u);
    EXPECT_TRUE(std::all_of(walked.begin(), walked.end(),
                            [](const FileLook::Found& f) { return f.kind == FileLook::File; }));

    // The last entry, a folder, answers after the window stopped waiting:
    // its place goes to its files.
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/few")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/few/%1.jpg").arg(i)));
    QStringList stored;
    for (int i = 0; i < 12; ++i) stored << share() + QStringLiteral("/folder/%1.jpg").arg(i);
    stored << share() + QStringLiteral("/few");
    storeStoryboard(files, stored);
    const auto slideshow = app_test::makeSlideshow();
    QElapsedTimer clock;
    clock.start();
    ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider());
    std::cout << "[          ] the restore returned after " << clock.elapsed() << " ms"
              << std::endl;
    const auto slides = board.slideList();
    ASSERT_EQ(slides->count(), stored.size()) << "every slide in its place at once";
    int waiting = 0;
    for (int i = 0; i < slides->count(); ++i) {
        const auto* slide = static_cast<ViewModel::Slide*>(slides->at(i).data());
        EXPECT_EQ(slide->filePath(), stored[i]);
        if (slide->waiting()) {
            ++waiting;
            EXPECT_EQ(slide->state(), ViewModel::Slide::InitState) << "still looked at";
        }
    }
    EXPECT_GT(waiting, 0) << "the window did not wait for every answer";
    const auto allDone = [&] {
        if (slides->count() != 12 + 4) return false;
        for (int i = 0; i < slides->count(); ++i)
            if (static_cast<ViewModel::Slide*>(slides->at(i).data())->state() !=
                ViewModel::Slide::DoneState)
                return false;
        return true;
    };
    EXPECT_TRUE(app_test::waitFor(allDone, 3 * app_test::waitMs))
        << "the slides fill in; " << slides->count() << " slides";
    std::cout << "[          ] the slides filled in after " << clock.elapsed() << " ms"
              << std::endl;
    QStringList paths;
    for (int i = 0; i < slides->count(); ++i)
        paths << static_cast<ViewModel::Slide*>(slides->at(i).data())->filePath();
    EXPECT_EQ(paths.mid(0, 12), stored.mid(0, 12));
    EXPECT_FALSE(paths.contains(stored.last())) << "the folder is no photo";
}

// A large local folder is walked whole: no answer of the disk takes long,
// however many there are.
TEST(FileLookWalk, ALargeLocalFolderIsWalkedWhole) {
    namespace FileLook = ViewModel::FileLook;
    corvane_test::ScratchFolder folder("large-folder");
    const std::string root = folder.folder().string();
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i) std::ofstream(root + "/" + std::to_string(i) + ".jpg") << 'x';
    const std::vector<FileLook::Found> found = FileLook::look({qt(root)}, true);
    EXPECT_EQ(found.size(), std::size_t(count));
    EXPECT_TRUE(std::all_of(found.begin(), found.end(),
                            [](const FileLook::Found& f) { return f.kind == FileLook::File; }));
}

// The check before a render waits on the stuck share for the music or for
// the output folder, its photos all read: it says which.
TEST_F(StuckDisk, TheCheckSaysWhetherItWaitsOnTheMusicOrTheOutputFolder) {
    if (!inChild()) return;
    using ViewModel::Convert;
    corvane_test::GeneratedFolder files("stuck-disk-check");
    const QString photo = qt(app_test::makePhoto(files, "local.jpg"));
    ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 1.0)), source() + "/song.wav"));
    const QString song = share() + QStringLiteral("/song.wav");
    const QString local = qt(app_test::makeTone(files, 2.0));
    const struct {
        const char* name;
        bool musicOnShare;
        Convert::CheckWait wait;
    } cases[] = {{"music", true, Convert::CheckMusic},
                 {"output folder", false, Convert::CheckOutputFolder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_test::clearSettings();
        const auto slideshow = app_test::makeSlideshow();
        const auto provider = app_test::makePhotoProvider();
        const auto storyboard = QSharedPointer<ViewModel::Storyboard>::create(slideshow, provider);
        storyboard->addSlide(photo);
        const auto music = QSharedPointer<ViewModel::Music>::create(slideshow);
        music->setFilePath(c.musicOnShare ? song : local);
        const auto settings = QSharedPointer<ViewModel::Settings>::create(
            slideshow, QSharedPointer<SoftwareUpdate::Manager>());
        settings->setOutputFolder(c.musicOnShare ? qt(files.file("out"))
                                                 : share() + QStringLiteral("/out"));
        ASSERT_TRUE(app_test::waitFor([&] { return !storyboard->loading() && !music->loading(); }));
        Convert convert(slideshow, storyboard, settings, provider);
        convert.setMusic(music);

        stall();
        convert.start();
        ASSERT_EQ(convert.state(), Convert::CheckState);
        EXPECT_TRUE(app_test::waitFor([&] {
            return convert.checkedPhotos() == 1 && convert.checkWait() == c.wait;
        })) << convert.checkWait();
        EXPECT_EQ(convert.musicFile(), c.musicOnShare ? song : local);
        EXPECT_EQ(convert.state(), Convert::CheckState);
        convert.stop();
        release();
        EXPECT_TRUE(app_test::waitFor(
            [&] { return threadsWaitingOnShare(QCoreApplication::applicationPid()) == 0; }));
    }
}

// A render reads its music from a share that stops answering: Stop returns
// while the render's read waits there, and the render's view model goes
// after at most its bound. Once the share answers, the stopped render ends
// and removes its file.
TEST_F(StuckDisk, StoppingARenderHeldByMusicOnAStuckShareReturnsAtOnce) {
    if (!inChild()) return;
    using ViewModel::Convert;
    corvane_test::GeneratedFolder files("stuck-disk-render");
    MusicRender render;
    ASSERT_NO_FATAL_FAILURE(startMusicRender(files, render));
    const QString video = render.convert->resultPath();

    // The next request, the render's, waits in the file system, all later
    // ones in the kernel. No process is started meanwhile: a start while the
    // render's read waits there was seen to take more than 30 s.
    shell_process::writeText(control() + QStringLiteral("/stall"), "");
    // Whatever way the test ends, the held reads end with it.
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    const qint64 self = QCoreApplication::applicationPid();
    // The render's read waits for the share, or for a page of the song that
    // a read of the share fills.
    ASSERT_TRUE(app_test::waitFor([&] {
        const QStringList waits = threadWaits(self);
        return std::any_of(waits.cbegin(), waits.cend(), [](const QString& wait) {
            return wait.startsWith(QLatin1String("vq-render:")) &&
                   (waitsOnShare(wait) || wait.endsWith(QLatin1String("folio_wait_bit_common")));
        });
    })) << threadWaits(self).join(' ').toStdString();

    // Should Stop wait for the share, the share answers after a bound, so
    // that the test ends.
    const QByteArray stallFile = QFile::encodeName(control() + QStringLiteral("/stall"));
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool answeredLate = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return returned; })) return;
        answeredLate = true;
        ::unlink(stallFile.constData());
    });
    render.convert->stop();
    EXPECT_EQ(render.convert->state(), Convert::StopState);
    render.convert.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    changed.notify_all();
    watchdog.join();
    EXPECT_FALSE(answeredLate) << "Stop waited for the share";
    const QDir out(QFileInfo(video).absolutePath());
    const QStringList left = out.entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << "the held render is not over yet";
    EXPECT_TRUE(corvane::media::slideshow2::is_partial_output_name(left[0].toStdString()))
        << left[0].toStdString() << ": the video has its name only once whole";

    release();
    EXPECT_TRUE(app_test::waitFor([&] {
        return out.entryList(QDir::Files | QDir::Hidden).isEmpty();
    })) << "the stopped render removes its file";
    render.storyboard.reset();
    render.music.reset();
    render.settings.reset();
    EXPECT_TRUE(app_test::waitFor([&] { return render.slideshow.use_count() == 1; }))
        << "the render's thread lets the slideshow go";
}

// The share of the music stops answering while the render reads it: the
// render ends by itself within the answer bound, while the share is still
// silent, naming the music, and the output folder holds neither the video
// nor its partial file. The read the share answers at last changes nothing.
TEST_F(StuckDisk, ARenderWhoseMusicShareStopsAnsweringEndsNamingTheMusic) {
    if (!inChild()) return;
    using ViewModel::Convert;
    corvane_test::GeneratedFolder files("stuck-disk-render-bound");
    MusicRender render;
    ASSERT_NO_FATAL_FAILURE(startMusicRender(files, render));
    const QDir out(QFileInfo(render.convert->resultPath()).absolutePath());

    // The next request waits in the file system, all later ones in the
    // kernel; no process is started while the render runs.
    shell_process::writeText(control() + QStringLiteral("/stall"), "");
    // Whatever way the test ends, the held reads end with it.
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(
        app_test::waitFor([&] { return render.convert->state() != Convert::ConvertState; }, 60000))
        << "the render waits for the share";
    std::cout << "[          ] the render ended " << silent.elapsed()
              << " ms after the share stopped answering" << std::endl;
    EXPECT_EQ(render.convert->state(), Convert::ErrorState);
    EXPECT_EQ(render.convert->error(), Convert::FilesNotAnswering);
    EXPECT_EQ(render.convert->stalledMusic(), share() + QStringLiteral("/song.wav"));
    EXPECT_TRUE(render.convert->stalledPhotos().isEmpty());
    EXPECT_TRUE(render.convert->notAnsweringMusic().isEmpty()) << "the check found it answering";
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), QStringList());
    ASSERT_TRUE(QFileInfo(control() + QStringLiteral("/stall")).exists())
        << "ended while the share was silent";

    release();
    render.storyboard.reset();
    render.music.reset();
    render.settings.reset();
    render.convert.reset();
    EXPECT_TRUE(app_test::waitFor([&] { return render.slideshow.use_count() == 1; }))
        << "the held render lets the slideshow go once the share answers";
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), QStringList()) << "and names no video";
}

// A photo keeps its file open while it lives. Where closing it waits for
// the share's answer, letting the photo go on a stuck share still returns
// at once; the file is closed once the share answers again.
TEST_F(StuckDisk, LettingAPhotoOnAStuckShareGoReturnsAtOnce) {
    closeWaits_ = true;
    if (!inChild()) return;
    corvane_test::GeneratedFolder photos("stuck-disk-photos");
    ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(photos, "shared.jpg")),
                            source() + QStringLiteral("/shared.jpg")));
    const QString onShare = share() + QStringLiteral("/shared.jpg");
    auto photo = std::make_unique<corvane::image::gil::read_photo>();
    corvane::image::photo_desc description;
    description.set_url(onShare.toStdString());
    photo->open(description);
    EXPECT_EQ(photo->photo_width(), 240u);

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    // Returns while the close still waits for the share.
    photo.reset();
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 1; }))
        << threadWaits(self).join(' ').toStdString();
    release();
    EXPECT_TRUE(app_test::waitFor([&] { return answered("release", onShare); }));
}

// A close that waits for the stuck share holds no close of a local file:
// with the usual limit of descriptors, reads of local photos go on for good.
TEST_F(StuckDisk, AStuckCloseHoldsNoCloseOfALocalFile) {
    closeWaits_ = true;
    if (!inChild()) return;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    corvane_test::GeneratedFolder photos("stuck-disk-photos");
    ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(photos, "shared.jpg")),
                            source() + QStringLiteral("/shared.jpg")));
    const QString onShare = share() + QStringLiteral("/shared.jpg");
    auto held = std::make_unique<corvane::image::gil::read_photo>();
    corvane::image::photo_desc description;
    description.set_url(onShare.toStdString());
    held->open(description);

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    held.reset();
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 1; }))
        << threadWaits(self).join(' ').toStdString();

    // Each read opens the photo twice; both files are let go at its end.
    description.set_url(app_test::makePhoto(photos, "local.jpg"));
    constexpr int reads = 2000;
    int read = 0;
    std::string failure;
    for (int i = 0; i < reads && failure.empty(); ++i) {
        try {
            corvane::image::gil::read_photo photo;
            photo.open(description);
            boost::gil::rgb8_image_t image;
            photo.read_scaled(image, 60, corvane::image::gil::fit_longer_side);
            ++read;
        } catch (const std::exception& e) {
            failure = "read " + std::to_string(i + 1) + ": " + e.what();
        }
    }
    EXPECT_EQ(read, reads) << failure;
    EXPECT_EQ(threadsWaitingOnShare(self), 1) << threadWaits(self).join(' ').toStdString();
    release();
    EXPECT_TRUE(app_test::waitFor([&] { return answered("release", onShare); }));
}

// The music lives on a share whose closes wait for an answer, and the
// share stops answering: removing the music and choosing other music
// return at once, the other music plays, and the old file is closed once
// the share answers again.
TEST_F(StuckDisk, RemovingOrChangingMusicOnAStuckShareLeavesTheWindowAnswering) {
    closeWaits_ = true;
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-music");
    const QString local = qt(app_test::makeTone(files, 2.0));
    const struct {
        const char* name;
        bool chooseOther;
    } cases[] = {{"removed", false}, {"changed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("song-%1.wav").arg(QLatin1String(c.name));
        ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 1.0)), source() + '/' + name));
        const QString song = share() + '/' + name;
        app_test::clearSettings();
        const auto slideshow = app_test::makeSlideshow();
        ViewModel::Music music(slideshow);
        music.setFilePath(song);
        ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }));
        ASSERT_EQ(music.filePath(), song);

        // Held by a thread of this process: a process started now would
        // wait in its start for the close of the song's inherited file.
        const qint64 self = QCoreApplication::applicationPid();
        const int idle = threadsWaitingOnShare(self);
        shell_process::writeText(control() + QStringLiteral("/stall"), "");
        const QByteArray held = QFile::encodeName(share() + QStringLiteral("/hold/held"));
        std::thread([held] {
            struct stat info;
            ::stat(held.constData(), &info);
        }).detach();
        ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == idle + 1; }));
        const int before = threadsWaitingOnShare(self);
        // Returns while the old file's close waits for the share.
        if (c.chooseOther)
            music.setFilePath(local);
        else
            music.clear();
        ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }))
            << threadWaits(self).join(' ').toStdString();
        EXPECT_EQ(music.filePath(), c.chooseOther ? local : QString());
        EXPECT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) > before; }))
            << "the close waits off the GUI thread: " << threadWaits(self).join(' ').toStdString();
        release();
        EXPECT_TRUE(app_test::waitFor([&] { return answered("release", song); }));
    }
}

// The closes of the share's files stop answering while music on it is
// chosen in turn, A, then B, then C: C is the engine's music and loading
// ends while the closes of A and B still wait. The choices come one after
// another as each has opened, or at once (B's open then ends unused), and
// with a reader of the slideshow's music playing A past its first pass
// (a short song then plays from memory).
TEST_F(StuckDisk, MusicChangesGoPastClosesThatWait) {
    closesStall_ = true;
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-closes");
    const int rates[] = {16000, 22050, 32000};
    QStringList songs;
    for (const int rate : rates) {
        const std::string name = "song-" + std::to_string(rate) + ".wav";
        const std::string made =
            files.make(name, "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=" +
                                 std::to_string(rate) + ":duration=1 -c:a pcm_s16le -y {out}");
        ASSERT_TRUE(QFile::copy(qt(made), source() + '/' + qt(name)));
        songs << share() + '/' + qt(name);
    }
    const struct {
        const char* name;
        bool eachOpens;
        bool played;
    } cases[] = {{"each opened in turn", true, false},
                 {"chosen at once", false, false},
                 {"A played past its first pass", true, true}};
    const qint64 self = QCoreApplication::applicationPid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app_test::clearSettings();
        const auto slideshow = app_test::makeSlideshow();
        app_test::applySettings(slideshow, {{"transition-duration", "0"}, {"slide-duration", "2"}});
        for (int i = 0; i < 3; ++i) slideshow->add_slide();
        ViewModel::Music music(slideshow);
        music.setFilePath(songs[0]);
        ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }));
        ASSERT_EQ(app_test::musicSampleRate(slideshow), rates[0]);
        const int idle = threadsWaitingOnShare(self);

        stallCloses();
        if (c.played) {
            // Reads three passes of A, as the preview does.
            corvane::media::audio_source* const audio = slideshow->av_source()->audio_source();
            std::atomic<bool> read{false};
            double played = 0;
            slideshow->av_source()->seek(0);
            std::thread reader([audio, &read, &played] {
                for (int i = 0; i < 30; ++i)
                    if (const auto block = audio->read(100)) played += block->duration;
                read = true;
            });
            const bool ended = app_test::waitFor([&] { return read.load(); });
            if (!ended) release();
            reader.join();
            ASSERT_TRUE(ended) << "the reader waited: "
                               << threadWaits(self).join(' ').toStdString();
            EXPECT_NEAR(played, 3000, 1);
        }
        music.setFilePath(songs[1]);
        if (c.eachOpens) {
            ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }))
                << threadWaits(self).join(' ').toStdString();
            EXPECT_EQ(app_test::musicSampleRate(slideshow), rates[1]);
        }
        music.setFilePath(songs[2]);
        ASSERT_TRUE(app_test::waitFor([&] { return !music.loading(); }))
            << threadWaits(self).join(' ').toStdString();
        EXPECT_EQ(music.filePath(), songs[2]);
        EXPECT_EQ(app_test::musicSampleRate(slideshow), rates[2]);
        EXPECT_TRUE(music.ready());
        // The closes of A and B still wait, off the GUI thread.
        EXPECT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) >= idle + 2; }))
            << threadWaits(self).join(' ').toStdString();
        release();
        EXPECT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == idle; }))
            << threadWaits(self).join(' ').toStdString();
    }
}

// The music and a photo of the storyboard live on a share that stopped
// answering before the start: the window still comes, the two wait marked
// as missing ones do, and both come back once the share answers.
TEST_F(StuckDisk, TheWindowComesWithTheMusicAndAPhotoOnAStuckShare) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-photos");
    const std::pair<QString, QString> shared = sharePhotoAndSong(files);
    const QString& photo = shared.first;
    const QString& song = shared.second;
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    AppHome home(CORVANE_SLIDESHOW, false);
    presetStoryboard(home, {photo, local}, {{QStringLiteral("Music/filePath"), song}});

    stall();
    QElapsedTimer clock;
    clock.start();
    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    std::cout << "[          ] the window came " << clock.elapsed() << " ms after the start"
              << std::endl;
    EXPECT_TRUE(run.waitForOutput(
        QStringLiteral("photo %1 does not answer; its slide waits for it").arg(photo)))
        << run.output().toStdString();
    EXPECT_TRUE(
        run.waitForOutput(QStringLiteral("music %1 does not answer; it stays chosen").arg(song)))
        << run.output().toStdString();
    EXPECT_FALSE(answered("read", photo) || answered("read", song));

    release();
    EXPECT_TRUE(run.waitForOutput(QStringLiteral("photo %1 is back").arg(photo)))
        << run.output().toStdString();
    EXPECT_TRUE(run.waitForOutput(QStringLiteral("music %1 is back").arg(song)))
        << run.output().toStdString();
    EXPECT_TRUE(
        app_test::waitFor([&] { return answered("read", photo) && answered("read", song); }));

    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(shell_process::quitMs), 0);
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// The storyboard and the music read one view of the files: a photo and the
// music on a share that stops answering wait as such, a photo moved away as
// missing, and once the share answers both open from it.
TEST_F(StuckDisk, EachFileShowsWhetherItIsMissingOrItsShareDoesNotAnswer) {
    if (!inChild()) return;
    using ViewModel::Slide;
    corvane_test::GeneratedFolder files("stuck-disk-states");
    const std::pair<QString, QString> shared = sharePhotoAndSong(files);
    const QString& photo = shared.first;
    const QString& song = shared.second;
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    const QString away = qt(files.file("away.jpg"));
    storeStoryboard(files, {photo, away, local});
    QSettings().setValue(QStringLiteral("Music/filePath"), song);

    stall();
    const auto slideshow = app_test::makeSlideshow();
    const auto fileStates = QSharedPointer<ViewModel::FileStates>::create(100);
    ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider(), fileStates);
    ViewModel::Music music(slideshow, fileStates);
    const auto slides = board.slideList();
    ASSERT_EQ(slides->count(), 3);
    const auto slideAt = [&](int i) { return static_cast<Slide*>(slides->at(i).data()); };
    ASSERT_TRUE(app_test::waitFor([&] {
        return slideAt(0)->state() == Slide::WaitingState && music.notAnswering() &&
               slideAt(2)->state() == Slide::DoneState;
    })) << slideAt(0)->state()
        << ' ' << music.notAnswering();
    EXPECT_EQ(slideAt(1)->state(), Slide::MissingState);
    EXPECT_TRUE(music.missing());
    EXPECT_EQ(music.filePath(), song);
    EXPECT_EQ(fileStates->state(photo), ViewModel::FileStates::NotAnswering);
    EXPECT_EQ(fileStates->state(away), ViewModel::FileStates::Missing);

    release();
    EXPECT_TRUE(app_test::waitFor([&] {
        return slideAt(0)->state() == Slide::DoneState && !music.missing() && !music.loading();
    }));
    EXPECT_FALSE(music.notAnswering());
    EXPECT_EQ(music.filePath(), song);
    EXPECT_TRUE(music.ready());
    EXPECT_EQ(slideAt(1)->state(), Slide::MissingState);
}

// With a photo of the storyboard on the share, a render's check that the
// stuck share holds up: closing the window ends the application at once.
TEST_F(StuckDisk, ClosingTheWindowEndsTheApplicationAtOnce) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder photos("stuck-disk-photos");
    const QString onShare = share() + QStringLiteral("/shared.jpg");
    ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(photos, "shared.jpg")),
                            source() + QStringLiteral("/shared.jpg")));
    const QString local = qt(app_test::makePhoto(photos, "local.jpg"));
    AppHome home(CORVANE_SLIDESHOW, false);
    presetStoryboard(home, {onShare, local},
                     {{QStringLiteral("Settings/outputFolder"), home.path("videos")}});

    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    const qint64 pid = run.processId();
    ASSERT_GT(pid, 0);
    // The shared photo is read for its tile while the share still answers.
    ASSERT_TRUE(app_test::waitFor([&] { return answered("release", onShare); }))
        << run.output().toStdString();

    stall();
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("ctrl+s")}));
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(pid) >= 1; }))
        << run.output().toStdString();

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Xdo::close(window));
    // The share answers only once the test releases it, after the bound: a
    // quit that waited for it would never end.
    const int code = run.waitForExit(shell_process::quitMs);
    EXPECT_EQ(code, 0) << "still waiting: " << threadWaits(pid).join(' ').toStdString();
    std::cout << "[          ] the application ended " << clock.elapsed()
              << " ms after the close request" << std::endl;
    release();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// The music of the preview lives on a share that stops answering, before
// the preview opens or while it is open: opening it, seeking, playing,
// pausing, closing it and letting its player go all return at once. The
// preview's worker waits for the share, never the GUI thread.
TEST_F(StuckDisk, ThePreviewOfMusicOnAStuckShareLeavesTheWindowAnswering) {
    if (!inChild()) return;
    app_test::SoundServer server;
    ASSERT_TRUE(server.ready());
    corvane_test::GeneratedFolder files("stuck-disk-preview");
    ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 30.0)), source() + "/song.wav"));
    const QString song = share() + QStringLiteral("/song.wav");
    const auto slideshow = app_test::makeSlideshow();
    app_test::applySettings(
        slideshow, {{"align-to-audio", "1"}, {"transition-duration", "0"}, {"frame-height", "90"}});
    slideshow->add_slide();
    ASSERT_TRUE(app_test::setMusic(slideshow, song.toStdString()));

    const qint64 self = QCoreApplication::applicationPid();
    // Whether the preview's worker waits on the share: for its answer, or
    // for a page of the song that a read of the share fills.
    const auto workerWaits = [self] {
        for (const QString& wait : threadWaits(self)) {
            const QString wchan = wait.section(QLatin1Char(':'), -1);
            if (wait.startsWith(QLatin1String("preview-player:")) &&
                (wchan == QLatin1String("request_wait_answer") ||
                 wchan.startsWith(QLatin1String("fuse_")) ||
                 wchan.startsWith(QLatin1String("folio_wait")) ||
                 wchan.startsWith(QLatin1String("wait_on_page"))))
                return true;
        }
        return false;
    };
    const struct {
        const char* name;
        bool stuckFirst;
    } cases[] = {{"stuck while open", false}, {"stuck before it opens", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening the file again drops the kernel's cached pages of it:
        // every later read of the song asks the share.
        {
            QFile again(song);
            ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        }
        auto model = std::make_unique<ViewModel::Player>(slideshow);
        Multimedia::Qml::VideoPlayer* player = model->player();
        if (c.stuckFirst) stall();
        model->initialize();
        EXPECT_EQ(player->state(), Multimedia::Player::PauseState);
        if (!c.stuckFirst) {
            ASSERT_TRUE(app_test::waitFor([&] { return player->maxTime() == 30000; }));
            stall();
            player->setTime(20000);
        }
        player->play();
        ASSERT_TRUE(app_test::waitFor(workerWaits)) << threadWaits(self).join(' ').toStdString();
        player->setTime(10000);
        player->pause();
        player->play();
        model->deinitialize();
        EXPECT_EQ(player->state(), Multimedia::Player::StopState);
        model.reset();
        EXPECT_TRUE(workerWaits()) << "the worker still waits, the window goes on";
        release();
        EXPECT_TRUE(app_test::waitFor([&] { return !workerWaits(); }))
            << threadWaits(self).join(' ').toStdString();
    }
}

// A photo and the music that the window already waits on, their share not
// answering: Make names both at once, as on a drive or share that does not
// answer, without a look at them, and never as files that are gone. Once
// the share answers, the next Make renders.
TEST_F(StuckDisk, MakeNamesFilesKnownOnASilentShareAtOnce) {
    if (!inChild()) return;
    using ViewModel::Convert;
    using ViewModel::Slide;
    corvane_test::GeneratedFolder files("stuck-disk-make");
    const std::pair<QString, QString> shared = sharePhotoAndSong(files);
    const QString& photo = shared.first;
    const QString& song = shared.second;
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    storeStoryboard(files, {photo, local});
    QSettings().setValue(QStringLiteral("Music/filePath"), song);

    stall();
    const auto slideshow = app_test::makeSlideshow();
    const auto provider = app_test::makePhotoProvider();
    const auto fileStates = QSharedPointer<ViewModel::FileStates>::create(100);
    const auto storyboard =
        QSharedPointer<ViewModel::Storyboard>::create(slideshow, provider, fileStates);
    const auto music = QSharedPointer<ViewModel::Music>::create(slideshow, fileStates);
    const auto settings = QSharedPointer<ViewModel::Settings>::create(
        slideshow, QSharedPointer<SoftwareUpdate::Manager>());
    settings->setOutputFolder(qt(files.file("out")));
    settings->setSlideDuration(0.5);
    const auto slideAt = [&](int i) {
        return static_cast<Slide*>(storyboard->slideList()->at(i).data());
    };
    ASSERT_TRUE(app_test::waitFor([&] {
        return slideAt(0)->state() == Slide::WaitingState && music->notAnswering() &&
               slideAt(1)->state() == Slide::DoneState && !storyboard->loading();
    }));
    Convert convert(slideshow, storyboard, settings, provider);
    convert.setMusic(music);

    QElapsedTimer clock;
    clock.start();
    convert.start();
    ASSERT_TRUE(app_test::waitFor([&] { return convert.state() != Convert::CheckState; }));
    std::cout << "[          ] the check ended " << clock.elapsed() << " ms after Make"
              << std::endl;
    EXPECT_LT(clock.elapsed(), ViewModel::FileLook::kAnswerMs) << "no wait for the share";
    EXPECT_EQ(convert.state(), Convert::ErrorState);
    EXPECT_EQ(convert.error(), Convert::FilesNotAnswering);
    EXPECT_EQ(convert.notAnsweringPhotos(), QStringList{photo});
    EXPECT_EQ(convert.notAnsweringMusic(), song);
    EXPECT_TRUE(convert.unreadPhotos().isEmpty()) << "never named as gone";
    EXPECT_TRUE(convert.missingMusic().isEmpty());
    EXPECT_EQ(slideAt(0)->checkRefusal(), Slide::NotAnswering);
    EXPECT_FALSE(answered("read", photo) || answered("read", song));

    release();
    ASSERT_TRUE(app_test::waitFor([&] {
        return slideAt(0)->state() == Slide::DoneState && music->ready() && !music->loading();
    }));
    convert.reset();
    convert.start();
    EXPECT_TRUE(app_test::waitFor([&] { return convert.state() == Convert::ConvertState; }))
        << convert.state() << " " << convert.error();
    convert.stop();
}

// The share of photos and of the music stops answering while nothing knows
// yet: the check names them as not answering within its bound, the local
// photo read as usual, and the share holds a few threads, not one per file.
TEST_F(StuckDisk, ACheckNamesFilesWhoseShareStopsAnsweringWithinItsBound) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-check-bound");
    QStringList shared;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "shared-" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(files, name)),
                                source() + QLatin1Char('/') + qt(name)));
        shared << share() + QLatin1Char('/') + qt(name);
    }
    ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 1.0)), source() + "/song.wav"));
    const QString song = share() + QStringLiteral("/song.wav");
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));

    stall();
    const qint64 self = QCoreApplication::applicationPid();
    const int before = threadsWaitingOnShare(self);
    constexpr int answerMs = 300;
    RenderCheck check(nullptr, answerMs);
    std::vector<RenderCheck::Outcome> outcomes;
    QObject::connect(&check, &RenderCheck::finished, &check,
                     [&](const RenderCheck::Outcome& outcome) { outcomes.push_back(outcome); });
    QElapsedTimer clock;
    clock.start();
    check.start(QStringList{local} + shared, song, qt(files.file("out")), "Show", ".mp4");
    ASSERT_TRUE(app_test::waitFor([&] { return !outcomes.empty(); }))
        << check.checked() << " of " << check.total();
    std::cout << "[          ] the check ended " << clock.elapsed() << " ms after its start"
              << std::endl;
    const RenderCheck::Outcome& outcome = outcomes[0];
    EXPECT_EQ(outcome.notAnsweringPhotos, shared);
    EXPECT_EQ(outcome.notAnsweringMusic, song);
    EXPECT_TRUE(outcome.missingPhotos.isEmpty());
    EXPECT_TRUE(outcome.damagedPhotos.isEmpty());
    EXPECT_TRUE(outcome.missingMusic.isEmpty());
    EXPECT_EQ(outcome.photosRead, 1);
    EXPECT_FALSE(outcome.outputPath.isEmpty());
    EXPECT_EQ(check.checked(), 7);
    // The readers, a held look and the look at the share itself.
    EXPECT_LE(threadsWaitingOnShare(self) - before, std::min(4, QThread::idealThreadCount()) + 2)
        << threadWaits(self).join(' ').toStdString();

    release();
    EXPECT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 0; }));
}

// The output folder is on the share, which stops answering: the check tells
// that as the output's problem within its bound, with no path for the
// render, and reads the photos as usual.
TEST_F(StuckDisk, AnOutputFolderThatDoesNotAnswerIsToldWithinTheBound) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-check-output");
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    stall();
    constexpr int answerMs = 300;
    RenderCheck check(nullptr, answerMs);
    std::vector<RenderCheck::Outcome> outcomes;
    QObject::connect(&check, &RenderCheck::finished, &check,
                     [&](const RenderCheck::Outcome& outcome) { outcomes.push_back(outcome); });
    check.start({local}, QString(), share() + QStringLiteral("/out"), "Show", ".mp4");
    ASSERT_TRUE(app_test::waitFor([&] { return !outcomes.empty(); }))
        << "step " << check.filesStep();
    const RenderCheck::Outcome& outcome = outcomes[0];
    EXPECT_EQ(outcome.outputProblem, QStringLiteral("its drive or share does not answer"));
    EXPECT_TRUE(outcome.outputPath.isEmpty());
    EXPECT_EQ(outcome.photosRead, 1);
    EXPECT_TRUE(outcome.notAnsweringPhotos.isEmpty());
    EXPECT_FALSE(check.running());

    release();
    EXPECT_TRUE(app_test::waitFor(
        [&] { return threadsWaitingOnShare(QCoreApplication::applicationPid()) == 0; }));
    ASSERT_EQ(outcomes.size(), 1u) << "the folder's late answer tells nothing";
}

// The share answers a photo's look and open, then stops answering its read:
// the check gives the read up within its bound and names the photo as not
// answering, the other photo of the share too, and reads the local one.
TEST_F(StuckDisk, ACheckGivesUpAReadTheShareStopsAnswering) {
    stallOnly_ = QStringLiteral("read");
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-check-read");
    QStringList shared;
    for (const char* name : {"first.jpg", "second.jpg"}) {
        ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(files, name)),
                                source() + QLatin1Char('/') + QLatin1String(name)));
        shared << share() + QLatin1Char('/') + QLatin1String(name);
    }
    const QString local = qt(app_test::makePhoto(files, "local.jpg"));
    shell_process::writeText(control() + QStringLiteral("/stall"), "");
    // Whatever way the test ends, the held reads end with it.
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    constexpr int answerMs = 300;
    RenderCheck check(nullptr, answerMs);
    std::vector<RenderCheck::Outcome> outcomes;
    QObject::connect(&check, &RenderCheck::finished, &check,
                     [&](const RenderCheck::Outcome& outcome) { outcomes.push_back(outcome); });
    check.start(shared + QStringList{local}, QString(), qt(files.file("out")));
    ASSERT_TRUE(app_test::waitFor([&] { return !outcomes.empty(); }))
        << check.checked() << " of " << check.total();
    EXPECT_TRUE(answered("open", shared[0]) || answered("open", shared[1]))
        << "a read of the share began";
    EXPECT_EQ(outcomes[0].notAnsweringPhotos, shared);
    EXPECT_TRUE(outcomes[0].missingPhotos.isEmpty());
    EXPECT_TRUE(outcomes[0].damagedPhotos.isEmpty());
    EXPECT_EQ(outcomes[0].photosRead, 1);
}

// The application renders with its music on a share that then stops
// answering, and the render is quit: once the process has ended, the output
// folder holds no video that does not play, only the render's hidden partial
// file, which the next start removes.
TEST_F(StuckDisk, QuittingARenderHeldByASilentShareLeavesNoBrokenVideo) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-quit");
    ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 30.0)), source() + "/song.wav"));
    const QString song = share() + QStringLiteral("/song.wav");
    const QStringList photos = {qt(app_test::makePhoto(files, "one.jpg")),
                                qt(app_test::makePhoto(files, "two.jpg"))};
    AppHome home(CORVANE_SLIDESHOW, false);
    const QString output = home.path(QStringLiteral("videos"));
    QDir().mkpath(output);
    presetStoryboard(home, photos,
                     {{QStringLiteral("Settings/outputFolder"), output},
                      {QStringLiteral("Settings/slideDuration"), 60.0},
                      {QStringLiteral("Music/filePath"), song}});
    const auto inOutput = [&] { return QDir(output).entryList(QDir::Files | QDir::Hidden); };
    {
        AppRun run(home, {});
        const QString window = Xdo::findWindow(shell_process::mainTitle);
        ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
        const qint64 pid = run.processId();
        // Make does nothing until the photos and the music are open: the key
        // is pressed again until the render has made its file.
        QElapsedTimer pressed;
        ASSERT_TRUE(shell_process::waitUntil(
            [&] {
                if (inOutput().isEmpty() && (!pressed.isValid() || pressed.elapsed() >= 500)) {
                    Xdo::keys(window, {QStringLiteral("ctrl+s")});
                    pressed.start();
                }
                return !inOutput().isEmpty();
            },
            shell_process::startMs))
            << run.output().toStdString();

        stall();
        ASSERT_TRUE(app_test::waitFor([&] {
            const QStringList waits = threadWaits(pid);
            return std::any_of(waits.cbegin(), waits.cend(), [](const QString& wait) {
                return wait.startsWith(QLatin1String("vq-render:")) &&
                       (waitsOnShare(wait) ||
                        wait.endsWith(QLatin1String("folio_wait_bit_common")));
            });
        })) << threadWaits(pid).join(' ').toStdString();
        ASSERT_TRUE(Xdo::close(window));
        ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("Tab")}));
        ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("Return")}));
        // The application ends; a read the share had taken before it went
        // silent may keep its thread, and so the process, until it answers.
        const QString main = QStringLiteral("/proc/%1/task/%1/stat").arg(pid);
        EXPECT_TRUE(app_test::waitFor(
            [&] {
                const QString stat = shell_process::readText(main);
                return !run.running() ||
                       stat.section(QLatin1Char(')'), -1).trimmed().startsWith('Z');
            },
            shell_process::quitMs))
            << "still waiting: " << threadWaits(pid).join(' ').toStdString();
        release();
        EXPECT_EQ(run.waitForExit(shell_process::quitMs), 0) << run.output().toStdString();
        EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
    }
    // The held render could not remove its file.
    const QStringList left = inOutput();
    ASSERT_EQ(left.size(), 1) << left.join(',').toStdString();
    EXPECT_TRUE(corvane::media::slideshow2::is_partial_output_name(left[0].toStdString()))
        << left[0].toStdString() << ": never under the video's name";

    // The next start removes what the ended render left.
    AppRun again(home, {}, QStringLiteral("again"));
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << again.output().toStdString();
    EXPECT_TRUE(app_test::waitFor([&] { return inOutput().isEmpty(); }))
        << inOutput().join(',').toStdString();
    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(again.waitForExit(shell_process::quitMs), 0);
    EXPECT_EQ(shell_process::sanitizerReport(again.output()), QString());
}

}  // namespace

namespace {

// Reports of a photo pool, by path.
struct OpenReports {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, corvane::image::photo_refusal> refusals;
    std::map<std::string, bool> opened;

    corvane::media::slideshow2::photo_manager::explained_completion completion(
        const std::string& path) {
        return [this, path](corvane::media::slideshow2::photo_manager::OpenResult result,
                            boost::shared_ptr<corvane::media::slideshow2::photo>,
                            corvane::image::photo_refusal refusal) {
            std::lock_guard<std::mutex> lock(mutex);
            refusals[path] = refusal;
            opened[path] = result == corvane::media::slideshow2::photo_manager::opened;
            changed.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return refusals.size();
    }
};

// Asks `pool` to open each of `photos` and `faces` to look for faces in it,
// as a storyboard of them does; the jobs' handles.
std::vector<corvane::ControllerPtr> openAndDetectEach(
    corvane::media::slideshow2::photo_manager& pool, corvane::image::face_detect_processor& faces,
    const std::vector<std::string>& photos, OpenReports& reports, std::atomic<int>& detected) {
    std::vector<corvane::ControllerPtr> jobs;
    for (const std::string& photo : photos) {
        jobs.push_back(
            pool.open_explained(photo, corvane::media_settings_ptr(), reports.completion(photo)));
        corvane::image::photo_desc desc;
        desc.set_url(photo);
        jobs.push_back(faces.detect(
            desc, [&detected](bool, double, double) { ++detected; },
            std::make_shared<corvane::image::file_watch>()));
    }
    return jobs;
}

}  // namespace

// Two hundred photos on a share that stops answering, opened for their
// tiles and looked at for faces, as a storyboard of them does: the calls
// held there are given up at the bound, and from then on the share's other
// photos are refused as not answering at once, without a call into the
// share. The threads left waiting on the share are the pools' workers and
// one look at the share, however many photos it holds. Once the share
// answers again, its photos open.
TEST_F(StuckDisk, ManyPhotosOnASilentShareHoldThreadsBoundedByTheShare) {
    if (!inChild()) return;
    namespace slideshow2 = corvane::media::slideshow2;
    using corvane::image::photo_refusal;
    corvane_test::GeneratedFolder files("stuck-disk-many");
    const QString made = qt(app_test::makePhoto(files, "one.jpg"));
    std::vector<std::string> photos;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::copy(made, source() + name));
        photos.push_back((share() + name).toStdString());
    }
    constexpr int kLoaders = 2;
    constexpr int kDetectors = 1;
    const auto pool = slideshow2::photo_manager::create(
        corvane::media_settings::create()->set("hardware-concurrency", std::to_string(kLoaders)));
    pool->set_answer_ms(1000);
    const auto faces = boost::make_shared<corvane::image::face_detect_processor>();
    faces->start(kDetectors, "", "");
    const int threadsBefore =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();

    stall();
    OpenReports reports;
    std::atomic<int> detected{0};
    const std::vector<corvane::ControllerPtr> jobs =
        openAndDetectEach(*pool, *faces, photos, reports, detected);
    ASSERT_TRUE(app_test::waitFor(
        [&] {
            faces->give_up_held(1000);
            return reports.count() == photos.size();
        },
        shell_process::waitMs))
        << reports.count() << " of " << photos.size() << " reported";
    for (const std::string& photo : photos) {
        EXPECT_EQ(reports.refusals[photo], photo_refusal::not_answering) << photo;
        EXPECT_FALSE(reports.opened[photo]) << photo;
    }
    EXPECT_EQ(detected, 0) << "a detection that read nothing has no result";
    // The held calls: one a loader worker, one a detector, and a look at the
    // share; never one a photo.
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_LE(threadsWaitingOnShare(self), kLoaders + kDetectors + 1)
        << threadWaits(self).join(' ').toStdString();
    const int threadsAfter =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    EXPECT_LE(threadsAfter - threadsBefore, 2 * (kLoaders + kDetectors) + 1);
    std::cout << "[          ] " << threadsWaitingOnShare(self) << " threads wait on the share, "
              << threadsAfter - threadsBefore << " more threads than before the stall" << std::endl;

    release();
    // The held calls return: the share answers again, and its photos open.
    ASSERT_TRUE(app_test::waitFor([&] { return threadsWaitingOnShare(self) == 0; }))
        << threadWaits(self).join(' ').toStdString();
    OpenReports again;
    pool->open_explained(photos[7], corvane::media_settings_ptr(), again.completion(photos[7]));
    ASSERT_TRUE(app_test::waitFor([&] { return again.count() == 1; }));
    EXPECT_TRUE(again.opened[photos[7]]);
}

// A photo on a share that keeps answering but brings one byte every two
// seconds: no single call waits for the bound, yet the whole read is given
// up once its reads have waited the bound in all and brought almost
// nothing, and the photo is told as not answering.
TEST_F(StuckDisk, APhotoThatTricklesIsGivenUpWithinTheBoundOfAWholeRead) {
    trickle_ = QStringLiteral("2");
    if (!inChild()) return;
    namespace slideshow2 = corvane::media::slideshow2;
    corvane_test::GeneratedFolder files("stuck-disk-trickle");
    ASSERT_TRUE(QFile::copy(qt(app_test::makePhoto(files, "one.jpg")),
                            source() + QStringLiteral("/slow.jpg")));
    const std::string photo = (share() + QStringLiteral("/slow.jpg")).toStdString();
    const auto pool = slideshow2::photo_manager::create(
        corvane::media_settings::create()->set("hardware-concurrency", "1"));
    // Above the two seconds of each read: only the whole read can be overdue.
    constexpr int kAnswerMs = 5000;
    pool->set_answer_ms(kAnswerMs);

    QElapsedTimer clock;
    clock.start();
    OpenReports reports;
    pool->open_explained(photo, corvane::media_settings_ptr(), reports.completion(photo));
    ASSERT_TRUE(app_test::waitFor([&] { return reports.count() == 1; }, shell_process::waitMs));
    std::cout << "[          ] given up " << clock.elapsed() << " ms after the open" << std::endl;
    EXPECT_FALSE(reports.opened[photo]);
    EXPECT_EQ(reports.refusals[photo], corvane::image::photo_refusal::not_answering);
    EXPECT_TRUE(answered("read", qt(photo))) << "the share answered reads";
}

// The application with a storyboard of two hundred photos on a share that
// stops answering while they open: the opens held there are given up at the
// bound and the share's other photos are told at once, so the threads left
// waiting on the share are a few, not one a photo. Quitting then ends the
// process within seconds however many threads the share holds (the exit
// waits for none of them), and a start while it ends shows a window of its
// own instead of handing over to the process whose window is gone.
TEST_F(StuckDisk, QuittingWithManyPhotosOnASilentShareEndsAtOnceAndANewStartShowsItsWindow) {
    answerDelay_ = QStringLiteral("0.005");
    stallOnly_ = QStringLiteral("statfs");
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-disk-quit");
    const QString made = qt(app_test::makePhoto(files, "one.jpg"));
    QStringList photos;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::copy(made, source() + name));
        photos << share() + name;
    }
    AppHome home(CORVANE_SLIDESHOW, false);
    presetStoryboard(home, photos, {});
    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    const qint64 pid = run.processId();
    // The photos are being looked at and opened, one after another.
    ASSERT_TRUE(
        app_test::waitFor([&] { return answered("read", photos[20]); }, shell_process::startMs))
        << run.output().toStdString();

    stall(true);
    // The opens under way are held, and given up at the bound; the share's
    // other photos are told at once, by the engine or by the window's look.
    const auto engineLog = [&] {
        QString text;
        for (const QString& log : home.dataFiles(QStringLiteral("corvane_*.log")))
            text += shell_process::readText(log);
        return text;
    };
    ASSERT_TRUE(app_test::waitFor(
        [&] { return engineLog().contains(QStringLiteral("its open is given up")); },
        shell_process::startMs))
        << engineLog().toStdString();
    const int waiting = threadsWaitingOnShare(pid);
    std::cout << "[          ] " << waiting << " threads wait on the share: "
              << threadWaits(pid)
                     .filter(QRegularExpression(
                         QStringLiteral(":(request_wait_answer|d_alloc_parallel|fuse_)")))
                     .join(' ')
                     .toStdString()
              << std::endl;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // The loader's and the detector's workers, each pool with at most
    // kHeldCap more in place of held ones, the preview's read and a look or
    // two at the share: a bound set by the processors, never by the photos.
    namespace shares = corvane::image::shares;
    const int loaders = static_cast<int>(processors) + shares::kHeldCap;
    const int detectors = static_cast<int>(std::max(1u, processors / 2)) + shares::kHeldCap;
    EXPECT_LE(waiting, loaders + detectors + 3) << threadWaits(pid).join(' ').toStdString();

    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("ctrl+q")}));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app_test::waitFor([&] { return !Xdo::visible(window); }, shell_process::waitMs));
    const bool endedBeforeTheSecondStart = !run.running();
    AppRun second(home, {}, QStringLiteral("second"));
    // The first's window is gone, and its id may be the second's once the
    // first left the display: any visible main window is the second's.
    const QString secondWindow = Xdo::findWindow(shell_process::mainTitle);
    EXPECT_FALSE(secondWindow.isEmpty())
        << "the second start waits: " << threadWaits(second.processId()).join(' ').toStdString()
        << "\n"
        << second.output().right(2000).toStdString();
    EXPECT_TRUE(second.running()) << second.output().toStdString();

    const int code = run.waitForExit(shell_process::quitMs);
    EXPECT_EQ(code, 0) << "still waiting: " << threadWaits(pid).join(' ').toStdString();
    std::cout << "[          ] the application ended " << clock.elapsed()
              << " ms after Quit; it had " << (endedBeforeTheSecondStart ? "" : "not ")
              << "ended when the second start began" << std::endl;
    if (!secondWindow.isEmpty()) {
        ASSERT_TRUE(Xdo::close(secondWindow));
        EXPECT_EQ(second.waitForExit(shell_process::quitMs), 0) << second.output().toStdString();
    }
    release();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
    EXPECT_EQ(shell_process::sanitizerReport(second.output()), QString());
}

namespace {

// Opens `photos` through a pool of `loaders` workers with `answerMs` for a
// bound, and looks for faces in them through one detector, as a storyboard
// of them does; returns once every open and `detections` detections have
// reported (a detection given up reports nothing).
void openAndDetect(const std::vector<std::string>& photos, int loaders, int answerMs,
                   int detections, OpenReports& reports, std::atomic<int>& detected) {
    namespace slideshow2 = corvane::media::slideshow2;
    const auto pool = slideshow2::photo_manager::create(
        corvane::media_settings::create()->set("hardware-concurrency", std::to_string(loaders)));
    pool->set_answer_ms(answerMs);
    const auto faces = boost::make_shared<corvane::image::face_detect_processor>();
    faces->start(1, "", "");
    const std::vector<corvane::ControllerPtr> jobs =
        openAndDetectEach(*pool, *faces, photos, reports, detected);
    EXPECT_TRUE(app_test::waitFor(
        [&] {
            faces->give_up_held(answerMs);
            return reports.count() == photos.size() && detected == detections;
        },
        shell_process::startMs))
        << reports.count() << " opened, " << detected << " looked at for faces, of "
        << photos.size();
}

}  // namespace

// A share that answers every request after 0.3 of the bound (3 s of the
// application's 10 s): it is slow, never silent. A look at its photos (one
// behind a link) finds them, while the engine opens them and looks for faces
// in them; the check before a render reads them, and the engine renders
// them.
TEST_F(StuckDisk, AShareThatAnswersEachCallSlowlyIsNeverSilent) {
    answerDelay_ = QStringLiteral("0.3");
    answersAtOnce_ = true;
    if (!inChild()) return;
    namespace FileLook = ViewModel::FileLook;
    namespace shares = corvane::image::shares;
    corvane_test::GeneratedFolder files("slow-share-each-call");
    const QString made = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList paths;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("/p%1.jpg").arg(i);
        ASSERT_TRUE(QFile::copy(made, source() + name));
        paths << share() + name;
    }
    const QString linked = qt(files.file("linked.jpg"));
    ASSERT_TRUE(QFile::link(paths.takeLast(), linked));
    paths << linked;
    for (const QString& path : paths) photos.push_back(path.toStdString());
    constexpr int kAnswerMs = 1000;

    auto look = std::async(std::launch::async,
                           [&] { return FileLook::look(paths, false, kAnswerMs); });
    OpenReports reports;
    std::atomic<int> detected{0};
    openAndDetect(photos, 2, kAnswerMs, int(photos.size()), reports, detected);
    for (const std::string& photo : photos) {
        EXPECT_TRUE(reports.opened[photo]) << photo;
        EXPECT_EQ(reports.refusals[photo], corvane::image::photo_refusal::none) << photo;
    }
    EXPECT_EQ(kinds(look.get()), std::vector<int>(paths.size(), FileLook::File));
    EXPECT_FALSE(shares::silent(shares::of_path(share().toStdString())));

    // The check before a render, with the same bound, reads them all.
    RenderCheck check(nullptr, kAnswerMs);
    std::vector<RenderCheck::Outcome> outcomes;
    QObject::connect(&check, &RenderCheck::finished, &check,
                     [&](const RenderCheck::Outcome& outcome) { outcomes.push_back(outcome); });
    check.start(paths, QString(), qt(files.file("out")), "Show", ".mp4");
    ASSERT_TRUE(app_test::waitFor([&] { return !outcomes.empty(); }, shell_process::waitMs))
        << check.checked() << " of " << check.total();
    EXPECT_EQ(outcomes[0].notAnsweringPhotos, QStringList());
    EXPECT_EQ(outcomes[0].photosRead, paths.size());

    // The engine renders them.
    app_test::clearSettings();
    const auto slideshow = app_test::makeSlideshow();
    const auto provider = app_test::makePhotoProvider();
    const auto storyboard = QSharedPointer<ViewModel::Storyboard>::create(slideshow, provider);
    for (const QString& path : paths) storyboard->addSlide(path);
    const auto settings = QSharedPointer<ViewModel::Settings>::create(
        slideshow, QSharedPointer<SoftwareUpdate::Manager>());
    settings->setOutputFolder(qt(files.file("out")));
    settings->setSlideDuration(0.5);
    ASSERT_TRUE(app_test::waitFor(
        [&] {
            if (storyboard->loading() || storyboard->slideList()->count() != paths.size())
                return false;
            for (int i = 0; i < paths.size(); ++i)
                if (static_cast<ViewModel::Slide*>(storyboard->slideList()->at(i).data())
                        ->state() != ViewModel::Slide::DoneState)
                    return false;
            return true;
        },
        shell_process::waitMs));
    ViewModel::Convert convert(slideshow, storyboard, settings, provider);
    convert.start();
    ASSERT_TRUE(app_test::waitFor(
        [&] {
            return convert.state() != ViewModel::Convert::CheckState &&
                   convert.state() != ViewModel::Convert::ConvertState;
        },
        shell_process::waitMs))
        << convert.state();
    EXPECT_EQ(convert.state(), ViewModel::Convert::DoneState) << convert.error();
}

// Four files of a slow share never answer their opens and reads (a failing
// region of a disk, files kept only online), while the share answers every
// other request: each of them is given up for itself, and every other photo
// of the share is found and opens; the share is never silent.
TEST_F(StuckDisk, FilesThatNeverAnswerLeaveTheOtherPhotosOfTheirShareOpen) {
    answerDelay_ = QStringLiteral("0.02");
    deadFiles_ = true;
    if (!inChild()) return;
    namespace FileLook = ViewModel::FileLook;
    namespace shares = corvane::image::shares;
    corvane_test::GeneratedFolder files("dead-files");
    const QString made = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList paths, dead;
    std::vector<std::string> photos;
    for (int i = 0; i < 64; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::copy(made, source() + QLatin1Char('/') + name));
        paths << share() + QLatin1Char('/') + name;
        photos.push_back(paths.last().toStdString());
        if (i % 16 == 3) dead << name;
    }
    killFiles(dead);
    // Whatever way the test ends, the held calls end with it.
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    constexpr int kAnswerMs = 1000;
    EXPECT_EQ(kinds(FileLook::look(paths, false, kAnswerMs)),
              std::vector<int>(paths.size(), FileLook::File));
    OpenReports reports;
    std::atomic<int> detected{0};
    openAndDetect(photos, 2, kAnswerMs, 60, reports, detected);
    int opened = 0;
    for (int i = 0; i < paths.size(); ++i) {
        const std::string& photo = photos[std::size_t(i)];
        const bool isDead = dead.contains(QFileInfo(paths[i]).fileName());
        EXPECT_EQ(reports.opened[photo], !isDead) << photo;
        EXPECT_EQ(reports.refusals[photo], isDead ? corvane::image::photo_refusal::not_answering
                                                  : corvane::image::photo_refusal::none)
            << photo;
        opened += reports.opened[photo];
    }
    EXPECT_EQ(opened, 60);
    const shares::id share = shares::of_path(this->share().toStdString());
    EXPECT_FALSE(shares::silent(share));
    std::cout << "[          ] " << shares::held(share) << " given-up calls wait on the share"
              << std::endl;

    release();
    EXPECT_TRUE(app_test::waitFor([&] { return shares::held(share) == 0; }));
}

namespace {

// The output of `program` with `arguments`; empty when it failed.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(shell_process::waitMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()) + QLatin1Char(' ');
}

bool mountAt(const QStringList& arguments) {
    return !run(QStringLiteral("mount"), arguments).isEmpty();
}

}  // namespace

// File systems whose files tell another device than their mount (btrfs
// subvolumes, the top one too; overlay), bind mounts, and a mount hidden
// under a later mount of a folder above it: a photo's share is the same
// whether asked by its path or by its open file, and one held read there
// leaves the file system's other photos open once its look answers. Runs
// in the stalling file system's private mount namespace; btrfs where a loop
// device can carry one.
TEST_F(StuckDisk, OneShareForThePathTheOpenAndTheReadsOfAPhoto) {
    if (!inChild()) return;
    namespace shares = corvane::image::shares;
    namespace slideshow2 = corvane::media::slideshow2;
    corvane_test::GeneratedFolder files("share-keys");
    const QString made = qt(app_test::makePhoto(files, "photo.jpg"));
    const auto folder = [&](const QString& name) {
        const QString path = root_ + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    };
    struct place {
        const char* name;
        QString folder;
    };
    std::vector<place> places;

    const QString overlay = folder(QStringLiteral("overlay"));
    const QString lower = folder(QStringLiteral("lower"));
    if (mountAt({QStringLiteral("-t"), QStringLiteral("overlay"), QStringLiteral("overlay"),
                 QStringLiteral("-o"),
                 QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
                     .arg(lower, folder(QStringLiteral("upper")), folder(QStringLiteral("work"))),
                 overlay}))
        places.push_back({"overlay", overlay});
    const QString btrfs = folder(QStringLiteral("btrfs"));
    const QString image = root_ + QStringLiteral("/btrfs.img");
    if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("160M"), image})
             .isEmpty() &&
        !run(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), image}).isEmpty() &&
        mountAt({QStringLiteral("-o"), QStringLiteral("loop"), image, btrfs}) &&
        !run(QStringLiteral("btrfs"), {QStringLiteral("subvolume"), QStringLiteral("create"),
                                       btrfs + QStringLiteral("/sub")})
             .isEmpty()) {
        places.push_back({"btrfs, its top subvolume", btrfs});
        places.push_back({"btrfs, a subvolume", btrfs + QStringLiteral("/sub")});
    } else {
        std::cout << "[          ] no btrfs file system here" << std::endl;
    }
    const QString alias = folder(QStringLiteral("alias"));
    if (mountAt({QStringLiteral("--bind"), lower, alias})) places.push_back({"a bind mount", alias});
    // A mount on a folder of a mount, hidden by a later mount on that mount's
    // own point: paths below lead into the later one.
    const QString hidden = folder(QStringLiteral("hidden"));
    if (mountAt({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("first"), hidden}) &&
        QDir().mkpath(hidden + QStringLiteral("/y")) &&
        mountAt({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("under"),
                 hidden + QStringLiteral("/y")}) &&
        mountAt({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("over"), hidden}) &&
        QDir().mkpath(hidden + QStringLiteral("/y")))
        places.push_back({"below a hidden mount", hidden + QStringLiteral("/y")});
    ASSERT_FALSE(places.empty());

    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        const QString photo = p.folder + QStringLiteral("/photo.jpg");
        if (!QFileInfo::exists(photo)) {
            ASSERT_TRUE(QFile::copy(made, photo));
        }
        const int fd = ::open(QFile::encodeName(photo).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const shares::id byDescriptor = shares::of_descriptor(fd);
        ::close(fd);
        EXPECT_NE(byDescriptor, 0u);
        // The table is read again now and then: a mount just made is known
        // within a second.
        EXPECT_TRUE(app_test::waitFor(
            [&] { return shares::of_path(photo.toStdString()) == byDescriptor; }));
    }

    // One read held on each file system: its other photos open once the
    // look at it answers.
    std::vector<std::unique_ptr<corvane_test::held_file>> held;
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        std::vector<std::string> photos;
        for (const char* name : {"held.jpg", "one.jpg", "two.jpg"}) {
            ASSERT_TRUE(QFile::copy(made, p.folder + QLatin1Char('/') + QLatin1String(name)));
            photos.push_back((p.folder + QLatin1Char('/') + QLatin1String(name)).toStdString());
        }
        held.push_back(std::make_unique<corvane_test::held_file>(photos[0]));
        ASSERT_TRUE(held.back()->made());
        const auto pool = slideshow2::photo_manager::create(
            corvane::media_settings::create()->set("hardware-concurrency", "1"));
        pool->set_answer_ms(300);
        OpenReports reports;
        for (const std::string& photo : photos)
            pool->open_explained(photo, corvane::media_settings_ptr(), reports.completion(photo));
        ASSERT_TRUE(app_test::waitFor([&] { return reports.count() == photos.size(); }));
        EXPECT_EQ(reports.refusals[photos[0]], corvane::image::photo_refusal::not_answering);
        EXPECT_TRUE(reports.opened[photos[1]]);
        EXPECT_TRUE(reports.opened[photos[2]]);
        EXPECT_FALSE(shares::silent(shares::of_path(photos[0])));
    }
    for (const auto& file : held) file->answer(file->size());
    while (!held.empty()) held.pop_back();
}

// A folder of the search path, first in it, on the share (a ~/bin on a home
// share), which stops answering. The first F1 looks there for the desktop's
// opener: the window answers throughout, until that start is given up at
// its bound. A later F1 passes over the silent folder and runs the opener of
// a local folder at once, while the share is still silent.
TEST_F(StuckDisk, AFolderOfThePathOnASilentShareHoldsNeitherTheWindowNorALaterStart) {
    if (!inChild()) return;
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/bin")));
    AppHome home(CORVANE_SLIDESHOW, false);
    // The desktop's opener, after the share's folder: it records what it is
    // asked with the shell's builtins only, as the shell would search the
    // path for anything else.
    const QString opener = home.path(QStringLiteral("local-bin/xdg-open"));
    const QString opened = home.path(QStringLiteral("opened.log"));
    shell_process::writeText(opener,
                             "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened.toUtf8() + "'\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    home.pathFirst = QStringList{share() + QStringLiteral("/bin"), QFileInfo(opener).path()};
    presetStoryboard(home, {}, {});
    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    const auto appLog = [&] {
        QString text;
        for (const QString& log : home.dataFiles(QStringLiteral("*.log")))
            text += shell_process::readText(log);
        return text;
    };
    const QString givenUp = QStringLiteral("Could not start xdg-open");

    ASSERT_TRUE(Xdo::ping(window)) << "the window answers pings";

    stall();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("F1")}));
    // The window answers each ping until the start is given up.
    qint64 longest = 0;
    int pings = 0;
    while (!appLog().contains(givenUp) && clock.elapsed() < shell_process::waitMs) {
        QElapsedTimer ping;
        ping.start();
        ASSERT_TRUE(Xdo::ping(window)) << "the window waits";
        longest = std::max(longest, ping.elapsed());
        ++pings;
        shell_process::waitUntil([&] { return appLog().contains(givenUp); }, 50);
    }
    ASSERT_TRUE(appLog().contains(givenUp)) << appLog().toStdString();
    std::cout << "[          ] the first F1 was given up after " << clock.elapsed() << " ms; "
              << pings << " pings, the longest answered in " << longest << " ms" << std::endl;
    EXPECT_GT(pings, 1);
    EXPECT_LT(longest, Base::Launcher::startBoundMs) << "the window waited for the share";
    EXPECT_EQ(shell_process::readText(opened), QString()) << "nothing ran";
    // It says so; Return closes the message.
    ASSERT_TRUE(Xdo::ping(window));
    shell_process::runTool(
        QStringLiteral("import"),
        {QStringLiteral("-window"), window,
         shell_process::artifact(QStringLiteral("path-on-silent-share-first-f1.png"))});
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("Return")}));
    ASSERT_TRUE(Xdo::ping(window));

    clock.restart();
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("F1")}));
    ASSERT_TRUE(app_test::waitFor([&] { return !shell_process::readText(opened).isEmpty(); }))
        << appLog().toStdString();
    std::cout << "[          ] the later F1 ran the local opener " << clock.elapsed()
              << " ms after the key" << std::endl;
    EXPECT_TRUE(shell_process::readText(opened).contains(QStringLiteral("howto")))
        << shell_process::readText(opened).toStdString();
    EXPECT_LT(clock.elapsed(), Base::Launcher::startBoundMs) << "it waited for the share";
    EXPECT_TRUE(QFileInfo::exists(control() + QStringLiteral("/stall"))) << "while it is silent";

    release();
    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(shell_process::quitMs), 0) << run.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}
