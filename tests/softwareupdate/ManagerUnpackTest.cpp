/*
 * Takes a manager from a finished download to the start of its install script, with real archives,
 * a real web server and a real shell. A test builds a package, lets offer() bring a manager to an
 * available update and hand it the file, then calls decompress. The unpack task reports through
 * the event loop, so tests wait with settled() or waitFor and compare the texts in SignalLog. The
 * command starts at install's end point, the manager's destruction or the application's quit, and
 * the marker file shows whether the script ran.
 */
#include "softwareupdate/Manager.h"

#include "base/Launcher.h"

#include "ManagerTestSupport.h"
#include "TestArchives.h"
#include "http/HttpTestServers.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SoftwareUpdate::Manager;
using softwareupdate_test::ArchiveEntry;
using softwareupdate_test::EventLog;
using softwareupdate_test::ManagerRig;
using softwareupdate_test::SignalLog;
using softwareupdate_test::waitFor;

// SevenZipCommand packs a staged folder from disk, while the other two write the archive directly
// from the entries. The tests that need symbolic links use the first.
enum class Packager { SevenZipCommand, SevenZip, Zip };

// Gives 32 lowercase hex digits, or a null string when the file cannot be opened. The manager
// refuses an empty hash, so an unreadable package cannot pass as a good one.
QString md5Of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

