// The main window across restarts: what the user put in a slideshow comes
// back after files went missing, the settings file or the storyboard file
// was damaged, and a full disk is told as such.
#include "MainTestSupport.h"
#include "PreviewTestSupport.h"
#include "ViewsTestSupport.h"

#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"
#include "base/SettingsFile.h"

#include <corvane/slideshow2/slide_records.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

namespace recovery_test {

using namespace app_test;
namespace slideshow2 = corvane::media::slideshow2;

// What a slide's stored record says of its place on screen: the two motions
// and the photo's properties (its turn among them); faces found later are
// left out.
std::vector<std::string> placeOf(const QString& settings) {
    slideshow2::slide_properties_t record;
    slideshow2::ken_burns_desc motions;
    if (!slideshow2::slide_properties_from_xml(settings.toStdString(), record) ||
        !slideshow2::ken_burns_desc_from_xml(record.ken_burns, motions))
        return {};
    return {motions.landscape, motions.portrait, record.photo_properties};
}

class RecoveryWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }
    void SetUp() override { clearSettings(); }
    void TearDown() override {
        quit();
        // What this process "started" with goes with the test.
        Base::salvageSettingsFile();
    }

    // Starts the view models over the stored settings and shows the window.
    void start() {
        main_ = std::make_unique<ViewModel::Main>(
            boost::shared_ptr<corvane::Log>(), update_.manager,
            std::make_unique<Feedback::MessageCenter>(update_.pool,
                                                      Feedback::MessageCenter::Context()),
            std::make_unique<Feedback::NewsCenter>(update_.pool, QString()));
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), main_.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("photoGrid")));
    }
    // Closes the window; the storyboard is saved.
    void quit() {
        view_.reset();
        main_.reset();
    }

    ViewModel::Storyboard* storyboard() const { return main_->storyboardViewModel(); }
    ViewModel::Music* music() const { return main_->musicViewModel(); }
    ViewModel::Convert* convert() const { return main_->convertViewModel(); }
    ViewModel::Slide* slide(int i) const {
        return qobject_cast<ViewModel::Slide*>(storyboard()->slideList()->at(i).data());
    }
    QStringList slidePaths() const {
        QStringList paths;
        for (int i = 0; i < storyboard()->slideList()->count(); ++i) paths << slide(i)->filePath();
        return paths;
    }
    bool settled() const { return !storyboard()->loading() && !music()->loading(); }

    void addPhotos(const QStringList& paths) {
        for (const QString& path : paths) storyboard()->addSlide(path);
        ASSERT_TRUE(waitFor([&] { return settled() && slidePaths() == paths; }));
    }
    void make() {
        main_->settingsViewModel()->setNeedClarify(false);
        view_->clickItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("renderScreen")));
    }
    void closeMessage() {
        view_->clickButton(QStringLiteral("Close"));
        ASSERT_TRUE(waitFor([&] { return view_->messageTitle().isEmpty(); }));
    }
    QString photo(const char* colour) { return qt(makePlainPhoto(photos_, colour)); }

    // This test once more, in a child process with a mount namespace of its
    // own in which the shell command `mount` has mounted a file system on a
    // scratch folder ("$1"), whose path the child finds in `variable`.
    // `mounted` is that folder in the child; in the parent, once the child
    // has ended, or when there is no such namespace here (the test is
    // skipped), it stays empty.
    void runWithMount(const char* variable, const QString& mount, QString& mounted) {
        mounted = QString::fromLocal8Bit(qgetenv(variable));
        if (!mounted.isEmpty()) return;
        if (QProcess::execute(QStringLiteral("unshare"),
                              {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "no private mount namespace here";
        const QString folder = qt(folder_.file(variable));
        QDir().mkpath(folder);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                     mount + QStringLiteral(" || exit 77; exec \"$2\" --gtest_filter=\"$3\""),
                     QStringLiteral("sh"), folder, QCoreApplication::applicationFilePath(),
                     QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(child.waitForFinished(240000));
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
            GTEST_SKIP() << "no private mount namespace with a tmpfs here";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }

    softwareupdate_test::ManagerRig update_;
    corvane_test::GeneratedFolder photos_{"recovery-photos"};
    corvane_test::ScratchFolder folder_{"recovery"};
    std::unique_ptr<ViewModel::Main> main_;
    std::unique_ptr<ShownView> view_;
};

// A photo and the music missing at a start stay in the slideshow, are kept
// by its saves, are named before a render and work again once back.
TEST_F(RecoveryWindow, APhotoAndMusicMissingAtStartComeBackWithTheirFiles) {
    const QString red = photo("red"), blue = photo("blue");
    const QString away = qt(folder_.file("away.jpg")), song = qt(folder_.file("song.wav"));
    const QString parked = qt(folder_.file("parked.jpg")),
                  parkedSong = qt(folder_.file("parked.wav"));
    ASSERT_TRUE(QFile::copy(photo("green"), away));
    ASSERT_TRUE(QFile::copy(qt(makeTone(photos_, 1.0)), song));

    QString turned;
    start();
    addPhotos({red, away, blue});
    storyboard()->setIndex(1);
    storyboard()->rotateSlideCw();
    music()->setFilePath(song);
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    turned = slide(1)->settings();
    ASSERT_EQ(placeOf(turned).size(), 3u);
    quit();

    // The drive is not plugged in.
    ASSERT_TRUE(QFile::rename(away, parked));
    ASSERT_TRUE(QFile::rename(song, parkedSong));
    start();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(slidePaths(), QStringList({red, away, blue}));
    EXPECT_EQ(slide(1)->state(), ViewModel::Slide::MissingState);
    EXPECT_EQ(placeOf(slide(1)->settings()), placeOf(turned));
    EXPECT_EQ(music()->filePath(), song);
    EXPECT_TRUE(music()->missing());
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("missingNote")));
    ASSERT_TRUE(view_->waitForItem(QStringLiteral("musicMissingLabel")));
    view_->shoot(QStringLiteral("recovery-missing-photo-and-music"));

    make();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("This photo can no longer be found. Put it back or remove it from "
                             "the storyboard:\naway.jpg\n\nThe music file can no longer be "
                             "found. Put it back or choose other music:\nsong.wav"));
    view_->shoot(QStringLiteral("recovery-render-refused-missing"));
    EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "nothing rendered";
    closeMessage();
    quit();
    EXPECT_EQ(QSettings().value(QStringLiteral("Music/filePath")).toString(), song);

    // Plugged in again.
    ASSERT_TRUE(QFile::rename(parked, away));
    ASSERT_TRUE(QFile::rename(parkedSong, song));
    start();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(slidePaths(), QStringList({red, away, blue}));
    EXPECT_EQ(slide(1)->state(), ViewModel::Slide::DoneState);
    EXPECT_EQ(placeOf(slide(1)->settings()), placeOf(turned)) << "its motions and turn";
    EXPECT_EQ(music()->filePath(), song);
    EXPECT_FALSE(music()->missing());
    EXPECT_FALSE(findVisibleItem(view_->view()->contentItem(), QStringLiteral("missingNote")));
}

