#include "corvane/slideshow2/slideshow_produce.h"

#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "../support/ThreadWait.h"
#include "FaceDataTestSupport.h"
#include "RenderTestSupport.h"
#include "corvane/media/audio_track.h"
#include "corvane/slideshow2/common_slide.h"
#include "corvane/slideshow2/gil_slideshow_av_source.h"
#include "corvane/slideshow2/gil_slideshow_impl.h"
#include "corvane/slideshow2/slideshow.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Whole renders of a real slideshow: photos read from generated JPEG files,
// music from a generated MP3, through the "default" preset.
namespace {

using namespace render_test;

struct mean_rgb {
    double r = 0, g = 0, b = 0;
};

// The pictures at `seconds` (ascending) of a 25 frames a second video file,
// decoded by one ffmpeg run to RGB; fewer when the file ends first.
std::vector<std::vector<unsigned char>> frames_at(const std::string& path,
                                                  const std::vector<double>& seconds, int width,
                                                  int height) {
    std::string select;
    for (double at : seconds)
        select += (select.empty() ? "" : "+") + std::string("eq(n\\,") +
                  std::to_string(int(at * 25 + 0.5)) + ")";
    const std::string command = "ffmpeg -v error -i '" + path + "' -vf 'select=" + select +
                                "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    const std::size_t size = std::size_t(width) * height * 3;
    std::vector<std::vector<unsigned char>> frames;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::vector<unsigned char> frame(size);
        while (frames.size() < seconds.size() && std::fread(frame.data(), 1, size, pipe) == size)
            frames.push_back(frame);
        pclose(pipe);
    }
    return frames;
}

mean_rgb mean_of(const std::vector<unsigned char>& rgb) {
    mean_rgb m;
    const double n = double(rgb.size() / 3);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        m.r += rgb[i];
        m.g += rgb[i + 1];
        m.b += rgb[i + 2];
    }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
}

double mean_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / double(a.size());
}

// Three photos (red landscape, green portrait, blue landscape stored turned
// with EXIF orientation 6), a 20 s MP3, 2 s slides with 1 s transitions.
// The music is longer than the show and is cut to it with a fade-out.
class RenderSlideshowTest : public ::testing::Test {
protected:
    void SetUp() override {
        photos_ = {make_photo("red.jpg", "800x600", "red-darkred", ""),
                   make_photo("green.jpg", "450x800", "lime-darkgreen", ""),
                   make_photo("blue.jpg", "800x600", "blue-navy", "6")};
        music_ = corvane_test::copy_of_generated(
            dir_.file("music.mp3"), "music.mp3",
            "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=20 -ac 2 -c:a libmp3lame "
            "{out}");
        ASSERT_FALSE(music_.empty());

        // The stock cascade, for the cases that turn face detection on.
        impl_ = new ss::gil_slideshow_impl(corvane::media_settings::create()->set(
            "facedetect-xml-filename", face_test::stock_cascade_path()));
        show_ = boost::make_shared<ss::slideshow>(impl_);
        show_->apply_settings(corvane::media_settings::create()
                                  ->set("slide-duration", "2")
                                  ->set("transition-duration", "1")
                                  ->set("ken-burns", "1")
                                  ->set("face-detect", "0")
                                  ->set("frame-aspect", "16/9"));
        add_photos();
        show_->set_audio_track(
            corvane::media::audio_track_file::create(music_.c_str(), nullptr, false));
    }

    // The photos as the show's slides, opened.
    void add_photos() {
        slideshow_test::callback_record<ss::slide::OpenResult> opened;
        for (const std::string& photo : photos_)
            show_->add_slide()->open_photo(
                photo, corvane::media_settings_ptr(),
                [&](ss::slide::OpenResult result) { opened.add(result); }, "");
        ASSERT_TRUE(opened.wait_for(photos_.size()));
        for (ss::slide::OpenResult r : opened.entries()) ASSERT_EQ(ss::slide::opened, r);
    }

    std::string make_photo(const std::string& name, const std::string& size,
                           const std::string& colours, const std::string& orientation) {
        std::string recipe = "convert -size " + size + " gradient:" + colours +
                             " -fill white -draw 'circle 200,200 200,120' -quality 92 {out}";
        if (!orientation.empty())
            recipe += " && exiftool -overwrite_original -n -Orientation=" + orientation + " {out}";
        const std::string path = corvane_test::copy_of_generated(dir_.file(name), name, recipe);
        EXPECT_FALSE(path.empty()) << recipe;
        return path;
    }

