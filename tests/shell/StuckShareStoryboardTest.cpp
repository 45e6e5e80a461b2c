// The storyboard and its commands while a share of the user's files is
// silent: added photos keep the order the user chose, the music a render
// stopped on is named at once by the next Make, and Make stays where it is
// when that music is removed. The share is the tests' stalling file system
// (data/stalling-fs.py), mounted in a private mount namespace of a child
// process that runs the test again.
#include "ViewsTestSupport.h"

#include "PreviewTestSupport.h"
#include "ProcessTestSupport.h"

#include "app/viewmodels/Convert.h"
#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"

#include <corvane/image/file_watch.h>
#include <corvane/slideshow2/slide_records.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {
namespace stuck_share {

using app_test::qt;
using app_test::waitFor;
using ViewModel::Slide;

const char* const kRootVariable = "CORVANE_TEST_STUCK_SHARE_ROOT";

// A storyboard on a slideshow of its own, and every file it told as not
// added.
struct TellingBoard {
    TellingBoard() {
        QObject::connect(&board, &ViewModel::Storyboard::filesRefused,
                         [this](const QVariantList& told) { refused += told; });
    }

    const corvane::media::slideshow2::slideshow_ptr slideshow = app_test::makeSlideshow();
    ViewModel::Storyboard board{slideshow, app_test::makePhotoProvider()};
    QVariantList refused;
};

class StuckShareStoryboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_test::registerViewPaths(); }

    // In the parent: runs this test again in a child with the stalling file
    // system mounted on share() and returns false; the test then ends (it is
    // skipped where no such mount can be made). In the child: true.
    bool inChild() {
        const QString root = QString::fromLocal8Bit(qgetenv(kRootVariable));
        if (!root.isEmpty()) {
            root_ = root;
            return true;
        }
        root_ = qt(folder_.folder().string());
        skip_ = shell_process::runAgainOnStallingShare(kRootVariable, root_, {}, modes_);
        return false;
    }

    // The folder the file system serves, and where it shows it.
    QString source() const { return root_ + QStringLiteral("/source"); }
    QString share() const { return root_ + QStringLiteral("/share"); }
    QString control() const { return root_ + QStringLiteral("/control"); }

    // Puts 40 copies of `photo` on the share, named `prefix` and a number of
    // `digits` digits; `paths` gets their paths on the share, in order.
    void putPhotos(const QString& photo, const QString& prefix, int digits, QStringList& paths) {
        for (int i = 0; i < 40; ++i) {
            const QString name = QLatin1Char('/') + prefix +
                                 QStringLiteral("%1.jpg").arg(i, digits, 10, QLatin1Char('0'));
            ASSERT_TRUE(QFile::copy(photo, source() + name));
            paths << share() + name;
        }
    }

    // The share stops answering: its next request waits in the file system,
    // every later one in the kernel. No process is started meanwhile.
    void stall() { shell_process::writeText(control() + QStringLiteral("/stall"), ""); }
    bool stalled() const { return QFileInfo::exists(control() + QStringLiteral("/stall")); }
    // Answers every request again.
    void release() { QFile::remove(control() + QStringLiteral("/stall")); }

    void TearDown() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // The file system's settings (STALLING_FS_…), set before inChild().
    QProcessEnvironment modes_;
    corvane_test::ScratchFolder folder_{"stuck-share-storyboard"};
    QString root_;
    std::string skip_;
};

// The storyboard screen over a ViewHost, and the render screen over it
// once Make was chosen; "renders" counts the Makes.
const QString kGridAndRender = QStringLiteral(R"(
Item {
    id: root
    width: 1100
    height: 720
    property int renders: 0
    Mvvm.Dialog { id: service }
    App.PhotoGrid {
        objectName: "screen"
        anchors.fill: parent
        viewModel: dataContext
        dialog: service
        locked: renderLoader.active
        onRenderRequested: {
            root.renders++
            dataContext.convertViewModel.start()
        }
    }
    Loader {
        id: renderLoader
        anchors.fill: parent
        active: root.renders > 0
        sourceComponent: App.Render {
            objectName: "renderScreen"
            viewModel: dataContext.convertViewModel
            onCloseRequested: root.renders = 0
        }
    }
    Component.onCompleted: AmbrelGui.MessageDialog.parent = root
}
)");

QStringList slidePaths(const ViewModel::Storyboard& board) {
    QStringList paths;
    const auto list = board.slideList();
    for (int i = 0; i < list->count(); ++i)
        paths << static_cast<const Slide*>(list->at(i).data())->filePath();
    return paths;
}

