#include "corvane/slideshow2/gil_slideshow_core.h"

#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "SlideshowCoreTestSupport.h"

#include "corvane/media/audio_format.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <thread>

using namespace core_test;

namespace {

class RenderingCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_folder;
        blue_ = make_colour_photo(*dir_, "blue.jpg", 400, 300, "blue");
        green_ = make_colour_photo(*dir_, "green.jpg", 400, 300, "lime");
        yellow_ = make_colour_photo(*dir_, "yellow.jpg", 400, 300, "yellow");
        big_ = make_colour_photo(*dir_, "big.jpg", 4000, 3000, "white");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // 320 x 240 frames at 25 fps, 4 s slides, 1 s transitions.
    void standard(test_slideshow& show) {
        show.apply({{"video-frame-rate", "25"},
                    {"frame-aspect", "4/3"},
                    {"frame-height", "240"},
                    {"slide-duration", "4"},
                    {"transition-duration", "1"}});
    }

    static temp_folder* dir_;
    static std::string blue_, green_, yellow_, big_;
};

temp_folder* RenderingCore::dir_ = nullptr;
std::string RenderingCore::blue_, RenderingCore::green_, RenderingCore::yellow_,
    RenderingCore::big_;

// Cases whose subject is threads; also run under ThreadSanitizer.
class RenderingCoreConcurrency : public RenderingCore {};

struct size_case {
    const char* aspect;
    const char* height;
    int width_out;
    int height_out;
    const char* warning;  // empty: the frame is made
};

}  // namespace

TEST_F(RenderingCore, FrameSizeFollowsHeightAndAspect) {
    const size_case cases[] = {
        {"16/9", "480", 852, 480, ""},
        {"3/2", "481", 720, 480, ""},
        {"4/3", "240", 320, 240, ""},
        {"1/2", "1920", 960, 1920, ""},
        {"1/0", "480", 0, 0, "invalid aspect"},
        {"0/1", "480", 0, 0, "invalid aspect"},
        {"-16/9", "480", 0, 0, "invalid aspect"},
        {"16/-9", "480", 0, 0, "invalid aspect"},
        {"16/9", "0", 0, 0, "invalid frame height"},
        {"16/9", "-480", 0, 0, "invalid frame height"},
        {"16/9", "1", 0, 0, "invalid frame height"},
        {"1/1000", "480", 0, 0, "invalid aspect"},
        {"100000/1", "480", 0, 0, "invalid aspect"},
        {"16/9", "2000000000", 0, 0, "invalid frame height"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::string(c.aspect) + " at " + c.height);
        test_slideshow show;
        log_capture warnings(log_warning);
        show.apply({{"frame-aspect", c.aspect}, {"frame-height", c.height}});
        EXPECT_EQ(show.core().target().width(), c.width_out);
        EXPECT_EQ(show.core().target().height(), c.height_out);
        // The aspect is taken before the height, while the height is still
        // 0: that step alone warns about the height.
        if (*c.warning)
            EXPECT_NE(warnings.text().find(
                          std::string("[gil_slideshow_core][on_change_video_format] ") + c.warning),
                      std::string::npos)
                << warnings.text();
        else
            EXPECT_EQ(warnings.text().find("invalid aspect"), std::string::npos);
    }
}

TEST_F(RenderingCore, RefusedFormatKeepsTheEarlierFrame) {
    test_slideshow show;
    show.apply({{"frame-aspect", "16/9"}, {"frame-height", "480"}});
    show.apply({{"frame-height", "0"}});
    EXPECT_EQ(show.core().target().width(), 852);
    EXPECT_EQ(show.core().target().height(), 480);
    show.apply({{"frame-aspect", "1/0"}});
    EXPECT_EQ(show.core().target().width(), 852);
    // Rows stay packed: 3 bytes a pixel, no padding.
    const auto v = boost::gil::view(show.core().target());
    EXPECT_EQ(v.pixels().row_size(), 852 * 3);
}

