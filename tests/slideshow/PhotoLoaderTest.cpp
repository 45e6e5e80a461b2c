#include "corvane/slideshow2/photo_manager.h"

#include "../support/BoundedRun.h"
#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "../support/TestData.h"
#include "../support/WaitBound.h"
#include "SlideshowTestSupport.h"
#include "corvane/slideshow2/photo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace corvane::media::slideshow2;
using corvane::media_settings;
using corvane::media_settings_ptr;

namespace {

struct opened {
    photo_manager::OpenResult result = photo_manager::failed;
    bool has_photo = false;
    int width = 0;
    int height = 0;
    std::thread::id thread;
    std::string path;
    corvane::image::photo_refusal refusal = corvane::image::photo_refusal::none;
};

// What completions reported.
class results : public slideshow_test::callback_record<opened> {
public:
    results() : callback_record(std::chrono::seconds(60)) {}
    photo_manager::completion completion() {
        return [this](photo_manager::OpenResult r, boost::shared_ptr<photo> p) { add(r, p); };
    }
    // Records the path and the refusal as well; every copy holds `token`.
    photo_manager::explained_completion explained(const std::string& path,
                                                  const std::shared_ptr<int>& token = nullptr) {
        return [this, path, token](photo_manager::OpenResult r, boost::shared_ptr<photo> p,
                                   corvane::image::photo_refusal refusal) {
            add(r, p, path, refusal);
        };
    }
    using callback_record::add;
    void add(photo_manager::OpenResult r, const boost::shared_ptr<photo>& p,
             const std::string& path = "",
             corvane::image::photo_refusal refusal = corvane::image::photo_refusal::none) {
        opened e;
        e.path = path;
        e.refusal = refusal;
        e.result = r;
        e.has_photo = static_cast<bool>(p);
        if (p && p->video_data()) {
            e.width = p->video_data()->width();
            e.height = p->video_data()->height();
        }
        e.thread = std::this_thread::get_id();
        add(e);
    }
};

using slideshow_test::gate;

media_settings_ptr settings(const std::string& key, const std::string& value) {
    return media_settings::create()->set(key, value);
}

class PhotoLoader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new corvane_test::GeneratedFolder("photo-loader");
        for (int i = 0; i < 10; ++i)
            dir_->make(name(i), "convert -size " + std::to_string(600 + 40 * i) +
                                    "x400 gradient:orange-navy {out}");
        dir_->make("turned.jpg",
                   "exiftool -q -Orientation#=6 -o {out} " + dir_->quoted_source(name(0)));
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string name(int i) { return "photo" + std::to_string(i) + ".jpg"; }
    static std::string path(int i) { return dir_->file(name(i)); }
    static std::string turned() { return dir_->file("turned.jpg"); }

    static corvane_test::GeneratedFolder* dir_;
};

corvane_test::GeneratedFolder* PhotoLoader::dir_ = nullptr;

}  // namespace

TEST_F(PhotoLoader, TwoWorkersOpenTenThumbnails) {
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "2"));
    std::vector<corvane::ControllerPtr> controllers;
    for (int i = 0; i < 10; ++i) controllers.push_back(pool->open(path(i), got.completion()));
    EXPECT_LE(pool->pending(), 10u);
    ASSERT_TRUE(got.wait_for(10));
    EXPECT_EQ(pool->pending(), 0u);

    std::set<std::thread::id> threads;
    for (const auto& e : got.entries()) {
        EXPECT_EQ(e.result, photo_manager::opened);
        EXPECT_TRUE(e.has_photo);
        EXPECT_EQ(e.width, 180);
        EXPECT_LT(e.height, 180);
        threads.insert(e.thread);
    }
    EXPECT_LE(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (const auto& c : controllers) ASSERT_TRUE(c);
}

TEST_F(PhotoLoader, TwoWorkersRunSideBySide) {
    // The first completion holds its worker until the second job has
    // reported, which only another worker can do.
    gate second_done;
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "2"));
    bool waited = false;
    pool->open_detached(path(0), [&](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
        waited = second_done.wait();
        got.add(r, p);
    });
    pool->open_detached(path(1), [&](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
        got.add(r, p);
        second_done.open();
    });
    ASSERT_TRUE(got.wait_for(2));
    EXPECT_TRUE(waited);
}

