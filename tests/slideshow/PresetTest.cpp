/*
 * Runs apply_preset on settings objects and reads the results back as strings. One table holds
 * exact values worked out for a few presets, while a longer list of names gets only broad checks
 * that the result is usable. Two further tests cover names that must be refused and values already
 * present before the call. Settings objects are built fresh for each name or row, so the size()
 * counts see only what that one call wrote.
 */
#include "corvane/slideshow2/slideshow_produce.h"

#include "corvane/media_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

namespace ss = corvane::media::slideshow2;
using corvane::media_settings;

// The fields are compared as text with what get() returns, so "480" must match character for
// character. An empty field expects an empty string, which is what get() gives for a key that was
// not written.
struct preset_row {
    const char* name;
    const char* video;
    const char* audio;
    const char* format;
    const char* aspect;  // "" when the preset writes none
    const char* height;
    const char* crf;  // "" when absent, with profile and level
    const char* profile;
    const char* level;
    const char* bitrate;
};

// A few presets of each shape, worked out by hand: the default, one with an
// aspect and the baseline profile, the DVD output (no crf, mp2's nearest
// rate), the fixed-quantiser one, the largest and the upright one.
const preset_row rows[] = {
    {"default", "libx264", "aac", "ffmpeg/mp4", "", "480", "18", "main", "31", "360000"},
    {"iphone", "libx264", "aac", "ffmpeg/ipod", "3/2", "320", "18", "baseline", "21", "360000"},
    {"windows-low", "libx264", "libmp3lame", "ffmpeg/avi", "", "480", "20", "main", "41", "360000"},
    // mp2 has no 360 kb/s rate: the preset asks for 384 kb/s.
    {"mpeg", "mpeg2video", "mp2", "ffmpeg/dvd", "", "480", "", "", "", "384000"},
    {"windows-simple", "libx264", "libmp3lame", "ffmpeg/avi", "", "180", "", "", "", "360000"},
    {"mac-4k", "libx264", "aac", "ffmpeg/mp4", "16/9", "2160", "18", "high", "51", "360000"},
    {"iphone2021vertical", "libx264", "aac", "ffmpeg/ipod", "1/2", "1920", "18", "main", "41",
     "360000"},
};

// Every preset the application offers, and those only older settings name.
const char* const all_names[] = {"windows-low",    "windows-medium",
                                 "windows-high",   "mac-low",
                                 "mac-medium",     "mac-high",
                                 "mac-4k",         "tube-low",
                                 "tube-medium",    "tube-high",
                                 "iphone8",        "iphoneX",
                                 "iphone2021",     "iphone2021vertical",
                                 "ipad2021",       "iphone",
                                 "iphone4",        "iphone5",
                                 "ipad",           "ipad3",
                                 "ipad2019",       "mpeg",
                                 "windows-simple", "default"};

TEST(PresetTest, EveryNameSetsUpARender) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (const char* name : all_names) {
        SCOPED_TRACE(name);
        const auto settings = media_settings::create();
        // A throw here ends the whole test, so names after the failing one are not tried.
        ASSERT_NO_THROW(ss::apply_preset(name, settings));
        // sysconf returns -1 when it cannot tell the number of processors; the expected text is
        // then "0", not "-1".
        EXPECT_EQ(std::to_string(cpus < 0 ? 0 : cpus), settings->get("ffmpeg/video/threads[int]"));
        // std::stoi throws on an empty or non-numeric string, so a preset without a height fails
        // here too.
        EXPECT_GT(std::stoi(settings->get("frame-height")), 0);
        EXPECT_FALSE(settings->get("video-codec").empty());
        EXPECT_FALSE(settings->get("audio-codec").empty());
        // rfind with start 0 can match only at the front: "ffmpeg/mp4" gives 0, while a name
        // without that prefix gives npos.
        EXPECT_EQ(settings->get("media-format").rfind("ffmpeg/", 0), 0u);
    }
}

