/*
 * Runs the logging set-up end to end: init_file_log opens a named file next to the two console
 * streams, records are written through the various front ends, and shutdown_log ends the session
 * before the output is read back. The Boost.Log core is shared by the whole process, so the
 * fixture resets it on both sides of each test. The LogSetupFormat tests need none of this and
 * check the pure text helpers for offset, file name and severity.
 */
#include "corvane/log_setup.h"

#include "../support/LogCapture.h"
#include "corvane/log_sources.h"

#include "../support/ScopedEnv.h"
#include "FoundationTestSupport.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core/core.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace corvane;
using corvane_test::StreamCapture;
using foundation_test::read_all;
namespace fs = boost::filesystem;

// A final line feed does not produce an extra empty entry, so the size equals the number of
// terminated lines. A lone CR stays inside its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Prints the calling thread's id with Boost.Log's own operator, so the text can be searched for in
// records written by this same thread.
std::string this_thread_text() {
    std::ostringstream os;
    os << boost::log::aux::this_thread::get_id();
    return os.str();
}

// Each test sets up the core in a temporary directory with TZ three hours
// east of UTC (the offset is computed once per process, so every test here
// uses the same zone), and leaves the core without sinks or filter.
class LogSetup : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / fs::unique_path("corvane-logsetup-%%%%-%%%%-%%%%"))
                   .string();
        fs::create_directories(dir_);
        // Sinks or a filter left in the shared core by earlier code would otherwise receive or
        // drop this test's records.
        auto core = boost::log::core::get();
        core->remove_all_sinks();
        core->reset_filter();
        core->set_logging_enabled(true);
    }
    void TearDown() override {
        // The shut-down comes first, while its sinks are still attached, and the core is cleared
        // afterwards.
        shutdown_log();
        auto core = boost::log::core::get();
        core->remove_all_sinks();
        core->reset_filter();
        core->set_logging_enabled(true);
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // POSIX TZ strings count westward, so "XST-3" is UTC plus three hours and shows up as +0300.
    // As a member it is set before SetUp runs.
    corvane_test::ScopedEnv tz_{"TZ", "XST-3"};
    std::string dir_;
};

// Local time with microseconds, the offset from the fixture's zone, and the thread id as sixteen
// hexadecimal digits. A severity and the message follow.
const char* const kPrefix =
    "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} \\+0300 "
    "\\(0x[0-9a-f]{16}\\) ";

TEST(LogSetupFormat, UtcOffsetText) {
    namespace pt = boost::posix_time;
    EXPECT_EQ(format_utc_offset(pt::hours(5) + pt::minutes(30)), "+0530");
    EXPECT_EQ(format_utc_offset(pt::hours(-3)), "-0300");
    // The sign must be taken once for the whole duration: minus nine and a half hours is "-0930",
    // with no second minus on the minutes.
    EXPECT_EQ(format_utc_offset(-(pt::hours(9) + pt::minutes(30))), "-0930");
    EXPECT_EQ(format_utc_offset(pt::hours(0)), "+0000");
    EXPECT_EQ(format_utc_offset(pt::hours(14)), "+1400");
}

TEST(LogSetupFormat, FileName) {
    namespace pt = boost::posix_time;
    const pt::ptime t(boost::gregorian::date(2026, 12, 12), pt::time_duration(5, 18, 30));
    EXPECT_EQ(log_file_name("app", t, "+0300"), "app_12_12_2026__05_18_30+0300.log");
}

TEST(LogSetupFormat, SeverityNames) {
    const char* names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(severity_name(i), names[i]);
    // Values outside the table of names, on either side, are printed as numbers.
    EXPECT_EQ(severity_name(6), "6");
    EXPECT_EQ(severity_name(-1), "-1");
}

