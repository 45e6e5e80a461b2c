#include "corvane/slideshow2/slideshow_produce.h"

#include "../support/Eventually.h"
#include "RenderTestSupport.h"
#include "corvane/media/video_data.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace render_test;
using Result = ss::slideshow_produce::Result;

ss::slideshow_produce_ptr make_producer(const fake_source& fake, const std::string& path,
                                        const std::string& preset = "default") {
    return boost::make_shared<ss::slideshow_produce_simple>(fake.source, ss::slideshow_ptr(), path,
                                                            preset_settings(preset));
}

using corvane_test::eventually;

// The names of the files in `folder`, hidden ones too.
std::vector<std::string> names_in(const boost::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool wait_for_progress(recorder& rec, std::size_t count) {
    return eventually([&] { return rec.progress_count() >= count || rec.finished(); });
}

// Pictures and sound of the same length, in ms.
fake_options lasting(double ms) {
    fake_options options;
    options.video_duration = ms;
    options.audio_duration = ms;
    return options;
}

// One render of a fake source into out.mp4 of a scratch folder. Releasing
// the producer does not wait for the render thread, which uses the recorder
// until its result: every test waits for the result.
class RenderLoopTest : public ::testing::Test {
protected:
    void prepare(const fake_options& options = fake_options()) {
        fake_ = std::make_unique<fake_source>(options);
        producer = make_producer(*fake_, path);
    }
    void start() { producer->start(rec.progress(), rec.result()); }

    TempDir dir;
    const std::string path = dir.file("out.mp4");
    std::unique_ptr<fake_source> fake_;
    recorder rec;
    ss::slideshow_produce_ptr producer;
};

// The result arrives only once the file is complete: probed from inside the
// result callback, it already shows every frame and its full length.
TEST_F(RenderLoopTest, ResultComesAfterTheFileIsComplete) {
    int frames_at_result = -1;
    double duration_at_result = -1;
    rec.on_result = [&](Result) {
        frames_at_result = probe_frame_count(path);
        duration_at_result = probe_duration(path);
    };
    prepare();
    start();
    ASSERT_EQ(0, rec.wait());
    producer.reset();

    EXPECT_EQ(1u, rec.results.size());
    EXPECT_EQ(50, frames_at_result);
    EXPECT_NEAR(2.0, duration_at_result, 0.05);
    EXPECT_EQ("aac", probe_stream(path, "a:0", "codec_name"));
    EXPECT_NEAR(2.0, std::atof(probe_stream(path, "a:0", "duration").c_str()), 0.05);

    // Progress climbs to 100, each call with a preview of the source's size.
    ASSERT_GE(rec.percents.size(), 2u);
    EXPECT_LT(rec.percents.front(), 30);
    EXPECT_EQ(100, rec.percents.back());
    for (std::size_t i = 1; i < rec.percents.size(); ++i)
        EXPECT_LE(rec.percents[i - 1], rec.percents[i]);
    for (const auto& preview : rec.previews) {
        ASSERT_TRUE(preview);
        EXPECT_EQ(160, preview->width());
        EXPECT_EQ(90, preview->height());
    }
}

// An audio side that hands out more than asked runs ahead of the video; once
// the video has ended, the render must still end.
TEST_F(RenderLoopTest, EndsWhenAudioRunsAheadOfTheVideo) {
    fake_options options;
    options.video_duration = 1000;
    options.audio_duration = 10000;
    options.audio_min_block = 100;
    prepare(options);
    start();
    const int result = rec.wait(120);
    if (result < 0) producer->cancel();
    ASSERT_EQ(0, result);
    producer.reset();
    EXPECT_EQ(25, probe_frame_count(path));
    EXPECT_EQ("aac", probe_stream(path, "a:0", "codec_name"));
}

TEST_F(RenderLoopTest, SourceWithoutPicturesEndsWithAnEmptyPreview) {
    fake_options options;
    options.video_duration = 0;
    prepare(options);
    start();
    EXPECT_EQ(0, rec.wait());
    ASSERT_EQ(1u, rec.percents.size());
    EXPECT_EQ(100, rec.percents[0]);
    EXPECT_FALSE(rec.previews[0]);
}

TEST_F(RenderLoopTest, CancelWhilePausedEndsWithoutFurtherProgress) {
    prepare();
    producer->pause();
    start();
    // The output was opened before the render reached the pause.
    const std::string partial = producer->partial_path();
    ASSERT_TRUE(eventually([&] { return boost::filesystem::exists(partial); }));
    producer->cancel();
    ASSERT_EQ(int(ss::slideshow_produce::result_cancelled), rec.wait());
    EXPECT_EQ(0u, rec.progress_count());
    EXPECT_TRUE(boost::filesystem::is_empty(dir.path())) << "removed before the result";
    producer->cancel();  // a second cancel changes nothing
    EXPECT_EQ(1u, rec.results.size());
}

TEST_F(RenderLoopTest, CancelBeforeStartEndsBeforeAnyPass) {
    prepare();
    producer->cancel();
    start();
    EXPECT_EQ(int(ss::slideshow_produce::result_cancelled), rec.wait());
    EXPECT_EQ(0u, rec.progress_count());
    producer.reset();
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST_F(RenderLoopTest, PauseHoldsTheRenderAndResumeFinishesIt) {
    prepare(lasting(3000));
    slideshow_test::gate paused;
    std::atomic<bool> first{true};
    std::atomic<bool> resumed{false};
    std::atomic<int> reports_while_paused{0};
    auto progress = rec.progress();
    producer->start(
        [&](double percent, corvane::media::video_data_ptr preview) {
            progress(percent, preview);
            // Paused from the first report, so the render cannot finish first.
            if (first.exchange(false)) {
                producer->pause();
                paused.open();
            } else if (!resumed) {
                ++reports_while_paused;
            }
        },
        rec.result());
    ASSERT_TRUE(paused.wait());
    EXPECT_FALSE(rec.finished());
    const std::size_t held = rec.progress_count();
    resumed = true;
    producer->resume();
    EXPECT_EQ(0, rec.wait());
    EXPECT_EQ(0, reports_while_paused);
    EXPECT_GT(rec.progress_count(), held);
    EXPECT_EQ(100, rec.percents.back());
    producer.reset();
    EXPECT_EQ(75, probe_frame_count(path));
}

// Releasing a running producer cancels the render; its thread still tells
// the result once it has removed the file.
TEST_F(RenderLoopTest, ReleasingARunningProducerCancelsIt) {
    prepare(lasting(60000));
    start();
    ASSERT_TRUE(wait_for_progress(rec, 1));
    producer.reset();
    ASSERT_EQ(int(ss::slideshow_produce::result_cancelled), rec.wait());
    EXPECT_FALSE(boost::filesystem::exists(path));
}

// The result callback may drop the last reference to the producer.
TEST_F(RenderLoopTest, ProducerMayBeReleasedInsideTheResultCallback) {
    prepare(lasting(400));
    rec.on_result = [this](Result) { producer.reset(); };
    start();
    EXPECT_EQ(0, rec.wait());
    EXPECT_FALSE(producer);
    EXPECT_EQ(10, probe_frame_count(path));
}

// A write failure in the middle of the render (the file may grow no further)
// is a muxer failure, and the partial file is removed.
TEST_F(RenderLoopTest, WriteFailureGivesMuxerErrorAndNoFile) {
    fake_options options;
    options.noise = true;
    prepare(options);

    struct rlimit old_limit {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    start();
    const int result = rec.wait();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(int(ss::slideshow_produce::result_muxer_error), result);
    producer.reset();
    EXPECT_FALSE(boost::filesystem::exists(path));
}

// Until the video is whole it is a hidden partial file beside its name;
// then it takes the name, and no partial file is left.
TEST_F(RenderLoopTest, TheVideoTakesItsNameOnlyOnceWhole) {
    prepare(lasting(400));
    // The caller's thread (the GUI's) never waits on the output folder: only
    // the render thread creates the file.
    EXPECT_TRUE(names_in(dir.path()).empty());
    const std::string partial = producer->partial_path();
    EXPECT_EQ(dir.path().string(), boost::filesystem::path(partial).parent_path().string());
    EXPECT_TRUE(ss::is_partial_output_name(boost::filesystem::path(partial).filename().string()));
    producer->pause();
    start();
    ASSERT_TRUE(eventually([&] { return boost::filesystem::exists(partial); }));
    EXPECT_FALSE(boost::filesystem::exists(path));
    producer->resume();
    ASSERT_EQ(0, rec.wait());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(10, probe_frame_count(path));
}

// A file that took the video's name during the render is the user's: it is
// kept as it is, and the render fails without leaving its partial file.
TEST_F(RenderLoopTest, AFileThatTookTheNameMeanwhileIsKept) {
    prepare(lasting(400));
    producer->pause();
    start();
    ASSERT_TRUE(eventually([&] { return boost::filesystem::exists(producer->partial_path()); }));
    std::ofstream(path) << "the user's\n";
    producer->resume();
    EXPECT_EQ(int(ss::slideshow_produce::result_create_file_error), rec.wait());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mp4"});
    EXPECT_EQ("the user's", command_output("cat '" + path + "'"));
}

// Partial names stay in the video's folder, within a file name's length and
// whole UTF-8; only names of that form count as partial files.
TEST(PartialOutputName, IsHiddenBesideTheVideoAndKnownByItsForm) {
    // The cut's first end falls inside the two bytes of "é".
    const std::string long_name = std::string(113, 'a') + "\xc3\xa9" + std::string(200, 'b');
    const struct {
        const char* what;
        std::string path;
    } videos[] = {
        {"plain", "/videos/My slideshow.mp4"},
        {"no folder", "clip.avi"},
        {"longest name", "/videos/" + long_name + ".m4v"},
    };
    for (const auto& v : videos) {
        SCOPED_TRACE(v.what);
        const std::string partial = ss::partial_output_path(v.path);
        const boost::filesystem::path as_path(partial);
        EXPECT_EQ(boost::filesystem::path(v.path).parent_path(), as_path.parent_path());
        const std::string name = as_path.filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(ss::is_partial_output_name(name)) << name;
        EXPECT_NE(partial, ss::partial_output_path(v.path)) << "a fresh name each time";
        EXPECT_EQ(std::count(name.begin(), name.end(), '\xc3'),
                  std::count(name.begin(), name.end(), '\xa9'))
            << "no character cut in two";
    }
    const struct {
        const char* name;
        bool partial;
    } names[] = {
        {".My slideshow.mp4.0123456789abcdef.partial", true},
        {".x.ffffffffffffffff.partial", true},
        {"My slideshow.mp4", false},
        {".My slideshow.mp4.partial", false},
        {"My slideshow.mp4.0123456789abcdef.partial", false},
        {"..0123456789abcdef.partial", false},
        {".x.0123456789ABCDEF.partial", false},
        {".x.0123456789abcdeg.partial", false},
        {".x.0123456789abcdef.partial.mp4", false},
        {".x-0123456789abcdef.partial", false},
    };
    for (const auto& n : names) EXPECT_EQ(n.partial, ss::is_partial_output_name(n.name)) << n.name;
}

}  // namespace
