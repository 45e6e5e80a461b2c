/*
 * Exercises the audio-video source of a slideshow over a real rendering core, with slides whose
 * photo and motion the test chooses. The first tests read on one thread and check frame times,
 * copied pixels, seeking, settings, sound and the switch between direct and buffered video. The
 * Concurrency suite then compares read-ahead with direct rendering, changes settings while another
 * thread reads, and holds a music read to see that timeline changes still get through.
 */
#include "corvane/slideshow2/gil_slideshow_av_source.h"

#include "SlideshowCoreTestSupport.h"

#include "corvane/media/audio_format.h"
#include "corvane/media/video_data.h"
#include "corvane/media/video_source_buffered.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <cstring>
#include <future>

using namespace core_test;

namespace {

class SlideshowSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once for each suite that uses these statics. The paths are assigned, not appended,
        // so a second run simply replaces them.
        dir_ = new temp_folder;
        blue_ = make_colour_photo(*dir_, "blue.jpg", 400, 300, "blue");
        green_ = make_colour_photo(*dir_, "green.jpg", 300, 400, "lime");
        yellow_ = make_colour_photo(*dir_, "yellow.jpg", 400, 300, "yellow");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Three slides of 4 s with moving motions: 12 s of 160 x 120 at 25 fps.
    void fill(test_slideshow& show) {
        show.apply({{"video-frame-rate", "25"},
                    {"frame-aspect", "4/3"},
                    {"frame-height", "120"},
                    {"slide-duration", "4"},
                    {"transition-duration", "1"}});
        show.add(blue_, create_ken_burns("ls_lr_out"));
        show.add(green_, create_ken_burns("pt_tb_out_1"));
        show.add(yellow_, create_ken_burns("ls_bt_out"));
    }

    // Takes width * 3 bytes from each row and leaves out the padding up to the stride, so equal
    // pictures compare equal whatever their row length in memory.
    static std::vector<std::uint8_t> bytes(const video_data_ptr& picture) {
        const std::uint8_t* p = picture->plane(0);
        const int stride = picture->line_size(0);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < picture->height(); ++y)
            out.insert(out.end(), p + y * stride, p + y * stride + picture->width() * 3);
        return out;
    }

    // Every frame of the show from `from` ms on.
    static std::vector<std::vector<std::uint8_t>> all_frames(av_source& source, double from = 0) {
        // The seek makes the result independent of earlier reads, so the same show can be read out
        // several times and compared.
        source.seek(from);
        std::vector<std::vector<std::uint8_t>> frames;
        while (video_data_timed_ptr f = source.video_source()->read())
            frames.push_back(bytes(f->data));
        return frames;
    }

    static temp_folder* dir_;
    static std::string blue_, green_, yellow_;
};

temp_folder* SlideshowSource::dir_ = nullptr;
std::string SlideshowSource::blue_, SlideshowSource::green_, SlideshowSource::yellow_;

class SlideshowSourceConcurrency : public SlideshowSource {};

// A track whose reads wait, as on a share that stopped answering, until
// released.
class held_track : public audio_track_empty {
public:
    held_track() : audio_track_empty(audio_format_ptr(), 8000) {}
    audio_data_timed_ptr read(double max) override {
        // Waiting on changed_ gives the mutex up, so wait_reading() and release() can lock it
        // while a read is held here.
        boost::unique_lock<boost::mutex> lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        while (!released_) changed_.wait(lock);
        // The base class reads without mutex_, so the lock covers nothing but the two flags.
        lock.unlock();
        return audio_track_empty::read(max);
    }
    // reading_ is never set back, so this returns at once if the read began before the call. No
    // wake-up can be missed.
    void wait_reading() {
        boost::unique_lock<boost::mutex> lock(mutex_);
        while (!reading_) changed_.wait(lock);
    }
    // Lets the held read go on, and any later read passes without waiting, since released_ stays
    // true.
    void release() {
        boost::lock_guard<boost::mutex> lock(mutex_);
        released_ = true;
        // Both waits share one condition variable, so all waiters are woken and each checks its
        // own flag again.
        changed_.notify_all();
    }

private:
    boost::mutex mutex_;
    boost::condition_variable changed_;
    bool reading_ = false;
    bool released_ = false;
};

}  // namespace