TEST_F(PhotoLoader, FailuresAreReportedAsFailed) {
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "1"));
    pool->open(path(0) + ".missing", got.completion());
    pool->open(dir_->folder().string(), got.completion());
    pool->open(path(0), settings("thumbnail-max-side-length", "abc"), got.completion());
    pool->open(path(0), settings("correct-orientation", "true"), got.completion());
    ASSERT_TRUE(got.wait_for(4));
    for (const auto& e : got.entries()) {
        EXPECT_EQ(e.result, photo_manager::failed);
        EXPECT_FALSE(e.has_photo);
    }
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(PhotoLoader, JobSettingsOverrideThePools) {
    results got;
    media_settings_ptr base = settings("thumbnail-max-side-length", "180");
    base->set("hardware-concurrency", "0");  // one worker: results in order
    photo_manager_ptr pool = photo_manager::create(base);
    pool->open(path(0), settings("thumbnail-max-side-length", "300"), got.completion());
    pool->open(path(0), got.completion());
    pool->open(turned(), got.completion());
    pool->open(turned(), settings("correct-orientation", "0"), got.completion());
    ASSERT_TRUE(got.wait_for(4));
    const auto e = got.entries();
    EXPECT_EQ(e[0].width, 300);
    EXPECT_EQ(e[1].width, 180);
    // EXIF orientation 6 applied by default: the photo stands upright.
    EXPECT_EQ(e[2].height, 180);
    EXPECT_LT(e[2].width, 180);
    EXPECT_EQ(e[3].width, 180);
    EXPECT_LT(e[3].height, 180);
    std::set<std::thread::id> threads;
    for (const auto& x : e) threads.insert(x.thread);
    EXPECT_EQ(threads.size(), 1u);
}

TEST_F(PhotoLoader, StoppedControllerGivesFailed) {
    gate release;
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "1"));
    // Hold the only worker so that the second job is still queued when its
    // controller is stopped.
    pool->open_detached(path(0), [&](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
        release.wait();
        got.add(r, p);
    });
    corvane::ControllerPtr stopped = pool->open(path(1), got.completion());
    ASSERT_TRUE(stopped);
    stopped->stop();
    EXPECT_EQ(pool->pending(), 2u);
    release.open();
    ASSERT_TRUE(got.wait_for(2));
    const auto e = got.entries();
    EXPECT_EQ(e[0].result, photo_manager::opened);
    EXPECT_EQ(e[1].result, photo_manager::failed);
    EXPECT_FALSE(e[1].has_photo);
    EXPECT_EQ(pool->pending(), 0u);

    // Stopping after the report changes nothing.
    corvane::ControllerPtr late = pool->open(path(2), got.completion());
    ASSERT_TRUE(got.wait_for(3));
    late->stop();
    EXPECT_EQ(got.entries()[2].result, photo_manager::opened);
}

TEST_F(PhotoLoader, ThrowingCompletionsDoNotEndTheWorker) {
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "1"));
    pool->open(path(0), [&](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
        got.add(r, p);
        if (r == photo_manager::opened) throw std::runtime_error("completion refuses");
    });
    // Throws on both reports: logged.
    pool->open(path(0), [](photo_manager::OpenResult, boost::shared_ptr<photo>) {
        throw std::runtime_error("always");
    });
    // Empty: calling it throws boost::bad_function_call, twice.
    pool->open_detached(path(0), photo_manager::completion());
    pool->open(path(1), got.completion());
    ASSERT_TRUE(got.wait_for(3));
    const auto e = got.entries();
    EXPECT_EQ(e[0].result, photo_manager::opened);
    EXPECT_EQ(e[1].result, photo_manager::failed);
    EXPECT_FALSE(e[1].has_photo);
    EXPECT_EQ(e[2].result, photo_manager::opened);
    EXPECT_EQ(pool->pending(), 0u);
}

TEST_F(PhotoLoader, DestroyingThePoolDropsQueuedJobs) {
    results got;
    // Every completion holds a copy of `alive`.
    const auto alive = std::make_shared<int>(0);
    {
        photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "1"));
        for (int i = 0; i < 10; ++i)
            pool->open_detached(
                path(i), [&got, alive](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
                    got.add(r, p);
                });
    }
    // The destructor joined the worker and let go of the queued jobs: no
    // completion is left that could report later.
    EXPECT_EQ(alive.use_count(), 1);
    for (const auto& e : got.entries()) EXPECT_EQ(e.result, photo_manager::opened);
}