// Threads of this process that wait on a FUSE file system: for its answer,
// or for a folder of it that a waiting lookup holds.
int threadsWaitingOnShare() {
    int waiting = 0;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString wchan =
            shell_process::readText(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        if (wchan == QLatin1String("request_wait_answer") ||
            wchan == QLatin1String("d_alloc_parallel") || wchan.startsWith(QLatin1String("fuse_")))
            ++waiting;
    }
    return waiting;
}

const Slide* slideAt(const ViewModel::Storyboard& board, int i) {
    return static_cast<const Slide*>(board.slideList()->at(i).data());
}

bool allOpen(const ViewModel::Storyboard& board) {
    const auto list = board.slideList();
    for (int i = 0; i < list->count(); ++i)
        if (slideAt(board, i)->state() != Slide::DoneState) return false;
    return !board.loading();
}

// How many slides are in `state`.
int slidesIn(const ViewModel::Storyboard& board, Slide::State state) {
    int count = 0;
    for (int i = 0; i < board.slideList()->count(); ++i)
        if (slideAt(board, i)->state() == state) ++count;
    return count;
}

// The paths of the storyboard file stored now, with their settings.
std::vector<app_test::Entry> storedEntries() {
    std::vector<app_test::Entry> entries;
    app_test::readEntries(QSettings().value(QStringLiteral("Storyboard/slides")).toString(),
                          &entries);
    return entries;
}

// Slide settings that name the still motion, as a stored slide keeps them.
QString stillMotion() {
    namespace slideshow2 = corvane::media::slideshow2;
    slideshow2::ken_burns_desc motions;
    motions.landscape = motions.portrait = "static";
    slideshow2::slide_properties_t record;
    record.ken_burns = slideshow2::ken_burns_desc_to_xml(motions);
    return QString::fromStdString(slideshow2::slide_properties_to_xml(record));
}

// Two local copies of `photo` in `files`, first.jpg and last.jpg, to stand
// on either side of the share's slides.
void putLocalPhotos(corvane_test::GeneratedFolder& files, const QString& photo, QString& first,
                    QString& last) {
    first = qt(files.file("first.jpg"));
    last = qt(files.file("last.jpg"));
    ASSERT_TRUE(QFile::copy(photo, first) && QFile::copy(photo, last));
}

// A storyboard file of `entries` in `files`, stored in fresh settings as the
// one to restore.
void storeStoryboard(corvane_test::GeneratedFolder& files,
                     const std::vector<app_test::Entry>& entries) {
    QString slides;
    for (const app_test::Entry& entry : entries)
        slides += QStringLiteral("<Slide filePath=\"%1\" settings=\"%2\"/>")
                      .arg(entry.first.toHtmlEscaped(), entry.second.toHtmlEscaped());
    const QString xml = qt(files.file("storyboard.xml"));
    shell_process::writeText(xml, QStringLiteral("<Slides>%1</Slides>\n").arg(slides).toUtf8());
    app_test::clearSettings();
    QSettings().setValue(QStringLiteral("Storyboard/slides"), xml);
}

