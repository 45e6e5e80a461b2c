// Output presets of the renderer.
//
// A preset is a name the application offers in its conversion dialog; it
// stands for a container, two codecs, a frame height (and sometimes an
// aspect) and the codec options that make the file play on the target device.
// apply_preset turns the name into settings keys read by the slideshow, the
// encoders and the muxer.
#include "corvane/slideshow2/slideshow_produce.h"

#include "VQSettingsText.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

struct preset {
    int id;
    const char* name;
    const char* video_codec;
    const char* audio_codec;
    const char* container;
    const char* aspect;  // null: the caller's aspect stays
    int height;
    double crf;  // 0: no crf, profile or level
    const char* profile;
    const char* level;
    int audio_bitrate;
};

// Table order is the order names are matched in. mp2 refuses 360 kb/s (not a
// rate of its table), so "mpeg" asks for the next one up.
const preset presets[] = {
    {1, "iphone", "libx264", "aac", "ipod", "3/2", 320, 18, "baseline", "21", 360000},
    {2, "iphone4", "libx264", "aac", "ipod", "3/2", 640, 18, "main", "31", 360000},
    {3, "iphone5", "libx264", "aac", "ipod", "71/40", 640, 18, "main", "31", 360000},
    {4, "ipad", "libx264", "aac", "ipod", "4/3", 768, 18, "main", "41", 360000},
    {5, "ipad3", "libx264", "aac", "ipod", "4/3", 1080, 18, "high", "41", 360000},
    {6, "windows-low", "libx264", "libmp3lame", "avi", nullptr, 480, 20, "main", "41", 360000},
    {7, "windows-medium", "libx264", "libmp3lame", "avi", nullptr, 720, 20, "main", "41", 360000},
    {8, "windows-high", "libx264", "libmp3lame", "avi", nullptr, 1080, 20, "main", "41", 360000},
    {9, "mac-low", "libx264", "aac", "mp4", nullptr, 480, 18, "main", "31", 360000},
    {10, "mac-medium", "libx264", "aac", "mp4", nullptr, 720, 18, "main", "41", 360000},
    {11, "mac-high", "libx264", "aac", "mp4", nullptr, 1080, 18, "high", "41", 360000},
    {12, "tube-low", "libx264", "aac", "mp4", nullptr, 480, 18, "main", "30", 360000},
    {13, "tube-medium", "libx264", "aac", "mp4", nullptr, 720, 18, "main", "31", 360000},
    {14, "tube-high", "libx264", "aac", "mp4", nullptr, 1080, 18, "high", "41", 360000},
    {15, "mpeg", "mpeg2video", "mp2", "dvd", nullptr, 480, 0, nullptr, nullptr, 384000},
    {17, "windows-simple", "libx264", "libmp3lame", "avi", nullptr, 180, 0, nullptr, nullptr,
     360000},
    {16, "default", "libx264", "aac", "mp4", nullptr, 480, 18, "main", "31", 360000},
    {18, "mac-4k", "libx264", "aac", "mp4", "16/9", 2160, 18, "high", "51", 360000},
    {19, "iphone8", "libx264", "aac", "ipod", "16/9", 720, 18, "main", "41", 360000},
    {20, "iphoneX", "libx264", "aac", "ipod", "2/1", 720, 18, "main", "41", 360000},
    {21, "ipad2019", "libx264", "aac", "ipod", "4/3", 810, 18, "main", "41", 360000},
    {22, "iphone2021", "libx264", "aac", "ipod", "2/1", 720, 18, "main", "41", 360000},
    {23, "ipad2021", "libx264", "aac", "ipod", "4/3", 1080, 18, "main", "41", 360000},
    {24, "iphone2021vertical", "libx264", "aac", "ipod", "1/2", 1920, 18, "main", "41", 360000},
};

const int windows_simple_id = 17;

}  // namespace

media_settings_ptr apply_preset(const std::string& name, const media_settings_ptr& settings) {
    const preset* found = nullptr;
    for (const preset& p : presets) {
        if (name == p.name) {
            found = &p;
            break;
        }
    }
    if (!found) BOOST_THROW_EXCEPTION(error_invalid_preset());
    if (!settings) BOOST_THROW_EXCEPTION(errors::invalid_pointer());

    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    settings->set("ffmpeg/video/threads[int]", std::to_string(processors < 0 ? 0 : processors));

    if (found->crf > 0) {
        settings->set("ffmpeg/video/crf[float]", double_text(found->crf));
        settings->set("ffmpeg/video/profile[str]", found->profile);
        settings->set("ffmpeg/video/level[str]", found->level);
    } else if (found->id == windows_simple_id) {
        settings->set("ffmpeg/video/flags[int]", "2");
        settings->set("picture_quality", "590");
    }

    settings->set("video-frame-rate", double_text(25));
    settings->set("frame-height", std::to_string(found->height));
    settings->set("video-codec", found->video_codec);
    settings->set("audio-codec", found->audio_codec);
    settings->set("audio-bitrate", std::to_string(found->audio_bitrate));
    settings->set("media-format", std::string("ffmpeg/") + found->container);

    if (found->aspect) settings->set("frame-aspect", found->aspect);
    return settings;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
