// Resident memory around renders: a slideshow of the given photos is opened
// and rendered ROUNDS times with one output preset, without music, and the
// process's resident size is printed before the first render, at its peak
// during each render and once each render has ended and its producer is
// released, beside what the heap holds in use and keeps free (mallinfo2).
//
//   render_memory_bench OUTPUT PRESET ROUNDS PHOTO...
//
// FACE_CASCADE, when set, names the face detector's cascade file.
// Slides last 2 s with 1 s transitions, pan-and-zoom and face detection on,
// 16:9 frames, as the application renders by default. The resident size is
// sampled every 10 ms during a render for the peak; the result line of each
// render starts with "render:" (the library's log lines go to standard
// output too). run-render-memory-bench.sh makes 12-megapixel photos with
// ImageMagick and runs it.
#include "RenderBenchSupport.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow.h"
#include "corvane/slideshow2/slideshow_produce.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ss = corvane::media::slideshow2;

namespace {

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The resident anonymous memory (heaps, stacks, mapped blocks).
double anonymousMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// In use and kept free by the allocator, all arenas and mapped blocks.
void printHeap(const char* when) {
    const struct mallinfo2 info = ::mallinfo2();
    std::printf("heap: when=%s in_use_mb=%.0f free_kept_mb=%.0f\n", when,
                double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0),
                double(info.fordblks) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUTPUT PRESET ROUNDS PHOTO...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string preset = argv[2];
    const int rounds = std::stoi(argv[3]);

    const corvane::media_settings_ptr engine = corvane::media_settings::create();
    if (const char* cascade = std::getenv("FACE_CASCADE"))
        engine->set("facedetect-xml-filename", cascade);
    const ss::slideshow_ptr show = render_bench::createShow(engine, "2", true);

    const int failed =
        render_bench::openPhotos(show, std::vector<std::string>(argv + 4, argv + argc));
    const int photos = argc - 4;
    if (failed) {
        std::fprintf(stderr, "render_memory_bench: %d photos failed to open\n", failed);
        return 1;
    }
    show->set_audio_track(corvane::media::audio_track_ptr());

    const double before = residentMb();
    std::printf("before: photos=%d rss_mb=%.0f anon_mb=%.0f\n", photos, before, anonymousMb());
    printHeap("before");
    int status = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::atomic<bool> rendering{true};
        std::atomic<double> peak{residentMb()};
        std::thread sampler([&] {
            while (rendering) {
                const double now = residentMb();
                if (now > peak) peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const int result = render_bench::renderToEnd(ss::slideshow_produce_creator(
            show, output, corvane::media_settings::create()->set("produce-preset", preset)));
        rendering = false;
        sampler.join();
        const double after = residentMb();
        std::printf(
            "render: round=%d result=%d before_mb=%.0f peak_mb=%.0f after_mb=%.0f "
            "kept_mb=%.0f\n",
            round, result, before, peak.load(), after, after - before);
        printHeap("after");
        // What the allocator could still give back: no more than what a
        // trim at the render's end left behind since.
        ::malloc_trim(0);
        std::printf("trimmed: round=%d rss_mb=%.0f anon_mb=%.0f\n", round, residentMb(),
                    anonymousMb());
        if (result != 0) status = 1;
    }
    return status;
}
