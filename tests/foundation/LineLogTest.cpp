/*
 * Checks that Log writes each record as one stamped line, with the same text going to standard
 * output and to an optional file. The fixture gives each test its own directory, and the tests
 * capture standard output while they log. Where a file is read back, the Log has already been
 * destroyed, so the checks see its finished contents. The cases cover layout, appending, running
 * without a file, and two threads writing at once.
 */
#include "corvane/line_log.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using corvane::Log;

// Matches a date, a time ending in UTC and a hexadecimal number in parentheses. The trailing space
// is part of the pattern, which RecordLayout has to allow for.
const char* const stamp = R"(\d{8}_\d{2}-\d{2}-\d{2}UTC \([0-9a-f]+\) )";

class LineLog : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / fs::unique_path("corvane-linelog-%%%%-%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a failed
        // clean-up does not fail the test.
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::vector<std::string> lines_of(const fs::path& file) {
        std::ifstream in(file.string());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir;
};

TEST_F(LineLog, RecordLayout) {
    // SetUp does not create the "logs" directory, so the Log has to do it for this file to exist.
    const fs::path file = dir / "logs" / "log_x.log";
    testing::internal::CaptureStdout();
    {
        const auto log = boost::make_shared<Log>(file.wstring());
        log->write(4, "PicloomCore", "Perform logout");
        log->write_message(2, "failed");
        log->write_message("plain");
        log->write_format(boost::format("n=%1%") % 5);
        log->write_format(3, "AuthPerform", boost::format("%1%-%2%") % "a" % "b");
    }
    const std::string out = testing::internal::GetCapturedStdout();

    const std::vector<std::string> lines = lines_of(file);
    // Calls that pass no severity are recorded with 4. A channel adds a second bracket after two
    // spaces; without one the text follows after a single space.
    const std::vector<std::string> tails = {"  [4]  [PicloomCore] Perform logout", "  [2] failed",
                                            "  [4] plain", "  [4] n=5", "  [3]  [AuthPerform] a-b"};
    ASSERT_EQ(lines.size(), tails.size());
    std::string expected_out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The stamp's last space is cut off because each tail starts with both separating spaces.
        // The brackets in the tail are escaped, so "[4]" is matched literally and not as a
        // character class.
        const std::string pattern =
            std::string(stamp).substr(0, std::string(stamp).size() - 1) +
            boost::regex_replace(tails[i], boost::regex(R"([\[\]])"), R"(\\$&)");
        EXPECT_TRUE(boost::regex_match(lines[i], boost::regex(pattern))) << lines[i];
        expected_out += lines[i] + "\n";
    }
    EXPECT_EQ(out, expected_out);
}

TEST_F(LineLog, ExistingFileIsAppendedTo) {
    const fs::path file = dir / "log.log";
    std::ofstream(file.string()) << "earlier line\n";
    testing::internal::CaptureStdout();
    // The Log is a temporary and is gone at the end of this statement, before the file is read.
    boost::make_shared<Log>(file.wstring())->write_message("later");
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
}

TEST_F(LineLog, WithoutFileOnlyStandardOutput) {
    testing::internal::CaptureStdout();
    // An empty channel leaves out its brackets, giving the same layout as write_message.
    boost::make_shared<Log>(std::wstring())->write(4, "", "to stdout");
    // A file that cannot be opened in either mode leaves standard output.
    std::ofstream((dir / "plain").string()) << "x";
    boost::make_shared<Log>((dir / "plain" / "log.log").wstring())->write_message("still here");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  [4] to stdout\n"), std::string::npos);
    EXPECT_NE(out.find("  [4] still here\n"), std::string::npos);
}

TEST_F(LineLog, TwoThreadsLeaveWholeLines) {
    const fs::path file = dir / "threads.log";
    testing::internal::CaptureStdout();
    {
        const auto log = boost::make_shared<Log>(file.wstring());
        // The lambda holds log by reference, so both threads must be joined before the enclosing
        // block ends.
        const auto writer = [&log](const std::string& channel) {
            for (int i = 0; i < 1000; ++i) {
                log->write(4, channel, "record " + std::to_string(i) + " of " + channel);
            }
        };
        std::thread a(writer, "alpha");
        std::thread b(writer, "beta");
        a.join();
        b.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();

    const boost::regex whole(std::string(stamp) +
                             R"( \[4\]  \[(alpha|beta)\] record \d+ of (alpha|beta))");
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2000u);
    int alpha = 0;
    for (const std::string& line : lines) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(line, m, whole)) << line;
        // The channel stands in the bracket and again in the message; a mismatch would mean that
        // two records were mixed.
        EXPECT_EQ(m.str(1), m.str(2));
        if (m.str(1) == "alpha") ++alpha;
    }
    EXPECT_EQ(alpha, 1000);
    std::istringstream console(out);
    int console_lines = 0;
    for (std::string line; std::getline(console, line); ++console_lines) {
        ASSERT_TRUE(boost::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(console_lines, 2000);
}

}  // namespace
