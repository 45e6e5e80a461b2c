// The render benchmarks' slideshow (1 s transitions, pan-and-zoom, 16:9
// frames, a slide per photo, each opened and waited for) and a whole render.
#pragma once

#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow.h"
#include "corvane/slideshow2/slideshow_produce.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace render_bench {

// A slideshow over `engine` with slides of `slideSeconds`, face detection
// on or off.
inline corvane::media::slideshow2::slideshow_ptr createShow(
    const corvane::media_settings_ptr& engine, const char* slideSeconds, bool faceDetect) {
    const auto show = corvane::media::slideshow2::gil_slideshow::create(engine);
    show->apply_settings(corvane::media_settings::create()
                             ->set("slide-duration", slideSeconds)
                             ->set("transition-duration", "1")
                             ->set("ken-burns", "1")
                             ->set("face-detect", faceDetect ? "1" : "0")
                             ->set("frame-aspect", "16/9"));
    return show;
}

// Adds a slide for each path and waits until every photo has opened or
// failed; returns the number that failed.
inline int openPhotos(const corvane::media::slideshow2::slideshow_ptr& show,
                      const std::vector<std::string>& paths) {
    namespace ss = corvane::media::slideshow2;
    std::mutex mutex;
    std::condition_variable done;
    int opened = 0;
    int failed = 0;
    for (const std::string& path : paths) {
        show->add_slide()->open_photo(
            path, corvane::media_settings_ptr(),
            [&](ss::slide::OpenResult result) {
                std::lock_guard<std::mutex> lock(mutex);
                (result == ss::slide::opened ? opened : failed) += 1;
                done.notify_all();
            },
            "");
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return opened + failed == int(paths.size()); });
    return failed;
}

inline void ignoreProgress(double, corvane::media::video_data_ptr) {}

// Starts the producer and waits for its result. A progress callback, as the
// application gives one: without it every picture would be copied for a
// preview that nobody shows.
inline int renderToEnd(const corvane::media::slideshow2::slideshow_produce_ptr& producer) {
    std::mutex mutex;
    std::condition_variable done;
    int result = -1;
    producer->start(&ignoreProgress, [&](corvane::media::slideshow2::slideshow_produce::Result r) {
        std::lock_guard<std::mutex> lock(mutex);
        result = r;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return result >= 0; });
    return result;
}

}  // namespace render_bench