TEST_F(LogSetup, FileNameAndPath) {
    EXPECT_EQ(utc_offset_text(), "+0300");
    // An unknown name gives an empty path, both before any set-up and after another log has been
    // opened.
    EXPECT_EQ(log_file_path("never-set-up"), "");
    init_file_log(dir_, "app", 1);
    const std::string path = log_file_path("app");
    const std::string prefix = dir_ + "/";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    const std::string name = path.substr(prefix.size());
    EXPECT_TRUE(std::regex_match(
        name,
        std::regex("app_[0-9]{2}_[0-9]{2}_[0-9]{4}__[0-9]{2}_[0-9]{2}_[0-9]{2}\\+0300\\.log")))
        << name;
    // The file is there as soon as init_file_log returns, although nothing has been logged yet.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(log_file_path("never-set-up"), "");
}

TEST_F(LogSetup, DefaultLevelAndConsoleSplit) {
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    // The last argument is the default level: with 1, the trace record of severity 0 is dropped
    // and debug is the lowest one kept.
    init_file_log(dir_, "app", 1);
    log_trivial(0, "a trace line");
    log_trivial(1, "a debug line");
    log_trivial(2, "an info line");
    log_trivial(3, "a warning line");
    log_trivial(4, "an error line");
    // Severity 7 has no name, yet it passes the level check, is printed as [7] and goes to
    // standard error.
    log_trivial(7, "an odd severity");
    shutdown_log();

    const std::string file = read_all(log_file_path("app"));
    const std::string thread = this_thread_text();
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 5u) << file;
    const char* expected[] = {"\\[debug\\] a debug line", "\\[info\\] an info line",
                              "\\[warning\\] a warning line", "\\[error\\] an error line",
                              "\\[7\\] an odd severity"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::string(kPrefix) + expected[i])))
            << lines[i];
        // The prefix pattern accepts any thread id; this ties it to the thread that did the
        // logging.
        EXPECT_NE(lines[i].find("(" + thread + ")"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(file.find("trace line"), std::string::npos);

    const std::string o = out.text(), e = err.text();
    // The split lies between 2 and 3: debug and info go to standard output, warning and above to
    // standard error, while the file receives both groups.
    EXPECT_NE(o.find("[debug] a debug line\n"), std::string::npos) << o;
    EXPECT_NE(o.find("[info] an info line\n"), std::string::npos) << o;
    EXPECT_EQ(o.find("warning line"), std::string::npos) << o;
    EXPECT_EQ(o.find("error line"), std::string::npos) << o;
    EXPECT_NE(e.find("[warning] a warning line\n"), std::string::npos) << e;
    EXPECT_NE(e.find("[error] an error line\n"), std::string::npos) << e;
    EXPECT_NE(e.find("[7] an odd severity\n"), std::string::npos) << e;
    EXPECT_EQ(e.find("info line"), std::string::npos) << e;
    EXPECT_EQ(e.find("debug line"), std::string::npos) << e;
    EXPECT_EQ(lines_of(o).size(), 2u);
    EXPECT_EQ(lines_of(e).size(), 3u);
}

TEST_F(LogSetup, ChannelLevelIsHonoured) {
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    // Channel levels live for the process: fresh names on every run.
    static int run = 0;
    const std::string suffix = std::to_string(++run);
    const std::string net = "NetSetupTest" + suffix, other = "OtherSetupTest" + suffix;
    // The channel level is set before the log is opened and must still apply: net keeps 4 and
    // above, while other falls back to the default of 1.
    set_channel_level(net, 4);
    init_file_log(dir_, "app", 1);
    log_channel(2, net, "net info dropped");
    log_channel(4, net, "net error kept");
    log_channel(2, other, "other info kept");
    log_channel(0, other, "other trace dropped");
    // Changes apply to the next records.
    set_channel_level(other, 0);
    // Same channel and severity as the record dropped above; only the level has changed in
    // between.
    log_channel(0, other, "other trace kept");
    shutdown_log();

    const std::string file = read_all(log_file_path("app"));
    // The messages expected to vanish share the word "dropped", so one search covers them.
    EXPECT_EQ(file.find("dropped"), std::string::npos) << file;
    EXPECT_NE(file.find("[error] [" + net + "] net error kept\n"), std::string::npos) << file;
    EXPECT_NE(file.find("[info] [" + other + "] other info kept\n"), std::string::npos) << file;
    EXPECT_NE(file.find("[trace] [" + other + "] other trace kept\n"), std::string::npos) << file;
    EXPECT_NE(err.text().find("net error kept"), std::string::npos);
    EXPECT_EQ(out.text().find("net error kept"), std::string::npos);
    EXPECT_NE(out.text().find("other info kept"), std::string::npos);
}

TEST_F(LogSetup, RecordLayoutWithClassAndTag) {
    StreamCapture out(std::cout);
    init_file_log(dir_, "layout", 1);
    int owner = 0;
    logger_t<false> with_tag("app_Gui", "Translator", &owner);
    logger_t<true> with_class("app_Gui", "Player");
    with_tag.write(2, "tagged");
    with_class.write(2, "line one\r\nline two\rsame line\r\n");
    log_trivial(2, "plain");
    shutdown_log();

    char tag[32];
    // The tag is the owner's address in lower-case hexadecimal, padded to at least eight digits,
    // so 0x1234 would read 0x00001234. In the record it follows the class name after an
    // underscore.
    std::snprintf(tag, sizeof tag, "0x%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&owner)));
    const std::string file = read_all(log_file_path("layout"));
    const auto lines = lines_of(file);
    // Three records make four lines: the second one holds an inner line break, and its closing CR
    // LF serves as the end of the record instead of adding an empty line.
    ASSERT_EQ(lines.size(), 4u) << file;
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(std::string(kPrefix) + "\\[info\\] \\[app_Gui\\] \\[Translator_" +
                             tag + "\\] tagged")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(std::string(kPrefix) + "\\[info\\] \\[app_Gui\\] \\[Player\\] line one")))
        << lines[1];
    // CR LF becomes LF, a lone CR stays, and no second line feed is added.
    EXPECT_EQ(lines[2], "line two\rsame line");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(kPrefix) + "\\[info\\] plain")))
        << lines[3];
}

