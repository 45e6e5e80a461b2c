/*
 * Drives the producer with a fake source and real encoders, then inspects the written file.
 * Constructing the producer applies the preset to the source, start() takes the progress and
 * result callbacks, and rec.wait() yields the result code. The producer usually lives in an inner
 * block, so the test lets go of it before looking at the file. Failures are checked through the
 * result code, the captured error log and the absence of an output file.
 */
#include "corvane/slideshow2/slideshow_produce.h"

#include "RenderTestSupport.h"
#include "corvane/log.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <sstream>
#include <string>

namespace {

using namespace render_test;
using Result = ss::slideshow_produce::Result;

// Captures what the renderer writes to the error level while it lives.
class error_capture {
public:
    // The old stream is saved in the initialiser list, before the body redirects the log; the
    // other way round, the destructor would restore this object's own buffer.
    error_capture() : previous_(corvane::log_error.stream()) {
        corvane::log_error.set_stream(&text_);
    }
    // Runs before text_ is destroyed, so the log is not left pointing at a dead stream. Nested
    // captures must end in reverse order of creation.
    ~error_capture() { corvane::log_error.set_stream(previous_); }
    std::string text() const { return text_.str(); }

private:
    // Borrowed, not owned: it is only put back.
    std::ostream* previous_;
    std::ostringstream text_;
};

// Sets up every preset and finishes its file without rendering a frame: the
// source is tuned to the preset, the encoders and the container open and the
// file is written.
TEST(ProduceSetupTest, EveryPresetSetsUp) {
    // The same 24 names as all_names in PresetTest.cpp, in another order; a new preset has to be
    // added to both lists.
    const char* presets[] = {"iphone",      "iphone4",     "iphone5",        "ipad",
                             "ipad3",       "windows-low", "windows-medium", "windows-high",
                             "mac-low",     "mac-medium",  "mac-high",       "tube-low",
                             "tube-medium", "tube-high",   "mpeg",           "windows-simple",
                             "default",     "mac-4k",      "iphone8",        "iphoneX",
                             "ipad2019",    "iphone2021",  "ipad2021",       "iphone2021vertical"};
    TempDir dir;
    for (const char* preset : presets) {
        SCOPED_TRACE(preset);
        fake_options options;
        options.follow_settings = true;
        options.video_duration = 0;
        options.audio_duration = 0;
        fake_source fake(options);
        const std::string path = dir.file(std::string(preset) + ".out");
        recorder rec;
        {
            auto producer = boost::make_shared<ss::slideshow_produce_simple>(
                fake.source, ss::slideshow_ptr(), path, preset_settings(preset));
            // Checked before start(), so it is the constructor that applies the settings, exactly
            // once. The assertion also guards the use of applied in the next lines.
            ASSERT_EQ(1, fake.impl->apply_count);
            EXPECT_EQ(preset, fake.impl->applied->get("produce-preset"));
            EXPECT_FALSE(fake.impl->applied->get("media-format").empty());
            producer->start(rec.progress(), rec.result());
            EXPECT_EQ(0, rec.wait());
        }
        EXPECT_TRUE(boost::filesystem::exists(path));
        boost::filesystem::remove(path);
    }
}

// The size the source derives from the preset reaches the encoder, and the
// "mpeg" preset encodes its audio at 384 kb/s.
TEST(ProduceSetupTest, PresetsRenderTheirCodecsAtTheSourcesSize) {
    struct row {
        // Presets name encoders but ffprobe reports codecs, so libx264 is expected here as "h264"
        // and libmp3lame as "mp3".
        const char* preset;
        const char* video;
        const char* audio;
        // The height comes from the preset and the width follows from the aspect. For "iphone",
        // 320 * 3/2 = 480. The other two presets write no aspect and come out near 16/9: 180 *
        // 16/9 = 320, and 480 * 16/9 = 853.3, expected as the even 852.
        const char* size;
        const char* audio_bitrate;  // "" when not checked
    };
    const row rows[] = {
        {"mpeg", "mpeg2video", "mp2", "852x480", "384000"},
        {"windows-simple", "h264", "mp3", "320x180", ""},
        {"iphone", "h264", "aac", "480x320", ""},
    };
    TempDir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.preset);
        fake_options options;
        options.follow_settings = true;
        options.video_duration = 400;
        options.audio_duration = 400;
        fake_source fake(options);
        const std::string path = dir.file(std::string(r.preset) + ".out");
        recorder rec;
        {
            auto producer = boost::make_shared<ss::slideshow_produce_simple>(
                fake.source, ss::slideshow_ptr(), path, preset_settings(r.preset));
            producer->start(rec.progress(), rec.result());
            EXPECT_EQ(0, rec.wait());
        }
        // Probed only after the block above has released the producer.
        probed_streams streams = probe_streams(path);
        EXPECT_EQ(r.video, streams.video["codec_name"]);
        EXPECT_EQ(r.audio, streams.audio["codec_name"]);
        EXPECT_EQ(r.size, streams.video["width"] + "x" + streams.video["height"]);
        if (*r.audio_bitrate) {
            EXPECT_EQ(r.audio_bitrate, streams.audio["bit_rate"]);
        }
    }
}

