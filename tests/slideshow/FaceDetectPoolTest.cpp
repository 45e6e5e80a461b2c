#include "corvane/image/face_detect_processor.h"

#include "FaceDataTestSupport.h"
#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "corvane/image/facedetect_backend.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using corvane::image::face_detect_processor;
using corvane::image::face_detect_processor_ptr;
using corvane::image::photo_desc;

namespace {

using slideshow_test::desc_of;

struct report {
    int tag;
    bool found;
    double x, y;
    std::thread::id thread;
};

// Callback reports, tagged by the test.
class reports : public slideshow_test::callback_record<report> {
public:
    face_detect_processor::callback callback(int tag) {
        return [this, tag](bool found, double x, double y) {
            add({tag, found, x, y, std::this_thread::get_id()});
        };
    }
};

using slideshow_test::gate;

class FaceDetectPool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new face_test::TempDir;
        slideshow_test::convert_photo(*dir_, "gradient.jpg", "-size 320x240 gradient:white-black");
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string gradient() { return dir_->file("gradient.jpg"); }
    static face_test::TempDir* dir_;
};

face_test::TempDir* FaceDetectPool::dir_ = nullptr;

}  // namespace

TEST_F(FaceDetectPool, NothingRunsBeforeStart) {
    reports got;
    face_detect_processor pool;
    EXPECT_FALSE(pool.detect(desc_of(gradient()), got.callback(0)));
    EXPECT_TRUE(got.entries().empty());
}

TEST_F(FaceDetectPool, FindsTheFaceOnAWorker) {
    FACE_PHOTO(photo);
    reports got;
    face_detect_processor_ptr pool = boost::make_shared<face_detect_processor>();
    pool->start(2, "", face_test::stock_cascade());
    corvane::ControllerPtr job = pool->detect(desc_of(photo), got.callback(1));
    ASSERT_TRUE(job);
    pool->detect(desc_of(gradient()), got.callback(2));
    ASSERT_TRUE(got.wait_for(2));
    for (const auto& e : got.entries()) {
        EXPECT_NE(e.thread, std::this_thread::get_id());
        if (e.tag == 1) {
            EXPECT_TRUE(e.found);
            EXPECT_TRUE(face_test::face_box().contains(e.x, e.y)) << e.x << ", " << e.y;
        } else {
            EXPECT_FALSE(e.found);
            EXPECT_EQ(e.x, -1);
            EXPECT_EQ(e.y, -1);
        }
    }
}

TEST_F(FaceDetectPool, CascadeTextWinsOverTheFile) {
    FACE_PHOTO(photo);
    const struct {
        const char* name;
        std::string file;
        std::string text;
        bool found;
    } cases[] = {
        {"text only", "", face_test::stock_cascade(), true},
        {"text beside a missing file", dir_->file("none.xml"), face_test::stock_cascade(), true},
        {"file when the text is empty", face_test::stock_cascade_path(), "", true},
        {"unusable text beside a good file", face_test::stock_cascade_path(), "not xml", false},
        {"neither", "", "", false},
    };
    for (const auto& c : cases) {
        reports got;
        face_detect_processor pool;
        pool.start(1, c.file, c.text);
        pool.detect(desc_of(photo), got.callback(0));
        ASSERT_TRUE(got.wait_for(1)) << c.name;
        const auto e = got.entries()[0];
        EXPECT_EQ(e.found, c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(e.x, -1) << c.name;
            EXPECT_EQ(e.y, -1) << c.name;
        }
    }
}

TEST_F(FaceDetectPool, FailingJobsReportNoFaceAndTheWorkerGoesOn) {
    reports got;
    face_detect_processor pool;
    pool.start(1, dir_->file("missing.xml"), "");
    pool.detect(desc_of(gradient()), got.callback(1));  // no cascade file
    ASSERT_TRUE(got.wait_for(1));

    pool.start(1, "", face_test::stock_cascade());
    pool.detect(desc_of(dir_->file("missing.jpg")), got.callback(2));  // unreadable photo
    pool.detect(photo_desc(), got.callback(3));                     // no photo at all
    // Callbacks that throw, and an empty one, are logged.
    pool.detect(desc_of(gradient()),
                [](bool, double, double) { throw std::runtime_error("callback refuses"); });
    pool.detect(desc_of(gradient()), face_detect_processor::callback());
    pool.detect(desc_of(gradient()), got.callback(4));
    ASSERT_TRUE(got.wait_for(4));
    for (const auto& e : got.entries()) {
        EXPECT_FALSE(e.found) << e.tag;
        EXPECT_EQ(e.x, -1) << e.tag;
        EXPECT_EQ(e.y, -1) << e.tag;
    }
    EXPECT_EQ(got.entries().back().tag, 4);
}