TEST(PresetTest, EveryPresetWritesItsKeys) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (const preset_row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = media_settings::create();
        // The result must equal the handle passed in, so the preset is written in place and the
        // reads below can go through settings.
        EXPECT_EQ(settings, ss::apply_preset(row.name, settings));
        EXPECT_EQ(std::to_string(cpus < 0 ? 0 : cpus), settings->get("ffmpeg/video/threads[int]"));
        EXPECT_EQ("25", settings->get("video-frame-rate"));
        EXPECT_EQ(row.height, settings->get("frame-height"));
        EXPECT_EQ(row.video, settings->get("video-codec"));
        EXPECT_EQ(row.audio, settings->get("audio-codec"));
        EXPECT_EQ(row.bitrate, settings->get("audio-bitrate"));
        EXPECT_EQ(row.format, settings->get("media-format"));
        EXPECT_EQ(row.aspect, settings->get("frame-aspect"));
        // get() alone cannot tell an absent key from an empty one, hence the extra has().
        EXPECT_EQ(*row.aspect != 0, settings->has("frame-aspect"));
        EXPECT_EQ(row.crf, settings->get("ffmpeg/video/crf[float]"));
        EXPECT_EQ(row.profile, settings->get("ffmpeg/video/profile[str]"));
        EXPECT_EQ(row.level, settings->get("ffmpeg/video/level[str]"));
        // This row alone expects two more keys, which enter the count below: 7 + 2 = 9. For
        // "iphone", the aspect and the three x264 keys give 7 + 1 + 3 = 11, and "mpeg" stays at 7.
        const bool simple = std::string(row.name) == "windows-simple";
        EXPECT_EQ(simple ? "2" : "", settings->get("ffmpeg/video/flags[int]"));
        EXPECT_EQ(simple ? "590" : "", settings->get("picture_quality"));
        // Nothing beyond the keys above.
        EXPECT_EQ(7u + (*row.aspect ? 1 : 0) + (*row.crf ? 3 : 0) + (simple ? 2 : 0),
                  settings->size());
    }
}

TEST(PresetTest, UnknownNamesAreRefusedBeforeAnyWrite) {
    // Matching is exact: a changed case, a stray blank or just the tail of "mac-4k" must not find
    // a preset.
    for (const char* name : {"Default", "default ", " default", "", "4k", "MPEG"}) {
        SCOPED_TRACE(name);
        const auto settings = media_settings::create();
        // Presets write this key, so finding "123" as the sole entry afterwards shows that nothing
        // was stored before the throw.
        settings->set("frame-height", "123");
        try {
            ss::apply_preset(name, settings);
            // Reached only when nothing was thrown. It does not stop the test, so the checks below
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const ss::error_invalid_preset& e) {
            EXPECT_STREQ("invalid preset", e.what());
        }
        EXPECT_EQ(1u, settings->size());
        EXPECT_EQ("123", settings->get("frame-height"));
    }
}

TEST(PresetTest, PresetValuesReplaceTheCallersButForeignKeysStay) {
    const auto settings = media_settings::create();
    settings->set("video-codec", "mpeg4")
        ->set("audio-bitrate", "64000")
        ->set("frame-aspect", "4/3")
        ->set("slide-duration", "3");

    ss::apply_preset("mac-low", settings);
    EXPECT_EQ("libx264", settings->get("video-codec"));
    EXPECT_EQ("360000", settings->get("audio-bitrate"));
    EXPECT_EQ("4/3", settings->get("frame-aspect"));  // mac-low has no aspect of its own
    EXPECT_EQ("3", settings->get("slide-duration"));

    // The second preset goes over the first in the same object. This one has an aspect, so the 4/3
    // that survived mac-low is replaced now.
    ss::apply_preset("iphone8", settings);
    EXPECT_EQ("16/9", settings->get("frame-aspect"));
}

}  // namespace