// Music that comes back while the application runs is opened then.
TEST_F(RecoveryWindow, MissingMusicOpensOnceItIsBack) {
    const QString song = qt(folder_.file("late.wav")), parked = qt(folder_.file("late-parked.wav"));
    ASSERT_TRUE(QFile::copy(qt(makeTone(photos_, 1.0)), parked));
    QSettings().setValue(QStringLiteral("Music/filePath"), song);
    start();
    EXPECT_TRUE(music()->missing());
    EXPECT_FALSE(music()->loading());
    ASSERT_TRUE(QFile::rename(parked, song));
    ASSERT_TRUE(waitFor([&] { return !music()->missing() && !music()->loading(); }));
    EXPECT_EQ(music()->filePath(), song);
    EXPECT_EQ(QSettings().value(QStringLiteral("Music/filePath")).toString(), song);
}

// Random bytes in the settings file: the storyboard comes back, the old
// file is set aside, and the user is told what was kept and where the old
// file is: the settings that still read when the garbage follows them,
// nothing when the whole file is garbage.
TEST_F(RecoveryWindow, GarbageInTheSettingsFileKeepsWhatReadsAndIsTold) {
    const QString red = photo("red"), blue = photo("blue");
    QByteArray garbage;
    quint32 seed = 99;
    for (int i = 0; i < 2048; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += char(seed >> 24);
    }
    const QString setAside = QStringLiteral(" The damaged file was set aside at:\n");
    // An entry whose key holds a control character reads, but is of no
    // key the application uses: nothing the application reads is lost.
    const QByteArray unusedEntry = QByteArray("[Extra]\nnote") + char(1) + "=kept apart\n";
    const struct {
        const char* name;
        bool keepsTheRest;
        const char* title;
        bool onlyUnused;
    } cases[] = {
        {"garbage after the settings", true, "Some preferences were reset", false},
        {"garbage only", false, "Preferences were reset", false},
        {"an unused entry after the settings", true,
         "Unused entries were removed from the preferences", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        start();
        addPhotos({red, blue});
        main_->settingsViewModel()->setSlideshowName(QStringLiteral("Holiday"));
        quit();

        const QString settingsFile = QSettings().fileName();
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(c.keepsTheRest ? QIODevice::Append : QIODevice::WriteOnly |
                                                                        QIODevice::Truncate));
        file.write("\n" + (c.onlyUnused ? unusedEntry : garbage));
        file.close();
        const QByteArray damaged = [&] {
            QFile read(settingsFile);
            return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        }();
        const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
        ASSERT_FALSE(salvage.keptAs.isEmpty());
        EXPECT_EQ(salvage.carried.isEmpty(), !c.keepsTheRest);

        start();
        ASSERT_TRUE(view_->waitForMessage(QString::fromLatin1(c.title)));
        const QString told =
            c.onlyUnused
                ? QStringLiteral("The preferences file held entries that this application does "
                                 "not use, and they were removed. Every setting in it was kept. "
                                 "The original file was set aside at:\n")
            : c.keepsTheRest
                ? QStringLiteral("The preferences file was damaged. The %1 settings that could be "
                                 "read were kept; the rest are back to their defaults.")
                      .arg(salvage.carried.size())
                : QStringLiteral("The preferences file was damaged and nothing in it could be "
                                 "read, so every preference is back to its default.");
        EXPECT_EQ(view_->messageText(),
                  (c.onlyUnused ? told : told + setAside) + salvage.keptAs);
        view_->shoot(QStringLiteral("recovery-settings-") +
                     (c.onlyUnused     ? QStringLiteral("unused")
                      : c.keepsTheRest ? QStringLiteral("kept")
                                       : QStringLiteral("reset")));
        closeMessage();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(slidePaths(), QStringList({red, blue}));
        EXPECT_EQ(main_->settingsViewModel()->slideshowName() == QStringLiteral("Holiday"),
                  c.keepsTheRest);
        QFile kept(salvage.keptAs);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        quit();
        QFile::remove(salvage.keptAs);
    }
}