TEST_F(SlideshowSource, FramesAtTheFrameRate) {
    test_slideshow show;
    fill(show);
    av_source& source = *show.av_source();
    video_source* video = source.video_source();
    // Three slides of 4 s make 12000 ms; transitions add no time. At 25 fps a frame lasts 40 ms,
    // which gives the 300 frames counted below.
    EXPECT_DOUBLE_EQ(video->duration(), 12000);
    EXPECT_DOUBLE_EQ(video->frame_rate(), 25);
    const video_format_ptr format = video->format();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->width(), 160);
    EXPECT_EQ(format->height(), 120);
    EXPECT_EQ(format->pixel_format(), 2);

    source.seek(0);
    int count = 0;
    double expected = 0;
    while (video_data_timed_ptr f = video->read()) {
        // ASSERT stops at the first wrong frame; otherwise one lost frame would report a failure
        // for each frame after it.
        ASSERT_DOUBLE_EQ(f->time, expected);
        ASSERT_DOUBLE_EQ(f->duration, 40);
        ASSERT_EQ(f->data->width(), 160);
        expected += 40;
        ++count;
    }
    EXPECT_EQ(count, 300);
    EXPECT_DOUBLE_EQ(video->position(), 12000);
    // Reading again at the end keeps giving null, and the position has stopped exactly at the
    // duration.
    EXPECT_FALSE(video->read());
}

TEST_F(SlideshowSource, LastFrameTakesTheRemainder) {
    test_slideshow show;
    fill(show);
    // 3 x 1010 ms is 3030 ms. Frame 75 starts at 3000 ms and has 30 ms left instead of 40, so the
    // frame durations add up to the length of the show.
    show.apply({{"slide-duration", "1.01"}});  // 3030 ms
    video_source* video = show.av_source()->video_source();
    show.av_source()->seek(3000);
    video_data_timed_ptr f = video->read();
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->duration, 30);
    EXPECT_FALSE(video->read());
}

TEST_F(SlideshowSource, NoFramesWithoutAFrameRate) {
    test_slideshow show;
    fill(show);
    // With a rate of 0 there is no frame length to step by, so read() gives null although the
    // slides still last 12 s.
    show.apply({{"video-frame-rate", "0"}});
    show.av_source()->seek(0);
    EXPECT_FALSE(show.av_source()->video_source()->read());
}

TEST_F(SlideshowSource, FramesAreCopiesThatKeepTheirPixels) {
    test_slideshow show;
    fill(show);
    video_source* video = show.av_source()->video_source();
    show.av_source()->seek(0);
    video_data_timed_ptr first = video->read();
    const auto kept = bytes(first->data);
    // Ten more reads move the show on by 400 ms. If the first picture shared its memory with the
    // core's frame, its bytes would change here.
    for (int i = 0; i < 10; ++i) video->read();
    EXPECT_EQ(bytes(first->data), kept);
    // The core's frame already holds the next moment.
    EXPECT_NE(frame_bytes(show.core()), kept);
}

TEST_F(SlideshowSource, SeekMovesMusicAndPicture) {
    test_slideshow show;
    fill(show);
    av_source& source = *show.av_source();
    log_capture info(log_info);
    EXPECT_DOUBLE_EQ(source.seek(5000), 5000);
    EXPECT_NE(info.text().find("[gil_slideshow_av_source_impl] seek to 5000"), std::string::npos);
    EXPECT_DOUBLE_EQ(source.audio_source()->position(), 5000);
    // Taken before any read, so these pixels can come from nothing but the seek itself. The frame
    // read next must be the same picture.
    const auto at_seek = frame_bytes(show.core());
    video_data_timed_ptr f = source.video_source()->read();
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->time, 5000);
    EXPECT_EQ(bytes(f->data), at_seek);

    // Renders the moment again, because the read above has already moved the core's frame on to
    // the next one.
    show.core().frame_at(5000);
    EXPECT_EQ(frame_bytes(show.core()), at_seek) << "seek renders the moment at once";
}