// A closing newline would leave an empty last part, which is dropped: "a\nb\n" gives two lines,
// not three. Just one is dropped, so an empty argument printed last still counts.
QStringList lines(const std::string& text) {
    QStringList out = QString::fromStdString(text).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// The offered updates come from a check against nginx, as in the
// application; the package is then handed over as a finished download.
class ManagerUnpack : public ::testing::Test {
protected:
    // One server serves the whole suite. GoogleTest calls this pair again for the derived
    // ManagerUnpackThreads suite, so the teardown has to leave the pointer ready for a new server.
    static void SetUpTestSuite() { nginx_ = new corvane_test::Nginx(); }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }

    void SetUp() override { QSettings().remove(QStringLiteral("SoftwareUpdate")); }

    // A script for the package that writes how it was started to the marker.
    std::string script() const {
        // The text goes to a ".part" file that is then renamed within the same folder, so a marker
        // that exists is complete. The first line is the script's own path, followed by one line
        // per argument. The marker's path stands in single quotes and must not contain one itself.
        return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker() + ".part' && mv '" +
               marker() + ".part' '" + marker() + "'\n";
    }
    std::string marker() const { return scratch_.file("marker"); }
    // These four entries also fix the progress expected below, as each one is worth 25 percent.
    // The script needs its executable mode, and "readme.txt" lies beside the application folder
    // rather than in it.
    std::vector<ArchiveEntry> applicationEntries() const {
        return {{"vellumo/", "", ArchiveEntry::Folder},
                {"vellumo/vellumo.sh", script(), ArchiveEntry::File, 0755},
                {"vellumo/data.txt", "new data"},
                {"readme.txt", "read me"}};
    }

    // Writes the entries as a package in the scratch folder.
    std::string makePackage(Packager packager, const std::vector<ArchiveEntry>& entries,
                            bool stored = false) {
        // The counter goes up first, so packages of one test get different names and offer() can
        // reuse the number for the feed. The ending matters as well, since offer() tells the
        // format from it.
        const std::string path = scratch_.file("package-" + std::to_string(++packages_) +
                                               (packager == Packager::Zip ? ".zip" : ".7z"));
        if (packager == Packager::Zip) {
            softwareupdate_test::writeZip(path, entries, stored);
        } else if (packager == Packager::SevenZip) {
            softwareupdate_test::write7z(path, entries, stored);
        } else {
            // The entries must exist on disk before they can be packed. Parents are created for
            // files and links too, so "vellumo/folder/outside" needs no folder entry of its own.
            const std::string staging = path + ".staging";
            for (const ArchiveEntry& e : entries) {
                const fs::path at = fs::path(staging) / e.name;
                fs::create_directories(e.kind == ArchiveEntry::Folder ? at : at.parent_path());
                if (e.kind == ArchiveEntry::Link)
                    fs::create_symlink(e.data, at);
                else if (e.kind == ArchiveEntry::File)
                    softwareupdate_test::writeFile(at.string(), e.data);
                // A negative mode leaves the file as writeFile made it. Links are left out because
                // setting permissions would follow them and change the target.
                if (e.kind == ArchiveEntry::File && e.mode >= 0)
                    fs::permissions(at, static_cast<fs::perms>(e.mode));
            }
            softwareupdate_test::sevenZipFolder(staging, path);
        }
        return path;
    }

    // A manager that was offered version 2.2 in the package's format with
    // `hash`, and holds the package moved into `folder`.
    std::unique_ptr<ManagerRig> offer(const std::string& package, const QString& hash,
                                      const QString& folder) {
        // The size is checked first because the subtraction is unsigned and would wrap for a
        // shorter name. "package-1.7z" is offered with the lzma attributes, "package-1.zip" with
        // the plain ones.
        const bool sevenZip =
            package.size() > 3 && package.compare(package.size() - 3, 3, ".7z") == 0;
        const std::string name = "feed-" + std::to_string(packages_) + ".xml";
        // Both texts stop inside an open attribute value, which the hash and the quote after it
        // complete.
        const std::string enclosure =
            sevenZip ? "sparkle:urlLzma=\"https://example.invalid/p.7z\" sparkle:md5Lzma=\""
                     : "url=\"https://example.invalid/p.zip\" md5=\"";
        corvane_test::writeFile(
            nginx_->file(name),
            "<rss><channel><item><title>New</title><link>https://example.invalid/</link>"
            "<sparkle:version>2.2</sparkle:version><enclosure " +
                enclosure + hash.toStdString() + "\"/></item></channel></rss>");
        auto rig = std::make_unique<ManagerRig>(QString::fromStdString(nginx_->url("/" + name)));
        rig->manager->check(true);
        // The ASSERT macros return without a value and so cannot be used in a function that
        // returns the rig. A failed check is recorded here and the helper carries on.
        EXPECT_TRUE(
            waitFor([&] { return rig->manager->state() == Manager::UpdateAvailableState; }));
        EXPECT_EQ(rig->manager->patch().compression,
                  sevenZip ? QStringLiteral("lzma") : QStringLiteral("zip"));

        // The folder may lie in the update folder, which the manager's constructor removes, so it
        // is made and filled only after the rig exists. Doing this earlier would lose the package.
        fs::create_directories(folder.toStdString());
        const fs::path placed = fs::path(folder.toStdString()) / fs::path(package).filename();
        // After the rename nothing is left at the package's old path, so callers take the hash
        // before this runs, as an argument of the call. The rename throws if the scratch folder
        // and the target are on different file systems.
        fs::rename(package, placed);
        rig->manager->setPackageFile(QString::fromStdString(placed.string()));
        return rig;
    }

    // A manager installing an application package, its install command
    // left for the quit; null when it did not get there.
    std::unique_ptr<ManagerRig> installingOnQuit() {
        const std::string package = makePackage(Packager::Zip, applicationEntries());
        auto rig =
            offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
        Manager& manager = *rig->manager;
        // The default is to start the command in the destructor. With CallOnQuit it waits for
        // applicationAboutToQuit, so the tests can trigger the start while the manager is still
        // alive to report on it.
        manager.setShellBehavior(Manager::CallOnQuit);
        manager.decompress(false);
        if (!settled(manager)) {
            ADD_FAILURE() << "the package did not settle";
            return nullptr;
        }
        manager.install();
        // settled() also accepts NoUpdateState, the end of a failed unpack. Calling install()
        // changes nothing there, so this check is what tells a failure from a command that is
        // waiting.
        if (manager.state() != Manager::InstallingState) {
            ADD_FAILURE() << "not installing: state " << manager.state();
            return nullptr;
        }
        return rig;
    }

    // Waits until the unpacking and what follows it by itself are over.
    static bool settled(Manager& manager) {
        // Call it after decompress: the state an offer leaves, UpdateAvailableState, is not in the
        // list, but a manager that has checked nothing is in NoUpdateState and would count as
        // settled at once.
        return waitFor([&] {
            const Manager::State state = manager.state();
            return state == Manager::NoUpdateState || state == Manager::ReadyState ||
                   state == Manager::InstallingState;
        });
    }

    // The marker the package's script writes, once it is there.
    QStringList markerLines() const {
        // The script runs in a process of its own, so the marker may appear some time after the
        // call that started it.
        EXPECT_TRUE(waitFor([&] { return fs::exists(marker()); })) << "the script did not run";
        return lines(softwareupdate_test::readFile(marker()));
    }

    static QString appDirectory() { return QCoreApplication::applicationDirPath(); }

    static corvane_test::Nginx* nginx_;
    corvane_test::ScratchFolder scratch_{"manager-unpack"};
    // The event sink is static and shared by all managers, so this records whichever manager the
    // test has alive. Tests that loop over rows clear it for each row.
    EventLog events_;
    int packages_ = 0;
};