TEST_F(PhotoLoader, PoolReleasedFromItsOwnCompletion) {
    results got;
    gate queued, done;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "1"));
    photo_manager_ptr* holder = &pool;
    pool->open_detached(path(0),
                        [&, holder](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
                            queued.wait();
                            got.add(r, p);
                            holder->reset();  // the last holder lets go on the pool's own worker
                            done.open();
                        });
    for (int i = 1; i < 5; ++i) pool->open_detached(path(i), got.completion());
    queued.open();
    ASSERT_TRUE(done.wait());
    // The pool was stopped before the gate opened: the queued jobs went with
    // it.
    EXPECT_EQ(got.entries().size(), 1u);
    EXPECT_FALSE(pool);
}

TEST_F(PhotoLoader, DefaultWorkerCountIsTheProcessorCount) {
    // Without settings every processor gets a worker: as many completions as
    // processors can wait for each other at once.
    const std::size_t processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    results got;
    std::mutex mutex;
    std::condition_variable all_in;
    std::size_t arrived = 0;
    std::size_t met = 0;
    photo_manager pool;
    for (std::size_t i = 0; i < processors; ++i)
        pool.open_detached(path(int(i % 10)),
                           [&](photo_manager::OpenResult r, boost::shared_ptr<photo> p) {
                               std::unique_lock<std::mutex> lock(mutex);
                               ++arrived;
                               all_in.notify_all();
                               if (all_in.wait_for(lock, corvane_test::kRequestWaitBound,
                                                   [&] { return arrived == processors; }))
                                   ++met;
                               lock.unlock();
                               got.add(r, p);
                           });
    ASSERT_TRUE(got.wait_for(processors));
    EXPECT_EQ(met, processors);
    for (const auto& e : got.entries()) EXPECT_EQ(e.result, photo_manager::opened);
    EXPECT_THROW(photo_manager(settings("hardware-concurrency", "many")), boost::bad_lexical_cast);
}

// Photos whose files stopped answering, more of them than the pool has
// workers: an open is given up once its call into the file has waited for
// the answer bound (a few bounds, as their share answers), reported as not
// answering, and a new worker takes the held one's place, so a good photo queued behind them still opens. The
// pool then goes at once, without joining a worker held in a file, and the
// held workers end on their own once the files answer.
TEST_F(PhotoLoader, HeldOpensAreGivenUpAndThePoolGoesOn) {
    using corvane::image::photo_refusal;
    corvane_test::GeneratedFolder files("photo-loader-held");
    std::vector<std::string> held_paths;
    std::vector<std::unique_ptr<corvane_test::held_file>> held;
    for (int i = 0; i < 3; ++i) {
        held_paths.push_back(files.make("held" + std::to_string(i) + ".jpg",
                                        "convert -size 600x400 gradient:orange-navy {out}"));
        held.push_back(std::make_unique<corvane_test::held_file>(held_paths.back()));
        ASSERT_TRUE(held.back()->made());
    }
    const auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    const auto token = std::make_shared<int>(0);
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "2"));
    pool->set_answer_ms(1000);
    pool->set_answer_clock([now] { return now->load(); });
    for (const std::string& p : held_paths)
        pool->open_explained(p, media_settings_ptr(), got.explained(p, token));
    pool->open_explained(path(1), media_settings_ptr(), got.explained(path(1), token));

    ASSERT_TRUE(corvane_test::eventually([&] {
        return pool->waiting() == 2 && held[0]->reader_waits() && held[1]->reader_waits();
    }));
    EXPECT_TRUE(got.entries().empty()) << "nothing is given up before the bound";
    // Their share, the local disk, answers its look: the opens are given up
    // as their files' own silence, after a few bounds.
    *now += 1000 * corvane::image::file_watch::kAnsweringShareFactor;
    ASSERT_TRUE(got.wait_for(3));
    std::vector<opened> e = got.entries();
    ASSERT_EQ(e.size(), 3u);
    const std::set<std::string> given_up{e[0].path, e[1].path};
    EXPECT_EQ(given_up, std::set<std::string>(held_paths.begin(), held_paths.begin() + 2));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(e[i].result, photo_manager::failed);
        EXPECT_FALSE(e[i].has_photo);
        EXPECT_EQ(e[i].refusal, photo_refusal::not_answering);
    }
    EXPECT_EQ(e[2].path, path(1));
    EXPECT_EQ(e[2].result, photo_manager::opened);
    EXPECT_EQ(e[2].width, 180);
    // Their opens still wait in the kernel: a look at them says so.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(corvane::image::shares::file_held(held_paths[i])) << i;
    EXPECT_FALSE(corvane::image::shares::file_held(path(1)));
    // The third held photo waits on a new worker.
    ASSERT_TRUE(corvane_test::eventually([&] { return pool->waiting() == 1; }));
    EXPECT_EQ(pool->pending(), 1u);

    corvane_test::run_bounded([&] { pool.reset(); });
    EXPECT_EQ(got.entries().size(), 3u) << "a job dropped by the teardown reports nothing";

    for (const auto& file : held) file->answer(file->size());
    EXPECT_TRUE(corvane_test::eventually([&] { return token.use_count() == 1; }))
        << "a held job did not end";
    EXPECT_EQ(got.entries().size(), 3u);
    for (const std::string& p : held_paths)
        EXPECT_TRUE(corvane_test::eventually([&] { return !corvane::image::shares::file_held(p); }))
            << "its call returned";
    // Each file puts back the SIGPIPE handling it found: the last made goes
    // first, so no writer still serving a reader that left meets the
    // default handling, which would end the process.
    while (!held.empty()) held.pop_back();
}

