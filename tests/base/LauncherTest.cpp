#include "base/Launcher.h"

#include "support/ScratchFolder.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <optional>

namespace {

using Base::Launcher::start;

class Launcher : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Base::Launcher::available()); }

    QString path(const QString& name) const {
        return QString::fromStdString(scratch_.folder().string()) + QLatin1Char('/') + name;
    }
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits until `file` exists whole (the scripts write a partial name and
    // rename it); its bytes.
    static QByteArray waitForFile(const QString& file) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file); }, base_test::waitMs))
            << file.toStdString();
        return read(file);
    }
    // A shell line run by sh with `arguments` as $1, $2…; what it writes to
    // "$OUT.part" becomes $OUT once whole.
    bool startScript(const QString& line, const QString& out, const QStringList& arguments = {},
                     QObject* context = nullptr, Base::Launcher::Done done = {}) {
        return start(QStringLiteral("/bin/sh"),
                     QStringList{QStringLiteral("-c"),
                                 QStringLiteral("OUT='%1'; { %2; } > \"$OUT.part\" && "
                                                "mv \"$OUT.part\" \"$OUT\"")
                                     .arg(out, line),
                                 QStringLiteral("sh")} +
                         arguments,
                     context, std::move(done));
    }

    corvane_test::ScratchFolder scratch_{"launcher"};
};

TEST_F(Launcher, ArgumentsArriveByteForByteAndNoShellReadsThem) {
    const QString pwned = path(QStringLiteral("pwned"));
    const QStringList arguments{QStringLiteral("plain"),
                                QString(),
                                QStringLiteral("two words"),
                                QStringLiteral("$(touch %1)").arg(pwned),
                                QStringLiteral("`touch %1`; touch %1").arg(pwned),
                                QStringLiteral("'\"\\*?[a]~ &|>"),
                                QStringLiteral("tab\tnew\nline"),
                                QStringLiteral("Grüße 日本"),
                                QStringLiteral("--option=value")};
    const QString out = path(QStringLiteral("arguments"));
    std::optional<int> outcome;
    QObject context;
    ASSERT_TRUE(startScript(QStringLiteral("printf '%s\\0' \"$@\""), out, arguments, &context,
                            [&](int error) { outcome = error; }));
    QByteArray expected;
    for (const QString& argument : arguments) expected += argument.toUtf8() + '\0';
    EXPECT_EQ(waitForFile(out), expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, base_test::waitMs));
    EXPECT_EQ(outcome.value_or(-1), 0);
    EXPECT_FALSE(QFileInfo::exists(pwned));
}

// Started in a session of its own, reading nothing, holding nothing of the
// process that asked, even a descriptor opened without close-on-exec; and
// the request returns while the program still runs.
TEST_F(Launcher, AProgramHoldsNothingOfOursAndStartsWithoutBeingWaitedFor) {
    const int leaky = ::open(path(QStringLiteral("open-here")).toLocal8Bit().constData(),
                             O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaky, 0);
    int leakyPipe[2];
    ASSERT_EQ(::pipe(leakyPipe), 0);

    const QString gate = path(QStringLiteral("gate"));
    ASSERT_EQ(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
    const QString out = path(QStringLiteral("pid"));
    // Tells its id, then becomes a program that waits at the gate.
    ASSERT_TRUE(start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("echo $$ > '%1.part' && mv '%1.part' '%1' && exec cat '%2'")
                           .arg(out, gate)}));
    const QString pid = QString::fromUtf8(waitForFile(out)).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    const QString proc = QStringLiteral("/proc/") + pid;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return read(proc + QStringLiteral("/cmdline")).startsWith("cat"); },
                        base_test::waitMs));

    QStringList held;
    for (const QFileInfo& entry :
         QDir(proc + QStringLiteral("/fd"))
             .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        held << entry.fileName() + ' ' + entry.symLinkTarget();
    EXPECT_EQ(held, QStringList({QStringLiteral("0 /dev/null"), QStringLiteral("1 /dev/null"),
                                 QStringLiteral("2 /dev/null")}));
    const QStringList stat = QString::fromLatin1(read(proc + QStringLiteral("/stat"))).split(' ');
    ASSERT_GT(stat.size(), 5);
    EXPECT_EQ(stat[5], pid) << "not in a session of its own";

    // The program still waits at the gate: let it go.
    const int opened = ::open(gate.toLocal8Bit().constData(), O_WRONLY);
    ASSERT_GE(opened, 0);
    ::close(opened);
    ::close(leaky);
    ::close(leakyPipe[0]);
    ::close(leakyPipe[1]);
}

