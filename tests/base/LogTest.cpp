/*
 * Writes records through the logging facade, a channel function, a class logger and Qt's message
 * handler, then checks which lines reach the log file. A test gives its record a text of its own
 * with uniqueText and looks it up with linesWith, which flushes the logging core and rereads the
 * file. LogTest sets logging up before a test's body, and those filters stay in force for the rest
 * of the process. The two-thread test reads a sink in memory instead, and the fatal message runs
 * in a helper process because it ends that process.
 */
#include "base/Log.h"

#include "base/Application.h"
#include "base/FileSystem.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <thread>

namespace Probe {
struct ProbeChannel {
    static const char* name() { return "ProbeChannel"; }
};
class Component : public Base::Logger<ProbeChannel, Component, false, false> {};
}  // namespace Probe

namespace {

// The filters of this process's one log set-up, and the level each leaves to
// its channel (a later filter of the same channel wins).
struct FilterCase {
    const char* filter;
    const char* channel;
    int level;
};
// Text after a second '=' has no effect, so b=error=x gives 4, and an unknown level name, as in
// a=b=c, leaves the channel at 0. Both tw rows hold 2, since the filters are all in force before
// the first record is written.
const FilterCase filterCases[] = {
    {"net", "net", 0},     {"up=TRACE", "up", 0},  {"wn=warn", "wn", 0}, {"a=b=c", "a", 0},
    {"b=error=x", "b", 4}, {"inf=info", "inf", 2}, {"sh=e", "sh", 4},    {"fa=fatal", "fa", 5},
    {"tw=e", "tw", 2},     {"tw=i", "tw", 2},      {"=w", "", 3},        {"dd=d", "dd", 1},
};

// Log::init once per process: a second set-up would add sinks of its own.
void initLog() {
    static const bool done = [] {
        QStringList filters{QString()};
        for (const FilterCase& row : filterCases) filters << QString::fromUtf8(row.filter);
        Base::Log::init(filters);
        return true;
    }();
    (void)done;
}

QStringList logLines() {
    // Records may still wait in the file sink's queue; without the flush the file could lack a
    // line just written.
    boost::log::core::get()->flush();
    QFile file(Base::Log::currentLogFilePath());
    // A file that can't be opened gives the same empty list as a log without lines.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesWith(const QString& text) {
    return logLines().filter(text);
}

QString uniqueText(const char* what) {
    static int counter = 0;
    // The three-argument arg replaces its markers in one pass, so a %1 inside what stays as it is;
    // chained calls would fill it with the next value.
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromUtf8(what), base_test::uniqueKey(), QString::number(++counter));
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { initLog(); }
};

TEST_F(LogTest, FileInWritableLocalDataFolder) {
    const QFileInfo file(Base::Log::currentLogFilePath());
    EXPECT_EQ(file.absolutePath(),
              Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true));
    // The name has to match from end to end. It holds no colon, which Windows doesn't allow in
    // file names.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^app_\d\d_\d\d_\d{4}__\d\d_\d\d_\d\d[+-]\d{4}\.log$)"))
            .match(file.fileName())
            .hasMatch())
        << file.fileName().toStdString();
    EXPECT_NE(Base::Log::instance(), nullptr);
}

TEST_F(LogTest, FiltersDecideWhichChannelRecordsPass) {
    std::vector<FilterCase> rows(std::begin(filterCases), std::end(filterCases));
    // No filter names this channel, so it shows the default: trace is dropped and debug passes.
    rows.push_back({"", "unlisted", 1});
    for (const FilterCase& row : rows) {
        QStringList texts;
        for (int level = 0; level <= 5; ++level) {
            texts << uniqueText(row.channel);
            corvane::log_channel(level, row.channel, texts.last().toStdString());
        }
        for (int level = 0; level <= 5; ++level) {
            // Exactly one line is wanted, so a record written twice fails as well. For sh with
            // level 4, the texts at 0 to 3 give no line and those at 4 and 5 give one each.
            EXPECT_EQ(linesWith(texts.at(level)).size(), level >= row.level ? 1 : 0)
                << "channel '" << row.channel << "' level " << level;
        }
    }
}

TEST_F(LogTest, FacadeWritesFromDebugUp) {
    struct Row {
        // The pointer type selects the overload that takes the text alone; info and trace also
        // have one with a class name in front.
        void (*write)(const QString&);
        const char* severity;
    };
    const Row rows[] = {{&Base::Log::fatal, "fatal"},     {&Base::Log::error, "error"},
                        {&Base::Log::warning, "warning"}, {&Base::Log::info, "info"},
                        {&Base::Log::debug, "debug"},     {&Base::Log::trace, nullptr}};
    for (const Row& row : rows) {
        const QString text = uniqueText("facade");
        row.write(text);
        const QStringList lines = linesWith(text);
        if (!row.severity) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" [%1] ").arg(row.severity) + text))
            << lines.first().toStdString();
    }
    const QString plain = uniqueText("write");
    Base::Log::write(plain);
    ASSERT_EQ(linesWith(plain).size(), 1);
    EXPECT_TRUE(linesWith(plain).first().endsWith(QStringLiteral(" [info] ") + plain));
}