TEST_F(FaceDetectPool, StoppedJobsStaySilent) {
    reports got;
    gate release;
    face_detect_processor pool;
    pool.start(1, "", face_test::stock_cascade());
    // Hold the only worker in the first callback while the second job is
    // queued and stopped.
    pool.detect(desc_of(gradient()), [&](bool, double, double) { release.wait(); });
    corvane::ControllerPtr stopped = pool.detect(desc_of(gradient()), got.callback(2));
    ASSERT_TRUE(stopped);
    stopped->stop();
    release.open();
    // Jobs run in order on the one worker: once the third has reported, the
    // second has been skipped.
    pool.detect(desc_of(gradient()), got.callback(3));
    ASSERT_TRUE(got.wait_for(1));
    ASSERT_EQ(got.entries().size(), 1u);
    EXPECT_EQ(got.entries()[0].tag, 3);
}

// A job held in a call into its photo's file (a pipe nobody writes to yet,
// standing for a share that stopped answering) is given up once the call has
// waited the bound: the job queued behind it runs on a worker put in its
// place, and the pool's end does not wait for the held one. Once the file
// answers, the given-up job reports nothing.
TEST_F(FaceDetectPool, AJobHeldByItsFileIsGivenUpAndReplaced) {
    face_test::TempDir files;
    const std::string path =
        slideshow_test::convert_photo(files, "held.jpg", "-size 320x240 gradient:white-black");
    corvane_test::held_file held(path);
    ASSERT_TRUE(held.made());
    reports got;
    auto pool = std::make_unique<face_detect_processor>();
    pool->start(1, "", face_test::stock_cascade());
    const auto held_watch = std::make_shared<corvane::image::file_watch>();
    pool->detect(desc_of(path), got.callback(1), held_watch);
    pool->detect(desc_of(gradient()), got.callback(2),
                 std::make_shared<corvane::image::file_watch>());
    ASSERT_TRUE(corvane_test::eventually([&] { return held_watch->waiting_since() >= 0; }));

    pool->give_up_held(600000);
    EXPECT_FALSE(held_watch->stopped()) << "not held that long yet";
    // Past a few bounds of a share that answers its look, the file alone
    // does not answer.
    ASSERT_TRUE(corvane_test::eventually([&] {
        pool->give_up_held(200);
        return held_watch->stopped();
    }));
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.entries().front().tag, 2);

    auto ending = std::async(std::launch::async, [&] { pool.reset(); });
    EXPECT_EQ(ending.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the pool's end waited for the held job";
    held.answer(held.size());
    ending.wait();
}

TEST_F(FaceDetectPool, SecondStartDropsTheFirstPoolsQueue) {
    reports got;
    face_detect_processor pool;
    pool.start(0, "", face_test::stock_cascade());  // no workers: jobs wait
    EXPECT_TRUE(pool.detect(desc_of(gradient()), got.callback(1)));
    pool.start(2, "", face_test::stock_cascade());
    pool.detect(desc_of(gradient()), got.callback(2));
    ASSERT_TRUE(got.wait_for(1));
    pool.detect(desc_of(gradient()), got.callback(3));
    ASSERT_TRUE(got.wait_for(2));
    for (const auto& e : got.entries()) EXPECT_NE(e.tag, 1);
}

TEST_F(FaceDetectPool, ReleasedFromItsOwnCallbackDropsTheQueue) {
    reports got;
    gate queued, done;
    face_detect_processor_ptr pool = boost::make_shared<face_detect_processor>();
    pool->start(1, "", face_test::stock_cascade());
    face_detect_processor_ptr* holder = &pool;
    pool->detect(desc_of(gradient()), [&, holder](bool, double, double) {
        queued.wait();
        holder->reset();  // the last holder lets go on the pool's own worker
        done.open();
    });
    // Each queued callback holds a copy of `alive`.
    const auto alive = std::make_shared<int>(0);
    for (int i = 0; i < 4; ++i) {
        const auto report = got.callback(i);
        pool->detect(desc_of(gradient()),
                     [report, alive](bool found, double x, double y) { report(found, x, y); });
    }
    queued.open();
    ASSERT_TRUE(done.wait());
    // Once every queued job is gone (run or dropped), none can report later.
    ASSERT_TRUE(corvane_test::eventually([&] { return alive.use_count() == 1; }))
        << "the queued jobs outlived the pool";
    EXPECT_TRUE(got.entries().empty());
}

TEST_F(FaceDetectPool, ManyJobsOnSeveralWorkers) {
    reports got;
    {
        face_detect_processor pool;
        pool.start(4, "", face_test::stock_cascade());
        for (int i = 0; i < 8; ++i) pool.detect(desc_of(gradient()), got.callback(i));
        ASSERT_TRUE(got.wait_for(8));
    }
    EXPECT_EQ(got.entries().size(), 8u);
}

TEST_F(FaceDetectPool, OneBackEndContextSharedByThreads) {
    corvane_facedetect_context* context = nullptr;
    ASSERT_EQ(corvane_facedetect_create(&context, face_test::stock_cascade().c_str()), 0);
    std::vector<int> codes(4, 99);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<unsigned char> picture(96 * 72);
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<unsigned char>(i * 7 + t);
            codes[t] = corvane_facedetect_detect(context, picture.data(), 96, 72, nullptr, nullptr);
        });
    }
    for (auto& t : threads) t.join();
    corvane_facedetect_destroy(&context);
    for (int code : codes) EXPECT_EQ(code, -2);
}
