// Arbitrary text through the JSON walker (every event, sub-objects parsed
// again as receivers hand them on) and the key-value conversion both ways.
// A map whose values are plain ASCII must read back from its own JSON
// unchanged.
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/key_value_map.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool plain_ascii(const corvane::key_value_map& map) {
    for (const auto& pair : map)
        for (const std::string* s : {&pair.first, &pair.second})
            for (unsigned char c : *s)
                if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// Walks the text, checks every object's range and parses again, on its own,
// each sub-object that lies in no other one parsed again, two levels down.
// Those ranges never overlap, so each level reads the text at most once more
// and the target's work stays linear whatever the nesting.
void walk(const std::string& text, int depth) {
    std::size_t walked_to = 0;
    corvane::jsmn::ParseJsonResponse parser(
        [](const std::string&, const std::string&) {},
        [&](const std::string&, std::int32_t start, std::int32_t end) {
            if (start < 0 || end < start || static_cast<std::size_t>(end) > text.size())
                std::abort();
            const auto from = static_cast<std::size_t>(start);
            const auto to = static_cast<std::size_t>(end);
            if (depth >= 2 || from < walked_to || (from == 0 && to == text.size())) return;
            walked_to = to;
            walk(text.substr(from, to - from), depth + 1);
        });
    parser.parse(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    walk(text, 0);

    corvane::jsmn::ParseJsonResponseEx optional(
        [](const std::string&, const boost::optional<std::string>&) {},
        [](const std::string&, std::int32_t, std::int32_t) {});
    optional.parse(text.data(), static_cast<std::int32_t>(text.size()));

    const corvane::key_value_map map = corvane::jsonToKeyValue(text);
    const std::string json = corvane::keyValueToJson(map);
    const corvane::key_value_map again = corvane::jsonToKeyValue(json);
    if (plain_ascii(map) && corvane::keyValueToJson(again) != json) std::abort();
    return 0;
}