TEST_F(LogTest, WhereBecomesClass) {
    const QString text = uniqueText("where");
    Base::Log::write(QStringLiteral("NewsCenter"), text, Base::Log::WarningLevel);
    const QString traced = uniqueText("traced");
    Base::Log::trace(QStringLiteral("NewsCenter"), traced);
    const QString info = uniqueText("info");
    // A qualified name given as text keeps its Notification:: part, unlike the class name in a
    // Logger's record, which loses its namespace.
    Base::Log::info(QStringLiteral("Notification::Center"), info);

    ASSERT_EQ(linesWith(text).size(), 1);
    EXPECT_TRUE(
        linesWith(text).first().endsWith(QStringLiteral(" [warning] [NewsCenter] ") + text));
    EXPECT_TRUE(linesWith(traced).isEmpty());
    ASSERT_EQ(linesWith(info).size(), 1);
    EXPECT_TRUE(
        linesWith(info).first().endsWith(QStringLiteral(" [info] [Notification::Center] ") + info));
}

// Records with class from two threads at once, caught by a synchronous sink
// of the test's own (the file sink's queue is outside this check).
class RecordCollector
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    // The frontend calls this under its lock, as synchronized_feeding asks, so the vector needs
    // none of its own. Records lacking a class or a message are passed over and don't disturb the
    // count.
    void consume(const boost::log::record_view& record) {
        auto where = boost::log::extract<std::string>("Class", record);
        auto message = boost::log::extract<std::string>("Message", record);
        if (where && message) records.emplace_back(*where, *message);
    }
    std::vector<std::pair<std::string, std::string>> records;
};

TEST(LogThreads, WhereFromTwoThreadsStaysWithItsRecord) {
    auto collector = boost::make_shared<RecordCollector>();
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<RecordCollector>>(collector);
    boost::log::core::get()->add_sink(sink);
    auto writer = [](const QString& where) {
        for (int i = 0; i < 200; ++i)
            Base::Log::info(where, where + QLatin1Char(' ') + QString::number(i));
    };
    std::thread one(writer, QStringLiteral("One"));
    std::thread two(writer, QStringLiteral("Two"));
    one.join();
    two.join();
    boost::log::core::get()->remove_sink(sink);

    int fromOne = 0;
    for (const auto& record : sink->locked_backend()->records) {
        // A message starts with its writer's three-letter name and a space: "One 17" gives "One ",
        // which must equal the class plus a space. A class that slipped in from the other thread
        // would differ.
        EXPECT_EQ(record.second.substr(0, 4), record.first + " ") << record.second;
        fromOne += record.first == "One";
    }
    EXPECT_EQ(sink->locked_backend()->records.size(), 400u);
    EXPECT_EQ(fromOne, 200);
}

TEST_F(LogTest, LoggerRecordsCarryChannelAndShortClassName) {
    Probe::Component component;
    const QString text = uniqueText("component");
    component.write(2, text.toStdString());
    ASSERT_EQ(linesWith(text).size(), 1);
    EXPECT_TRUE(linesWith(text).first().endsWith(
        QStringLiteral(" [info] [ProbeChannel] [Component] ") + text));
}

// Qt's diagnostics through the application's handler.
class QtMessages : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        previous_ = qInstallMessageHandler(&Base::Application::qtMessageHandler);
    }
    // Message handlers are process-wide; without this, later tests would have their Qt messages
    // sent to the log too.
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(QtMessages, OneRecordPerMessageWithItsPlace) {
    // The percent sequences would change if the handler used the message as a format string. The
    // qWarning call, __LINE__ and Q_FUNC_INFO share one source line so that the expected place
    // matches the real one.
    const QString text = uniqueText("url %2F%3A %1");
    const QByteArray utf8 = text.toUtf8();
    // clang-format off
    qWarning("%s", utf8.constData()); const int line = __LINE__; const char* function = Q_FUNC_INFO;
    // clang-format on
    const QStringList lines = linesWith(text);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines.first().endsWith(QStringLiteral(" [warning] %1 (%2:%3, %4)")
                                   .arg(text, QString::fromUtf8(__FILE__), QString::number(line),
                                        QString::fromUtf8(function))))
        << lines.first().toStdString();
}

TEST_F(QtMessages, LevelByMessageType) {
    const struct {
        QtMsgType type;
        const char* severity;
    } rows[] = {{QtDebugMsg, "debug"},
                {QtInfoMsg, "info"},
                {QtWarningMsg, "warning"},
                {QtCriticalMsg, "error"}};
    for (const auto& row : rows) {
        const QString text = uniqueText("type");
        Base::Application::qtMessageHandler(row.type, QMessageLogContext(), text);
        const QStringList lines = linesWith(text);
        ASSERT_EQ(lines.size(), 1);
        // No context: empty file and function, line 0.
        EXPECT_TRUE(
            lines.first().endsWith(QStringLiteral(" [%1] %2 (:0, )").arg(row.severity, text)))
            << lines.first().toStdString();
    }
}

TEST(QtFatal, WritesFatalRecordAndAborts) {
    base_test::Helper helper(QStringLiteral("fatal"));
    // The helper process has a log file of its own, and its first output line names it.
    const QString path = helper.readLine();
    ASSERT_FALSE(path.isEmpty());
    // The file is read only after the process has ended, so the record must have been written out
    // before the abort.
    ASSERT_TRUE(helper.process().waitForFinished(base_test::waitMs));
    EXPECT_EQ(helper.process().exitStatus(), QProcess::CrashExit);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral(" [fatal] fatal end %2F (")).size(), 1);
}

}  // namespace