// Files that never answer among working photos of one share (the local disk
// here, as a failing region of it would): each held open is given up for
// its file alone, and the share, which answers its look and the other
// reads, stays open, so every working photo opens, however many given-up
// calls still wait there.
TEST_F(PhotoLoader, FilesThatNeverAnswerCloseNoShareThatAnswers) {
    using corvane::image::photo_refusal;
    namespace shares = corvane::image::shares;
    shares::reset_for_tests();
    corvane_test::GeneratedFolder files("photo-loader-dead");
    std::vector<std::string> dead;
    std::vector<std::unique_ptr<corvane_test::held_file>> held;
    for (int i = 0; i < shares::kHeldCap + 1; ++i) {
        dead.push_back(files.make("dead" + std::to_string(i) + ".jpg",
                                  "convert -size 300x200 gradient:orange-navy {out}"));
        held.push_back(std::make_unique<corvane_test::held_file>(dead.back()));
        ASSERT_TRUE(held.back()->made());
    }
    const auto token = std::make_shared<int>(0);
    results got;
    photo_manager_ptr pool = photo_manager::create(settings("hardware-concurrency", "2"));
    pool->set_answer_ms(300);
    // The held files first, each followed by working photos.
    std::vector<std::string> order;
    for (std::size_t i = 0; i < dead.size(); ++i) {
        order.push_back(dead[i]);
        for (int j = 0; j < 2; ++j) order.push_back(path(int(2 * i + j) % 10));
    }
    for (const std::string& p : order)
        pool->open_explained(p, media_settings_ptr(), got.explained(p, token));
    ASSERT_TRUE(got.wait_for(order.size()));
    for (const opened& e : got.entries()) {
        SCOPED_TRACE(e.path);
        const bool isDead = std::find(dead.begin(), dead.end(), e.path) != dead.end();
        EXPECT_EQ(e.result, isDead ? photo_manager::failed : photo_manager::opened);
        EXPECT_EQ(e.refusal, isDead ? photo_refusal::not_answering : photo_refusal::none);
    }
    const shares::id share = shares::of_path(dead[0]);
    EXPECT_FALSE(shares::silent(share));
    EXPECT_EQ(shares::held(share), int(dead.size()));

    corvane_test::run_bounded([&] { pool.reset(); });
    for (const auto& file : held) file->answer(file->size());
    EXPECT_TRUE(corvane_test::eventually([&] { return token.use_count() == 1; }))
        << "a held job did not end";
    EXPECT_TRUE(corvane_test::eventually([&] { return shares::held(share) == 0; }));
    while (!held.empty()) held.pop_back();
}
