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
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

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

    // What it holds once it waits at the gate (the loader's files of its
    // start close by then).
    const QStringList expected{QStringLiteral("0 /dev/null"), QStringLiteral("1 /dev/null"),
                               QStringLiteral("2 /dev/null")};
    QStringList held;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            held.clear();
            for (const QFileInfo& entry : QDir(proc + QStringLiteral("/fd"))
                                              .entryInfoList(QDir::AllEntries | QDir::System |
                                                                 QDir::NoDotAndDotDot,
                                                             QDir::Name))
                held << entry.fileName() + ' ' + entry.symLinkTarget();
            return held == expected;
        },
        base_test::waitMs))
        << held.join(QLatin1Char('|')).toStdString();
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

// Bytes that are no UTF-8 (Latin-1 letters) in the environment and the
// arguments reach the program as they are.
TEST_F(Launcher, EnvironmentAndArgumentsReachTheProgramByteForByte) {
    const QByteArray latin1Home = QFile::encodeName(path(QString())) + "caf\xe9-\xe4\xf6\xfc";
    const struct {
        const char* name;
        const char* variable;
        QByteArray value;
    } rows[] = {
        {"HOME", "HOME", latin1Home},
        {"an XDG folder", "XDG_DATA_HOME", latin1Home + "/share\xff"},
        {"a blank and a line feed", "CORVANE_LAUNCHER_WORD", QByteArray("a b\n\xe9")},
    };
    for (const auto& row : rows) {
        const QByteArray old = qgetenv(row.variable);
        const bool had = qEnvironmentVariableIsSet(row.variable);
        qputenv(row.variable, row.value);
        const QString out = path(QStringLiteral("env-") + QString::fromLatin1(row.variable));
        // The variable's value, then the argument given as bytes.
        const QByteArray script = QByteArrayLiteral("{ printf '%s\\0' \"$") + row.variable +
                                  "\" \"$1\"; } > \"$0.part\" && mv \"$0.part\" \"$0\"";
        std::optional<int> outcome;
        QObject context;
        const bool asked = Base::Launcher::startBytes(
            "/bin/sh", {"-c", script, QFile::encodeName(out), row.value}, &context,
            [&](int error) { outcome = error; });
        if (had)
            qputenv(row.variable, old);
        else
            qunsetenv(row.variable);
        ASSERT_TRUE(asked) << row.name;
        EXPECT_EQ(waitForFile(out), row.value + '\0' + row.value + '\0') << row.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, base_test::waitMs));
        EXPECT_EQ(outcome.value_or(-1), 0) << row.name;
    }
}

// Many starts asked for at once from other threads while the application's
// thread, which reads the answers, is busy (here: waiting for those
// threads): every start handed over is told, none is lost on the way.
TEST_F(Launcher, EveryStartOfABurstIsToldWhileTheWindowIsBusy) {
    constexpr int starts = 2000;
    constexpr int threads = 4;
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    int told = 0;
    int toldStarted = 0;
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < starts / threads; ++i) {
                // A full queue is a refusal told at once: ask again until
                // it takes the start.
                while (Base::Launcher::available() &&
                       !start(QStringLiteral("/bin/true"), {}, nullptr, [&](int error) {
                           ++told;
                           if (error == 0) ++toldStarted;
                       }))
                    ++refused;
                ++accepted;
            }
        });
    for (std::thread& asker : askers) asker.join();
    ASSERT_TRUE(Base::Launcher::available());
    EXPECT_EQ(accepted.load(), starts);
    // Each start is a fork of the launcher: slow under the sanitizers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == starts; }, base_test::waitMs * 4))
        << told << " of " << starts << " told, " << refused.load() << " refusals on the way";
    EXPECT_EQ(toldStarted, starts);
    // Nothing more comes.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, starts);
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

