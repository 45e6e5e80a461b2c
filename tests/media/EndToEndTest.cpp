// The whole encode path as the renderer drives it: RGB pictures converted to
// YUV 4:2:0, a tone, the "corvane/ffmpeg" encoders and a muxer by name; the
// files are checked with ffprobe and ffmpeg.
#include "corvane/media/encoder.h"

#include "MediaTestSupport.h"
#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/media_muxer.h"
#include "corvane/media/picture_convert.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"
#include "ffmpeg/VQFFAlloc.h"
#include "ffmpeg/VQFFVideoData.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;

// A small picture and a short clip: the streams, the containers and the
// timing are what the tests look at, not the pictures.
const int kWidth = 320;
const int kHeight = 240;
const int kSeconds = 3;
const int kFrames = kSeconds * 25;
const int kRate = 44100;

using media_test::CommandResult;
using media_test::run;

class EndToEnd : public ::testing::Test {
protected:
    // A stereo 440 Hz tone of the clip's length, 16-bit interleaved, made by
    // ffmpeg once.
    static const std::string& tone() {
        static const std::string pcm = media_test::read_file(corvane_test::generated_file(
            "tone.s16",
            "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                std::to_string(kSeconds) + " -ac 2 -f s16le {out}"));
        return pcm;
    }

    const media_test::TempDir temp_{"corvane-e2e"};
    const std::string dir_ = temp_.path();
};

// An RGB picture with a bar that moves with the frame number.
void paint(const video_data_ptr& picture, int frame) {
    static std::vector<uint8_t> strip;
    if (strip.empty()) {
        strip.resize(std::size_t(kWidth) * 2 * 3);
        for (int x = 0; x < kWidth * 2; ++x) {
            const bool bar = (x % kWidth) < kWidth / 8;
            strip[x * 3 + 0] = bar ? 250 : uint8_t(x / 10);
            strip[x * 3 + 1] = bar ? 250 : uint8_t(255 - x / 10);
            strip[x * 3 + 2] = bar ? 40 : 128;
        }
    }
    const int offset = (frame * 8) % kWidth;
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(picture->plane(0) + y * picture->line_size(0), strip.data() + offset * 3,
                    std::size_t(kWidth) * 3);
}

struct Target {
    const char* container;
    const char* extension;
    const char* video_codec;
    const char* audio_codec;
    const char* audio_bitrate;
};

// Encodes and muxes the whole clip the way the renderer does; returns the
// path written.
std::string render(const std::string& dir, const Target& t, const std::string& pcm) {
    media_settings_ptr s = media_settings::create();
    s->set("video-codec", t.video_codec);
    s->set("audio-codec", t.audio_codec);
    s->set("audio-bitrate", t.audio_bitrate);
    s->set("width", std::to_string(kWidth));
    s->set("height", std::to_string(kHeight));
    s->set("video-frame-rate", "25");
    s->set("ffmpeg/video/threads[int]", "2");
    if (std::string(t.video_codec) == "libx264") {
        // Speed over quality: nothing here looks at the pictures.
        s->set("ffmpeg/video/preset[str]", "ultrafast");
        s->set("ffmpeg/video/crf[float]", "30");
    } else {
        s->set("bitrate", "4000000");
    }

    const audio_format_ptr input = audio_format::create(kRate, 1, 2, 3);
    video_encoder_queue_ptr video = video_encoder_queue::create("corvane/ffmpeg", s);
    audio_encoder_queue_ptr audio = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s);
    EXPECT_TRUE(video && audio);
    if (!video || !audio) return std::string();

    const std::string path = dir + "/clip." + t.extension;
    media_muxer_ptr muxer =
        media_muxer_creator::create(std::string("ffmpeg/") + t.container, path,
                                    {video->codec_context(), audio->codec_context()});
    video->open();
    audio->open();
    muxer->open();

    picture_convert_ptr convert =
        boost::make_shared<swscale_picture_convert>(kWidth, kHeight, 2, kWidth, kHeight, 0, 2);
    const video_data_ptr rgb = boost::make_shared<ff_video_data>(
        vq_create_picture(2, kWidth, kHeight), kWidth, kHeight, 2);

    const std::size_t bytes_per_frame = 4;
    const std::size_t total_samples = pcm.size() / bytes_per_frame;
    std::size_t sent = 0;
    for (int i = 0; i < kFrames; ++i) {
        paint(rgb, i);
        video->push(make_media_data_timed(convert->convert(rgb), 40.0, 40.0 * i));
        while (media_packet_ptr p = video->pop()) muxer->write_packet(p, 0);

        // The samples up to the end of this picture.
        const std::size_t until = std::min(total_samples, std::size_t(i + 1) * kRate / 25);
        if (until > sent) {
            const audio_data_ptr block = boost::make_shared<audio_data_common>(
                input.get(),
                reinterpret_cast<uint8_t*>(const_cast<char*>(pcm.data())) + sent * bytes_per_frame,
                (until - sent) * bytes_per_frame, vq_buffer_borrow);
            audio->push(make_media_data_timed(block, 40.0, 40.0 * i));
            sent = until;
        }
        while (media_packet_ptr p = audio->pop()) muxer->write_packet(p, 1);
    }
    video->push(video_data_timed_ptr());
    while (media_packet_ptr p = video->pop()) muxer->write_packet(p, 0);
    audio->push(audio_data_timed_ptr());
    while (media_packet_ptr p = audio->pop()) muxer->write_packet(p, 1);
    muxer->close();
    return path;
}

// The "key=value" lines of ffprobe for each stream, by codec type ("video",
// "audio", "data").
std::map<std::string, std::map<std::string, std::string>> probe_streams(const std::string& path) {
    const CommandResult r =
        run("ffprobe -v error -show_entries "
            "stream=codec_type,codec_name,duration,bit_rate,sample_rate -of "
            "default=noprint_wrappers=0 '" +
            path + "'");
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> stream;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line == "[/STREAM]")
            streams[stream["codec_type"]] = stream;
        else if (line == "[STREAM]")
            stream.clear();
        else if (line.find('=') != std::string::npos)
            stream[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return streams;
}

// Plays the file through ffmpeg's decoders once: what it says on its error
// level, the pictures decoded and the seconds of audio decoded.
struct Playback {
    int status = -1;
    std::string errors;
    int pictures = 0;
    double audio_seconds = 0;
};

Playback play(const std::string& path, const std::string& dir) {
    const std::string frames = dir + "/frames.txt";
    const std::string errors = dir + "/errors.txt";
    const CommandResult r =
        run("ffmpeg -v error -y -i '" + path + "' -map 0:v -f framecrc '" + frames +
            "' -map 0:a -ac 1 -ar 44100 -f s16le - 2>'" + errors + "'");
    Playback out;
    out.status = r.status;
    out.audio_seconds = double(r.out.size()) / 2 / kRate;
    std::ifstream frame_lines(frames);
    for (std::string line; std::getline(frame_lines, line);)
        if (!line.empty() && line[0] != '#') ++out.pictures;
    out.errors = media_test::read_file(errors);
    return out;
}

TEST_F(EndToEnd, ContainersHoldTheRightStreams) {
    ASSERT_EQ(tone().size(), std::size_t(kRate) * kSeconds * 4);
    struct Case {
        Target target;
        const char* video_name;
        const char* audio_name;
        double audio_tolerance;      // seconds
        const char* audio_bit_rate;  // checked when set
    };
    // One audio frame, except for MP3 in AVI: the container cannot mark the
    // encoder's start-up delay, so its audio runs longer by that delay (ffmpeg's
    // own AVI files do the same).
    const Case cases[] = {
        {{"mp4", "mp4", "libx264", "aac", "128000"}, "h264", "aac", 1024.0 / kRate, nullptr},
        {{"ipod", "m4v", "libx264", "aac", "128000"}, "h264", "aac", 1024.0 / kRate, nullptr},
        {{"avi", "avi", "libx264", "libmp3lame", "128000"},
         "h264",
         "mp3",
         (1152.0 + 1105) / kRate,
         nullptr},
        // The presets ask 360 kb/s; mp2 only has 384 kb/s near it.
        {{"dvd", "mpg", "mpeg2video", "mp2", "360000"},
         "mpeg2video",
         "mp2",
         1152.0 / kRate,
         "384000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.container);
        const std::string path = render(dir_, c.target, tone());
        ASSERT_FALSE(path.empty());

        // "dvd" adds a stream of navigation packets of its own.
        auto streams = probe_streams(path);
        ASSERT_EQ(streams.size(), std::string(c.target.container) == "dvd" ? 3u : 2u);
        std::map<std::string, std::string>& v = streams["video"];
        std::map<std::string, std::string>& a = streams["audio"];
        EXPECT_EQ(v["codec_name"], c.video_name);
        EXPECT_EQ(a["codec_name"], c.audio_name);
        EXPECT_EQ(a["sample_rate"], "44100");
        if (c.audio_bit_rate) {
            EXPECT_EQ(a["bit_rate"], c.audio_bit_rate);
        }
        if (a["duration"] != "N/A") {
            EXPECT_NEAR(boost::lexical_cast<double>(a["duration"]), kSeconds, c.audio_tolerance);
        }
        // Every picture and the end of the music are there, and ffmpeg
        // decodes the file without a complaint.
        const Playback p = play(path, dir_);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.errors, "");
        EXPECT_EQ(p.pictures, kFrames);
        EXPECT_NEAR(p.audio_seconds, kSeconds, c.audio_tolerance);
    }
}

TEST_F(EndToEnd, PpmPicturesReadBackByFfmpeg) {
    const int w = 32, h = 24, n = 5;
    video_encoder_queue_ptr encoder = video_encoder_queue::create("corvane/ppm");
    ASSERT_TRUE(encoder);
    const std::string path = dir_ + "/frames/all.ppm";
    media_muxer_ptr muxer =
        media_muxer_creator::create("corvane/ppm", path, {encoder->codec_context()});
    encoder->open();
    muxer->open();

    std::string expected;
    for (int i = 0; i < n; ++i) {
        const video_data_ptr p =
            boost::make_shared<ff_video_data>(vq_create_picture(2, w, h), w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* px = p->plane(0) + y * p->line_size(0) + x * 3;
                px[0] = uint8_t(x * 8);
                px[1] = uint8_t(y * 10);
                px[2] = uint8_t(i * 50);
                expected.append(reinterpret_cast<char*>(px), 3);
            }
        encoder->push(make_media_data_timed(p, 40.0, 40.0 * i));
        while (media_packet_ptr packet = encoder->pop()) muxer->write_packet(packet, 0);
    }
    encoder->push(video_data_timed_ptr());
    EXPECT_FALSE(encoder->pop());
    muxer->close();

    const CommandResult r =
        run("ffmpeg -v error -f ppm_pipe -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected);
}

TEST_F(EndToEnd, ErrorsReachTheCallerWithTheirKinds) {
    media_settings_ptr s = media_settings::create();
    s->set("video-codec", "libx264");
    s->set("audio-codec", "aac");
    s->set("width", "64");
    s->set("height", "48");
    s->set("video-frame-rate", "25");
    const audio_format_ptr input = audio_format::create(kRate, 1, 2, 3);

    // Unknown names: the encoders give nothing, the muxer creator throws.
    EXPECT_FALSE(video_encoder_queue::create("corvane/h264", s));
    EXPECT_FALSE(audio_encoder_queue::create("corvane/mp3", input.get(), s));
    EXPECT_THROW(media_muxer_creator::create("corvane/mp4", dir_ + "/x.mp4"),
                 media_muxer_creator::error_invalid_format);
    EXPECT_THROW(media_muxer_creator::create("ffmpeg/no-such-container", dir_ + "/x"),
                 media_muxer::error_invalid_format);

    // A type word outside the table sets nothing; a value that is no number
    // of its type stops the encoder's creation.
    media_settings_ptr odd = media_settings::copy(s);
    odd->set("ffmpeg/video/g[bool]", "7");
    video_encoder_queue_ptr video = video_encoder_queue::create("corvane/ffmpeg", odd);
    ASSERT_TRUE(video);
    EXPECT_NE(static_cast<AVCodecContext*>(video->codec_context())->gop_size, 7);
    media_settings_ptr bad = media_settings::copy(s);
    bad->set("ffmpeg/video/g[int]", "seven");
    EXPECT_THROW(video_encoder_queue::create("corvane/ffmpeg", bad), boost::bad_lexical_cast);

    // A missing output folder.
    audio_encoder_queue_ptr audio = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s);
    ASSERT_TRUE(audio);
    media_muxer_ptr muxer = media_muxer_creator::create(
        "ffmpeg/mp4", dir_ + "/missing/clip.mp4", {video->codec_context(), audio->codec_context()});
    video->open();
    audio->open();
    try {
        muxer->open();
        ADD_FAILURE() << "no throw";
    } catch (const media_muxer::error_create_file& e) {
        EXPECT_STREQ(e.what(), "muxer : create file error");
    }

    // A trailer that cannot be written is reported by close().
    // AVI keeps its header in the output buffer until the trailer flushes it.
    media_muxer_ptr full = media_muxer_creator::create(
        "ffmpeg/avi", "/dev/full", {video->codec_context(), audio->codec_context()});
    full->open();
    const video_data_ptr picture =
        boost::make_shared<ff_video_data>(vq_create_picture(0, 64, 48), 64, 48, 0);
    std::memset(picture->data(), 100, std::size_t(picture->size()));
    video->push(make_media_data_timed(picture, 40.0, 0.0));
    video->push(video_data_timed_ptr());
    while (media_packet_ptr p = video->pop()) full->write_packet(p, 0);
    try {
        full->close();
        ADD_FAILURE() << "no throw";
    } catch (const media_muxer::error_write_trailer& e) {
        EXPECT_STREQ(e.what(), "muxer : write trailer error");
    }
}

}  // namespace