// Thirty photos are added one after another, as the add dialog adds what
// the user chose; the ninth lives on a share that does not answer the look
// at it within the window's wait. It takes its place at once, still looked
// at, and once the share answers gives way there to what it holds: the
// photo, the photos of a folder, or nothing (named) when it went meanwhile.
// Taken out before it answered, it stays out. Three more photos of the share
// further on hold their places too, without a wait of their own: the adds
// of one dialog share the window's wait.
TEST_F(StuckShareStoryboard, PhotosAddedWhileOneIsSlowToLookAtKeepTheChosenOrder) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-order");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList local;
    for (int i = 0; i < 26; ++i) {
        local << qt(files.file(
            QStringLiteral("%1 local.jpg").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString()));
        ASSERT_TRUE(QFile::copy(photo, local.last()));
    }
    ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/09 Grüße.jpg")));
    // Photos of the share further on, at these places.
    const std::pair<int, QString> alsoShared[] = {{14, QStringLiteral("/15 Ufer.jpg")},
                                                  {20, QStringLiteral("/21 Ufer.jpg")},
                                                  {25, QStringLiteral("/26 Ufer.jpg")}};
    for (const auto& also : alsoShared) ASSERT_TRUE(QFile::copy(photo, source() + also.second));
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/Ausflug")));
    QStringList folderPhotos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/Ausflug/") + name));
        folderPhotos << share() + QStringLiteral("/Ausflug/") + name;
    }

    enum Meanwhile { Nothing, FileGoes, TakenOut };
    const struct {
        const char* name;
        const char* slow;
        Meanwhile meanwhile;
        // What the slow path's place holds at the end.
        QStringList gives;
        bool named;
    } cases[] = {
        {"a photo", "09 Grüße.jpg", Nothing, {share() + QStringLiteral("/09 Grüße.jpg")}, false},
        {"the photos of a folder", "Ausflug", Nothing, folderPhotos, false},
        {"a photo gone before its share answers", "09 Grüße.jpg", FileGoes, {}, true},
        {"a photo taken out before its share answers", "09 Grüße.jpg", TakenOut, {}, false},
    };
    const int slowAt = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString slow = share() + QLatin1Char('/') + QString::fromUtf8(c.slow);
        QStringList chosen = local;
        chosen.insert(slowAt, slow);
        for (const auto& also : alsoShared) chosen.insert(also.first, share() + also.second);
        app_test::clearSettings();
        const auto slideshow = app_test::makeSlideshow();
        ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider());
        QVariantList refused;
        QObject::connect(&board, &ViewModel::Storyboard::filesRefused,
                         [&](const QVariantList& files) { refused += files; });

        stall();
        // Whatever way the case ends, the held looks end with it.
        const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
        QElapsedTimer clock;
        clock.start();
        for (const QString& path : chosen) board.addSlide(path);
        std::cout << "[          ] the adds returned after " << clock.elapsed() << " ms"
                  << std::endl;
        EXPECT_LT(clock.elapsed(), 3000) << "the four photos of the share waited one wait";
        ASSERT_EQ(slidePaths(board), chosen) << "each path in its place at once";
        EXPECT_TRUE(slideAt(board, slowAt)->waiting());
        EXPECT_EQ(slideAt(board, slowAt)->state(), Slide::InitState) << "still looked at";
        EXPECT_TRUE(board.loading());
        EXPECT_EQ(board.index(), chosen.size() - 1) << "the last photo added is selected";
        ASSERT_TRUE(stalled()) << "the share was silent throughout the adds";

        if (c.meanwhile == FileGoes) {
            ASSERT_TRUE(QFile::remove(source() + QLatin1Char('/') + QString::fromUtf8(c.slow)));
        }
        if (c.meanwhile == TakenOut) {
            board.setIndex(slowAt);
            board.removeSlide();
        }
        release();

        QStringList expected = chosen;
        expected.removeAt(slowAt);
        for (int i = 0; i < c.gives.size(); ++i) expected.insert(slowAt + i, c.gives[i]);
        EXPECT_TRUE(
            waitFor([&] { return allOpen(board) && slidePaths(board).size() == expected.size(); },
                    3 * app_test::waitMs))
            << slidePaths(board).join(QLatin1Char('\n')).toStdString();
        QStringList paths = slidePaths(board);
        // A folder's photos come in the order its file system lists them.
        std::sort(paths.begin() + slowAt, paths.begin() + slowAt + c.gives.size());
        EXPECT_EQ(paths, expected);
        if (c.meanwhile != TakenOut) {
            EXPECT_EQ(board.index(), chosen.size() - 1 + c.gives.size() - 1)
                << "the selection stays on the last photo added";
        }
        if (c.named) {
            ASSERT_TRUE(waitFor([&] { return !refused.isEmpty(); }));
            ASSERT_EQ(refused.size(), 1);
            const QVariantMap told = refused[0].toMap();
            EXPECT_EQ(told.value(QStringLiteral("filePath")).toString(), slow);
            EXPECT_EQ(told.value(QStringLiteral("reason")).toInt(), int(Slide::NotFound));
        } else {
            EXPECT_TRUE(refused.isEmpty());
        }
        if (c.meanwhile == FileGoes) {
            ASSERT_TRUE(
                QFile::copy(photo, source() + QLatin1Char('/') + QString::fromUtf8(c.slow)));
        }
    }
}

// Forty photos of a share that does not answer are added at once: the
// window waits once, every photo holds its place, and the share holds a
// few threads, not one a photo. They open in their order once it answers.
TEST_F(StuckShareStoryboard, ManyPhotosOfASilentShareHoldAFewThreads) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-many");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList chosen;
    ASSERT_NO_FATAL_FAILURE(putPhotos(photo, QString(), 2, chosen));
    app_test::clearSettings();
    const auto slideshow = app_test::makeSlideshow();
    ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider());
    const int idle = threadsWaitingOnShare();

    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    for (const QString& path : chosen) board.addSlide(path);
    ASSERT_EQ(slidePaths(board), chosen);
    // The first photo's look, given up by the window, and the look that
    // goes on for it; the look of the others.
    ASSERT_TRUE(waitFor([&] { return threadsWaitingOnShare() >= idle + 3; }))
        << threadsWaitingOnShare() - idle;
    EXPECT_LE(threadsWaitingOnShare(), idle + 3);
    ASSERT_TRUE(stalled());

    release();
    EXPECT_TRUE(waitFor([&] { return allOpen(board); }, 3 * app_test::waitMs));
    EXPECT_EQ(slidePaths(board), chosen);
}

