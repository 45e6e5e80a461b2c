// Emoji::split over texts of growing length: the time per byte should stay
// flat (the report's complexity line says O(N)). The UTF-8 to UTF-16
// conversion that split starts with is measured alongside as the baseline.
#include "base/Emoji.h"

#include <corvane/text_convert.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Chat-like text: words, emoji with and without U+FE0F, skin tones, joined
// sequences and flags, repeated up to `size` bytes.
std::string sampleText(std::size_t size) {
    const std::string piece =
        "Happy birthday \xF0\x9F\x8E\x82 see you at the lake \xE2\x98\xBA\xEF\xB8\x8F "
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
        "\xF0\x9F\x91\xA7 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA plain words between 12:30 :-) ";
    std::string text;
    while (text.size() < size) text += piece;
    return text;
}

void splitText(benchmark::State& state) {
    Emoji::Init();
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Emoji::split(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(splitText)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

void convertOnly(benchmark::State& state) {
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(corvane::utf8_to_utf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(convertOnly)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