TEST_F(RenderingCore, SameSizeAgainKeepsThePixels) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    show.core().frame_at(2000);
    const auto before = frame_bytes(show.core());
    ASSERT_FALSE(is_black(before));
    show.apply({{"frame-height", "240"}});
    EXPECT_EQ(frame_bytes(show.core()), before);
}

TEST_F(RenderingCore, NoSlidesClearsTheFrameToBlack) {
    test_slideshow show;
    standard(show);
    slide_ptr s = show.add(blue_);
    show.core().frame_at(2000);
    ASSERT_FALSE(is_black(frame_bytes(show.core())));
    show.clear_slides();
    show.core().frame_at(2000);
    EXPECT_TRUE(is_black(frame_bytes(show.core())));
}

TEST_F(RenderingCore, WithoutOwnerTheFrameIsLeftAlone) {
    gil_slideshow_core core;
    core.frame_at(0);
    EXPECT_EQ(core.target().width(), 0);
    EXPECT_EQ(core.duration(), 0);
    EXPECT_EQ(core.frame_rate(), 0);
}

TEST_F(RenderingCore, SlidesAndTheirCrossFade) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    show.add(green_);
    show.add(yellow_);
    EXPECT_DOUBLE_EQ(show.core().duration(), 12000);
    EXPECT_DOUBLE_EQ(show.core().slide_duration(), 4000);

    // Identity motion: the frame shows the picture's top-left corner as is.
    show.core().frame_at(2000);
    auto p = pixel(show.core(), 200, 200);
    EXPECT_LT(p[0], 10);
    EXPECT_GT(p[2], 240);
    EXPECT_GT(pixel(show.core(), 2, 2)[0], 240);  // the red corner

    show.core().frame_at(6000);
    p = pixel(show.core(), 200, 200);
    EXPECT_GT(p[1], 240);
    EXPECT_LT(p[2], 10);

    // At the boundary both slides weigh 50/550: a dark blend of both.
    show.core().frame_at(4000);
    p = pixel(show.core(), 200, 200);
    EXPECT_NEAR(p[1], 255 * 50 / 550, 2);
    EXPECT_NEAR(p[2], 255 * 50 / 550, 2);

    // The last slide fades to black: at t = 11990 its weight is about 0.02.
    show.core().frame_at(11990);
    p = pixel(show.core(), 200, 200);
    EXPECT_LE(p[0], 6);
    EXPECT_GT(p[0], 0);
}

TEST_F(RenderingCore, MotionIsAskedForEveryFrame) {
    test_slideshow show;
    standard(show);
    slide_ptr s = show.add(blue_);
    show.core().frame_at(1000);
    show.core().frame_at(1040);
    EXPECT_EQ(fake(s).motion_requests, 2);
    // A slide without a motion draws nothing.
    fake(s).motion.reset();
    show.core().frame_at(1080);
    EXPECT_TRUE(is_black(frame_bytes(show.core())));
}

TEST_F(RenderingCore, CacheReadsTheNextSlideAhead) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    show.add(green_);
    show.add(yellow_);
    auto& cache = show.core().picture_cache();

    // Nothing cached: slide 0 into slot 0, slide 1 into slot 1.
    show.core().frame_at(0);
    EXPECT_EQ(cache.slot_index(0), 0);
    EXPECT_TRUE(cache.slot_ready(0));
    EXPECT_FALSE(cache.slot_started(0));
    EXPECT_EQ(cache.slot_index(1), 1);
    EXPECT_EQ(cache.slot_index(2), -1);
    // Found the next time: handed out, slide 1 already held.
    show.core().frame_at(40);
    EXPECT_TRUE(cache.slot_started(0));
    EXPECT_FALSE(cache.slot_started(1));
    EXPECT_EQ(cache.slot_index(2), -1);

    // Slide 1 alone: found in slot 1, handed out, slide 2 asked into slot 2.
    show.core().frame_at(6000);
    EXPECT_EQ(cache.slot_index(1), 1);
    EXPECT_TRUE(cache.slot_started(1));
    EXPECT_EQ(cache.slot_index(2), 2);

    // Slide 2: slot 0 (slide 0, the oldest) is the one given up next time.
    show.core().frame_at(10000);
    EXPECT_TRUE(cache.slot_started(2));
    EXPECT_EQ(cache.slot_index(0), 0);
}