// A stored storyboard holds a folder of the share between two local photos,
// and the share answers only after the window stopped waiting: the folder's
// photos come in its place, not after the photos stored behind it.
TEST_F(StuckShareStoryboard, AStoredFolderThatAnswersLateGivesWayInItsPlace) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-restore");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QString first, last;
    ASSERT_NO_FATAL_FAILURE(putLocalPhotos(files, photo, first, last));
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/Ausflug")));
    QStringList folderPhotos;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/Ausflug/") + name));
        folderPhotos << share() + QStringLiteral("/Ausflug/") + name;
    }
    const QString folder = share() + QStringLiteral("/Ausflug");
    const QString xml = qt(files.file("storyboard.xml"));
    shell_process::writeText(xml,
                             QStringLiteral("<Slides><Slide filePath=\"%1\"/><Slide "
                                            "filePath=\"%2\"/><Slide filePath=\"%3\"/></Slides>")
                                 .arg(first, folder, last)
                                 .toUtf8());
    app_test::clearSettings();
    QSettings().setValue(QStringLiteral("Storyboard/slides"), xml);

    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    const auto slideshow = app_test::makeSlideshow();
    ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider());
    ASSERT_EQ(slidePaths(board), (QStringList{first, folder, last}));
    ASSERT_TRUE(stalled()) << "the share was silent throughout the restore";
    release();
    EXPECT_TRUE(waitFor([&] { return allOpen(board) && slidePaths(board).size() == 4; },
                        3 * app_test::waitMs))
        << slidePaths(board).join(QLatin1Char('\n')).toStdString();
    QStringList paths = slidePaths(board);
    std::sort(paths.begin() + 1, paths.begin() + 3);
    EXPECT_EQ(paths, (QStringList{first} + folderPhotos + QStringList{last}));
}

// A render stops on its music, whose share stopped answering while it read
// it. Make again names that music at once, without a look at the silent
// share. Removing the music then, while the engine still waits on the share
// to let the old music go, leaves Make where it is: the render's check says
// that it waits for the share of the music removed, and the slideshow is
// made once the share answers.
TEST_F(StuckShareStoryboard, MakeAfterARenderStoppedOnTheMusicsShare) {
    if (!inChild()) return;
    using ViewModel::Convert;
    corvane_test::GeneratedFolder files("stuck-share-make");
    ASSERT_TRUE(QFile::copy(qt(app_test::makeTone(files, 30.0)), source() + "/song.wav"));
    const QString song = share() + QStringLiteral("/song.wav");
    app_test::clearSettings();
    app_test::ViewHost host;
    host.convert->setMusic(host.music);
    host.settings->setNeedClarify(false);
    host.settings->setOutputFolder(qt(files.file("out")));
    host.settings->setSlideDuration(60);
    app_test::HarnessFile harness(kGridAndRender);
    app_test::ShownView view(harness.url(), &host);
    ASSERT_TRUE(view.root());
    QQuickItem* screen = view.item(QStringLiteral("screen"));
    ASSERT_TRUE(screen);
    const auto action = [&](const char* name) { return screen->property(name).value<QObject*>(); };

    for (const char* name : {"one.jpg", "two.jpg"})
        host.storyboard->addSlide(qt(app_test::makePhoto(files, name)));
    host.music->setFilePath(song);
    ASSERT_TRUE(waitFor([&] { return !host.storyboard->loading() && !host.music->loading(); }));
    host.convert->start();
    ASSERT_TRUE(waitFor([&] { return host.convert->progress() >= 1; }, 120000))
        << host.convert->state();

    stall();
    // Whatever way the test ends, the held reads end with it.
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    ASSERT_TRUE(waitFor([&] { return host.convert->state() != Convert::ConvertState; }, 60000))
        << "the render waits for the share";
    ASSERT_EQ(host.convert->error(), Convert::FilesNotAnswering);
    ASSERT_EQ(host.convert->stalledMusic(), song);
    EXPECT_TRUE(host.music->notAnswering()) << "the window knows the music's share is silent";

    // Make again: the music is named at once.
    host.convert->reset();
    QElapsedTimer clock;
    clock.start();
    host.convert->start();
    ASSERT_TRUE(waitFor([&] { return host.convert->state() != Convert::CheckState; }));
    std::cout << "[          ] the check ended " << clock.elapsed() << " ms after Make"
              << std::endl;
    EXPECT_LT(clock.elapsed(), ViewModel::FileLook::kAnswerMs) << "no wait for the share";
    EXPECT_EQ(host.convert->state(), Convert::ErrorState);
    EXPECT_EQ(host.convert->error(), Convert::FilesNotAnswering);
    EXPECT_EQ(host.convert->notAnsweringMusic(), song);
    EXPECT_TRUE(host.convert->missingMusic().isEmpty()) << "never named as gone";
    host.convert->reset();
    view.shoot(QStringLiteral("storyboard-music-share-silent"));

    // Remove Music: the engine still waits on the share to let it go.
    ASSERT_TRUE(QMetaObject::invokeMethod(action("removeMusicAction"), "trigger"));
    EXPECT_TRUE(host.music->filePath().isEmpty());
    ASSERT_EQ(host.music->lettingGo(), song) << "the engine let the old music go at once";
    QQuickItem* make = view.item(QStringLiteral("makeButton"));
    ASSERT_TRUE(make);
    EXPECT_TRUE(make->isVisible()) << "Make stays where it is";
    EXPECT_TRUE(action("makeAction")->property("enabled").toBool());
    view.shoot(QStringLiteral("storyboard-music-removed-share-silent"));

    // Make: the check says what it waits for, until the share answers.
    ASSERT_TRUE(stalled());
    view.click(make);
    ASSERT_TRUE(waitFor([&] { return view.root()->property("renders").toInt() == 1; }));
    ASSERT_TRUE(waitFor([&] {
        return host.convert->state() == Convert::CheckState &&
               host.convert->checkWait() == Convert::LetGoMusic;
    })) << host.convert->state()
        << " " << host.convert->checkWait();
    EXPECT_EQ(host.convert->heldMusic(), song);
    view.shoot(QStringLiteral("render-waits-for-the-removed-musics-share"));

    release();
    EXPECT_TRUE(waitFor([&] { return host.convert->state() == Convert::ConvertState; }, 60000))
        << host.convert->state() << " " << host.convert->error();
    EXPECT_TRUE(host.music->lettingGo().isEmpty());
    host.convert->stop();
}