TEST(ProduceSetupTest, WithoutPresetNameTheDefaultIsUsedAndTheCallersSettingsStay) {
    TempDir dir;
    fake_source fake;
    const auto settings = corvane::media_settings::create();
    // Two keys that the default preset also writes, with other values, and one it does not know.
    settings->set("video-codec", "mpeg4")->set("media-format", "ffmpeg/avi")->set("x", "1");
    const std::string path = dir.file("out.mp4");
    recorder rec;
    {
        ss::slideshow_produce_simple producer(fake.source, ss::slideshow_ptr(), path, settings);
        producer.start(rec.progress(), rec.result());
        EXPECT_EQ(0, rec.wait());
    }
    // The preset must go into a separate settings object: the caller's keeps its three keys, while
    // the one handed to the source has the preset's height and still carries "x".
    EXPECT_EQ(3u, settings->size());
    EXPECT_EQ("mpeg4", settings->get("video-codec"));
    ASSERT_TRUE(fake.impl->applied);
    EXPECT_EQ("480", fake.impl->applied->get("frame-height"));
    EXPECT_EQ("1", fake.impl->applied->get("x"));
    EXPECT_EQ("h264", probe_stream(path, "v:0", "codec_name"));
    // This list is ffprobe's name for the MP4 family, so the preset's container has won over the
    // caller's AVI.
    EXPECT_EQ("mov,mp4,m4a,3gp,3g2,mj2",
              command_output("ffprobe -v error -show_entries format=format_name -of "
                             "default=noprint_wrappers=1:nokey=1 '" +
                             path + "'"));
}

// Set-up failures are kept and reported when the render starts; none leaves
// a file behind.
TEST(ProduceSetupTest, SetupFailuresBecomeResults) {
    struct row {
        const char* what;
        const char* preset;
        fake_options options;
        bool missing_folder;
        Result expected;
    };
    fake_options no_rate;  // an encoder without a time base does not open
    no_rate.frame_rate = 0;
    const row rows[] = {
        {"unknown preset", "Default", fake_options(), false,
         ss::slideshow_produce::result_invalid_preset},
        {"missing folder", "default", fake_options(), true,
         ss::slideshow_produce::result_create_file_error},
        {"video encoder", "default", no_rate, false,
         ss::slideshow_produce::result_video_encoder_error},
    };
    TempDir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_source fake(r.options);
        const std::string path =
            r.missing_folder ? dir.file("no-such-folder/out.mp4") : dir.file("out.mp4");
        recorder rec;
        // Created anew for each row, so a message logged for an earlier row cannot satisfy the
        // check below.
        error_capture errors;
        {
            // Construction must not throw even for these rows; the error surfaces only through the
            // result callback after start().
            auto producer = boost::make_shared<ss::slideshow_produce_simple>(
                fake.source, ss::slideshow_ptr(), path, preset_settings(r.preset));
            producer->start(rec.progress(), rec.result());
            EXPECT_EQ(int(r.expected), rec.wait());
        }
        EXPECT_NE(std::string::npos, errors.text().find("unexpected error"));
        // No progress may be reported ahead of a set-up failure.
        EXPECT_TRUE(rec.percents.empty());
        EXPECT_FALSE(boost::filesystem::exists(path));
        // An unknown preset is refused before the source is touched. The other rows fail at other
        // points, so their count is left unchecked.
        if (r.expected == ss::slideshow_produce::result_invalid_preset) {
            EXPECT_EQ(0, fake.impl->apply_count);
        }
    }
}

TEST(ProduceSetupTest, EmptySlideshowGivesOtherError) {
    TempDir dir;
    error_capture errors;
    // Even without a slideshow the creator returns a producer, not null. The problem is logged
    // during creation, and the result code follows once start() is called.
    auto producer = ss::slideshow_produce_creator(ss::slideshow_ptr(), dir.file("out.mp4"),
                                                  preset_settings(""));
    ASSERT_TRUE(producer);
    EXPECT_NE(std::string::npos, errors.text().find("[slideshow_produce] invalid av_source"));
    recorder rec;
    producer->start(rec.progress(), rec.result());
    EXPECT_EQ(int(ss::slideshow_produce::result_other_error), rec.wait());
    // Drops the test's reference first, so the file check comes after the producer has been let
    // go.
    producer.reset();
    EXPECT_FALSE(boost::filesystem::exists(dir.file("out.mp4")));
}

}  // namespace
