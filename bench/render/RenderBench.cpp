// Renders a slideshow of the given photos and music with one output preset
// and prints the render's wall time, the process's processor time and its
// peak memory.
//
//   render_bench [--in-turn] OUTPUT PRESET MUSIC PHOTO...
//
// --in-turn runs the encoding stages one after the other on the render
// thread instead of handing pictures and music to encoder threads.
// Slides last 5 s with 1 s transitions, pan-and-zoom on, 16:9 frames. One
// line of "key=value" pairs goes to standard output; the library's own log
// lines go there too (among them the renderer's time spent waiting for
// pictures), so callers pick the line starting with "render:".
#include "RenderBenchSupport.h"
#include "corvane/media/audio_track.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow.h"
#include "corvane/slideshow2/slideshow_produce.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace ss = corvane::media::slideshow2;

int main(int argc, char** argv) {
    const bool in_turn = argc > 1 && std::string(argv[1]) == "--in-turn";
    if (in_turn) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s [--in-turn] OUTPUT PRESET MUSIC PHOTO...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string preset = argv[2];

    const ss::slideshow_ptr show =
        render_bench::createShow(corvane::media_settings::create(), "5", false);

    const int failed =
        render_bench::openPhotos(show, std::vector<std::string>(argv + 4, argv + argc));
    if (failed) {
        std::fprintf(stderr, "render_bench: %d photos failed to open\n", failed);
        return 1;
    }
    show->set_audio_track(corvane::media::audio_track_file::create(argv[3], nullptr, false));

    const auto start = std::chrono::steady_clock::now();
    const int result = render_bench::renderToEnd(
        ss::slideshow_produce_creator(show, output,
                                      corvane::media_settings::create()
                                          ->set("produce-preset", preset)
                                          ->set("encode-in-turn", in_turn ? "1" : "0")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("render: result=%d wall_s=%.2f cpu_s=%.2f peak_rss_mb=%.0f\n", result, seconds, cpu,
                double(usage.ru_maxrss) / 1024);
    return result == 0 ? 0 : 1;
}
