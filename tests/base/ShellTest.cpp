/*
 * Runs Base::Shell against real commands and scripts in a scratch folder and judges them by their
 * result and by the files they leave behind. The fixture builds the paths and the recording
 * script, and waited() takes blocking calls off the test's thread. A marker file that must stay
 * absent proves that something did not run, so those checks come before the call that creates it.
 * Map merging and the system country are tested without the fixture.
 */
#include "base/Shell.h"

#include "support/ScratchFolder.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>

namespace {

class ShellTest : public ::testing::Test {
protected:
    QString path(const QString& name) const {
        return QString::fromStdString(scratch_.folder().string()) + QLatin1Char('/') + name;
    }
    // A script in an awkward folder that records its arguments in `out`.
    QString writeScript(const QString& out) {
        // Both %1 become the path of the "pwned" file, so a shell that expanded this name would
        // create that file. The path's own slashes split the name into nested folders, hence
        // mkpath.
        const QString folder = path(QStringLiteral("a b\"$(touch %1);`touch %1`").arg(pwned()));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString script = folder + QStringLiteral("/run $x.sh");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes the argument count and the first two arguments, so no arguments read back as
        // "0||". The second echo goes to standard output, apart from `out`.
        file.write(
            QStringLiteral("#!/bin/sh\necho \"$#|$1|$2\" > '%1'\necho noise\n").arg(out).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return script;
    }
    QString pwned() const { return path(QStringLiteral("pwned")); }
    // Runs `call` on a thread of its own, as a command that is waited for
    // must be: the GUI thread never waits for one.
    template <class Call>
    static bool waited(Call call) {
        // The future's destructor waits for the thread even after a timeout, so whatever `call`
        // captured by reference outlives its use.
        auto result = std::async(std::launch::async, call);
        if (result.wait_for(std::chrono::milliseconds(base_test::waitMs)) !=
            std::future_status::ready) {
            ADD_FAILURE() << "a command did not end";
            return false;
        }
        return result.get();
    }
    static QString read(const QString& file) {
        QFile f(file);
        // An unreadable file and an empty one both read as empty; trimming takes off the newline
        // that echo adds.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    corvane_test::ScratchFolder scratch_{"shell"};
};

TEST_F(ShellTest, ExecuteResultsAndElevation) {
    using Base::Shell::execute;
    using Base::Shell::executeCommand;
    const QString marker = path(QStringLiteral("ran"));
    const QString touch = QStringLiteral("touch '%1'").arg(marker);
    EXPECT_FALSE(Base::Shell::isElevationAvailable());
    // With no elevation available, a call that asks for it fails and does not fall back to a plain
    // run, which would leave the marker.
    EXPECT_FALSE(waited([&] { return execute(touch, true, true); }));
    EXPECT_FALSE(waited([&] { return executeCommand(touch, 1, true); }));
    EXPECT_FALSE(QFileInfo::exists(marker));

    EXPECT_FALSE(waited([] { return execute(QStringLiteral("exit 1"), false, true); }));
    // The GUI thread is never made to wait: refused, nothing runs.
    EXPECT_FALSE(executeCommand(touch, 0, true));
    // Has to precede the next call, which creates the marker.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(waited([&] { return executeCommand(touch, 0, true); }));
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Not waiting, the shell is only handed the line.
    EXPECT_TRUE(execute(QStringLiteral("no-such-command-here"), false, false));
}

TEST_F(ShellTest, ScriptPathIsNeverShellText) {
    const QString out = path(QStringLiteral("script.out"));
    const QString script = writeScript(out);
    EXPECT_FALSE(waited([&] { return Base::Shell::executeScript(script, 1, true); }));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(waited([&] { return Base::Shell::executeScript(script, 0, true); }));
    EXPECT_EQ(read(out), QStringLiteral("0||"));
    EXPECT_FALSE(QFileInfo::exists(pwned()));
}

TEST_F(ShellTest, QuietProgramGetsArgumentsAsQuoted) {
    using Base::Shell::executeQuiet;
    const QString out = path(QStringLiteral("quiet.out"));
    const QString script = writeScript(out);
    EXPECT_FALSE(waited([&] { return executeQuiet(script, QStringLiteral("x"), 1, true); }));
    EXPECT_FALSE(QFileInfo::exists(out));

    // Quotes group words and are then dropped: two arguments arrive, and $(two) stays literal
    // because no shell expands it.
    EXPECT_TRUE(waited(
        [&] { return executeQuiet(script, QStringLiteral("\"one $(two)\" three"), 0, true); }));
    EXPECT_EQ(read(out), QStringLiteral("2|one $(two)|three"));
    // A leftover result would satisfy the polling below before the next run has written anything.
    QFile::remove(out);

    EXPECT_TRUE(executeQuiet(script, QString(), 2, false));
    // The redirection creates the file before echo fills it, so the wait is for content, not for
    // existence.
    EXPECT_TRUE(QTest::qWaitFor([&out] { return !read(out).isEmpty(); }, base_test::waitMs));
    EXPECT_EQ(read(out), QStringLiteral("0||"));
    EXPECT_FALSE(QFileInfo::exists(pwned()));

    const QString missing = path(QStringLiteral("missing"));
    EXPECT_FALSE(waited([&] { return executeQuiet(missing, QString(), 0, true); }));
    // Not waiting, the request is handed over; the failed start is the
    // launcher's to tell (its own tests).
    EXPECT_TRUE(executeQuiet(missing, QString(), 0, false));
}

TEST(MergeVariantMaps, ReplacesWholeValuesAndKeepsCaseApart) {
    QVariantMap target{{QStringLiteral("key"), 1},
                       {QStringLiteral("nested"), QVariantMap{{QStringLiteral("a"), 1}}}};
    const QVariantMap before = target;
    EXPECT_EQ(Base::mergeVariantMaps(target, {}), before);
    EXPECT_EQ(target, before);

    const QVariantMap source{{QStringLiteral("Key"), 2},
                             {QStringLiteral("nested"), QVariantMap{{QStringLiteral("b"), 2}}}};
    const QVariantMap merged = Base::mergeVariantMaps(target, source);
    // "nested" is replaced whole, so its "a" is gone, while "key" and "Key" remain two entries.
    // The merge changes `target` itself as well as returning the result.
    const QVariantMap expected{{QStringLiteral("key"), 1},
                               {QStringLiteral("Key"), 2},
                               {QStringLiteral("nested"), QVariantMap{{QStringLiteral("b"), 2}}}};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(target, expected);
}

TEST(SystemCountry, AnyCountryWithoutAsking) {
    EXPECT_EQ(Base::systemCountry(true), QLocale::AnyCountry);
    EXPECT_EQ(Base::systemCountry(false), QLocale::system().country());
}

}  // namespace