// A stored storyboard of forty photos on a share that stopped answering
// before the start, while the kernel still answers for their names (as
// network file systems keep them), shown in the window: the opens held
// there are given up at the bound and the others refused, yet every slide
// stays in its place, waiting with its settings, the storyboard file keeps
// them all, the window never says they were not added, and Make names them
// as photos whose share does not answer. Every photo opens once the share
// answers.
TEST_F(StuckShareStoryboard, AStoredStoryboardOnAShareSilentFromTheStartKeepsEverySlide) {
    modes_.insert(QStringLiteral("STALLING_FS_CACHE"), QStringLiteral("3600"));
    if (!inChild()) return;
    using ViewModel::Convert;
    corvane_test::GeneratedFolder files("stuck-share-stored");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    std::vector<app_test::Entry> stored;
    QStringList paths;
    ASSERT_NO_FATAL_FAILURE(putPhotos(photo, QStringLiteral("p"), 2, paths));
    for (const QString& path : paths) {
        // The kernel learns the name while the share still answers.
        ASSERT_TRUE(QFileInfo(path).isFile());
        stored.emplace_back(path, stillMotion());
    }
    storeStoryboard(files, stored);

    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    app_test::ViewHost host;
    host.settings->setNeedClarify(false);
    host.settings->setOutputFolder(qt(files.file("out")));
    const ViewModel::Storyboard& board = *host.storyboard;
    QVariantList refused;
    QObject::connect(host.storyboard.data(), &ViewModel::Storyboard::filesRefused,
                     [&](const QVariantList& told) { refused += told; });
    ASSERT_EQ(slidePaths(board), paths) << "the names answered";
    app_test::HarnessFile harness(kGridAndRender);
    app_test::ShownView view(harness.url(), &host);
    ASSERT_TRUE(view.root());
    const QString notAdded = QStringLiteral("Some files were not added");
    bool toldNotAdded = false;
    const auto watching = [&](const std::function<bool()>& condition) {
        return [&, condition] {
            toldNotAdded = toldNotAdded || view.messageTitle() == notAdded;
            return condition();
        };
    };

    ASSERT_TRUE(waitFor(watching([&] {
        return slidesIn(board, Slide::WaitingState) == 40 && !board.loading();
    }))) << slidesIn(board, Slide::WaitingState) << " of 40 wait";
    EXPECT_EQ(slideAt(board, 0)->refusal(), Slide::NotAnswering);
    EXPECT_TRUE(waitFor(watching([&] { return storedEntries() == stored; })))
        << storedEntries().size() << " slides stored";
    ASSERT_TRUE(stalled()) << "the share was silent throughout";
    view.shoot(QStringLiteral("storyboard-photos-wait-for-their-share"));

    // Make: the check names them at once, as photos whose share does not
    // answer.
    view.click(view.item(QStringLiteral("makeButton")));
    ASSERT_TRUE(waitFor(watching([&] { return host.convert->state() == Convert::ErrorState; })))
        << host.convert->state();
    EXPECT_EQ(host.convert->error(), Convert::FilesNotAnswering);
    EXPECT_EQ(host.convert->notAnsweringPhotos(), paths);
    EXPECT_TRUE(host.convert->unreadPhotos().isEmpty());
    view.shoot(QStringLiteral("render-names-photos-whose-share-does-not-answer"));
    host.convert->reset();
    view.root()->setProperty("renders", 0);

    release();
    EXPECT_TRUE(waitFor(watching([&] { return allOpen(board); }), 3 * app_test::waitMs))
        << slidesIn(board, Slide::DoneState) << " of 40 open";
    EXPECT_EQ(slidePaths(board), paths);
    EXPECT_TRUE(waitFor(watching([&] {
        QStringList saved;
        for (const app_test::Entry& entry : storedEntries()) saved << entry.first;
        return saved == paths;
    })));
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";
    EXPECT_FALSE(toldNotAdded);
}