// A launcher of its own (base_helper serving on a socket of this test) fed
// what no application of ours sends.
class LauncherSocket : public ::testing::Test {
protected:
    // The wire form of a request's head and of an answer.
    struct Head {
        std::uint64_t id;
        std::uint32_t flags;
        std::uint32_t argumentCount;
        std::uint32_t environmentCount;
    };
    struct Answer {
        std::uint64_t id;
        std::int32_t error;
    };

    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        socket_ = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        const QByteArray helper = BASE_HELPER_PATH;
        char* argv[] = {const_cast<char*>(helper.constData()), nullptr};
        std::vector<QByteArray> environment{"BASE_HELPER_MODE=launcher"};
        for (char** entry = environ; *entry; ++entry)
            if (!QByteArray(*entry).startsWith("BASE_HELPER_MODE=")) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (QByteArray& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, helper.constData(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
    }
    void TearDown() override {
        if (socket_ >= 0) ::close(socket_);
        // It ends once its socket closed.
        if (pid_ > 0) {
            auto ended = std::async(std::launch::async, [this] {
                int status = 0;
                return ::waitpid(pid_, &status, 0) == pid_;
            });
            if (ended.wait_for(std::chrono::milliseconds(base_test::waitMs)) !=
                std::future_status::ready) {
                ADD_FAILURE() << "the launcher outlived its socket";
                ::kill(pid_, SIGKILL);
            }
            EXPECT_TRUE(ended.get());
        }
    }

    static void word(QByteArray& message, const QByteArray& bytes) {
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message.append(bytes);
    }
    // A request for `program` with `environment`.
    static QByteArray request(std::uint64_t id, const QByteArray& program,
                              const QList<QByteArray>& environment = {}, std::uint32_t flags = 0) {
        const Head head{id, flags, 1, static_cast<std::uint32_t>(environment.size())};
        QByteArray message(reinterpret_cast<const char*>(&head), sizeof head);
        word(message, program);
        for (const QByteArray& entry : environment) word(message, entry);
        return message;
    }
    bool send(const QByteArray& message, const std::vector<int>& descriptors = {}) {
        iovec part{const_cast<char*>(message.constData()), static_cast<std::size_t>(message.size())};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
        if (!descriptors.empty()) {
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
        }
        return ::sendmsg(socket_, &header, MSG_NOSIGNAL) == message.size();
    }
    // The next answer, within the tests' bound.
    std::optional<Answer> answer() {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, base_test::waitMs) <= 0) return std::nullopt;
        Answer got{};
        if (::recv(socket_, &got, sizeof got, 0) != sizeof got) return std::nullopt;
        return got;
    }
    // Whether the launcher still serves: a start of a missing program is
    // answered.
    void expectServes(const char* name) {
        const std::uint64_t id = nextId_++;
        ASSERT_TRUE(send(request(id, "/no/such/program"))) << name;
        const std::optional<Answer> got = answer();
        ASSERT_TRUE(got.has_value()) << name << ": no answer";
        EXPECT_EQ(got->id, id) << name;
        EXPECT_EQ(got->error, ENOENT) << name;
    }
    int descriptorsHeld() const {
        return QDir(QStringLiteral("/proc/%1/fd").arg(pid_))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    }

    int socket_ = -1;
    pid_t pid_ = 0;
    std::uint64_t nextId_ = 1000000;
};

