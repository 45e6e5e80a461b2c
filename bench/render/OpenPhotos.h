// Slides for the render benchmarks: one per photo, each opened and waited
// for.
#pragma once

#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace render_bench {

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

}  // namespace render_bench