TEST_F(RenderingCore, TimelineChangeReadsPhotosAgain) {
    temp_folder dir;
    const std::string path = make_colour_photo(dir, "changing.jpg", 400, 300, "blue");
    test_slideshow show;
    standard(show);
    show.add(path);
    show.core().frame_at(2000);
    EXPECT_GT(pixel(show.core(), 200, 200)[2], 240);

    make_colour_photo(dir, "changing.jpg", 400, 300, "lime");
    show.core().frame_at(2000);
    EXPECT_GT(pixel(show.core(), 200, 200)[2], 240) << "the cached picture is kept";

    const int changes = show.timeline_changes;
    show.apply({{"slide-duration", "4"}});
    EXPECT_EQ(show.timeline_changes, changes + 1);
    EXPECT_EQ(show.core().picture_cache().slot_index(0), -1);
    show.core().frame_at(2000);
    EXPECT_GT(pixel(show.core(), 200, 200)[1], 240);
    EXPECT_LT(pixel(show.core(), 200, 200)[2], 10);
}

TEST_F(RenderingCore, UnreadablePhotoIsAnEmptyPictureNotAHang) {
    temp_folder dir;
    const std::string path = make_colour_photo(dir, "broken.jpg", 400, 300, "blue");
    test_slideshow show;
    standard(show);
    show.add(path);
    show.add(green_);
    {
        std::ofstream out(path, std::ios::trunc);
        out << "not a photo";
    }
    log_capture warnings(log_warning);
    show.core().frame_at(2000);
    EXPECT_TRUE(is_black(frame_bytes(show.core())));
    EXPECT_TRUE(show.core().picture_cache().slot_ready(0));
    EXPECT_NE(warnings.text().find("[gil_slideshow_core][load] slide 0"), std::string::npos);
    // The photo is named once to whoever asks, then the list starts anew.
    EXPECT_EQ(show.core().picture_cache().take_unread(), std::vector<std::string>{path});
    // The next slide is not disturbed.
    show.core().frame_at(6000);
    EXPECT_GT(pixel(show.core(), 200, 200)[1], 240);
    EXPECT_TRUE(show.core().picture_cache().take_unread().empty());
}

TEST_F(RenderingCore, SlideWithoutPhotoDrawsNothing) {
    test_slideshow show;
    standard(show);
    show.add("");
    show.core().frame_at(2000);
    EXPECT_TRUE(is_black(frame_bytes(show.core())));
    EXPECT_TRUE(show.core().picture_cache().slot_ready(0));
}

TEST_F(RenderingCoreConcurrency, StaleLoadNeverPublishesIntoAReusedSlot) {
    test_slideshow show;
    standard(show);
    show.add(big_);
    show.add(green_);
    auto& cache = show.core().picture_cache();
    for (int round = 0; round < 5; ++round) {
        {
            boost::mutex::scoped_lock lock(show.core().mutex());
            cache.request_load(0, 0);
            cache.reset();
            cache.request_load(1, 0);
            const auto& picture = cache.get(1, 2);
            EXPECT_EQ(picture.width(), 384);
        }
        // Let the stale load of the big photo run to its end; it must leave
        // slot 0 with slide 1's picture.
        cache.join_loads();
        EXPECT_EQ(cache.slot_index(0), 1);
        EXPECT_TRUE(cache.slot_ready(0));
        boost::mutex::scoped_lock lock(show.core().mutex());
        const auto& picture = cache.get(1, 2);
        EXPECT_EQ(picture.width(), 384);
        EXPECT_GT(boost::gil::const_view(picture)(200, 200)[1], 240);
        cache.reset();
    }
}