// This thread without the rights that let root read any file: the modes
// and owners of files bind it as they bind a user. The rights come back at
// the end of the scope.
class WithoutTheRight {
public:
    WithoutTheRight() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        held_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!held_) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        held_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutTheRight() {
        if (held_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool held() const { return held_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool held_ = false;
};

// The settings file cut short, unreadable for the user, or a folder in its
// place: the start tells it once, what it kept and where the file is, and
// the storyboard comes back. A file that cannot be read is not written over
// by the session, and the next start reads it again.
TEST_F(RecoveryWindow, APreferencesFileThatCannotBeReadWholeIsTold) {
    const QString red = photo("red"), blue = photo("blue");
    const QString settingsFile = QSettings().fileName();
    enum Damage { Cut, NotTheUsers, Folder };
    const struct {
        const char* name;
        Damage damage;
        const char* title;
    } cases[] = {
        {"cut in a group header", Cut, "Some preferences were reset"},
        {"another user's file", NotTheUsers, "The preferences could not be read"},
        {"a folder in its place", Folder, "The preferences could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        start();
        addPhotos({red, blue});
        main_->settingsViewModel()->setSlideshowName(QStringLiteral("Holiday"));
        quit();

        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        const int group = whole.indexOf("[Settings]");
        ASSERT_GT(group, 0);
        const QByteArray damaged = whole.left(group + 5);
        switch (c.damage) {
            case Cut:
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(damaged);
                file.close();
                break;
            case NotTheUsers:
                ASSERT_EQ(::chown(QFile::encodeName(settingsFile).constData(), 65534, 65534), 0);
                ASSERT_TRUE(QFile::setPermissions(settingsFile, QFile::ReadOwner |
                                                                    QFile::WriteOwner));
                break;
            case Folder:
                ASSERT_TRUE(QFile::remove(settingsFile));
                ASSERT_TRUE(QDir().mkpath(settingsFile + QStringLiteral("/inside")));
                break;
        }
        const QFileInfo before(settingsFile);

        std::unique_ptr<WithoutTheRight> withoutTheRight;
        if (c.damage == NotTheUsers) {
            withoutTheRight = std::make_unique<WithoutTheRight>();
            ASSERT_TRUE(withoutTheRight->held());
        }
        const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
        start();
        ASSERT_TRUE(view_->waitForMessage(QString::fromLatin1(c.title)));
        QString told;
        if (c.damage == Cut) {
            ASSERT_FALSE(salvage.keptAs.isEmpty());
            ASSERT_GT(salvage.carried.size(), 1);
            told = QStringLiteral("The preferences file was cut short. The %1 settings that could "
                                  "be read were kept; the rest are back to their defaults. The "
                                  "damaged file was set aside at:\n")
                       .arg(salvage.carried.size()) +
                   salvage.keptAs;
        } else {
            EXPECT_TRUE(salvage.keptAs.isEmpty());
            told = QStringLiteral("The preferences file could not be read (%1), so this session "
                                  "uses the default preferences. Changes made to them now last "
                                  "only until the application quits. The file was left as it is "
                                  "and will be read again at the next start:\n")
                       .arg(c.damage == Folder ? QStringLiteral("it is a folder, not a file")
                                               : QStringLiteral("Permission denied")) +
                   settingsFile;
        }
        EXPECT_EQ(view_->messageText(), told);
        view_->shoot(QStringLiteral("recovery-settings-") +
                     (c.damage == Cut           ? QStringLiteral("cut")
                      : c.damage == NotTheUsers ? QStringLiteral("unreadable")
                                                : QStringLiteral("folder")));
        closeMessage();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(view_->messageTitle(), QString()) << "told once";
        EXPECT_EQ(slidePaths(), QStringList({red, blue}));
        EXPECT_NE(main_->settingsViewModel()->slideshowName(), QStringLiteral("Holiday"));
        main_->settingsViewModel()->setSlideshowName(QStringLiteral("This session"));
        quit();
        withoutTheRight.reset();

        if (c.damage == Cut) {
            QFile kept(salvage.keptAs);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), damaged);
            QFile::remove(salvage.keptAs);
            continue;
        }
        // Nothing was written over the file, nor in its place.
        const QFileInfo after(settingsFile);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.ownerId(), before.ownerId());
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        if (c.damage == Folder) {
            EXPECT_EQ(QDir(settingsFile).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{"inside"});
            ASSERT_TRUE(QDir(settingsFile).removeRecursively());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(whole);
            file.close();
        } else {
            QFile read(settingsFile);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            EXPECT_EQ(read.readAll(), whole);
            ASSERT_EQ(::chown(QFile::encodeName(settingsFile).constData(), 0, 0), 0);
        }

        // Once it can be read, the next start reads it, as it was.
        const Base::SettingsSalvage next = Base::salvageSettingsFile();
        EXPECT_TRUE(next.unreadable.isEmpty());
        start();
        EXPECT_EQ(main_->settingsViewModel()->slideshowName(), QStringLiteral("Holiday"));
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(view_->messageTitle(), QString());
        quit();
    }
}