corvane_test::Nginx* ManagerUnpack::nginx_ = nullptr;

TEST_F(ManagerUnpack, AnUnpackedPackageStartsItsInstallScript) {
    struct Row {
        const char* what;
        Packager packager;
        bool automatic;
        QStringList signalsSeen;
        QList<int> progress;
    };
    // The automatic rows go on to state 6 by themselves and report no progress. The asked rows
    // stop at state 5 until install() is called, which adds state 6 and the request to quit. With
    // four entries progress moves in steps of 25, and the ZIP row reports 0 first.
    const Row rows[] = {
        {"7z made by 7-Zip, automatic",
         Packager::SevenZipCommand,
         true,
         {"state 4", "state 5", "state 6"},
         {}},
        {"ZIP, automatic", Packager::Zip, true, {"state 4", "state 5", "state 6"}, {}},
        {"7z, asked",
         Packager::SevenZip,
         false,
         {"state 4", "state 5", "extractCompleted", "state 6", "quitRequested"},
         {25, 50, 75, 100}},
        {"ZIP, asked",
         Packager::Zip,
         false,
         {"state 4", "state 5", "extractCompleted", "state 6", "quitRequested"},
         {0, 25, 50, 75, 100}},
    };
    // Blanks, quotes, "$" and a backquote in the folder that holds the package.
    const QString folder = Manager::updateFolder() + QStringLiteral("/pkg \"q\" 'x' $HOME `id`");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A marker left by the previous row would end the wait at once and be read as this row's
        // result.
        fs::remove(marker());
        events_.sent.clear();
        const std::string package = makePackage(row.packager, applicationEntries());
        auto rig = offer(package, md5Of(package), folder);
        Manager& manager = *rig->manager;
        // The log is made after offer(), so the states passed during the check are not in it.
        SignalLog log(manager);
        manager.decompress(row.automatic);
        ASSERT_TRUE(settled(manager));
        if (!row.automatic) manager.install();
        EXPECT_EQ(log.seen, row.signalsSeen);
        EXPECT_EQ(log.progress, row.progress);
        EXPECT_EQ(events_.sent, QStringList({"Update/Requested/From 2.0.1.1055 to 2.2"}));
        EXPECT_FALSE(fs::exists(marker())) << "the script ran before the manager went";

        // With the default shell behavior the destructor starts the command, which is why the
        // marker had to be absent until now.
        rig.reset();
        const QStringList started = markerLines();
        ASSERT_FALSE(started.isEmpty());
        // The path must arrive unchanged, with "$HOME" and the backquotes not expanded by the
        // shell. The unpack folder's name lies between the two parts compared and is left open.
        EXPECT_TRUE(started[0].startsWith(folder + QLatin1Char('/'))) << started[0].toStdString();
        EXPECT_TRUE(started[0].endsWith(QStringLiteral("/vellumo/vellumo.sh")))
            << started[0].toStdString();
        QStringList arguments = {QStringLiteral("--suinstall=") + appDirectory()};
        if (row.automatic) arguments << QStringLiteral("--sunolaunch=true");
        EXPECT_EQ(started.mid(1), arguments);
    }
}

