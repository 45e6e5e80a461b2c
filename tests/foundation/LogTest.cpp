/*
 * Covers the per-level text streams and the media log. A line consists of a prefix with level,
 * time and thread id followed by the message, and can be produced by line(), by printf(), or by
 * hand with write_prefix(), the stream and end_line(). The level objects are process-wide: they
 * start on standard output, init_media_log moves error, warning and info to a file, and the
 * fixture moves them back. The trace level has no stream to write to and discards its input. The
 * last tests cover logging during process exit and the discarding stream.
 */
#include "corvane/log.h"

#include "../support/LogCapture.h"

#include "../support/ScopedEnv.h"
#include "FoundationTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace corvane;
using corvane_test::StreamCapture;
using foundation_test::read_all;

// Bare hexadecimal without 0x, the form in which the prefix prints the thread id.
std::string thread_hex() {
    std::ostringstream os;
    os << std::hex << static_cast<unsigned long>(pthread_self());
    return os.str();
}

// A fresh directory under the build's temporary area, removed afterwards.
class TempDir {
public:
    TempDir() {
        path_ = (boost::filesystem::temp_directory_path() /
                 boost::filesystem::unique_path("corvane-log-%%%%-%%%%-%%%%"))
                    .string();
        boost::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error code keeps a failed removal from throwing out of the destructor.
        boost::system::error_code ec;
        boost::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class LevelLog : public ::testing::Test {
protected:
    corvane_test::ScopedEnv tz_{"TZ", "UTC0"};

    // init_media_log leaves these three global levels pointing at its file, which would carry over
    // into the next test. The trace level is not redirected and needs no reset.
    void TearDown() override {
        log_error.set_stream(&std::cout);
        log_warning.set_stream(&std::cout);
        log_info.set_stream(&std::cout);
    }
};

TEST_F(LevelLog, PrefixBeforeInitGoesToStandardOutput) {
    StreamCapture out(std::cout);
    log_info.write_prefix();
    *log_info.stream() << "hello " << 42;
    // The expected text has a single line feed, the one from std::endl below, so end_line adds no
    // text here.
    log_info.end_line();
    *log_info.stream() << std::endl;

    const std::regex line(
        "\\[corvane\\]\\[info\\]\\[([0-9]{8}_[0-9]{6})\\]\\[([0-9a-f]+)\\]hello 42\n");
    const std::string text = out.text();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(m[2].str(), thread_hex());
}

TEST_F(LevelLog, LevelsAndNames) {
    EXPECT_STREQ(log_error.name(), "error");
    EXPECT_STREQ(log_warning.name(), "warning");
    EXPECT_STREQ(log_info.name(), "info");
    EXPECT_STREQ(log_trace.name(), "trace");
    EXPECT_EQ(log_error.stream(), &std::cout);
    EXPECT_FALSE(log_info.is_null());
    EXPECT_TRUE(log_trace.is_null());

    StreamCapture out(std::cout);
    log_error.line("e");
    // Arguments are joined without a separator: "w" and 1 come out as "w1".
    log_warning.line("w", 1);
    log_trace.line("never");
    log_trace.printf("never %d", 1);
    const std::string text = out.text();
    EXPECT_NE(text.find("[corvane][error]["), std::string::npos);
    EXPECT_NE(text.find("]e\n"), std::string::npos);
    EXPECT_NE(text.find("[corvane][warning]["), std::string::npos);
    EXPECT_NE(text.find("]w1\n"), std::string::npos);
    EXPECT_EQ(text.find("never"), std::string::npos);
    EXPECT_EQ(text.find("trace"), std::string::npos);
}

TEST_F(LevelLog, WithoutStreamNothingIsWritten) {
    level_stream orphan("orphan", nullptr);
    EXPECT_TRUE(orphan.is_null());
    // With a null stream each of these calls must return without touching it; reaching the end is
    // the whole check.
    orphan.write_prefix();
    orphan.printf("%s", "x");
    orphan.line("x");
    SUCCEED();
}

TEST_F(LevelLog, PrintfFixedAndGrowableBuffers) {
    // The lengths crowd around 1024 and 2048: with its closing zero, a text of 1023 characters
    // needs 1024 bytes and one of 2047 needs 2048. 70000 forces a much larger buffer, and 0 must
    // still give a line feed.
    for (std::size_t length : {0u, 1u, 1020u, 1021u, 1022u, 1023u, 2046u, 2047u, 5000u, 70000u}) {
        std::ostringstream sink;
        level_stream level("info", &sink);
        const std::string message(length, 'x');
        level.printf("%s", message.c_str());
        const std::string text = sink.str();
        // Finds the bracket that closes the prefix. "][info][" starts at 8, so adding 8 gives 16,
        // the start of the time. The next "][" is at 31, adding 2 gives 33, the start of the
        // thread id, and the first "]" from there ends it.
        const std::size_t close = text.find("]", text.find("][", text.find("][info][") + 8) + 2);
        ASSERT_NE(close, std::string::npos);
        EXPECT_EQ(text.substr(close + 1), message + "\n") << length;
    }
    std::ostringstream sink;
    level_stream level("info", &sink);
    level.printf("frame %d of %s: %.2f", 3, "clip", 0.5);
    EXPECT_NE(sink.str().find("]frame 3 of clip: 0.50\n"), std::string::npos) << sink.str();
}

TEST_F(LevelLog, PrintfBuffersArePerThread) {
    std::ostringstream a, b;
    level_stream la("info", &a), lb("info", &b);
    std::thread ta([&] {
        // Each thread has its own stream, so a mix of a and b could only come from formatting
        // space shared between the threads.
        for (int i = 0; i < 200; ++i) la.printf("%s", std::string(3000, 'a').c_str());
    });
    std::thread tb([&] {
        for (int i = 0; i < 200; ++i) lb.printf("%s", std::string(3000, 'b').c_str());
    });
    ta.join();
    tb.join();
    for (const auto& out : {std::make_pair(a.str(), 'a'), std::make_pair(b.str(), 'b')}) {
        std::istringstream lines(out.first);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            ++count;
            // Guards the subtraction below: with 3000 characters or fewer, size() - 3001 would
            // wrap around.
            ASSERT_GT(line.size(), 3000u);
            // The last 3001 characters are the prefix's closing bracket and the unmixed message.
            EXPECT_EQ(line.substr(line.size() - 3001), "]" + std::string(3000, out.second));
        }
        EXPECT_EQ(count, 200);
    }
}

TEST_F(LevelLog, UtcTimeStampShape) {
    // This stamp has dashes in the time and ends in UTC, unlike the one in the line prefix, which
    // has six plain digits.
    EXPECT_TRUE(
        std::regex_match(utc_time_stamp(), std::regex("[0-9]{8}_[0-9]{2}-[0-9]{2}-[0-9]{2}UTC")))
        << utc_time_stamp();
}

TEST_F(LevelLog, InitMediaLogMovesErrorWarningInfoToTheFile) {
    // The only test that calls init_media_log: on its first run in this
    // process there is no media log yet.
    static bool first_run = true;
    EXPECT_TRUE(!first_run || media_log_path().empty()) << media_log_path();
    first_run = false;

    TempDir dir;
    init_media_log(dir.path());
    const std::string path = media_log_path();
    const std::string prefix = dir.path() + "/corvane_";
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    EXPECT_TRUE(std::regex_match(path.substr(prefix.size()),
                                 std::regex("[0-9]{8}_[0-9]{2}-[0-9]{2}-[0-9]{2}UTC\\.log")))
        << path;
    EXPECT_TRUE(boost::filesystem::exists(path));
    EXPECT_FALSE(log_info.is_null());
    EXPECT_TRUE(log_trace.is_null());

    StreamCapture out(std::cout);
    log_error.line("first");
    log_warning.printf("second %d", 2);
    log_info.write_prefix();
    *log_info.stream() << "third";
    log_info.end_line();
    *log_info.stream() << std::endl;
    log_trace.line("fourth");

    // The log is still open at this point, so finished lines must already have reached the file.
    const std::string text = read_all(path);
    const std::string id = thread_hex();
    // The pattern spans the whole file: three lines in the order of the calls, from this thread,
    // with no trace line among them.
    const std::regex layout("\\[corvane\\]\\[error\\]\\[[0-9]{8}_[0-9]{6}\\]\\[" + id +
                            "\\]first\n"
                            "\\[corvane\\]\\[warning\\]\\[[0-9]{8}_[0-9]{6}\\]\\[" +
                            id +
                            "\\]second 2\n"
                            "\\[corvane\\]\\[info\\]\\[[0-9]{8}_[0-9]{6}\\]\\[" +
                            id + "\\]third\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    EXPECT_EQ(out.text(), "");

    // A second call starts a new record; the old file keeps its lines.
    TempDir other;
    init_media_log(other.path());
    // The 9 is the length of "/corvane_".
    EXPECT_EQ(media_log_path().compare(0, other.path().size() + 9, other.path() + "/corvane_"), 0);
    log_info.line("again");
    EXPECT_NE(read_all(media_log_path()).find("]again\n"), std::string::npos);
    EXPECT_EQ(read_all(path), text);

    // A file that cannot be opened: lines are dropped silently, and the path
    // is still reported.
    init_media_log("/nonexistent-corvane-dir/deeper");
    // The 32 is the length of the directory with its closing slash.
    EXPECT_EQ(media_log_path().compare(0, 32, "/nonexistent-corvane-dir/deeper/"), 0);
    log_error.line("lost");
    log_info.printf("%s", "lost");
    EXPECT_EQ(out.text(), "");
}

// Threads that outlive main keep logging while the process exits, to the
// media-log file and to the discard stream.
TEST(LevelLogDeathTest, ThreadsThatOutliveMainLogWhileTheProcessExits) {
    // In this style the child process starts the test binary afresh instead of only forking, so it
    // begins without the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The window between the end of the statics and the end of the process
    // is short: a few exits make a write into it likely.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Expects a normal exit with code 0; a crash in one of the threads during shut-down would
        // end the child by a signal and fail the round.
        EXPECT_EXIT(
            {
                init_media_log(dir.path());
                constexpr int threads = 4;
                std::atomic<int> started{0};
                for (int t = 0; t < threads; ++t)
                    std::thread([&started, t] {
                        // The counter is a local of the main thread, captured by reference. It
                        // stays valid because std::exit does not unwind the stack, and the wait on
                        // it ensures that all four threads run before the exit begins.
                        ++started;
                        for (long n = 0;; ++n) {
                            log_info.line("thread ", t, " line ", n);
                            log_warning.printf("thread %d line %ld", t, n);
                            log_trace.write_prefix();
                            *log_trace.stream() << n << std::endl;
                        }
                    }).detach();
                while (started < threads) std::this_thread::yield();
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(CustomLoggerTest, DiscardsEverything) {
    CustomLogger logger;
    logger << "anything" << 1 << std::endl;
    // Discarding counts as success: the stream must not enter an error state.
    EXPECT_TRUE(logger.good());
}

}  // namespace