// The settings file as the application wrote it, cut inside the value of
// what became its last line: the storyboard's path, or the music's (what
// followed it is lost). The start tells it once and sets the file aside
// byte for byte, and the storyboard of slides comes back; the next start
// reads the fresh file whole.
TEST_F(RecoveryWindow, APreferencesFileCutInsideAValueIsToldAndTheSlidesComeBack) {
    const QString red = photo("red"), blue = photo("blue");
    const QString song = qt(folder_.file("cut-song.wav"));
    ASSERT_TRUE(QFile::copy(qt(makeTone(photos_, 1.0)), song));
    const QString settingsFile = QSettings().fileName();
    const struct {
        const char* name;
        QByteArray cutIn;  // the entry cut, 20 bytes into its value
        const char* shot;
    } cases[] = {
        {"inside the storyboard's path", "slides=", "recovery-settings-cut-storyboard"},
        {"inside the music's path", "filePath=", "recovery-settings-cut-music"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        start();
        addPhotos({red, blue});
        music()->setFilePath(song);
        main_->settingsViewModel()->setSlideshowName(QStringLiteral("Holiday"));
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        quit();

        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        file.close();
        ASSERT_TRUE(whole.endsWith('\n'));
        const int at = whole.indexOf(c.cutIn);
        ASSERT_GT(at, 0);
        const QByteArray cut = whole.left(at + c.cutIn.size() + 20);
        ASSERT_FALSE(cut.mid(at).contains('\n')) << "cut inside the value";
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut);
        file.close();

        const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
        EXPECT_TRUE(salvage.cut);
        ASSERT_FALSE(salvage.keptAs.isEmpty());
        start();
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Some preferences were reset")));
        EXPECT_EQ(view_->messageText(),
                  QStringLiteral("The preferences file was cut short. The %1 settings that could "
                                 "be read were kept; the rest are back to their defaults. The "
                                 "damaged file was set aside at:\n")
                          .arg(salvage.carried.size()) +
                      salvage.keptAs);
        view_->shoot(QString::fromLatin1(c.shot));
        closeMessage();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(view_->messageTitle(), QString()) << "told once";
        EXPECT_EQ(slidePaths(), QStringList({red, blue}));
        QFile kept(salvage.keptAs);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), cut);
        quit();

        const Base::SettingsSalvage next = Base::salvageSettingsFile();
        EXPECT_TRUE(next.keptAs.isEmpty());
        EXPECT_TRUE(next.dropped.isEmpty());
        start();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        EXPECT_EQ(slidePaths(), QStringList({red, blue}));
        EXPECT_EQ(view_->messageTitle(), QString());
        quit();
        QFile::remove(salvage.keptAs);
    }
}