    // x264's fastest search unless `settings` are given: nothing here looks
    // at the coding choices.
    int render(const std::string& path, corvane::media_settings_ptr settings = nullptr) {
        recorder rec;
        if (!settings)
            settings = preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast");
        auto producer = ss::slideshow_produce_creator(show_, path, settings);
        producer->start(rec.progress(), rec.result());
        const int result = rec.wait(300);
        if (result < 0) producer->cancel();
        percents_ = rec.percents;
        previews_ = rec.previews;
        return result;
    }

    TempDir dir_;
    std::vector<std::string> photos_;
    std::string music_;
    // Owned by show_.
    ss::gil_slideshow_impl* impl_ = nullptr;
    ss::slideshow_ptr show_;
    std::vector<double> percents_;
    std::vector<corvane::media::video_data_ptr> previews_;
};

TEST_F(RenderSlideshowTest, RendersTheShowWithItsMusic) {
    const std::string path = dir_.file("show.mp4");
    ASSERT_EQ(0, render(path));

    probed_streams streams = probe_streams(path);
    EXPECT_EQ("h264", streams.video["codec_name"]);
    EXPECT_EQ("852", streams.video["width"]);
    EXPECT_EQ("480", streams.video["height"]);
    EXPECT_EQ("25/1", streams.video["r_frame_rate"]);
    EXPECT_EQ("aac", streams.audio["codec_name"]);
    // Three slides of 2 s: the transitions lie inside the slides' time.
    EXPECT_NEAR(6.0, std::atof(streams.video["duration"].c_str()), 0.04);
    EXPECT_NEAR(150, std::atoi(streams.video["nb_read_frames"].c_str()), 1);
    // The music fades out and ends a fifth of a transition before the video.
    EXPECT_NEAR(5.8, std::atof(streams.audio["duration"].c_str()), 0.1);

    // Progress from the start to 100, with previews of the frame size.
    ASSERT_GE(percents_.size(), 3u);
    EXPECT_LT(percents_.front(), 10);
    EXPECT_EQ(100, percents_.back());
    ASSERT_TRUE(previews_.front());
    EXPECT_EQ(852, previews_.front()->width());

    // The red slide, the red-to-green cross-fade (its weights are not
    // normalised, so it dips), the blue slide near the end.
    const auto frames = frames_at(path, {0.5, 1.2, 2.0, 5.5}, 852, 480);
    ASSERT_EQ(4u, frames.size());
    const auto& start = frames[0];
    const auto& later = frames[1];
    const auto& fade = frames[2];
    const auto& end = frames[3];
    const mean_rgb s = mean_of(start), f = mean_of(fade), e = mean_of(end);
    EXPECT_GT(s.r, s.g + 40);
    EXPECT_GT(s.r, s.b + 40);
    EXPECT_GT(f.r, 10);  // both slides show through
    EXPECT_GT(f.g, 10);
    EXPECT_LT(f.r + f.g + f.b, s.r + s.g + s.b);
    EXPECT_GT(e.b, e.r + 40);
    EXPECT_GT(e.b, e.g + 40);
    // The motion moves the picture: not frozen.
    EXPECT_GT(mean_difference(start, later), 1.0);
}

// Music at the low rates audio files use (WAV at 4 and 6 kHz, AAC at its
// lowest, 7.35 kHz, MP3 at its lowest, 8 kHz) is read in its own rate and
// rendered as any music: cut to the show with its fade.
TEST_F(RenderSlideshowTest, RendersMusicAtLowSampleRates) {
    const struct {
        int rate;
        const char* codec;
        const char* name;
    } cases[] = {{4000, "pcm_s16le", "4k.wav"},
                 {6000, "pcm_s16le", "6k.wav"},
                 {7350, "aac", "7k.m4a"},
                 {8000, "libmp3lame", "8k.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string music = corvane_test::copy_of_generated(
            dir_.file(c.name), c.name,
            "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
                ":duration=8 -ac 2 -c:a " + c.codec + " {out}");
        ASSERT_FALSE(music.empty());
        const corvane::media::audio_track_ptr track =
            corvane::media::audio_track_file::create(music.c_str(), nullptr, true);
        EXPECT_EQ(c.rate, track->format()->sample_rate());
        show_->set_audio_track(track);
        const std::string path = dir_.file(std::string(c.name) + ".mp4");
        ASSERT_EQ(0, render(path));
        probed_streams streams = probe_streams(path);
        EXPECT_EQ("aac", streams.audio["codec_name"]);
        EXPECT_NEAR(6.0, std::atof(streams.video["duration"].c_str()), 0.04);
        EXPECT_NEAR(5.8, std::atof(streams.audio["duration"].c_str()), 0.1);
    }
}

