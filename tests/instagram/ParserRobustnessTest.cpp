// Every parser on the fuzz seeds and on inputs that once failed a parser:
// each must come back (or raise its JSON error) without a crash, a leak or a
// sanitizer report.
#include "AllParsers.h"
#include "../support/HeapPeak.h"

#include "corvane/instagram/internal_settings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string readFile(const boost::filesystem::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> seedAnswers() {
    std::vector<std::string> answers;
    const boost::filesystem::path seeds =
        boost::filesystem::path(CORVANE_TEST_SOURCE_DIR) / "seeds";
    for (const auto& entry : boost::filesystem::directory_iterator(seeds))
        answers.push_back(readFile(entry.path()));
    return answers;
}

TEST(ParserRobustness, SeedAnswers) {
    const std::vector<std::string> answers = seedAnswers();
    EXPECT_GE(answers.size(), 10u);
    for (const std::string& text : answers) {
        ASSERT_FALSE(text.empty());
        corvane::test::feedAllParsers(text.data(), text.size());
    }
}

// The parsers share nothing but read-only statics (the service addresses,
// the compiled list-key expression); several threads parse at once.
TEST(ParserThreads, SeveralParseAtOnce) {
    const std::vector<std::string> answers = seedAnswers();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&answers] {
            for (const std::string& text : answers)
                corvane::test::feedAllParsers(text.data(), text.size());
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(ParserRobustness, NestingBeyondTheLimitIsRefused) {
    const std::vector<std::string> texts = {
        std::string(100000, '['),
        std::string(600, '[') + std::string(600, ']'),
        "{\"edge_sidecar_to_children\":" + std::string(2000, '{'),
    };
    for (const std::string& text : texts) {
        corvane::test::feedAllParsers(text.data(), text.size());
        EXPECT_THROW(corvane::instagram::parseJsonDocument(text), nlohmann::json::parse_error);
    }
    // Deep but within the limit is read.
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(corvane::instagram::parseJsonDocument(fine));
}

// A text longer than the service's largest page is refused before it is
// mended or read: its model would take several times its size.
TEST(ParserRobustness, ATextOverTheBoundIsRefusedUnread) {
    const std::string text = R"({"status":"ok","x":")" + std::string(16u << 20, 'x') + "\"}";
    const corvane_test::HeapPeak peak;
    EXPECT_THROW(corvane::instagram::parseJsonDocument(text), nlohmann::json::parse_error);
    EXPECT_LT(peak.growth(), 1u << 20);
}

}  // namespace

// A number beyond the library's range is a text that cannot be read: the
// document reader and the settings reader built on it raise the parse error
// their callers catch, never another kind.
TEST(ParserRobustness, NumbersOutOfRangeAreAParseError) {
    for (const std::string text : {"322e3022", "[1e999]", R"({"userPostsPageSize": -9e400})"}) {
        corvane::test::feedAllParsers(text.data(), text.size());
        EXPECT_THROW(corvane::instagram::parseJsonDocument(text), nlohmann::json::parse_error)
            << text;
        EXPECT_THROW(corvane::instagram::makeInternalSettignsFromJson(text),
                     nlohmann::json::parse_error)
            << text;
    }
}