TEST_F(ManagerUnpack, ABadPackageFailsOnceAndRunsNothing) {
    const std::string outside = scratch_.file("outside");
    fs::create_directories(outside);
    // A script really exists behind the link, so "vellumo/vellumo.sh" would resolve if links were
    // simply followed. The row with the link therefore tests where it leads, not a missing file.
    softwareupdate_test::writeFile(outside + "/vellumo.sh", script());
    const std::string body = "the body of a file that is stored as it is";
    enum HashKind { Right, Wrong, Empty };
    struct Row {
        const char* what;
        Packager packager;
        std::vector<ArchiveEntry> entries;
        HashKind hash;
        // The one failure; a text ending in "*" is a prefix.
        QString failure;
        // Tells whether anything is written to the unpack folder, not whether unpacking succeeds.
        // The rows with a broken checksum leave files behind and still fail.
        bool unpacks;
        bool storedWithFlippedBody = false;
    };
    const Row rows[] = {
        {"no application folder",
         Packager::Zip,
         {{"other/other.sh", script()}},
         Right,
         "updateFailed 9 ",
         true},
        {"the script behind a link leading out",
         Packager::SevenZipCommand,
         {{"vellumo", outside, ArchiveEntry::Link}},
         Right,
         "updateFailed 9 ",
         true},
        {"a wrong hash", Packager::Zip, applicationEntries(), Wrong, "updateFailed 5 md5 mismatch",
         false},
        {"an empty hash", Packager::SevenZip, applicationEntries(), Empty,
         "updateFailed 5 md5 mismatch", false},
        {"a ZIP entry with a broken checksum",
         Packager::Zip,
         {{"vellumo/vellumo.sh", script(), ArchiveEntry::File, 0755}, {"data.txt", body}},
         Right,
         "updateFailed 5 error -105 with zipfile in unzCloseCurrentFile",
         true,
         true},
        {"a 7z entry with a broken checksum",
         Packager::SevenZip,
         {{"vellumo/vellumo.sh", script(), ArchiveEntry::File, 0755}, {"data.txt", body}},
         Right,
         "updateFailed 5 Error *",
         true,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(marker());
        events_.sent.clear();
        const std::string package =
            makePackage(row.packager, row.entries, row.storedWithFlippedBody);
        // The entries are stored uncompressed so that the body can be found in the archive byte
        // for byte. The hash is taken after the flip and matches the damaged package, so the
        // failure has to come from the entry's own checksum.
        if (row.storedWithFlippedBody) softwareupdate_test::flipBytes(package, body);
        const QString hash = row.hash == Right ? md5Of(package)
                             : row.hash == Wrong
                                 ? QStringLiteral("0123456789abcdef0123456789abcdef")
                                 : QString();
        // Outside the update folder, so that what was unpacked stays to be seen.
        const QString folder =
            QString::fromStdString(scratch_.file("packages-" + std::to_string(packages_)));
        auto rig = offer(package, hash, folder);
        Manager& manager = *rig->manager;
        SignalLog log(manager);
        // Automatic mode would go on to install without being asked, so a bad package gets every
        // chance to start its script here.
        manager.decompress(true);
        ASSERT_TRUE(
            waitFor([&] { return log.seen.filter(QStringLiteral("updateFailed")).size() > 0; }));
        rig.reset();  // waits for the unpack task

        // Counted only after the manager is gone, so a second failure reported up to its end would
        // be caught.
        const QStringList failures = log.seen.filter(QStringLiteral("updateFailed"));
        ASSERT_EQ(failures.size(), 1) << log.seen.join(QLatin1Char(',')).toStdString();
        if (row.failure.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(failures[0].startsWith(row.failure.chopped(1)))
                << failures[0].toStdString();
        else
            EXPECT_EQ(failures[0], row.failure);
        // Only a package that unpacked gets as far as ReadyState.
        const bool unpacked = row.failure.startsWith(QStringLiteral("updateFailed 9"));
        EXPECT_EQ(log.seen.contains(QStringLiteral("state 5")), unpacked)
            << log.seen.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(events_.sent.filter(QStringLiteral("Update/Failed/")).size(), 1);
        EXPECT_FALSE(fs::exists(marker())) << "a script ran";

        // The package and the unpack folder beside it; with a refused hash
        // that folder stays empty.
        int folders = 0;
        for (const auto& entry : fs::directory_iterator(folder.toStdString())) {
            if (!entry.is_directory()) continue;
            ++folders;
            EXPECT_EQ(fs::is_empty(entry.path()), !row.unpacks) << entry.path();
        }
        // The folder's name carries the package number, so each row has a new one and the single
        // directory in it is the unpack folder.
        EXPECT_EQ(folders, 1);
    }
}

TEST_F(ManagerUnpack, ResetLeavesWhatAnUnpackedLinkLeadsTo) {
    const std::string outside = scratch_.file("kept");
    fs::create_directories(outside);
    softwareupdate_test::writeFile(outside + "/precious.txt", "keep me");
    std::vector<ArchiveEntry> entries = applicationEntries();
    // One link sits directly in the application folder and one a level deeper. A recursive removal
    // that followed either would delete "precious.txt" from the folder outside.
    entries.push_back({"vellumo/outside", outside, ArchiveEntry::Link});
    entries.push_back({"vellumo/folder/outside", outside, ArchiveEntry::Link});
    const std::string package = makePackage(Packager::SevenZipCommand, entries);
    auto rig =
        offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
    rig->manager->decompress(false);
    ASSERT_TRUE(settled(*rig->manager));
    // A failed unpack settles too, and would leave the links unmade and the rest of the test
    // without meaning.
    ASSERT_EQ(rig->manager->state(), Manager::ReadyState);
    rig.reset();

    // A new manager clears the update folder.
    ManagerRig next;
    EXPECT_FALSE(fs::exists(Manager::updateFolder().toStdString()));
    EXPECT_EQ(softwareupdate_test::readFile(outside + "/precious.txt"), "keep me");
}

TEST_F(ManagerUnpack, AnUnpackFolderThatCannotBeMadeFails) {
    const std::string package = makePackage(Packager::Zip, applicationEntries());
    auto rig =
        offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
    // The unpack folder goes beside the package, in a folder that is gone.
    rig->manager->setPackageFile(QString::fromStdString(scratch_.file("gone/package.zip")));
    SignalLog log(*rig->manager);
    rig->manager->decompress(true);
    // Compared without turning the event loop, so the failure must be reported before decompress
    // returns. The state is back at 0 before updateFailed is sent, so a receiver finds the manager
    // idle.
    EXPECT_EQ(log.seen,
              QStringList({"state 4", "state 0", "updateFailed 4 can't create output directory"}));
}

TEST_F(ManagerUnpack, WithCallOnQuitTheScriptStartsWhenTheApplicationQuits) {
    const auto rig = installingOnQuit();
    ASSERT_TRUE(rig);
    Manager& manager = *rig->manager;
    // What the application's aboutToQuit calls.
    ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "applicationAboutToQuit"));
    // The script's own path is dropped. No "--sunolaunch" follows, since this update was asked for
    // and not automatic.
    EXPECT_EQ(markerLines().mid(1), QStringList({"--suinstall=" + appDirectory()}));
}