// A picture whose file does not answer (here a pipe nobody writes to yet)
// holds only the frame that waits for it: changes of the slides and of the
// settings go through meanwhile, and the frame is drawn once the file
// answers.
TEST_F(RenderingCoreConcurrency, AHeldLoadHoldsOnlyTheFrameThatWaitsForIt) {
    temp_folder dir;
    const std::string pipe = make_colour_photo(dir, "held.jpg", 400, 300, "blue");
    test_slideshow show;
    standard(show);
    // Never given up here.
    show.core().set_picture_answer_ms(3600 * 1000);
    show.add(pipe);
    // The photo opened; its file then stops answering.
    ASSERT_EQ(::unlink(pipe.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto& cache = show.core().picture_cache();
    std::atomic<bool> drawn{false};
    boost::thread frame([&] {
        show.core().frame_at(1000);
        drawn = true;
    });
    while (cache.slot_index(0) != 0 || cache.slot_ready(0)) boost::this_thread::yield();

    auto change = std::async(std::launch::async, [&] {
        show.add(green_);
        show.apply({{"frame-height", "240"}});
    });
    const bool through = change.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(through) << "a change waited for the held load";
    EXPECT_FALSE(drawn);

    // A writer lets each reader of the pipe go: the photo reads as damaged.
    // A load asked for again after the change may reach the pipe later, so
    // the writer comes back until every load ended.
    std::atomic<bool> loadsEnded{false};
    // A reader may close the pipe before the write: that write fails, and
    // must not end the process.
    const auto previousPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    boost::thread releaser([&] {
        while (!loadsEnded) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                boost::this_thread::yield();
                continue;
            }
            (void)!::write(fd, "not a photo", 11);
            ::close(fd);
        }
    });
    change.wait();
    frame.join();
    cache.join_loads();
    loadsEnded = true;
    releaser.join();
    std::signal(SIGPIPE, previousPipeHandler);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(cache.take_unread(), std::vector<std::string>{pipe});
}

namespace {

// The clock of a frame's loads, moved by the test; it counts how often the
// frame's thread looked at it.
struct frame_clock {
    std::int64_t read() {
        if (std::this_thread::get_id() == frame_thread.load()) ++frame_looks;
        return now;
    }
    std::atomic<std::int64_t> now{0};
    std::atomic<std::thread::id> frame_thread{};
    std::atomic<int> frame_looks{0};
    std::atomic<bool> drawn{false};
};

}  // namespace