// Shown flags of messages whose ids are in other scripts or hold a line
// break, as the message centre writes them, and the accepted agreement's
// key with its version character: no box, nothing set aside, the flags
// kept, start after start.
TEST_F(RecoveryWindow, KeysTheApplicationMadeFromOutsideDataAreItsOwn) {
    const QStringList keys{
        QStringLiteral("MessageCenter/caf\u00e9"),
        QStringLiteral("MessageCenter/\u043d\u043e\u0432\u043e\u0441\u0442\u044c-1"),
        QStringLiteral("MessageCenter/line\nbreak"), QStringLiteral("Agreement/eula_v") + QChar(1)};
    start();
    addPhotos({photo("red")});
    for (const QString& key : keys) QSettings().setValue(key, true);
    quit();
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
        EXPECT_TRUE(salvage.keptAs.isEmpty());
        EXPECT_TRUE(salvage.dropped.isEmpty()) << salvage.dropped.join('|').toStdString();
        start();
        ASSERT_TRUE(waitFor([&] { return settled(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(view_->messageTitle(), QString());
        for (const QString& key : keys) EXPECT_TRUE(QSettings().value(key).toBool());
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
                  QStringList());
        quit();
    }
}

// A stored storyboard path that names no file (damaged by hand, the file
// gone) gives the newest saved storyboard, and says which.
TEST_F(RecoveryWindow, AStoryboardPathThatNamesNoFileBringsBackTheNewestAndIsTold) {
    const QString red = photo("red"), blue = photo("blue");
    start();
    addPhotos({red, blue});
    quit();
    const QString stored = QSettings().value(QStringLiteral("Storyboard/slides")).toString();
    const QString damaged = stored.left(stored.size() - 12);
    QSettings().setValue(QStringLiteral("Storyboard/slides"), damaged);

    start();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("The saved slideshow could not be opened")));
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("The preferences name a saved slideshow that could not be read (not "
                             "found):\n") +
                  damaged +
                  QStringLiteral("\n\nThe most recently saved slideshow was opened instead, with "
                                 "2 photo(s):\n") +
                  stored);
    view_->shoot(QStringLiteral("recovery-storyboard-path-unread"));
    closeMessage();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(slidePaths(), QStringList({red, blue}));
    EXPECT_EQ(QSettings().value(QStringLiteral("Storyboard/slides")).toString(), stored);
}