// Forty photos are added while their share answers, and it stops answering
// while they open: the opens it holds are given up, the others refused, and
// every slide stays in its place, waiting, kept in the storyboard file and
// never told as not added. They open once the share answers.
TEST_F(StuckShareStoryboard, PhotosWhoseShareStopsAnsweringAsTheyOpenStay) {
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-added");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList chosen;
    ASSERT_NO_FATAL_FAILURE(putPhotos(photo, QStringLiteral("a"), 3, chosen));
    app_test::clearSettings();
    TellingBoard made;
    ViewModel::Storyboard& board = made.board;
    QVariantList& refused = made.refused;

    for (const QString& path : chosen) board.addSlide(path);
    ASSERT_EQ(slidePaths(board), chosen);
    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });

    ASSERT_TRUE(waitFor([&] {
        return !board.loading() &&
               slidesIn(board, Slide::WaitingState) + slidesIn(board, Slide::DoneState) == 40;
    })) << slidesIn(board, Slide::WaitingState) << " wait, "
        << slidesIn(board, Slide::DoneState) << " open";
    EXPECT_GT(slidesIn(board, Slide::WaitingState), 0) << "the share stopped opens under way";
    EXPECT_EQ(slidePaths(board), chosen);
    EXPECT_TRUE(waitFor([&] {
        QStringList saved;
        for (const app_test::Entry& entry : storedEntries()) saved << entry.first;
        return saved == chosen;
    }));
    ASSERT_TRUE(stalled()) << "the share was silent throughout";
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";

    release();
    EXPECT_TRUE(waitFor([&] { return allOpen(board); }, 3 * app_test::waitMs))
        << slidesIn(board, Slide::DoneState) << " of 40 open";
    EXPECT_EQ(slidePaths(board), chosen);
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";
}