TEST_F(SlideshowSource, SettingsGoToTheSlideshow) {
    test_slideshow show;
    fill(show);
    av_source& source = *show.av_source();
    {
        log_capture warnings(log_warning);
        // Null settings are logged as a warning and do not throw.
        source.apply_settings(media_settings_ptr());
        EXPECT_NE(warnings.text().find("[gil_slideshow_av_source_impl] apply_settings (null)"),
                  std::string::npos);
    }
    media_settings_ptr s = media_settings::create();
    s->set("frame-height", "480");
    s->set("frame-aspect", "16/9");
    log_capture info(log_info);
    source.apply_settings(s);
    EXPECT_NE(info.text().find("[gil_slideshow_av_source_impl] apply_settings : "),
              std::string::npos);
    const video_format_ptr format = source.video_source()->format();
    // 480 x 16 / 9 is 853.33, and the width comes out as the even 852. Code that needs the exact
    // aspect must not work it back from the frame size.
    EXPECT_EQ(format->width(), 852);
    EXPECT_EQ(format->height(), 480);
}

TEST_F(SlideshowSource, AudioIsTheFadedMusic) {
    test_slideshow show;
    fill(show);
    audio_source* audio = show.av_source()->audio_source();
    ASSERT_NE(audio, nullptr);
    const audio_format_ptr f = audio->format();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sample_rate(), 44100);
    EXPECT_EQ(f->channels(), 2);
    EXPECT_TRUE(audio->is_enabled());
    // No track has been set, yet the sound lasts as long as the slides.
    EXPECT_DOUBLE_EQ(audio->duration(), 12000);
    audio_data_timed_ptr block = audio->read(40);
    ASSERT_TRUE(block);
    EXPECT_DOUBLE_EQ(block->duration, 40);
    EXPECT_DOUBLE_EQ(audio->position(), 40);
}

TEST_F(SlideshowSource, ReadAheadSwitchesTheProxy) {
    test_slideshow show;
    fill(show);
    gil_slideshow_av_source& source = show.source();
    // Callers keep the pointer from video_source(), which is this proxy. Switching read-ahead
    // changes what stands behind it, so that pointer stays valid.
    video_source_proxy* proxy = dynamic_cast<video_source_proxy*>(source.video_source());
    ASSERT_NE(proxy, nullptr);
    video_source* direct = proxy->source();
    show.set_read_ahead(true);
    video_source* buffered = proxy->source();
    EXPECT_NE(buffered, direct);
    EXPECT_NE(dynamic_cast<video_source_buffered*>(buffered), nullptr);
    show.set_read_ahead(true);
    EXPECT_EQ(proxy->source(), buffered) << "a second switch on makes no second buffer";
    show.set_read_ahead(false);
    // Switching off brings back the same direct source as before, not a new one, and switching off
    // twice changes nothing.
    EXPECT_EQ(proxy->source(), direct);
    show.set_read_ahead(false);
    EXPECT_EQ(proxy->source(), direct);
}

TEST_F(SlideshowSourceConcurrency, ReadAheadGivesTheSameFrames) {
    test_slideshow show;
    fill(show);
    const auto direct = all_frames(*show.av_source());
    ASSERT_EQ(direct.size(), 300u);
    show.set_read_ahead(true);
    const auto ahead = all_frames(*show.av_source());
    EXPECT_TRUE(ahead == direct);
    // Seeking with read-ahead on restarts the worker at the new moment.
    const auto tail = all_frames(*show.av_source(), 8000);
    // 8000 ms is frame 200, so 100 of the 300 frames remain. The size must be right before
    // std::equal, which takes the length from `tail` and would otherwise run past the end of
    // `direct`.
    ASSERT_EQ(tail.size(), 100u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), direct.begin() + 200));
    show.set_read_ahead(false);

    // A fresh show that has never rendered directly: its frames cannot be left over from the
    // direct run above.
    test_slideshow other;
    fill(other);
    other.set_read_ahead(true);
    EXPECT_TRUE(all_frames(*other.av_source()) == direct);
}