TEST_F(LauncherSocket, HostileInputIsRefusedOrServedAndNeverEndsOrHoldsIt) {
    expectServes("at its start");
    const int heldAtStart = descriptorsHeld();

    // An empty message is no request, and no end.
    ASSERT_TRUE(send(QByteArray()));
    expectServes("after an empty message");

    // A start with three descriptors: refused, and none of them kept (the
    // pipes' read ends see their end of file once the launcher let go).
    {
        int pipes[3][2];
        for (auto& ends : pipes) ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ASSERT_TRUE(send(request(7, "/bin/true", {}, 1), {pipes[0][1], pipes[1][1], pipes[2][1]}));
        for (auto& ends : pipes) ::close(ends[1]);
        const std::optional<Answer> got = answer();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->id, 7u);
        EXPECT_EQ(got->error, EINVAL);
        for (auto& ends : pipes) {
            char byte = 0;
            pollfd ready{ends[0], POLLIN, 0};
            EXPECT_EQ(::poll(&ready, 1, base_test::waitMs), 1);
            EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "a descriptor was kept";
            ::close(ends[0]);
        }
        // A descriptor with a start that asked for none is refused too.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ASSERT_TRUE(send(request(8, "/bin/true"), {ends[1]}));
        ::close(ends[1]);
        const std::optional<Answer> second = answer();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->error, EINVAL);
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), 0);
        ::close(ends[0]);
    }
    expectServes("after descriptors");

    // Short and malformed heads: nothing to answer to, nothing kept.
    ASSERT_TRUE(send(QByteArray("\x01\x02\x03", 3)));
    {
        QByteArray lying = request(9, "/bin/true");
        lying.append("trailing");
        ASSERT_TRUE(send(lying));
        const std::optional<Answer> got = answer();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->id, 9u);
        EXPECT_EQ(got->error, EINVAL);
    }
    expectServes("after malformed requests");

    // A search path of 150,000 empty folders: the search is cut, the
    // program is told missing, and the launcher goes on.
    {
        const QByteArray path = "PATH=" + QByteArray(150000, ':');
        ASSERT_TRUE(send(request(10, "no-such-program-anywhere", {path})));
        const std::optional<Answer> got = answer();
        ASSERT_TRUE(got.has_value()) << "the huge search path was never answered";
        EXPECT_EQ(got->id, 10u);
        EXPECT_EQ(got->error, ENOENT);
    }
    expectServes("after a huge search path");

    // Answers nobody reads for a while, far more than the socket holds:
    // none is dropped, and the launcher never waits for the reader (the
    // requests, sent as they are taken, would wait for it otherwise).
    {
        constexpr std::uint64_t first = 100;
        constexpr std::uint64_t count = 800;
        auto sending = std::async(std::launch::async, [&] {
            for (std::uint64_t id = first; id < first + count; ++id)
                if (!send(request(id, "/no/such/program"))) return false;
            return true;
        });
        ASSERT_EQ(sending.wait_for(std::chrono::milliseconds(base_test::waitMs * 4)),
                  std::future_status::ready)
            << "the launcher stopped taking requests while its answers were unread";
        ASSERT_TRUE(sending.get());
        std::vector<std::uint64_t> answered;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::optional<Answer> got = answer();
            if (!got) break;
            EXPECT_EQ(got->error, ENOENT);
            answered.push_back(got->id);
        }
        std::sort(answered.begin(), answered.end());
        std::vector<std::uint64_t> expected;
        for (std::uint64_t id = first; id < first + count; ++id) expected.push_back(id);
        EXPECT_EQ(answered, expected);
    }
    expectServes("after unread answers");

    // A waited run whose pipe is full: the launcher does not wait for it.
    {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const std::vector<char> fill(1 << 20, 'x');
        while (::write(ends[1], fill.data(), fill.size()) > 0) {
        }
        ASSERT_TRUE(send(request(11, "/no/such/program", {}, 1), {ends[1]}));
        ::close(ends[1]);
        const std::optional<Answer> got = answer();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->error, ENOENT);
        ::close(ends[0]);
    }
    expectServes("after a full pipe");
    EXPECT_EQ(descriptorsHeld(), heldAtStart);
}

// The application's main thread ended while another of its threads still
// runs (as one held by a share that does not answer keeps the process):
// its launcher ends then, not with the last thread.
TEST(LauncherOutlived, ItEndsWithTheMainThreadOfTheApplication) {
    base_test::Helper helper(QStringLiteral("launcher-outlived"));
    const QString pid = helper.readLine();
    ASSERT_FALSE(pid.isEmpty());
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    // Ended: gone, or a zombie its parent, whose main thread is gone, never
    // reaps.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly)) return true;
            const QByteArray line = file.readAll();
            const int end = line.lastIndexOf(')');
            return end > 0 && line.mid(end + 2, 1) == "Z";
        },
        base_test::waitMs))
        << "the launcher lingers while the application's other thread runs";
    EXPECT_EQ(helper.process().state(), QProcess::Running);
    EXPECT_TRUE(helper.finish());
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