// Sixty-four photos of a slow share that answers are added, four of which
// never answer their opens and reads (a failing region of a disk, files kept
// only online): the sixty others open without waiting for them, the four
// wait in their places once given up, the share is never silent, and all
// sixty-four stay in the storyboard file, none told as not added, while the
// four are tried again and again.
TEST_F(StuckShareStoryboard, FilesThatNeverAnswerKeepTheirSlidesAndHoldNoOtherPhoto) {
    modes_.insert(QStringLiteral("STALLING_FS_DELAY"), QStringLiteral("0.02"));
    modes_.insert(QStringLiteral("STALLING_FS_DEAD"), QStringLiteral("1"));
    if (!inChild()) return;
    namespace shares = corvane::image::shares;
    corvane_test::GeneratedFolder files("stuck-share-dead-files");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QStringList chosen, dead;
    ASSERT_NO_FATAL_FAILURE(putPhotos(photo, QStringLiteral("a"), 3, chosen));
    ASSERT_NO_FATAL_FAILURE(putPhotos(photo, QStringLiteral("b"), 3, chosen));
    chosen = chosen.mid(0, 64);
    for (int i = 3; i < 64; i += 16) dead << QFileInfo(chosen[i]).fileName();
    shell_process::writeText(control() + QStringLiteral("/dead"),
                             (dead.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    const std::shared_ptr<void> answering(
        nullptr, [this](void*) { QFile::remove(control() + QStringLiteral("/dead")); });
    app_test::clearSettings();
    TellingBoard made;
    ViewModel::Storyboard& board = made.board;
    QVariantList& refused = made.refused;

    for (const QString& path : chosen) board.addSlide(path);
    ASSERT_TRUE(waitFor([&] { return slidesIn(board, Slide::DoneState) == 60; }))
        << slidesIn(board, Slide::DoneState) << " open";
    // The four are given up after a few bounds each, their share answering,
    // and wait; looked at again, each is opened again.
    QSet<int> waited;
    ASSERT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < chosen.size(); ++i)
                if (slideAt(board, i)->state() == Slide::WaitingState) waited.insert(i);
            return waited.size() == 4;
        },
        3 * app_test::waitMs))
        << waited.size() << " waited";
    for (int i = 0; i < chosen.size(); ++i) {
        const bool isDead = dead.contains(QFileInfo(chosen[i]).fileName());
        EXPECT_EQ(waited.contains(i), isDead) << chosen[i].toStdString();
        EXPECT_EQ(slideAt(board, i)->state() == Slide::DoneState, !isDead)
            << chosen[i].toStdString();
    }
    EXPECT_EQ(slidePaths(board), chosen);
    EXPECT_FALSE(shares::silent(shares::of_path(share().toStdString())));
    EXPECT_TRUE(waitFor([&] {
        QStringList saved;
        for (const app_test::Entry& entry : storedEntries()) saved << entry.first;
        return saved == chosen;
    }));
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";

    // Each given-up open still waits in the kernel: the file is not opened
    // again behind it, so looks at it pile up no more held calls. Once the
    // files answer, those calls return and the four open.
    for (int i = 0; i < chosen.size(); ++i) {
        if (waited.contains(i)) {
            EXPECT_TRUE(shares::file_held(chosen[i].toStdString())) << chosen[i].toStdString();
        }
    }
    EXPECT_LE(shares::held(shares::of_path(share().toStdString())), 4);
    QFile::remove(control() + QStringLiteral("/dead"));
    EXPECT_TRUE(waitFor([&] { return slidesIn(board, Slide::DoneState) == 64; }))
        << slidesIn(board, Slide::DoneState) << " open";
    EXPECT_EQ(shares::held(shares::of_path(share().toStdString())), 0);
}

// A folder of a slow share is added between two local photos, and the
// share stops answering while the folder is walked: the folder's slide
// waits in its place, is kept in the storyboard file and is never told as
// not added. Once the share answers, the folder is walked again and its
// photos come in its place; it is never opened as a photo.
TEST_F(StuckShareStoryboard, AnAddedFolderCutOffPartWayGivesWayInItsPlaceOnceItAnswers) {
    modes_.insert(QStringLiteral("STALLING_FS_DELAY"), QStringLiteral("0.1"));
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-cut-folder");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QString first, last;
    ASSERT_NO_FATAL_FAILURE(putLocalPhotos(files, photo, first, last));
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/Teil")));
    QStringList folderPhotos;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("/Teil/%1.jpg").arg(i);
        ASSERT_TRUE(QFile::copy(photo, source() + name));
        folderPhotos << share() + name;
    }
    const QString folder = share() + QStringLiteral("/Teil");
    app_test::clearSettings();
    TellingBoard made;
    ViewModel::Storyboard& board = made.board;
    QVariantList& refused = made.refused;
    const auto folderEntriesAnswered = [&] {
        return shell_process::readText(control() + QStringLiteral("/answered"))
            .contains(QStringLiteral(" /Teil/"));
    };

    for (const QString& path : {first, folder, last}) board.addSlide(path);
    ASSERT_EQ(slidePaths(board), (QStringList{first, folder, last}));
    ASSERT_TRUE(waitFor(folderEntriesAnswered)) << "the walk reached the folder's files";
    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });

    ASSERT_TRUE(waitFor([&] {
        return !board.loading() && board.slideList()->count() == 3 &&
               slideAt(board, 1)->state() == Slide::WaitingState;
    })) << slidePaths(board).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(slidePaths(board), (QStringList{first, folder, last}));
    EXPECT_TRUE(waitFor([&] {
        QStringList saved;
        for (const app_test::Entry& entry : storedEntries()) saved << entry.first;
        return saved == QStringList{first, folder, last};
    })) << storedEntries().size() << " slides stored";
    ASSERT_TRUE(stalled()) << "the share was silent throughout";
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";

    release();
    EXPECT_TRUE(waitFor([&] { return allOpen(board) && board.slideList()->count() == 6; },
                        3 * app_test::waitMs))
        << slidePaths(board).join(QLatin1Char('\n')).toStdString();
    QStringList paths = slidePaths(board);
    // A folder's photos come in the order its file system lists them.
    if (paths.size() == 6) std::sort(paths.begin() + 1, paths.begin() + 5);
    EXPECT_EQ(paths, QStringList{first} + folderPhotos + QStringList{last});
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";
    EXPECT_TRUE(waitFor([&] {
        QStringList saved;
        for (const app_test::Entry& entry : storedEntries()) saved << entry.first;
        return saved == slidePaths(board);
    }));
}