// An install command that cannot start at the quit is a failure told and
// logged, never a start handed over and taken for one.
TEST_F(ManagerUnpack, AnInstallCommandThatDoesNotStartAtTheQuitFails) {
    const auto rig = installingOnQuit();
    ASSERT_TRUE(rig);
    Manager& manager = *rig->manager;
    SignalLog log(manager);
    {
        // The shell is on no folder of the search path.
        const std::string empty = scratch_.file("empty-path");
        fs::create_directories(empty);
        // The path has to be changed only now, after the package is unpacked and the manager is
        // installing, so that nothing but the start of the command meets the empty folder.
        const corvane_test::ScopedEnv path("PATH", empty.c_str());
        ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "applicationAboutToQuit"));
    }
    // SignalLog puts a blank between the error number and its description, so the text ending in a
    // blank means the description is empty.
    EXPECT_EQ(log.seen.filter(QStringLiteral("updateFailed")),
              QStringList({QStringLiteral("updateFailed 8 ")}));
    EXPECT_FALSE(fs::exists(marker())) << "the script ran";
}

// The destructor starts the install command after the event loop, while
// other threads may hold locks: the launcher made at start starts it (no
// copy of this process runs first), in a session of its own, reading
// nothing, and reaps it.
TEST_F(ManagerUnpack, TheInstallCommandIsSpawnedOnTheWayOut) {
    // Reports five lines: the shell's process number, its parent's, its session from field 6 of
    // its stat file, the target of its standard input, and the argument. Splitting at blanks finds
    // field 6 only because the process name in field 2 contains none.
    const std::string report =
        "#!/bin/sh\n{ echo \"$$\"; echo \"$PPID\"; cut -d' ' -f6 /proc/$$/stat; "
        "readlink /proc/$$/fd/0; printf '%s\\n' \"$@\"; } > '" +
        marker() + ".part' && mv '" + marker() + ".part' '" + marker() + "'\n";
    const std::string package =
        makePackage(Packager::Zip, {{"vellumo/vellumo.sh", report, ArchiveEntry::File, 0755}});
    auto rig =
        offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
    rig->manager->decompress(false);
    ASSERT_TRUE(settled(*rig->manager));
    rig->manager->install();
    ASSERT_EQ(rig->manager->state(), Manager::InstallingState);

    std::atomic<bool> stop{false};
    // Another thread allocating all along.
    std::thread busy([&] {
        while (!stop.load()) {
            const auto block = std::make_unique<char[]>(4096);
            block[0] = 1;
        }
    });
    // The manager goes while the other thread is still allocating, and that thread is stopped only
    // afterwards. No ASSERT may stand between its start and the join, because returning early
    // would destroy a joinable thread and end the process.
    rig.reset();
    stop.store(true);
    busy.join();

    const QStringList seen = markerLines();
    ASSERT_EQ(seen.size(), 5) << seen.join('|').toStdString();
    const pid_t shell = seen[0].toInt();
    // The parent is the launcher and not this test process, which shows who started the command.
    EXPECT_EQ(seen[1].toLongLong(), Base::Launcher::processId());
    // A session number equal to the process number means that the script leads a session of its
    // own.
    EXPECT_EQ(seen[2].toInt(), shell);
    EXPECT_EQ(seen[3], "/dev/null");
    EXPECT_EQ(seen[4], "--suinstall=" + appDirectory());
    // A process that has ended keeps its entry under /proc until its parent waits for it, so the
    // entry's disappearance shows that it was reaped.
    EXPECT_TRUE(waitFor([shell] {
        return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(shell));
    })) << "the command was left unreaped";
}

