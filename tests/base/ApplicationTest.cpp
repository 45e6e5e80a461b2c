#include "base/Application.h"

#include "BaseTestSupport.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>

#include <QApplicationStateChangeEvent>
#include <QLockFile>
#include <QSharedMemory>

#include <signal.h>

#include <cstring>

namespace {

using base_test::Helper;

Helper startInstance(const QString& key, const QStringList& arguments = {},
                     std::map<QString, QString> environment = {}) {
    environment[QStringLiteral("BASE_HELPER_KEY")] = key;
    return Helper(QStringLiteral("instance"), arguments, environment);
}

// A second start with `arguments`, which must find the first and send.
void send(const QString& key, const QStringList& arguments) {
    Helper second = startInstance(key, arguments);
    EXPECT_EQ(second.readLine(), QStringLiteral("sent true"));
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.process().exitCode(), 0);
}

QChar stateByte(const QString& key) {
    QSharedMemory segment(key);
    if (!segment.attach(QSharedMemory::ReadOnly)) return QChar();
    segment.lock();
    const QChar state = QLatin1Char(static_cast<const char*>(segment.constData())[0]);
    segment.unlock();
    return state;
}

// True while the process's main thread sleeps: a start that lost the owner
// lock sleeps only between its polls for the owner's segment, or for an
// ending owner to let go.
bool pollsForSegment(const QProcess& process) {
    const long pid = static_cast<long>(process.processId());
    return corvane_test::sleeping(pid, pid);
}

struct MessageCase {
    const char* name;
    QStringList sent;      // one second start per text, in order
    QString lastReceived;  // what the first announces for the last text

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const MessageCase& row, std::ostream* os) { *os << row.name; }
};

class SingleInstanceMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SingleInstanceMessages, FirstAnnouncesEachTextOnce) {
    const MessageCase& row = GetParam();
    const QString key = base_test::uniqueKey(QString::fromUtf8(row.name));
    Helper first = startInstance(key);
    ASSERT_EQ(first.readLine(), QStringLiteral("first"));

    for (int i = 0; i < row.sent.size(); ++i) {
        send(key, {row.sent.at(i)});
        const QString expected =
            i + 1 == row.sent.size() ? row.lastReceived : row.sent.at(i).left(1023);
        EXPECT_EQ(first.readLine(), QStringLiteral("message ") + expected);
    }
    EXPECT_EQ(stateByte(key), QLatin1Char('0'));
    // A text announced twice would come before this one.
    send(key, {QStringLiteral("end")});
    EXPECT_EQ(first.readLine(), QStringLiteral("message end"));
    EXPECT_TRUE(first.finish());
}

const QString longText = QString(1500, QLatin1Char('y'));

