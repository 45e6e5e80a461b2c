// How long cancelling a render holds its caller: a slideshow of the given
// photos, without music, is rendered ROUNDS times with one output preset; each
// render is cancelled once the file has its first 64 KiB, which takes the
// encoder's frame threads and look-ahead in full work.
//
//   render_cancel_bench OUTPUT PRESET ASPECT ROUNDS PHOTO...
//
// For each round it prints how long cancel() took (what the application's
// window waits for when the user stops or quits a render), how long releasing
// the producer then took, how much later the render thread told its result,
// whether the unfinished file was gone by then, and how much later the
// abandoned encoder's close ended on the background thread. ASPECT is the
// frames' aspect ("16/9", "1/2"), as the application sets it for the preset.
// run-render-cancel-bench.sh makes 12-megapixel photos with ImageMagick and
// runs it.
#include "RenderBenchSupport.h"
#include "corvane/background_queue.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow.h"
#include "corvane/slideshow2/slideshow_produce.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ss = corvane::media::slideshow2;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long long fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Waits until every release posted so far has run.
void waitForBackgroundReleases() {
    std::mutex mutex;
    std::condition_variable done;
    bool reached = false;
    corvane::background_releases().post([&] {
        std::lock_guard<std::mutex> lock(mutex);
        reached = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return reached; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUTPUT PRESET ASPECT ROUNDS PHOTO...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string preset = argv[2];
    const std::string aspect = argv[3];
    const int rounds = std::stoi(argv[4]);

    const ss::slideshow_ptr show =
        render_bench::createShow(corvane::media_settings::create(), "4", false);
    show->apply_settings(corvane::media_settings::create()->set("frame-aspect", aspect));
    if (const int failed =
            render_bench::openPhotos(show, std::vector<std::string>(argv + 5, argv + argc))) {
        std::fprintf(stderr, "render_cancel_bench: %d photos failed to open\n", failed);
        return 1;
    }
    show->set_audio_track(corvane::media::audio_track_ptr());

    int status = 0;
    for (int round = 1; round <= rounds; ++round) {
        ss::slideshow_produce_ptr producer = ss::slideshow_produce_creator(
            show, output, corvane::media_settings::create()->set("produce-preset", preset));
        std::mutex mutex;
        std::condition_variable ended;
        bool resultCame = false;
        producer->start(&render_bench::ignoreProgress, [&](ss::slideshow_produce::Result) {
            std::lock_guard<std::mutex> lock(mutex);
            resultCame = true;
            ended.notify_all();
        });
        const Clock::time_point started = Clock::now();
        while (fileSize(output) < 64 * 1024 && msSince(started) < 600e3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double rendered = msSince(started);

        const Clock::time_point cancelling = Clock::now();
        producer->cancel();
        const double cancel = msSince(cancelling);
        const Clock::time_point releasing = Clock::now();
        producer.reset();
        const double release = msSince(releasing);
        // The render removes its file before it tells its result; the next
        // round writes the same file.
        {
            std::unique_lock<std::mutex> lock(mutex);
            ended.wait(lock, [&] { return resultCame; });
        }
        const double result = msSince(cancelling);
        const bool fileLeft = fileSize(output) >= 0;
        waitForBackgroundReleases();
        const double background = msSince(cancelling);

        std::printf(
            "cancel: round=%d rendered_ms=%.0f cancel_ms=%.1f release_ms=%.1f result_ms=%.0f "
            "file_left=%d background_close_done_ms=%.0f\n",
            round, rendered, cancel, release, result, fileLeft ? 1 : 0, background);
        if (fileLeft) status = 1;
    }
    return status;
}