// A preview-like reader, a render-like reader of the audio and the GUI
// changing music and settings, all at once.
TEST_F(SlideshowSourceConcurrency, ReadersAndSettingsAtOnce) {
    test_slideshow show;
    fill(show);
    show.set_read_ahead(true);
    av_source_ptr source = show.av_source();
    // The reader thread alone writes these three, and they are looked at after its join, so they
    // need no lock.
    std::vector<double> times;
    std::vector<int> heights;
    int audio_blocks = 0;
    boost::thread reader([&] {
        source->seek(0);
        // 80 frames of 40 ms reach 3200 ms, well inside the 12 s show. A 3000 ms track holds 75
        // such blocks, hence the lower bound on audio_blocks.
        for (int i = 0; i < 80; ++i) {
            if (video_data_timed_ptr f = source->video_source()->read()) {
                times.push_back(f->time);
                heights.push_back(f->data->height());
            }
            if (source->audio_source()->read(40)) ++audio_blocks;
            source->video_source()->format();
        }
    });
    boost::thread gui([&] {
        for (int i = 0; i < 20; ++i) {
            // Odd rounds set the 3 s track and a height of 120, even rounds no track and 100. The
            // last round is 19, so the format must end at 120.
            show.set_audio_track(i % 2 ? audio_track_empty::create(audio_format_ptr(), 3000)
                                       : audio_track_ptr());
            show.apply({{"frame-height", i % 2 ? "120" : "100"}});
        }
    });
    reader.join();
    gui.join();
    // Every read gave the next frame, at one of the two heights; the sound
    // (silence, or the 3 s track) lasted at least 3 s.
    ASSERT_EQ(times.size(), 80u);
    // A change of height in mid-read may neither drop nor repeat a frame, so the times stay exact
    // multiples of 40.
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i], 40.0 * i);
        EXPECT_TRUE(heights[i] == 100 || heights[i] == 120) << heights[i];
    }
    EXPECT_GE(audio_blocks, 75);
    EXPECT_EQ(source->video_source()->format()->height(), 120);
    show.set_read_ahead(false);
}

// A read of the music held by its file (a stuck share) holds neither a
// timeline change nor the durations the GUI asks for.
TEST_F(SlideshowSourceConcurrency, TimelineChangesAnswerWhileAMusicReadIsHeld) {
    test_slideshow show;
    fill(show);
    // With the slides aligned to the audio, the timeline depends on the very track whose read is
    // held.
    show.apply({{"align-to-audio", "1"}});
    const boost::shared_ptr<held_track> track = boost::make_shared<held_track>();
    show.set_audio_track(track);
    av_source_ptr source = show.av_source();
    boost::thread reader([&] { source->audio_source()->read(40); });
    // Without this the change could run before the read had started, and the test would pass
    // without proving anything.
    track->wait_reading();

    const int changes = show.timeline_changes;
    // The change and both durations run on a thread of their own, so the test thread stays free to
    // time the answer and release the track.
    std::packaged_task<double()> gui([&] {
        show.apply({{"slide-duration", "3"}, {"transition-duration", "0.5"}});
        return source->audio_source()->duration() + source->video_source()->duration();
    });
    std::future<double> answered = gui.get_future();
    boost::thread gui_thread(std::move(gui));
    // The limit turns a blocked change into a failed check instead of a test that never ends.
    const bool answers = answered.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // This must come before the joins: the reader cannot finish until the track is released, and
    // neither could a change that waits for it. The result was stored above, so a late answer
    // still fails.
    track->release();
    reader.join();
    gui_thread.join();
    EXPECT_TRUE(answers) << "the timeline change waited for the music's read";
    EXPECT_GT(show.timeline_changes, changes);
    EXPECT_GT(answered.get(), 0);
}
