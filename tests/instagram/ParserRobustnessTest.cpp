// Every parser on the fuzz seeds and on inputs that once failed a parser:
// each must come back (or raise its JSON error) without a crash, a leak or a
// sanitizer report.
#include "AllParsers.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string readFile(const boost::filesystem::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ParserRobustness, SeedAnswers) {
    const boost::filesystem::path seeds =
        boost::filesystem::path(CORVANE_TEST_SOURCE_DIR) / "seeds";
    int fed = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(seeds)) {
        const std::string text = readFile(entry.path());
        ASSERT_FALSE(text.empty()) << entry.path();
        corvane::test::feedAllParsers(text.data(), text.size());
        ++fed;
    }
    EXPECT_GE(fed, 10);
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

}  // namespace