// A stored photo whose share brings one byte every two seconds: its whole
// read is given up, and its slide stays between the two local photos,
// waiting with its settings, kept in the storyboard file, and is tried
// again.
TEST_F(StuckShareStoryboard, ARestoredPhotoThatTricklesKeepsItsSlideAndIsTriedAgain) {
    modes_.insert(QStringLiteral("STALLING_FS_TRICKLE"), QStringLiteral("2"));
    if (!inChild()) return;
    corvane_test::GeneratedFolder files("stuck-share-trickle");
    const QString photo = qt(app_test::makePhoto(files, "photo.jpg"));
    QString first, last;
    ASSERT_NO_FATAL_FAILURE(putLocalPhotos(files, photo, first, last));
    ASSERT_TRUE(QFile::copy(photo, source() + QStringLiteral("/slow.jpg")));
    const QString slow = share() + QStringLiteral("/slow.jpg");
    storeStoryboard(files, {{first, QString()}, {slow, stillMotion()}, {last, QString()}});

    TellingBoard made;
    ViewModel::Storyboard& board = made.board;
    QVariantList& refused = made.refused;
    const auto opensOfSlow = [&] {
        return shell_process::readText(control() + QStringLiteral("/answered"))
            .split(QLatin1Char('\n'))
            .count(QStringLiteral("open /slow.jpg"));
    };

    ASSERT_TRUE(waitFor([&] { return slideAt(board, 1)->state() == Slide::WaitingState; }))
        << slideAt(board, 1)->state();
    EXPECT_EQ(slidePaths(board), (QStringList{first, slow, last}));
    EXPECT_TRUE(waitFor([&] {
        const std::vector<app_test::Entry> saved = storedEntries();
        return saved.size() == 3 && saved[0].first == first && saved[1] == app_test::Entry{slow, stillMotion()} &&
               saved[2].first == last;
    }));
    EXPECT_TRUE(waitFor([&] { return opensOfSlow() >= 2; }, 3 * app_test::waitMs))
        << "the photo is opened again";
    EXPECT_EQ(slidePaths(board), (QStringList{first, slow, last}));
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " told as not added";
}

// A folder of three thousand files whose look answers after the window
// stopped waiting: its slide holds the place, and what the folder holds comes
// there a batch a turn of the event loop, as it does for a folder that
// answers in time, never all in one turn.
TEST_F(StuckShareStoryboard, AFolderThatAnswersLateIsPlacedABatchATurn) {
    if (!inChild()) return;
    constexpr int kFiles = 3000;
    const QString folder = share() + QStringLiteral("/Viele");
    ASSERT_TRUE(QDir().mkpath(source() + QStringLiteral("/Viele")));
    for (int i = 0; i < kFiles; ++i)
        shell_process::writeText(
            source() + QStringLiteral("/Viele/%1.jpg").arg(i, 4, 10, QLatin1Char('0')),
            "no photo");
    app_test::clearSettings();
    const auto slideshow = app_test::makeSlideshow();
    ViewModel::Storyboard board(slideshow, app_test::makePhotoProvider());
    int refused = 0;
    QObject::connect(&board, &ViewModel::Storyboard::filesRefused,
                     [&](const QVariantList& told) { refused += told.size(); });

    stall();
    const std::shared_ptr<void> answering(nullptr, [this](void*) { release(); });
    board.addSlide(folder);
    ASSERT_EQ(slidePaths(board), QStringList{folder}) << "the folder holds its place";

    // A timer without interval fires once a turn of the event loop.
    int turn = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] { ++turn; });
    turns.start();
    std::map<int, int> placedInTurn;
    QObject::connect(board.slideList().data(), &Base::NotifyList::listChanged,
                     [&](const Base::ListChangedSignalArgs& args) {
                         if (args.action() == Base::ListChangedSignalArgs::Add)
                             placedInTurn[turn] += args.newItems().size();
                     });
    release();
    ASSERT_TRUE(waitFor(
        [&] { return !board.loading() && board.slideList()->count() + refused == kFiles; },
        3 * app_test::waitMs))
        << board.slideList()->count() << " slides, " << refused << " refused";
    int most = 0;
    for (const auto& placed : placedInTurn) most = std::max(most, placed.second);
    std::cout << "[          ] " << kFiles << " files placed in " << placedInTurn.size()
              << " turns, at most " << most << " in one" << std::endl;
    EXPECT_GE(placedInTurn.size(), 4u);
    EXPECT_LE(most, kFiles / 4);
}

}  // namespace stuck_share
}  // namespace