TEST_F(RenderSlideshowTest, TwoRendersGiveTheSameFrames) {
    // The first slide and its fade to black are enough here.
    show_->apply_settings(corvane::media_settings::create()->set("limit-slides", "1"));
    const std::string first = dir_.file("first.mp4");
    const std::string second = dir_.file("second.mp4");
    ASSERT_EQ(0, render(first));
    ASSERT_EQ(0, render(second));
    const std::string hashes =
        "ffmpeg -v error -i '%s' -map 0:v -f framemd5 - 2>/dev/null | grep -v '^#'";
    char a[512], b[512];
    std::snprintf(a, sizeof a, hashes.c_str(), first.c_str());
    std::snprintf(b, sizeof b, hashes.c_str(), second.c_str());
    const std::string ha = command_output(a), hb = command_output(b);
    EXPECT_FALSE(ha.empty());
    EXPECT_EQ(ha, hb);
}

// What a render read at the output's size (the slides' pictures, the pixel
// memory of frame copies) is let go before its result is told, whether it
// ended or was cancelled; the next render reads the pictures again.
TEST_F(RenderSlideshowTest, ARenderLetsGoOfItsPicturesBeforeItsResult) {
    const auto& cache = impl_->core().picture_cache();
    const auto pictures_held = [&] {
        int held = 0;
        for (int k = 0; k < ss::gil_slideshow_core::cache::slot_count; ++k)
            held += cache.slot_has_picture(k) ? 1 : 0;
        return held;
    };
    const auto& source = *static_cast<ss::gil_slideshow_av_source*>(show_->av_source().get());
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "ended");
        std::mutex mutex;
        int held_during = 0;
        int held_at_result = -1;
        std::size_t buffers_at_result = 0;
        int result = -1;
        auto producer = ss::slideshow_produce_creator(
            show_, dir_.file(cancelled ? "cancelled.mp4" : "ended.mp4"),
            preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast"));
        producer->start(
            [&](double, const corvane::media::video_data_ptr&) {
                std::lock_guard<std::mutex> lock(mutex);
                held_during = std::max(held_during, pictures_held());
            },
            [&](ss::slideshow_produce::Result r) {
                std::lock_guard<std::mutex> lock(mutex);
                held_at_result = pictures_held();
                buffers_at_result = source.impl()->kept_buffers();
                result = r;
            });
        const auto seen = [&](const std::function<bool()>& what) {
            return corvane_test::eventually([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return what();
            });
        };
        if (cancelled) {
            ASSERT_TRUE(seen([&] { return held_during > 0 || result >= 0; }));
            producer->cancel();
        }
        ASSERT_TRUE(seen([&] { return result >= 0; }));
        EXPECT_EQ(result, cancelled ? ss::slideshow_produce::result_cancelled
                                    : ss::slideshow_produce::result_ok);
        EXPECT_GT(held_during, 0) << "the render drew from cached pictures";
        EXPECT_EQ(held_at_result, 0);
        EXPECT_EQ(buffers_at_result, 0u);
    }
}

