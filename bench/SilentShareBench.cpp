// What photos on a share that does not answer cost the slideshow's pools:
// for each count of photos a child process opens them through the photo
// loader pool and looks for faces in them through the face-detection pool,
// as a storyboard of them does. Each photo is a named pipe nobody writes,
// whose open waits for ever as a file of a silent share does, and looks at
// their folder's file system are held, as a look at a silent share is: the
// share is found silent on its own evidence. The answer bound is ANSWER_MS
// (default 300) so that the run is short.
//
// The table gives, once every photo was told, the time that took, the
// threads of the process, the given-up calls still held on the share, and
// the resident size now and at its peak. Threads and memory are bounded by
// the pools and the share, not by the photos.
//
//   silent_share_bench [COUNT...]    (default 25 50 100 200 400)
#include "corvane/image/face_detect_processor.h"
#include "corvane/image/file_watch.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/photo.h"
#include "corvane/slideshow2/photo_manager.h"

#include <boost/make_shared.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace slideshow2 = corvane::media::slideshow2;

constexpr int kLoaders = 4;
constexpr int kDetectors = 2;

// A field of /proc/self/status in MiB.
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

int threads() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// In a child: opens `count` held photos in `folder` and prints one row.
int run(int count, const std::string& folder, long answerMs) {
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        photos.push_back(folder + "/p" + std::to_string(i) + ".jpg");
        if (::mkfifo(photos.back().c_str(), 0600) != 0) return 1;
    }
    // The look at the share does not answer.
    corvane::image::shares::hold_looks_for_tests(true);
    const auto pool = slideshow2::photo_manager::create(
        corvane::media_settings::create()->set("hardware-concurrency", std::to_string(kLoaders)));
    pool->set_answer_ms(answerMs);
    const auto faces = boost::make_shared<corvane::image::face_detect_processor>();
    faces->start(kDetectors, "", "");
    const int before = threads();

    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> told{0};
    std::vector<corvane::ControllerPtr> jobs;
    for (const std::string& photo : photos) {
        jobs.push_back(pool->open_explained(
            photo, corvane::media_settings_ptr(),
            [&told](slideshow2::photo_manager::OpenResult, boost::shared_ptr<slideshow2::photo>,
                    corvane::image::photo_refusal) { ++told; }));
        corvane::image::photo_desc desc;
        desc.set_url(photo);
        jobs.push_back(faces->detect(
            desc, [](bool, double, double) {}, std::make_shared<corvane::image::file_watch>()));
    }
    while (told < count) {
        faces->give_up_held(answerMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The detections behind the held ones end too.
    for (int i = 0; i < 50; ++i) {
        faces->give_up_held(answerMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const corvane::image::shares::id share = corvane::image::shares::of_path(folder);
    std::printf("%6d %9.2f %8d %8d %6d %9.1f %9.1f\n", count, seconds, threads(),
                threads() - before, corvane::image::shares::held(share), statusMb("VmRSS:"),
                statusMb("VmHWM:"));
    std::fflush(stdout);
    // The held threads end with the process.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {25, 50, 100, 200, 400};
    const char* bound = std::getenv("ANSWER_MS");
    const long answerMs = bound ? std::atol(bound) : 300;

    std::printf("photos on a silent share, %d loader and %d detection workers, bound %ld ms\n",
                kLoaders, kDetectors, answerMs);
    std::printf("%6s %9s %8s %8s %6s %9s %9s\n", "photos", "told (s)", "threads", "added", "held",
                "RSS (MB)", "peak (MB)");
    for (int count : counts) {
        std::fflush(stdout);
        char folder[] = "/tmp/silent-share-XXXXXX";
        if (!::mkdtemp(folder)) return 1;
        const pid_t child = ::fork();
        if (child == 0) return run(count, folder, answerMs);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%6d   failed\n", count);
        std::system((std::string("rm -rf '") + folder + "'").c_str());
    }
    return 0;
}