// A frame gives up a picture whose file has not answered for the bound: it
// is drawn without it and the photo is named not answering; later frames of
// the slide do not wait for that load again, and draw the picture once the
// load ends. A file that answers a piece at a time, each sooner than the
// bound, is waited for however long it takes in all. The clock moves only
// when the test moves it.
TEST_F(RenderingCoreConcurrency, AFrameGivesUpAPictureWhoseFileStopsAnswering) {
    constexpr std::int64_t bound = 100;
    const struct {
        const char* name;
        std::size_t piece;  // 0: the file does not answer
        bool given_up;
    } cases[] = {
        {"not answering", 0, true},
        {"answering slowly", 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        const std::string path = make_colour_photo(dir, "share.jpg", 400, 300, "blue");
        test_slideshow show;
        standard(show);
        show.add(path);
        auto& cache = show.core().picture_cache();
        const auto clock = std::make_shared<frame_clock>();
        cache.set_answer_clock([clock] { return clock->read(); });
        show.core().set_picture_answer_ms(bound);
        corvane_test::held_file file(path);
        ASSERT_TRUE(file.made());
        // Each piece taken moves the clock by less than half the bound (a
        // read under way sees at most two moves), and the next one waits
        // until the frame looked at the clock or was drawn.
        if (c.piece > 0) {
            ASSERT_GT(file.size(), 4 * c.piece) << "the pieces take longer than the bound";
            file.answer(c.piece, [clock] {
                const int looks = clock->frame_looks;
                clock->now += 2 * bound / 5;
                corvane_test::eventually(
                    [&] { return clock->frame_looks > looks || clock->drawn; });
            });
        }

        std::thread frame([&] {
            clock->frame_thread = std::this_thread::get_id();
            show.core().frame_at(2000);
            clock->drawn = true;
        });
        const bool ended = corvane_test::eventually([&] {
            if (c.piece == 0) clock->now += bound;
            return clock->drawn.load();
        });
        EXPECT_TRUE(ended) << "the frame still waits";
        if (!ended && c.piece == 0) file.answer(file.size());
        frame.join();
        if (!ended) continue;
        EXPECT_EQ(cache.slot_given_up(0), c.given_up);
        EXPECT_EQ(cache.take_not_answering(),
                  c.given_up ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_TRUE(cache.take_unread().empty());
        if (!c.given_up) {
            EXPECT_GT(clock->now, bound) << "the read took longer than the bound";
            EXPECT_GT(pixel(show.core(), 200, 200)[2], 240);
            continue;
        }
        EXPECT_TRUE(is_black(frame_bytes(show.core()))) << "drawn without the picture";

        // The clock stands still: a frame that waited again would not end.
        auto again = std::async(std::launch::async, [&] { show.core().frame_at(2500); });
        EXPECT_EQ(again.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "a later frame waited for the same held load";
        EXPECT_TRUE(cache.take_not_answering().empty()) << "named once";

        // The file answers again: the held load ends, and the next frame
        // shows its picture.
        file.answer(file.size());
        again.wait();
        cache.join_loads();
        EXPECT_FALSE(cache.slot_given_up(0));
        show.core().frame_at(3000);
        EXPECT_GT(pixel(show.core(), 200, 200)[2], 240);
    }
}

// Destroying the slideshow does not wait for a load held by its file: the
// load is left to end on its own, and when the file answers after all it
// touches nothing of the destroyed slideshow (AddressSanitizer tells).
TEST_F(RenderingCoreConcurrency, DestructionLeavesAHeldLoadToEndOnItsOwn) {
    temp_folder dir;
    const std::string path = make_colour_photo(dir, "share.jpg", 400, 300, "blue");
    auto show = std::make_unique<test_slideshow>();
    standard(*show);
    show->add(path);
    show->add(green_);
    corvane_test::held_file file(path);
    ASSERT_TRUE(file.made());
    auto& cache = show->core().picture_cache();
    {
        boost::mutex::scoped_lock lock(show->core().mutex());
        cache.request_load(0, 0);
        cache.request_load(1, 1);
    }
    ASSERT_TRUE(corvane_test::eventually([&] { return cache.slot_load_waits(0); }));
    const std::weak_ptr<const void> shared = cache.shared_with_loads();

    auto destroyed = std::async(std::launch::async, [&] { show.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the destruction waited for the held load";
    file.answer(file.size());
    destroyed.wait();
    EXPECT_TRUE(corvane_test::eventually([&] { return shared.expired(); }))
        << "the held load did not end";
}

TEST_F(RenderingCoreConcurrency, DestroyedWhileLoadsRun) {
    for (int round = 0; round < 3; ++round) {
        std::vector<boost::weak_ptr<photo>> photos;
        {
            test_slideshow show;
            standard(show);
            photos.push_back(fake(show.add(big_)).picture);
            photos.push_back(fake(show.add(big_)).picture);
            boost::mutex::scoped_lock lock(show.core().mutex());
            show.core().picture_cache().request_load(0, 0);
            show.core().picture_cache().request_load(1, 1);
        }
        // The loads ended with the core: none of them still holds a photo.
        for (const auto& p : photos) EXPECT_TRUE(p.expired()) << "round " << round;
    }
}

TEST_F(RenderingCore, FramesAreTheSameEveryTime) {
    auto render = [&](test_slideshow& show) {
        std::vector<std::vector<std::uint8_t>> frames;
        for (double t : {0.0, 1000.0, 3600.0, 4000.0, 4400.0, 9000.0, 11900.0})
            show.core().frame_at(t), frames.push_back(frame_bytes(show.core()));
        return frames;
    };
    auto fill = [&](test_slideshow& show) {
        standard(show);
        show.add(blue_, create_ken_burns("ls_lr_out"));
        show.add(green_, create_ken_burns("ls_bt_out"));
        show.add(yellow_, create_ken_burns("static"));
    };
    test_slideshow a;
    fill(a);
    const auto first = render(a);
    a.apply({{"transition-duration", "1"}});  // empties the cache
    EXPECT_EQ(render(a), first);
    test_slideshow b;
    fill(b);
    EXPECT_EQ(render(b), first);
    EXPECT_NE(first[0], first[1]) << "the motion moves the picture";
}

TEST_F(RenderingCore, SilenceInTheDefaultFormatWithoutMusic) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    auto check = [&] {
        boost::mutex::scoped_lock lock(show.core().music_mutex());
        const audio_format_ptr f = show.core().music_fade_out().format();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sample_rate(), 44100);
        EXPECT_EQ(f->sample_format(), 1);  // signed 16-bit, interleaved
        EXPECT_EQ(f->channels(), 2);
    };
    check();
    show.set_audio_track(audio_track_empty::create(audio_format::create(48000, 1, 1), 1000));
    show.set_audio_track(audio_track_ptr());
    check();
}

TEST_F(RenderingCore, MusicFadesOutAndEndsBeforeTheShow) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    show.add(green_);
    show.add(yellow_);
    audio_source* audio = show.source().impl()->audio_source();
    ASSERT_NE(audio, nullptr);
    double total = 0;
    while (audio_data_timed_ptr block = audio->read(40)) total += block->duration;
    // Fade from 10000 over 1800 ms: the music ends with the block that
    // reaches 11800, a fifth of a transition before the show.
    EXPECT_GE(total, 11800);
    EXPECT_LT(total, 11840);
}

TEST_F(RenderingCore, AlignToAudioStretchesTheSlides) {
    test_slideshow show;
    standard(show);
    show.add(blue_);
    show.add(green_);
    show.add(yellow_);
    show.set_audio_track(audio_track_empty::create(audio_format_ptr(), 9000));
    EXPECT_DOUBLE_EQ(show.core().duration(), 12000);
    show.apply({{"align-to-audio", "1"}});
    EXPECT_DOUBLE_EQ(show.core().duration(), 9000);
    EXPECT_DOUBLE_EQ(show.core().slide_duration(), 3000);
    EXPECT_DOUBLE_EQ(show.core().timeline().slide_duration, 3000);
    // An endless track falls back to the slides' own length.
    show.set_audio_track(audio_track_ptr());
    EXPECT_DOUBLE_EQ(show.core().duration(), 12000);
}

// Frames render while the GUI side swaps music and changes settings, and the
// render side reads the audio: run under ThreadSanitizer.
TEST_F(RenderingCoreConcurrency, FramesMusicAndSettingsAtOnce) {
    test_slideshow show;
    standard(show);
    show.add(blue_, create_ken_burns("ls_lr_out"));
    show.add(green_, create_ken_burns("ls_bt_out"));
    show.add(yellow_);
    audio_source* audio = show.source().impl()->audio_source();

    std::vector<std::pair<int, int>> sizes;
    int audio_blocks = 0;
    boost::thread render([&] {
        for (int i = 0; i < 60; ++i) {
            show.core().frame_at(i * 200.0);
            sizes.emplace_back(show.core().target().width(), show.core().target().height());
            if (audio->read(40)) ++audio_blocks;
            audio->position();
        }
    });
    boost::thread gui([&] {
        for (int i = 0; i < 30; ++i) {
            show.set_audio_track(i % 2 ? audio_track_empty::create(audio_format_ptr(), 5000)
                                       : audio_track_ptr());
            show.apply({{"transition-duration", i % 2 ? "1" : "0.5"}});
            show.apply({{"align-to-audio", i % 3 ? "0" : "1"}});
        }
    });
    render.join();
    gui.join();
    // No setting changed the frame size, and the first 2.4 s of music (or
    // silence) never ran out.
    ASSERT_EQ(sizes.size(), 60u);
    for (const auto& size : sizes) EXPECT_EQ(size, sizes.front());
    EXPECT_EQ(audio_blocks, 60);
    // The last settings hold: a transition of 1 s, no alignment to the music.
    EXPECT_DOUBLE_EQ(show.core().duration(), 12000);
    EXPECT_DOUBLE_EQ(show.core().timeline().transition_duration, 1000);
}