// A render ends as a success only with the slides it started with: slides
// taken away or swapped under it (here from its first progress report, on
// its own thread) end it with an error, and its file is removed.
TEST_F(RenderSlideshowTest, SlidesTakenAwayUnderARenderEndItWithAnErrorAndNoFile) {
    const struct {
        const char* name;
        std::function<void(ss::slideshow&)> change;
    } changes[] = {
        {"all taken away", [](ss::slideshow& show) { show.clear_slides(); }},
        {"one taken away", [](ss::slideshow& show) { show.remove_slide(1); }},
        {"one swapped for another",
         [this](ss::slideshow& show) {
             show.remove_slide(1);
             slideshow_test::callback_record<ss::slide::OpenResult> opened;
             show.insert_slide(1)->open_photo(
                 photos_[1], corvane::media_settings_ptr(),
                 [&](ss::slide::OpenResult result) { opened.add(result); }, "");
             EXPECT_TRUE(opened.wait_for(1));
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        show_->clear_slides();
        ASSERT_NO_FATAL_FAILURE(add_photos());
        const std::string path = dir_.file("changed.mp4");
        recorder rec;
        bool changed = false;
        auto producer = ss::slideshow_produce_creator(
            show_, path, preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast"));
        auto progress = rec.progress();
        producer->start(
            [&](double percent, const corvane::media::video_data_ptr& preview) {
                if (!changed) c.change(*show_);
                changed = true;
                progress(percent, preview);
            },
            rec.result());
        const int result = rec.wait(300);
        if (result < 0) producer->cancel();
        EXPECT_TRUE(changed);
        EXPECT_EQ(result, ss::slideshow_produce::result_other_error);
        EXPECT_FALSE(boost::filesystem::exists(path)) << "the cut-short file is removed";
    }
}

// What an earlier reader of the source failed to read (here a photo whose
// file was damaged for a moment) fails no later render, which reads it again.
TEST_F(RenderSlideshowTest, WhatAnEarlierReaderFailedToReadFailsNoLaterRender) {
    const std::string& photo = photos_[0];
    const std::string kept = dir_.file("kept.jpg");
    boost::filesystem::copy_file(photo, kept);
    std::ofstream(photo, std::ios::trunc) << "not a photo";
    ASSERT_TRUE(show_->source_use().acquire());
    const auto source = show_->av_source();
    source->seek(0);
    source->video_source()->read();
    show_->source_use().release();
    ASSERT_TRUE(show_->has_unread_photos());
    boost::filesystem::copy_file(kept, photo, boost::filesystem::copy_options::overwrite_existing);

    const std::string path = dir_.file("read-again.mp4");
    ASSERT_EQ(0, render(path));
    EXPECT_NEAR(150, probe_frame_count(path), 1);
}

std::vector<char> file_bytes(const std::string& path) {
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// The file's bytes, container included, depend only on the inputs and the
// settings: x264 with its frame threads and look-ahead, the AAC encoder and
// the muxer's interleaving give the same file whether the encoding stages run
// in turn on the render thread (the reference) or behind it on threads of
// their own, and again on a second render. The preset's own x264 options, not
// the fastest search, so that the look-ahead and frame threads are at work;
// two slides so that a transition and the music's fade are in.
TEST_F(RenderSlideshowTest, StagesInTurnOrHandedOffGiveTheSameFile) {
    show_->apply_settings(corvane::media_settings::create()->set("limit-slides", "2"));
    const struct {
        const char* name;
        const char* in_turn;
    } renders[] = {{"in-turn.mp4", "1"}, {"handed-off.mp4", "0"}, {"again.mp4", "0"}};
    std::vector<std::vector<char>> files;
    for (const auto& r : renders) {
        const std::string path = dir_.file(r.name);
        ASSERT_EQ(0, render(path, preset_settings("default")->set("encode-in-turn", r.in_turn)))
            << r.name;
        files.push_back(file_bytes(path));
    }
    ASSERT_GT(files[0].size(), 10000u);
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_EQ(files[0].size(), files[i].size()) << renders[i].name;
        EXPECT_TRUE(files[0] == files[i])
            << renders[i].name << "\n"
            << command_output("md5sum '" + dir_.file(renders[0].name) + "' '" +
                              dir_.file(renders[i].name) + "'");
    }
}

// The slideshow's own pictures are the same whether the read-ahead worker or
// the reader renders them. A suite of its own, which ThreadSanitizer runs.
class RenderSlideshowReadAhead : public RenderSlideshowTest {};

TEST_F(RenderSlideshowReadAhead, GivesTheSamePicturesAsTheReader) {
    show_->apply_settings(corvane::media_settings::create()
                              ->set("frame-height", "120")
                              ->set("video-frame-rate", "25"));
    const auto source = show_->av_source();
    auto read_all = [&] {
        std::vector<std::vector<unsigned char>> frames;
        source->seek(0);
        while (auto frame = source->video_source()->read()) {
            const auto& p = frame->data;
            frames.emplace_back(p->data(), p->data() + p->size());
            if (frames.size() == 120) break;
        }
        return frames;
    };
    const auto direct = read_all();
    show_->set_read_ahead(true);
    const auto ahead = read_all();
    show_->set_read_ahead(false);
    ASSERT_EQ(120u, direct.size());
    ASSERT_EQ(direct.size(), ahead.size());
    for (std::size_t i = 0; i < direct.size(); ++i) EXPECT_TRUE(direct[i] == ahead[i]) << i;
}

// Cases whose subject is threads; also run under ThreadSanitizer.
class RenderSlideshowHeldPhoto : public RenderSlideshowTest {};

// A photo whose file stops answering after the render started (a share gone
// silent) ends the render by itself once a frame gave up waiting for it:
// the photo is named not answering, and no file is left.
TEST_F(RenderSlideshowHeldPhoto, EndsTheRenderWithThePhotoNamed) {
    impl_->core().set_picture_answer_ms(200);
    const std::string path = dir_.file("held.mp4");
    corvane_test::held_file held(photos_[1]);
    ASSERT_TRUE(held.made());
    EXPECT_EQ(render(path), ss::slideshow_produce::result_unread_photos);
    EXPECT_EQ(show_->take_not_answering_photos(), std::vector<std::string>{photos_[1]});
    EXPECT_TRUE(show_->take_unread_photos().empty());
    EXPECT_FALSE(boost::filesystem::exists(path)) << "the cut-short file is removed";
    // The file answers again: the held loads end before the slideshow does.
    held.answer(held.size());
    impl_->core().picture_cache().join_loads();
}

// A photo the preview gave up on is still held when the render starts: the
// render, which takes the lists of the earlier reader away, names it too
// rather than drawing its seconds black.
TEST_F(RenderSlideshowHeldPhoto, APhotoGivenUpBeforeTheRenderIsNamedByIt) {
    impl_->core().set_picture_answer_ms(200);
    corvane_test::held_file held(photos_[1]);
    ASSERT_TRUE(held.made());
    // The preview's frames as the render's: nothing the render applies
    // empties the pictures.
    const auto settings = preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast");
    show_->av_source()->apply_settings(settings);
    const double length = impl_->core().duration();
    for (double t = 0; t < length && !show_->has_not_answering_photos(); t += 250)
        impl_->core().frame_at(t);
    ASSERT_TRUE(show_->has_not_answering_photos()) << "a frame gave the photo up";
    show_->take_not_answering_photos();

    const std::string path = dir_.file("after-preview.mp4");
    EXPECT_EQ(render(path, settings), ss::slideshow_produce::result_unread_photos);
    EXPECT_EQ(show_->take_not_answering_photos(), std::vector<std::string>{photos_[1]});
    EXPECT_FALSE(boost::filesystem::exists(path));
    held.answer(held.size());
    impl_->core().picture_cache().join_loads();
}

// With face detection turned on after the photos were added, a photo whose
// file stops answering before its detection has read it: the render ends
// within the answer bound, naming the photo when its picture is held too,
// and showing it with its own motion when only the detection is (the file
// served the picture's read, then went silent). The second render gives the
// very file of a render without face detection.
TEST_F(RenderSlideshowHeldPhoto, ADetectionHeldByItsFileNeverHoldsTheRender) {
    impl_->core().set_picture_answer_ms(200);
    const auto settings = preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast");
    const auto face_detect = [&](const char* on) {
        show_->apply_settings(corvane::media_settings::create()->set("face-detect", on));
    };
    {
        SCOPED_TRACE("picture and detection held");
        const std::string kept = dir_.file("kept.jpg");
        boost::filesystem::copy_file(photos_[1], kept);
        {
            corvane_test::held_file held(photos_[1]);
            ASSERT_TRUE(held.made());
            face_detect("1");
            const std::string path = dir_.file("held.mp4");
            EXPECT_EQ(render(path, settings), ss::slideshow_produce::result_unread_photos);
            EXPECT_EQ(show_->take_not_answering_photos(), std::vector<std::string>{photos_[1]});
            EXPECT_FALSE(boost::filesystem::exists(path));
            face_detect("0");
            held.answer(held.size());
            impl_->core().picture_cache().join_loads();
        }
        boost::filesystem::rename(kept, photos_[1]);
    }
    {
        SCOPED_TRACE("detection held");
        // Slides that never looked for a face, and the file they give
        // without face detection.
        show_->clear_slides();
        ASSERT_NO_FATAL_FAILURE(add_photos());
        const std::string plain = dir_.file("plain.mp4");
        ASSERT_EQ(0, render(plain, settings));

        corvane_test::held_file held(photos_[0]);
        ASSERT_TRUE(held.made());
        // The render's read of the picture is served, the detection's is not.
        held.answer(held.size(), {}, 1);
        face_detect("1");
        const std::string path = dir_.file("own-motion.mp4");
        ASSERT_EQ(0, render(path, settings));
        const auto& first = *static_cast<ss::common_slide_impl*>(show_->get_slide(0)->impl());
        EXPECT_EQ(first.face().detected, 0);
        EXPECT_FALSE(first.motion_pending()) << "given up, not asked for again";
        EXPECT_TRUE(file_bytes(path) == file_bytes(plain))
            << command_output("md5sum '" + plain + "' '" + path + "'");
        held.serve_all();
    }
}

// A frame that waits for a slide's face detection, held by the photo's file,
// holds neither a change of the settings nor a slide's removal: each takes
// the core's lock, which the wait does not hold.
TEST_F(RenderSlideshowHeldPhoto, AFrameWaitingForADetectionHoldsNoChangeOfTheShow) {
    corvane_test::held_file held(photos_[0]);
    ASSERT_TRUE(held.made());
    held.answer(held.size(), {}, 1);
    show_->apply_settings(
        corvane::media_settings::create()->set("frame-height", "240")->set("face-detect", "1"));
    impl_->core().set_picture_answer_ms(600000);
    boost::thread frame([this] { impl_->core().frame_at(0); });
    const auto& first = *static_cast<ss::common_slide_impl*>(show_->get_slide(0)->impl());
    ASSERT_TRUE(corvane_test::eventually([&] { return first.is_face_detecting(); }))
        << "the frame waits for the detection";

    auto changes = std::async(std::launch::async, [this] {
        show_->apply_settings(corvane::media_settings::create()->set("slide-duration", "3"));
        show_->remove_slide(2);
    });
    EXPECT_EQ(changes.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "a change waited for the detection";
    EXPECT_TRUE(first.is_face_detecting()) << "the frame still waits";

    held.serve_all();
    frame.join();
    changes.wait();
    EXPECT_EQ(2u, show_->slides_count());
    EXPECT_FALSE(first.motion_pending());
}

// A load belongs to the render that started it: render A gives up a photo
// whose file stopped answering, the photo is good again, and A's held load
// fails (here: its file answers with bytes that are no photo) while render B
// runs. B reads the photo anew and succeeds.
TEST_F(RenderSlideshowHeldPhoto, ALateFailureOfAnEarlierRendersLoadFailsNoLaterRender) {
    impl_->core().set_picture_answer_ms(200);
    const std::string good = dir_.file("good.jpg");
    boost::filesystem::copy_file(photos_[1], good);
    corvane_test::held_file held(photos_[1]);
    ASSERT_TRUE(held.made());
    // The held loads wait on the pipe under this name once the photo is back.
    const std::string pipe = dir_.file("pipe");
    ASSERT_EQ(0, ::link(photos_[1].c_str(), pipe.c_str()));

    const auto settings = preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast");
    ASSERT_EQ(render(dir_.file("a.mp4"), settings), ss::slideshow_produce::result_unread_photos);
    boost::filesystem::rename(good, photos_[1]);

    const std::string path = dir_.file("b.mp4");
    recorder rec;
    bool failed_late = false;
    auto progress = rec.progress();
    auto producer = ss::slideshow_produce_creator(show_, path, settings);
    producer->start(
        [&](double percent, const corvane::media::video_data_ptr& preview) {
            if (!failed_late) {
                failed_late = true;
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                EXPECT_GE(fd, 0) << "render A's load waits on the pipe";
                if (fd >= 0) {
                    EXPECT_GT(::write(fd, "no photo", 8), 0);
                    ::close(fd);
                }
                // A's loads end here, B's own go on.
                impl_->core().picture_cache().join_loads();
            }
            progress(percent, preview);
        },
        rec.result());
    EXPECT_EQ(0, rec.wait(300));
    EXPECT_TRUE(failed_late);
    EXPECT_TRUE(show_->take_unread_photos().empty());
    EXPECT_NEAR(150, probe_frame_count(path), 1);
}

// Cases whose subject is threads; also run under ThreadSanitizer.
class RenderSlideshowHeldMusic : public RenderSlideshowTest {};

// The music's file stops answering while the render reads it (here a pipe
// that stops after the render began): once the held read has waited the
// answer bound on the track's clock, the render ends by itself, without the
// read, and leaves neither the video nor its partial file. A cancel while
// held makes that end a cancelled one. The read the file answers later
// changes nothing: no second result, no progress after the result, no file.
TEST_F(RenderSlideshowHeldMusic, EndsTheRenderWithoutWaitingForTheHeldRead) {
    const struct {
        const char* name;
        bool cancel;
        ss::slideshow_produce::Result result;
    } cases[] = {
        {"held", false, ss::slideshow_produce::result_music_not_answering},
        {"held and cancelled", true, ss::slideshow_produce::result_cancelled},
    };
    const std::string song = dir_.file("song.mp3");
    boost::filesystem::copy_file(music_, song);
    const auto settings = preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pipe of the case before goes.
        boost::filesystem::remove(music_);
        boost::filesystem::copy_file(song, music_);
        std::mutex mutex;
        std::condition_variable changed;
        // The pipe stops after the piece numbered `silent_after` was taken.
        int pieces = 0;
        int silent_after = -1;
        bool silent = false;
        bool answers = false;
        corvane_test::held_file held(music_);
        ASSERT_TRUE(held.made());
        held.answer(4096, [&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (++pieces != silent_after) return;
            silent = true;
            changed.notify_all();
            changed.wait(lock, [&] { return answers; });
        });
        const auto answer = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                answers = true;
            }
            changed.notify_all();
        };
        // Whatever way the case ends, the pipe answers before `held` goes.
        const std::shared_ptr<void> answering(nullptr, [&](void*) { answer(); });
        const auto clock = std::make_shared<std::atomic<std::int64_t>>(0);
        show_->set_audio_track(corvane::media::audio_track_file::create(
            music_.c_str(), nullptr, false, [clock] { return clock->load(); }));
        const std::shared_ptr<corvane::image::file_watch> watch = show_->music_watch();
        ASSERT_TRUE(watch);
        {
            // About a second of the song once the render reads it.
            std::lock_guard<std::mutex> lock(mutex);
            silent_after = pieces + 4;
        }

        const std::string path = dir_.file(std::string(c.cancel ? "cancelled" : "held") + ".mp4");
        recorder rec;
        std::atomic<long> render_thread{0};
        std::atomic<int> results{0};
        std::size_t progress_at_result = 0;
        rec.on_result = [&](ss::slideshow_produce::Result) {
            ++results;
            progress_at_result = rec.progress_count();
        };
        const auto progress = rec.progress();
        auto producer = ss::slideshow_produce_creator(show_, path, settings);
        const std::string partial = producer->partial_path();
        producer->start(
            [&](double percent, const corvane::media::video_data_ptr& preview) {
                render_thread = corvane_test::currentThreadId();
                progress(percent, preview);
            },
            rec.result());
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return silent; }))
                << "the render reads the song";
        }
        ASSERT_TRUE(corvane_test::eventually([&] {
            return render_thread != 0 &&
                   corvane_test::blockedInSyscall(::getpid(), render_thread) == SYS_read &&
                   watch->waiting_since() >= 0;
        })) << "the render thread waits for the song";
        EXPECT_FALSE(rec.finished()) << "not before the bound";
        if (c.cancel) producer->cancel();
        clock->fetch_add(show_->answer_ms());

        EXPECT_EQ(int(c.result), rec.wait(120));
        EXPECT_FALSE(boost::filesystem::exists(path));
        EXPECT_FALSE(boost::filesystem::exists(partial)) << "removed before the result";
        EXPECT_GT(watch->waiting_since(), -1) << "told while the read is still held";

        answer();
        producer.reset();
        EXPECT_TRUE(corvane_test::eventually([&] { return show_.use_count() == 1; }))
            << "the render thread let go of the slideshow once its read returned";
        EXPECT_EQ(watch->waiting_since(), -1);
        EXPECT_EQ(results, 1);
        EXPECT_EQ(rec.progress_count(), progress_at_result);
        EXPECT_FALSE(boost::filesystem::exists(path)) << "never named";
        EXPECT_FALSE(boost::filesystem::exists(partial));
    }
}