INSTANTIATE_TEST_SUITE_P(
    Texts, SingleInstanceMessages,
    ::testing::Values(
        MessageCase{"blank", {QStringLiteral("a b")}, QStringLiteral("a b")},
        MessageCase{"fills", {QString(1023, QLatin1Char('x'))}, QString(1023, QLatin1Char('x'))},
        MessageCase{"longer", {longText}, longText.left(1023)},
        MessageCase{
            "shorterAfterLonger", {longText, QStringLiteral("short")}, QStringLiteral("short")},
        // 1022 bytes and a two-byte character: its first byte alone arrives.
        MessageCase{"cutCharacter",
                    {QString(1022, QLatin1Char('z')) + QChar(0xe9)},
                    QString(1022, QLatin1Char('z')) + QChar(0xfffd)}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(SingleInstance, SecondStartArgumentsJoinedByBlanks) {
    const QString key = base_test::uniqueKey();
    Helper first = startInstance(key);
    ASSERT_EQ(first.readLine(), QStringLiteral("first"));
    send(key, {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d")});
    EXPECT_EQ(first.readLine(), QStringLiteral("message a b c d"));
    EXPECT_TRUE(first.finish());
}

TEST(SingleInstance, SendInFirstReturnsFalseAndLeavesNothing) {
    const QString key = base_test::uniqueKey();
    Helper first = startInstance(key, {}, {{QStringLiteral("BASE_HELPER_SELF_SEND"), "1"}});
    ASSERT_EQ(first.readLine(), QStringLiteral("first"));
    EXPECT_EQ(first.readLine(), QStringLiteral("self-send false"));
    EXPECT_EQ(stateByte(key), QLatin1Char('0'));
    send(key, {QStringLiteral("real")});
    EXPECT_EQ(first.readLine(), QStringLiteral("message real"));
    EXPECT_TRUE(first.finish());
}

TEST(SingleInstance, SecondStartCallKeepsKeyAndTimer) {
    const QString key = base_test::uniqueKey(QStringLiteral("one"));
    const QString other = base_test::uniqueKey(QStringLiteral("two"));
    Helper first = startInstance(key, {}, {{QStringLiteral("BASE_HELPER_AGAIN"), other}});
    ASSERT_EQ(first.readLine(), QStringLiteral("timers 1"));
    ASSERT_EQ(first.readLine(), QStringLiteral("first"));
    send(key, {QStringLiteral("still")});
    EXPECT_EQ(first.readLine(), QStringLiteral("message still"));

    // Nobody owns the other key.
    Helper alone = startInstance(other);
    EXPECT_EQ(alone.readLine(), QStringLiteral("first"));
    EXPECT_TRUE(alone.finish());
    EXPECT_TRUE(first.finish());
}

TEST(SingleInstance, StartAfterKilledFirstBecomesFirst) {
    const QString key = base_test::uniqueKey();
    {
        Helper crashed = startInstance(key);
        ASSERT_EQ(crashed.readLine(), QStringLiteral("first"));
        ::kill(static_cast<pid_t>(crashed.process().processId()), SIGKILL);
        ASSERT_TRUE(crashed.process().waitForFinished(base_test::waitMs));
    }
    Helper next = startInstance(key);
    ASSERT_EQ(next.readLine(), QStringLiteral("first"));
    send(key, {QStringLiteral("third start")});
    EXPECT_EQ(next.readLine(), QStringLiteral("message third start"));
    EXPECT_TRUE(next.finish());
}

// A first whose quit began but whose application object has not gone yet
// (its last saves are still to come) takes no text any more, and keeps the
// guard: a start meanwhile waits for it to let go, then becomes the first
// (and shows a window of its own) instead of handing over to the one
// leaving, and reads what the leaving one saved last.
TEST(SingleInstance, AStartWhileTheFirstIsEndingBecomesFirstOnceItLetsGo) {
    const QString key = base_test::uniqueKey();
    Helper leaving = startInstance(key, {}, {{QStringLiteral("BASE_HELPER_LINGER"), "1"}});
    ASSERT_EQ(leaving.readLine(), QStringLiteral("first"));
    leaving.process().write("quit\n");
    ASSERT_EQ(leaving.readLine(), QStringLiteral("quitting"));
    ASSERT_EQ(leaving.process().state(), QProcess::Running);

    Helper next = startInstance(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pollsForSegment(next.process()); }, base_test::waitMs))
        << "the start never waited";
    // Still the leaving one's: the waiting start has not taken it over.
    EXPECT_EQ(stateByte(key), QLatin1Char('2'));
    EXPECT_TRUE(leaving.finish());
    EXPECT_EQ(leaving.readLine(), QString()) << "the leaving first announced a text";

    EXPECT_EQ(next.readLine(), QStringLiteral("first"));
    send(key, {QStringLiteral("to the new first")});
    EXPECT_EQ(next.readLine(), QStringLiteral("message to the new first"));
    EXPECT_TRUE(next.finish());
}

// A text a start wrote to a segment whose owner had died (or had just made
// it) is announced by the start that takes the segment over.
TEST(SingleInstance, ATextWaitingInTheSegmentReachesTheNextFirst) {
    const QString key = base_test::uniqueKey();
    QSharedMemory segment(key);
    ASSERT_TRUE(segment.create(Base::Application::SegmentSize));
    segment.lock();
    std::strcpy(static_cast<char*>(segment.data()), "1waiting");
    segment.unlock();

    Helper next = startInstance(key);
    ASSERT_EQ(next.readLine(), QStringLiteral("first"));
    EXPECT_EQ(next.readLine(), QStringLiteral("message waiting"));
    EXPECT_TRUE(next.finish());
}

// A start that loses the owner lock to a live process, which has not made
// the segment yet (or never will), must not make it and act as the first.
TEST(SingleInstance, StartWithoutTheOwnerLockNeverBecomesFirst) {
    struct Case {
        const char* name;
        bool ownerMakesSegment;
        QString answer;
    };
    const Case cases[] = {
        {"ownerLate", true, QStringLiteral("sent true")},
        {"ownerWithoutSegment", false, QStringLiteral("alone")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString key = base_test::uniqueKey(QString::fromUtf8(row.name));
        QLockFile owner(Base::Application::ownerLockPath(key));
        ASSERT_TRUE(owner.tryLock(0));
        Helper start = startInstance(key, {QStringLiteral("late")});
        QSharedMemory segment(key);
        if (row.ownerMakesSegment) {
            // Late: only once the start polls for the segment.
            ASSERT_TRUE(QTest::qWaitFor([&] { return pollsForSegment(start.process()); },
                                        base_test::waitMs))
                << "the start never waited for the segment";
            // A new segment is zero-filled; the start may write its text
            // at once, so nothing is written here after the creation.
            ASSERT_TRUE(segment.create(Base::Application::SegmentSize));
        }
        EXPECT_EQ(start.readLine(), row.answer);
        EXPECT_TRUE(start.finish());
        if (row.ownerMakesSegment) {
            segment.lock();
            EXPECT_STREQ(static_cast<const char*>(segment.constData()), "1late");
            segment.unlock();
        } else {
            EXPECT_FALSE(segment.attach());
        }
    }
}

TEST(Application, FirstActivationSilentLaterOnesSignal) {
    auto* application = Base::Application::instance();
    ASSERT_NE(application, nullptr);
    int clicks = 0;
    QObject::connect(application, &Base::Application::dockIconClicked, [&clicks] { ++clicks; });
    const struct {
        Qt::ApplicationState state;
        int clicksAfter;
    } steps[] = {{Qt::ApplicationInactive, 0}, {Qt::ApplicationActive, 0},
                 {Qt::ApplicationHidden, 0},   {Qt::ApplicationActive, 1},
                 {Qt::ApplicationActive, 2},   {Qt::ApplicationSuspended, 2}};
    for (const auto& step : steps) {
        QApplicationStateChangeEvent event(step.state);
        QCoreApplication::sendEvent(application, &event);
        EXPECT_EQ(clicks, step.clicksAfter) << step.state;
    }
}

TEST(Application, ArgumentsBeforeApplicationObject) {
    char first[] = "program";
    char second[] = "--flag";
    char* argv[] = {first, second};
    int argc = 2;
    EXPECT_EQ(Base::Application::arguments(argc, argv),
              (QStringList{QStringLiteral("program"), QStringLiteral("--flag")}));
}

}  // namespace