TEST_F(LogSetup, NothingLostAfterShutdown) {
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    init_file_log(dir_, "bulk", 1);
    // A const int with a constant initialiser can be read in the lambda without being captured.
    const int per_thread = 3000;
    auto writer = [](int id) {
        for (int i = 0; i < per_thread; ++i)
            log_channel(2, "Bulk", "writer " + std::to_string(id) + " record " + std::to_string(i));
    };
    std::thread a(writer, 1), b(writer, 2);
    writer(0);
    a.join();
    b.join();
    // Both writers are joined first, since a record opened after this call would be lost and spoil
    // the count.
    shutdown_log();
    // Records opened after the shut-down are dropped.
    log_trivial(4, "after shutdown");

    const auto lines = lines_of(read_all(log_file_path("bulk")));
    EXPECT_EQ(lines.size(), 3u * per_thread);
    EXPECT_EQ(lines_of(out.text()).size(), 3u * per_thread);
    // The writers log at info, which belongs to standard output, so text here could only come from
    // the late error record.
    EXPECT_EQ(err.text(), "");
    // Within one sink records keep their order per writer.
    int last[3] = {-1, -1, -1};
    for (const auto& line : lines) {
        int id = -1, i = -1;
        const auto at = line.find("writer ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(line.c_str() + at, "writer %d record %d", &id, &i), 2);
        // Starting from -1, each writer's numbers must run 0, 1, 2 and so on; a lost, repeated or
        // reordered record breaks the step of one.
        EXPECT_EQ(i, last[id] + 1);
        last[id] = i;
    }
}

TEST_F(LogSetup, UncreatableFileLeavesConsolesWorking) {
    StreamCapture out(std::cout);
    const std::string missing = dir_ + "/no/such/dir";
    init_file_log(missing, "app", 1);
    log_trivial(2, "still on the console");
    shutdown_log();
    // The path is reported even though the file could not be created; the directories are not made
    // on the caller's behalf.
    EXPECT_EQ(log_file_path("app").compare(0, missing.size(), missing), 0);
    EXPECT_FALSE(fs::exists(log_file_path("app")));
    EXPECT_NE(out.text().find("still on the console"), std::string::npos);
}

}  // namespace
