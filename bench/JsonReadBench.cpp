// What reading an answer costs in each JSON reader, the document parse
// (parseJsonDocument) and the event walker, on texts of 1, 4 and 16 MiB:
// many small objects in one array, and items nested 500 deep (where a
// tokenizer that climbs back to the opening bracket pays the depth at every
// closing one). Each size is read three times and the best time kept; the
// time per MB of the largest must stay within twice that of the smallest
// (the exit status is 1 otherwise). An argument stops at that
// many MiB (a reader that grows with the square of the size would take
// hours at 16).
//
//   json_read_bench [largest MiB]
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const double megabyte = 1e6;
const std::size_t mebibyte = 1u << 20;

// An object holding one array of small objects, at most `bytes` long.
std::string smallObjects(std::size_t bytes) {
    const std::string head = R"({"status":"ok","items":[)";
    const std::string tail = "]}";
    std::string text = head;
    text.reserve(bytes);
    for (std::size_t i = 0;; ++i) {
        const std::string item = R"({"id":")" + std::to_string(i) + R"(","n":)" +
                                 std::to_string(i % 97) + R"(,"ok":true})";
        if (text.size() + item.size() + 1 + tail.size() > bytes) break;
        if (i > 0) text += ',';
        text += item;
    }
    return text + tail;
}

// The same array with each item 500 levels deep.
std::string deepItems(std::size_t bytes) {
    std::string item = std::string(250, '[');
    for (int level = 0; level < 250; ++level) item += R"({"k":)";
    item += "1" + std::string(250, '}') + std::string(250, ']');
    std::string text = "[";
    text.reserve(bytes);
    while (text.size() + item.size() + 2 <= bytes) text += item + ",";
    text.back() = ']';
    return text;
}

double bestSeconds(const std::function<void()>& read) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        read();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

struct Reader {
    const char* name;
    std::function<std::size_t(const std::string&)> read;  // values seen
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const struct {
        const char* name;
        std::string (*make)(std::size_t);
    } shapes[] = {{"small", smallObjects}, {"deep", deepItems}};

    const std::vector<Reader> readers{
        {"document",
         [](const std::string& text) {
             const nlohmann::json document = corvane::instagram::parseJsonDocument(text);
             return document.is_object() ? document.at("items").size() : document.size();
         }},
        {"walker",
         [](const std::string& text) {
             std::size_t values = 0;
             corvane::jsmn::ParseJsonResponse walker(
                 [&values](const std::string&, const std::string&) { ++values; },
                 [](const std::string&, std::int32_t, std::int32_t) {});
             walker.parse(text);
             return values;
         }},
    };

    bool within = true;
    for (const auto& shape : shapes) {
        std::vector<std::string> texts;
        for (const std::size_t size : {1, 4, 16})
            if (size <= largest) texts.push_back(shape.make(size * mebibyte));
        if (texts.empty()) return 2;
        for (const Reader& reader : readers) {
            std::vector<double> perMb;
            for (const std::string& text : texts) {
                std::size_t seen = 0;
                const double seconds = bestSeconds([&] { seen = reader.read(text); });
                perMb.push_back(seconds * 1000.0 / (text.size() / megabyte));
                std::printf("%-5s %-8s %6.2f MB  %8zu seen  %8.1f ms  %6.1f ms/MB\n", shape.name,
                            reader.name, text.size() / megabyte, seen, seconds * 1000.0,
                            perMb.back());
            }
            const double ratio = perMb.back() / perMb.front();
            std::printf("%-5s %-8s largest/smallest time per MB: %.2f\n", shape.name, reader.name,
                        ratio);
            within = within && ratio <= 2.0;
        }
    }
    return within ? 0 : 1;
}