// A storyboard file cut short restores what it holds and says so.
TEST_F(RecoveryWindow, ACutStoryboardTellsHowMuchCameBackAndWhereTheFileIs) {
    const QString red = photo("red"), green = photo("green"), blue = photo("blue");
    start();
    addPhotos({red, green, blue});
    quit();
    const QString stored = QSettings().value(QStringLiteral("Storyboard/slides")).toString();
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(whole.left(whole.indexOf(QFileInfo(green).fileName().toUtf8())));
    file.close();

    start();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("The saved slideshow was damaged")));
    EXPECT_EQ(
        view_->messageText(),
        QStringLiteral("1 photo(s) could be restored from it. The damaged file is kept at:\n") +
            stored);
    view_->shoot(QStringLiteral("recovery-storyboard-damaged"));
    closeMessage();
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_EQ(slidePaths(), QStringList({red}));
}

// A render onto a disk that fills up says the disk is full and where. The
// disk is a small tmpfs of a mount namespace of a child process.
TEST_F(RecoveryWindow, AFullDiskIsToldAsSuch) {
    QString disk;
    runWithMount("CORVANE_TEST_FULL_DISK",
                 QStringLiteral("mount -t tmpfs -o size=32k tmpfs \"$1\""), disk);
    if (disk.isEmpty()) return;

    const QString noise =
        qt(photos_.make("noise.jpg", "convert -size 640x360 xc: +noise Random -quality 95 {out}"));
    start();
    ViewModel::Settings* settings = main_->settingsViewModel();
    settings->setOutputFolder(disk);
    settings->setSlideDuration(1.0);
    settings->setTransitionDuration(0.0);
    addPhotos({noise, photo("red")});
    make();
    // The first packets come once the encoder's look-ahead is full.
    ASSERT_TRUE(waitFor(
        [&] { return view_->messageTitle() == QStringLiteral("Slideshow creation has failed"); },
        180000));
    EXPECT_EQ(convert()->error(), ViewModel::Convert::FailedDiskFull);
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("The disk is full: there is no space left in %1 for the slideshow. "
                             "Free some space or choose another output folder in the preferences.")
                  .arg(disk));
    EXPECT_FALSE(findButton(view_->view()->contentItem(), QStringLiteral("Report Problem")));
    view_->shoot(QStringLiteral("recovery-disk-full"));
    EXPECT_FALSE(QFileInfo::exists(convert()->resultPath())) << "the partial file is removed";
    closeMessage();
}

// An output folder that takes no file (a read-only file system, which
// refuses root too) is named with the reason before anything is rendered.
TEST_F(RecoveryWindow, AReadOnlyOutputFolderIsNamedWithTheReason) {
    QString folder;
    runWithMount("CORVANE_TEST_READ_ONLY", QStringLiteral("mount -t tmpfs -o ro tmpfs \"$1\""),
                 folder);
    if (folder.isEmpty()) return;

    start();
    main_->settingsViewModel()->setOutputFolder(folder);
    addPhotos({photo("red")});
    make();
    ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
    EXPECT_EQ(convert()->error(), ViewModel::Convert::FailedCreateFile);
    EXPECT_EQ(view_->messageText(),
              QStringLiteral("Can't create the output file in %1: Read-only file system. Please "
                             "choose another output folder in the preferences.")
                  .arg(folder));
    view_->shoot(QStringLiteral("recovery-read-only-output"));
    EXPECT_TRUE(convert()->resultPath().isEmpty()) << "no render started";
    closeMessage();
}

}  // namespace recovery_test