TEST_F(Launcher, EndedProgramsAreReapedNotLeftAsZombies) {
    const QString out = path(QStringLiteral("pid"));
    ASSERT_TRUE(startScript(QStringLiteral("echo $$"), out));
    const QString pid = QString::fromUtf8(waitForFile(out)).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // An ended child that nobody reaps keeps its /proc entry as a zombie.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + pid); },
                                base_test::waitMs))
        << "process " << pid.toStdString() << " left unreaped";
}

TEST_F(Launcher, OutcomesOfStartsAndWaitedRuns) {
    // A program that cannot start is told to `done`, never by the request.
    std::optional<int> missing;
    QObject context;
    EXPECT_TRUE(start(path(QStringLiteral("no-such-program")), {}, &context,
                      [&](int error) { missing = error; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return missing.has_value(); }, base_test::waitMs));
    EXPECT_EQ(missing.value_or(0), ENOENT);

    // A context gone before the answer hears nothing.
    bool heard = false;
    {
        QObject gone;
        EXPECT_TRUE(start(QStringLiteral("true"), {}, &gone, [&](int) { heard = true; }));
    }
    EXPECT_FALSE(start(QString(), {}));
    // A program the search path does not hold is told, searched for by the
    // launcher.
    std::optional<int> notOnPath;
    EXPECT_TRUE(start(QStringLiteral("no-such-program-on-the-search-path"), {}, &context,
                      [&](int error) { notOnPath = error; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notOnPath.has_value(); }, base_test::waitMs));
    EXPECT_EQ(notOnPath.value_or(0), ENOENT);

    // Waiting is for other threads; the GUI thread is refused.
    const Base::Launcher::Exit onGuiThread = Base::Launcher::run(QStringLiteral("true"), {});
    EXPECT_EQ(onGuiThread.error, EDEADLK);

    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        int error;
        bool normal;
        int code;
    } rows[] = {
        {"success", QStringLiteral("true"), {}, 0, true, 0},
        {"exit code",
         QStringLiteral("sh"),
         {QStringLiteral("-c"), QStringLiteral("exit 3")},
         0,
         true,
         3},
        {"signal",
         QStringLiteral("sh"),
         {QStringLiteral("-c"), QStringLiteral("kill -9 $$")},
         0,
         false,
         -1},
        {"missing", path(QStringLiteral("no-such-program")), {}, ENOENT, false, -1},
    };
    for (const auto& row : rows) {
        auto ran = std::async(std::launch::async,
                              [&] { return Base::Launcher::run(row.program, row.arguments); });
        ASSERT_EQ(ran.wait_for(std::chrono::milliseconds(base_test::waitMs)),
                  std::future_status::ready)
            << row.name;
        const Base::Launcher::Exit exit = ran.get();
        EXPECT_EQ(exit.error, row.error) << row.name;
        EXPECT_EQ(exit.normal, row.normal) << row.name;
        EXPECT_EQ(exit.code, row.code) << row.name;
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

// Stands for the desktop's opener: records its arguments, NUL-separated.
class FakeOpener {
public:
    explicit FakeOpener(const QString& folder) : folder_(folder), oldPath_(qgetenv("PATH")) {
        QDir().mkpath(folder_);
        QFile script(folder_ + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.out\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", folder_.toLocal8Bit() + ':' + oldPath_);
    }
    ~FakeOpener() { qputenv("PATH", oldPath_); }
    // What it was last asked, once it has been.
    QByteArray asked() {
        const QString out = folder_ + QStringLiteral("/xdg-open.out");
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, base_test::waitMs));
        QFile file(out);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QFile::remove(out);
        return bytes;
    }

private:
    QString folder_;
    QByteArray oldPath_;
};

class Recorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(Launcher, UrlsGoToTheDesktopOpenerUnlessAHandlerTakesThem) {
    FakeOpener opener(path(QStringLiteral("bin")));
    const struct {
        const char* name;
        QUrl url;
        QByteArray argument;
    } rows[] = {
        {"page", QUrl(QStringLiteral("https://example.invalid/a b?q=Grüße&x=$(id)")),
         "https://example.invalid/a%20b?q=Gr%C3%BC%C3%9Fe&x=$(id)"},
        {"folder", QUrl::fromLocalFile(QStringLiteral("/srv/a folder/Ü")),
         "file:///srv/a%20folder/%C3%9C"},
        {"mail", QUrl(QStringLiteral("mailto:help@example.invalid?subject=a b")),
         "mailto:help@example.invalid?subject=a%20b"},
        {"other scheme", QUrl(QStringLiteral("ftp://example.invalid/f")),
         "ftp://example.invalid/f"},
    };
    QObject context;
    for (const auto& row : rows) {
        std::optional<int> outcome;
        EXPECT_TRUE(Base::Launcher::openUrl(row.url, &context, [&](int error) { outcome = error; }))
            << row.name;
        EXPECT_EQ(opener.asked(), row.argument + '\0') << row.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, base_test::waitMs))
            << row.name;
        EXPECT_EQ(outcome.value_or(-1), 0) << row.name;
    }

    // A handler registered the usual way takes its scheme's URLs instead.
    Recorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    const QUrl page(QStringLiteral("https://example.invalid/handled"));
    EXPECT_TRUE(Base::Launcher::openUrl(page));
    Base::Launcher::restoreUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(recorder.urls, QList<QUrl>{page});
    // Restored, the door opens them again.
    EXPECT_TRUE(Base::Launcher::openUrl(QUrl(QStringLiteral("https://example.invalid/again"))));
    EXPECT_EQ(opener.asked(), QByteArray("https://example.invalid/again") + '\0');
    EXPECT_EQ(recorder.urls, QList<QUrl>{page});

    EXPECT_FALSE(Base::Launcher::openUrl(QUrl()));
}

// The launcher stopped, then killed: requests are refused once its queue is
// full, the ones it never answered are told, later ones are refused at once.
// Its own suite: it ends this process's launcher.
TEST(LauncherGone, AFullQueueAndADeadLauncherAreRefusalsNotWaits) {
    ASSERT_TRUE(Base::Launcher::available());
    const pid_t launcher = static_cast<pid_t>(Base::Launcher::processId());
    ASSERT_GT(launcher, 0);
    ASSERT_EQ(::kill(launcher, SIGSTOP), 0);

    QObject context;
    int told = 0;
    int toldGone = 0;
    int handedOver = 0;
    // Far more than the socket holds.
    for (int i = 0; i < 100000; ++i) {
        if (!start(QStringLiteral("true"), {}, &context, [&](int error) {
                ++told;
                if (error == EPIPE) ++toldGone;
            }))
            break;
        ++handedOver;
    }
    EXPECT_GT(handedOver, 0);
    EXPECT_LT(handedOver, 100000) << "a full queue was never refused";
    EXPECT_TRUE(Base::Launcher::available());

    ASSERT_EQ(::kill(launcher, SIGKILL), 0);
    ASSERT_EQ(::waitpid(launcher, nullptr, 0), launcher);
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == handedOver; }, base_test::waitMs));
    EXPECT_EQ(toldGone, handedOver);
    EXPECT_FALSE(Base::Launcher::available());
    EXPECT_FALSE(start(QStringLiteral("true"), {}));
    EXPECT_FALSE(Base::Launcher::openUrl(QUrl(QStringLiteral("https://example.invalid/"))));
}

}  // namespace

#include "LauncherTest.moc"