TEST_F(ManagerUnpack, AFailedUnpackRemovesTheUpdateFolderWhenItsTaskEnds) {
    const std::string body = "the body of a file that is stored as it is";
    const std::string package = makePackage(
        Packager::SevenZip, {{"vellumo/vellumo.sh", script()}, {"data.txt", body}}, true);
    softwareupdate_test::flipBytes(package, body);
    auto rig =
        offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
    SignalLog log(*rig->manager);
    rig->manager->decompress(false);
    ASSERT_TRUE(
        waitFor([&] { return !log.seen.filter(QStringLiteral("updateFailed")).isEmpty(); }));
    // The removal may come later than the failure signal, so it gets a wait of its own. The rig is
    // still alive, so this is not the clearing done by a new manager's constructor.
    EXPECT_TRUE(waitFor([] { return !QFileInfo::exists(Manager::updateFolder()); }));
}

// The unpack task against the manager's thread: the cancel flag, the
// reports it posts and the manager's end while it runs.
class ManagerUnpackThreads : public ManagerUnpack {
protected:
    static constexpr int largeCount = 3000;

    // Many small entries, so that the task is still running when the first
    // report reaches the manager.
    std::string makeLargePackage() {
        // Adds 3000 files of 4096 bytes, about 12 MB, to the four usual entries. They are stored
        // uncompressed.
        std::vector<ArchiveEntry> entries = applicationEntries();
        for (int i = 0; i < largeCount; ++i)
            entries.push_back({"data/" + std::to_string(i), corvane_test::patternBytes(4096)});
        return makePackage(Packager::Zip, entries, true);
    }
};

TEST_F(ManagerUnpackThreads, CancelStopsALargeUnpack) {
    const std::string package = makeLargePackage();
    auto rig =
        offer(package, md5Of(package), Manager::updateFolder() + QStringLiteral("/download"));
    Manager& manager = *rig->manager;
    SignalLog log(manager);
    // The log was connected first and Qt calls slots in the order of connection, so the first
    // progress value is noted before cancel() runs. Later reports may call cancel() again, yet one
    // failure is expected.
    QObject::connect(&manager, &Manager::extractProgress, &manager,
                     [&manager] { manager.cancel(); });
    manager.decompress(false);
    ASSERT_TRUE(settled(manager));
    EXPECT_EQ(log.seen, QStringList({"state 4", "state 0", "updateFailed 0 "}));
    ASSERT_FALSE(log.progress.isEmpty());
    // A last value below 100 shows that the task stopped before the end of the archive.
    EXPECT_LT(log.progress.last(), 100);
    EXPECT_EQ(events_.sent.filter(QStringLiteral("Update/Failed/")).size(), 1);
}

TEST_F(ManagerUnpackThreads, AManagerDestroyedDuringALargeUnpackStopsIt) {
    const std::string package = makeLargePackage();
    // The folder is outside the update folder, so the files written so far stay there to be
    // counted.
    const QString folder = QString::fromStdString(scratch_.file("large"));
    auto rig = offer(package, md5Of(package), folder);
    SignalLog log(*rig->manager);
    // Asked mode is needed because an automatic unpack reports no progress, and the wait below
    // would then run out.
    rig->manager->decompress(false);
    ASSERT_TRUE(waitFor([&] { return !log.progress.isEmpty(); }));
    rig.reset();

    // The task ended with the manager and left most entries unwritten.
    std::size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.toStdString()))
        written += entry.is_regular_file() ? 1 : 0;
    // A complete unpack would give 3004 regular files: 3000 data files, three from the application
    // entries, and the package itself, which lies in the same folder. Fewer than 3000 therefore
    // means that the task was cut short.
    EXPECT_LT(written, static_cast<std::size_t>(largeCount));
    EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