// A render started while the preview still reads the slideshow's source
// waits until the preview lets the source go, then renders the whole show.
TEST_F(RenderSlideshowReadAhead, ARenderWaitsForThePreviewToLetTheSourceGo) {
    ss::source_use_gate& use = show_->source_use();
    const auto source = show_->av_source();
    std::atomic<bool> closing{false};
    std::atomic<int> reads{0};
    // As the preview's worker: the source from the open to the close, read
    // ahead and read over and over meanwhile.
    boost::thread preview([&] {
        use.acquire();
        source->seek(0);
        show_->set_read_ahead(true);
        while (!closing) {
            if (!source->video_source()->read()) source->seek(0);
            source->audio_source()->read(40);
            ++reads;
        }
        show_->set_read_ahead(false);
        use.release();
    });
    ASSERT_TRUE(corvane_test::eventually([&] { return reads > 0; }));

    const std::string path = dir_.file("after-preview.mp4");
    recorder rec;
    auto producer = ss::slideshow_produce_creator(
        show_, path, preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast"));
    producer->start(rec.progress(), rec.result());
    const bool waited = corvane_test::eventually([&] { return use.waiting() == 1; });
    EXPECT_TRUE(waited) << "the render waits for the source";
    EXPECT_EQ(0u, rec.progress_count());
    closing = true;
    preview.join();

    ASSERT_EQ(0, rec.wait(300));
    EXPECT_FALSE(use.held()) << "given back before the result";
    probed_streams streams = probe_streams(path);
    EXPECT_NEAR(150, std::atoi(streams.video["nb_read_frames"].c_str()), 1);
    EXPECT_NEAR(5.8, std::atof(streams.audio["duration"].c_str()), 0.1);
}

// A render held in the read of a photo whose file stops answering (here a
// pipe nobody writes to yet) holds neither cancel() nor the producer's
// release. Once the file answers, the render ends as cancelled, removes its
// file and lets go of the slideshow.
class RenderSlideshowStop : public RenderSlideshowTest {};

TEST_F(RenderSlideshowStop, CancelAndReleaseReturnWhileAPhotoReadIsHeld) {
    corvane_test::held_file held(photos_[0]);
    ASSERT_TRUE(held.made());
    auto& cache = impl_->core().picture_cache();
    const auto first_photo_loading = [&] {
        for (int k = 0; k < ss::gil_slideshow_core::cache::slot_count; ++k)
            if (cache.slot_index(k) == 0 && !cache.slot_ready(k)) return true;
        return false;
    };

    const std::string path = dir_.file("held.mp4");
    recorder rec;
    auto producer = ss::slideshow_produce_creator(
        show_, path, preset_settings("default")->set("ffmpeg/video/preset[str]", "ultrafast"));
    producer->start(rec.progress(), rec.result());
    ASSERT_TRUE(corvane_test::eventually(first_photo_loading)) << "the first frame waits";
    auto stopping = std::async(std::launch::async, [&] {
        producer->cancel();
        producer.reset();
    });
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "cancel or the release waited for the held read";

    // The file answers each reader until the render has ended.
    held.answer(held.size());
    const int result = rec.wait(300);
    cache.join_loads();
    stopping.wait();

    EXPECT_EQ(int(ss::slideshow_produce::result_cancelled), result);
    EXPECT_FALSE(boost::filesystem::exists(path)) << "removed before the result";
    EXPECT_FALSE(show_->source_use().held());
    EXPECT_TRUE(corvane_test::eventually([&] { return show_.use_count() == 1; }))
        << "the render thread let go of the slideshow";
}

}  // namespace
