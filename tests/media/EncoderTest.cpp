/*
 * Checks the encoder queues: how a name selects an implementation, how text settings become a
 * codec context, and how pictures and sample blocks become packets. The FFmpeg tests create a
 * queue, look at its context or negotiated format, open it, feed it and pop until null. A null
 * frame or a flush then brings out what the codec held back. Settings that cannot be parsed fail
 * at creation, while values that only the codec can judge fail at open. Small probe encoders
 * registered under test keys show what the registries do; they report through globals that outlive
 * a single queue.
 */
#include "corvane/media/encoder.h"

#include "MediaTestSupport.h"
#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"
#include "ffmpeg/VQFFAlloc.h"
#include "ffmpeg/VQFFVideoData.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;

// Tests that look at pixel content fill the planes themselves; the others need only the shape.
video_data_ptr make_picture(vq_pixel_format_t format, int width, int height) {
    return boost::make_shared<ff_video_data>(vq_create_picture(format, width, height), width,
                                             height, format);
}

// Holds what the FFmpeg encoder cannot do without; taking out the width or the frame rate makes
// creation throw. Values are text and are parsed at creation. At 25 pictures per second one tick
// is 40 ms, which the time stamp tests build on.
media_settings_ptr video_settings(const char* codec, int width, int height) {
    media_settings_ptr s = media_settings::create();
    s->set("video-codec", codec);
    s->set("width", std::to_string(width));
    s->set("height", std::to_string(height));
    s->set("video-frame-rate", "25");
    return s;
}

// The pointer is untyped, so the cast holds only for queues made under "corvane/ffmpeg". Other
// encoders return null or, like the probes below, a mere tag that must not be dereferenced.
AVCodecContext* context_of(const video_encoder_queue_ptr& q) {
    return static_cast<AVCodecContext*>(q->codec_context());
}
AVCodecContext* context_of(const audio_encoder_queue_ptr& q) {
    return static_cast<AVCodecContext*>(q->codec_context());
}

// Null from pop means that nothing is ready now, not that the stream is over, so this can be
// called between pushes as well as after a flush.
std::vector<media_packet_ptr> pop_all(const video_encoder_queue_ptr& q) {
    std::vector<media_packet_ptr> out;
    while (media_packet_ptr p = q->pop()) out.push_back(p);
    return out;
}
std::vector<media_packet_ptr> pop_all(const audio_encoder_queue_ptr& q) {
    std::vector<media_packet_ptr> out;
    while (media_packet_ptr p = q->pop()) out.push_back(p);
    return out;
}

// ---- names and registries ----

TEST(EncoderNames, MalformedNamesThrowInvalidOperation) {
    // A name needs the prefix "corvane" in lower case, then a slash and a key. The entries break
    // this by having no slash, another prefix, or a capital letter.
    const char* names[] = {"", "corvane", "ffmpeg", "Corvane/ffmpeg", "ppm/corvane", "/ffmpeg"};
    const audio_format_ptr format = audio_format::create(44100, 1, 2, 3);
    for (const char* name : names) {
        try {
            video_encoder_queue::create(name, video_settings("libx264", 64, 48));
            ADD_FAILURE() << "no throw for '" << name << "'";
        } catch (const errors::invalid_operation& e) {
            EXPECT_STREQ(e.what(), "invalid operation");
        }
        // The input format is valid here, so the name is what gets refused.
        EXPECT_THROW(audio_encoder_queue::create(name, format.get(), media_settings::create()),
                     errors::invalid_operation)
            << name;
    }
}

// A well-formed name whose key is not registered gives null and does not throw. The key ends at
// the next slash, so "corvane/ffmpeg/whatever/else" still finds ffmpeg, and keys are
// case-sensitive.
TEST(EncoderNames, KeysResolveInTheirOwnRegistry) {
    EXPECT_TRUE(video_encoder_queue::create("corvane/ffmpeg", video_settings("libx264", 64, 48)));
    EXPECT_TRUE(video_encoder_queue::create("corvane/ffmpeg/whatever/else",
                                            video_settings("libx264", 64, 48)));
    EXPECT_FALSE(video_encoder_queue::create("corvane//ffmpeg", video_settings("libx264", 64, 48)));
    EXPECT_FALSE(video_encoder_queue::create("corvane/FFMPEG", video_settings("libx264", 64, 48)));
    EXPECT_FALSE(video_encoder_queue::create("corvane/"));

    video_encoder_queue_ptr ppm = video_encoder_queue::create("corvane/ppm");
    ASSERT_TRUE(ppm);
    // This encoder does not use FFmpeg and has no context, so a null here tells it apart from the
    // FFmpeg one.
    EXPECT_EQ(ppm->codec_context(), nullptr);

    // With no name argument the "video_encoder" setting selects the encoder. The other settings
    // would suit libx264, so the null context shows that the key decided.
    media_settings_ptr by_key = video_settings("libx264", 64, 48);
    by_key->set("video_encoder", "corvane/ppm");
    video_encoder_queue_ptr from_settings = video_encoder_queue::create(by_key);
    ASSERT_TRUE(from_settings);
    EXPECT_EQ(from_settings->codec_context(), nullptr);

    const audio_format_ptr format = audio_format::create(44100, 8, 2, 3);
    media_settings_ptr audio = media_settings::create();
    audio->set("audio-codec", "aac");
    EXPECT_TRUE(audio_encoder_queue::create("corvane/ffmpeg", format.get(), audio));
    // The same key worked for video above: the audio registry is separate and has no such entry.
    EXPECT_FALSE(audio_encoder_queue::create("corvane/ppm", format.get(), audio));
}

// Pictures the test encoders were sent.
std::vector<video_data_ptr> probe_sent;

// Test encoders that tell which class a registry entry made.
struct first_probe : video_encoder_queue::Impl {
    // The registry constructs its encoders from the settings, so the parameter is required
    // although this probe ignores it.
    explicit first_probe(const media_settings_ptr&) {}
    void open() override {}
    void send(const video_data_ptr& picture) override { probe_sent.push_back(picture); }
    media_packet_ptr pop() override { return media_packet_ptr(); }
    // Only a tag for comparison: 1 here and 2 in second_probe tell which class was made.
    void* codec_context() override { return reinterpret_cast<void*>(1); }
};
struct second_probe : first_probe {
    using first_probe::first_probe;
    void* codec_context() override { return reinterpret_cast<void*>(2); }
};

TEST(EncoderRegistry, FirstRegistrationOfAKeyWins) {
    typedef register_encoder<first_probe, video_encoder_factory> first_registrar;
    // Points at the live registry, so the later size and count checks see the entries added in
    // between.
    const video_encoder_factory::map_type* registry = video_encoder_factory::get();
    const std::size_t before = registry->size();
    // The counter is static and survives a repeated run of the tests in one process, so the checks
    // below compare with its earlier value and not with zero.
    const int registrars_before = first_registrar::class_registered_;
    first_registrar a("test-probe");
    first_registrar again("test-probe-2");
    // Another class under a key that is already taken: the existing entry stays and the registry
    // does not grow.
    register_encoder<second_probe, video_encoder_factory> other("test-probe");
    // Only the very first registrar of a class acts (a repeated run adds none).
    EXPECT_EQ(registry->size(), before + (registrars_before == 0 ? 1 : 0));
    EXPECT_EQ(registry->count("test-probe"), 1u);
    EXPECT_EQ(registry->count("test-probe-2"), 0u);
    // Both registrars count, although the second one added no entry.
    EXPECT_EQ(first_registrar::class_registered_, registrars_before + 2);

    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/test-probe");
    ASSERT_TRUE(q);
    // The tag 1 shows that the key still makes first_probe.
    EXPECT_EQ(q->codec_context(), reinterpret_cast<void*>(1));
    // The base push drops the time and ignores a null frame.
    probe_sent.clear();
    q->push(video_data_timed_ptr());
    EXPECT_TRUE(probe_sent.empty());
    const video_data_ptr picture = make_picture(AV_PIX_FMT_YUV420P, 16, 16);
    q->push(make_media_data_timed(picture, 40.0, 120.0));
    ASSERT_EQ(probe_sent.size(), 1u);
    // Equal pointers show that push hands on the very same picture and makes no copy.
    EXPECT_EQ(probe_sent[0], picture);
}

// Records the settings the audio registry hands to its encoder.
media_settings_ptr seen_audio_settings;
struct audio_probe : audio_encoder_queue::Impl {
    // Keeps the settings in the global so that the test can read them after the queue is gone.
    explicit audio_probe(const media_settings_ptr& s) { seen_audio_settings = s; }
    void open() override {}
    void encode(const audio_data_ptr&) override {}
    void push(const audio_data_timed_ptr&) override {}
    media_packet_ptr pop() override { return media_packet_ptr(); }
    audio_format_ptr output_format() override { return audio_format_ptr(); }
};
// Registered while static objects are set up, before the tests run. The video probe can use the
// same key, because the two registries do not share entries.
const register_encoder<audio_probe, audio_encoder_factory> audio_probe_registrar("test-probe");

TEST(EncoderRegistry, AudioCreationDescribesTheInputFormatInACopy) {
    media_settings_ptr caller = media_settings::create();
    caller->set("audio-sample-rate", "8000");
    caller->set("audio-channels-count", "1");
    caller->set("audio-codec", "aac");

    // With no format there is nothing to describe, so the caller's own values come through, though
    // still in a separate object.
    ASSERT_TRUE(audio_encoder_queue::create("corvane/test-probe", nullptr, caller));
    ASSERT_TRUE(seen_audio_settings);
    EXPECT_NE(seen_audio_settings, caller);
    EXPECT_EQ(seen_audio_settings->get("audio-sample-rate"), "8000");
    EXPECT_EQ(seen_audio_settings->get("audio-channels-count"), "1");

    // Each value differs from the caller's, so the checks show that the format wins over settings
    // already there. Format 8 is planar float, written as "FLTP", and 1551 is the mask of a 5.1
    // layout with side channels.
    const audio_format_ptr format = audio_format::create(48000, 8, 6, 1551);
    ASSERT_TRUE(audio_encoder_queue::create("corvane/test-probe", format.get(), caller));
    EXPECT_EQ(seen_audio_settings->get("audio-sample-rate"), "48000");
    EXPECT_EQ(seen_audio_settings->get("audio-channels-count"), "6");
    EXPECT_EQ(seen_audio_settings->get("audio-sample-format"), "FLTP");
    EXPECT_EQ(seen_audio_settings->get("audio-channel-layout"), "1551");
    EXPECT_EQ(seen_audio_settings->get("audio-codec"), "aac");
    // The caller's settings must stay as they were, with neither a changed value nor an added key.
    EXPECT_EQ(caller->get("audio-sample-rate"), "8000");
    EXPECT_FALSE(caller->has("audio-sample-format"));
}

// ---- FFmpeg video encoder ----

TEST(FFmpegVideoEncoder, ConstructionErrors) {
    try {
        video_encoder_queue::create("corvane/ffmpeg", media_settings_ptr());
        ADD_FAILURE();
    } catch (const video_encoder_queue::error& e) {
        EXPECT_STREQ(e.what(), "video encoder: invalid settings");
    }
    try {
        video_encoder_queue::create("corvane/ffmpeg", video_settings("no-such-codec", 64, 48));
        ADD_FAILURE();
    } catch (const video_encoder_queue::error& e) {
        EXPECT_STREQ(e.what(), "video encoder: could't find codec");
    }

    struct Case {
        const char* key;
        const char* value;  // null: remove the key
    };
    // Each row spoils one entry of otherwise good settings. The exception must come out at
    // creation, so a missing or unreadable number is not quietly replaced by a default.
    const Case bad_numbers[] = {
        {"width", nullptr},
        {"height", "tall"},
        {"video-frame-rate", nullptr},
        {"qmin", "low"},
        {"ffmpeg/video/crf[integer]", "1.5"},
    };
    for (const Case& c : bad_numbers) {
        media_settings_ptr s = media_settings::create();
        const media_settings_ptr good = video_settings("libx264", 64, 48);
        // Copies the good settings and leaves out the key that a row wants removed. A row with a
        // value overwrites the copied entry afterwards.
        for (const auto& entry : *good)
            if (!(c.value == nullptr && entry.first == c.key)) s->set(entry.first, entry.second);
        if (c.value) s->set(c.key, c.value);
        EXPECT_THROW(video_encoder_queue::create("corvane/ffmpeg", s), boost::bad_lexical_cast)
            << c.key;
    }

    // A pixel format that the encoder does not take is no parsing error, so it has an exception
    // type of its own.
    media_settings_ptr rgb = video_settings("libx264", 64, 48);
    rgb->set("video-pixfmt", "PIX_FMT_RGB24");
    EXPECT_THROW(video_encoder_queue::create("corvane/ffmpeg", rgb), errors::not_implemented);
}

TEST(FFmpegVideoEncoder, ContextFromSettings) {
    video_encoder_queue_ptr plain =
        video_encoder_queue::create("corvane/ffmpeg", video_settings("libx264", 64, 48));
    ASSERT_TRUE(plain);
    // The context is filled in at creation, so it can be inspected without opening the codec.
    AVCodecContext* c = context_of(plain);
    EXPECT_EQ(c->width, 64);
    EXPECT_EQ(c->height, 48);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_YUV420P);
    // The time base is the inverse of the frame rate: 25 per second gives 1/25.
    EXPECT_EQ(c->time_base.num, 1);
    EXPECT_EQ(c->time_base.den, 25);
    // With no bit rate in the settings the context holds 0, which leaves libx264 to its
    // quality-based rate control.
    EXPECT_EQ(c->bit_rate, 0);

    media_settings_ptr s = video_settings("libx264", 64, 48);
    s->set("video-pixfmt", "PIX_FMT_YUVJ420P");
    // A decimal comma has to be read like a point.
    s->set("video-frame-rate", "29,97");
    s->set("bitrate", "4000000");
    // Competes with "bitrate" for the same field. The result of 4000000 shows that the named
    // setting wins over the generic option.
    s->set("ffmpeg/video/b[int]", "1000");
    s->set("qmin", "3");
    s->set("qmax", "40");
    s->set("max_qdiff", "5");
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ffmpeg", s);
    ASSERT_TRUE(q);
    c = context_of(q);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_YUVJ420P);
    // With both terms limited to 255 the nearest fraction to 29.97 is 30/1, so the time base comes
    // out as 1/30.
    const AVRational rate = av_d2q(29.97, 255);
    EXPECT_EQ(c->time_base.num, rate.den);
    EXPECT_EQ(c->time_base.den, rate.num);
    EXPECT_EQ(c->bit_rate, 4000000);
    EXPECT_EQ(c->qmin, 3);
    EXPECT_EQ(c->qmax, 40);
    EXPECT_EQ(c->max_qdiff, 5);
}

TEST(FFmpegVideoEncoder, RejectsAPictureOfAnotherShape) {
    video_encoder_queue_ptr q =
        video_encoder_queue::create("corvane/ffmpeg", video_settings("rawvideo", 64, 48));
    ASSERT_TRUE(q);
    q->open();
    // The pictures differ from the expected 64x48 YUV 4:2:0 in one respect each: width, height,
    // then pixel format.
    const video_data_ptr pictures[] = {make_picture(AV_PIX_FMT_YUV420P, 66, 48),
                                       make_picture(AV_PIX_FMT_YUV420P, 64, 50),
                                       make_picture(AV_PIX_FMT_RGB24, 64, 48)};
    for (const video_data_ptr& p : pictures) {
        try {
            q->push(make_media_data_timed(p, 40.0, 0.0));
            ADD_FAILURE();
        } catch (const video_encoder_queue::error& e) {
            EXPECT_STREQ(e.what(), "video encoder: invalid video format");
        }
    }
    // A refused picture must not leave a packet behind.
    EXPECT_FALSE(q->pop());
}

TEST(FFmpegVideoEncoder, TimeInMillisecondsBecomesTicks) {
    video_encoder_queue_ptr q =
        video_encoder_queue::create("corvane/ffmpeg", video_settings("rawvideo", 16, 16));
    ASSERT_TRUE(q);
    q->open();
    const video_data_ptr p = make_picture(AV_PIX_FMT_YUV420P, 16, 16);
    // One tick is 40 ms and the division is cut, not rounded: 1039.9 / 40 is 25.9975 and gives 25,
    // the same tick as 1000 ms.
    const double times[] = {0, 40, 1000, 1039.9};
    const std::int64_t ticks[] = {0, 1, 25, 25};
    for (int i = 0; i < 4; ++i) {
        q->push(make_media_data_timed(p, 40.0, times[i]));
        // Raw video holds nothing back, so each push has its packet ready at once.
        const media_packet_ptr packet = q->pop();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->pts(), ticks[i]);
        EXPECT_EQ(packet->media_type(), 0);
        EXPECT_EQ(packet->time_base().num, 1);
        EXPECT_EQ(packet->time_base().den, 25);
    }
    // Flushing twice is harmless.
    q->push(video_data_timed_ptr());
    q->push(video_data_timed_ptr());
    EXPECT_FALSE(q->pop());
}

TEST(FFmpegVideoEncoder, OpenFailureIsReported) {
    // mpeg2video takes no frame rate of 7/1.
    media_settings_ptr s = video_settings("mpeg2video", 64, 48);
    s->set("video-frame-rate", "7");
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ffmpeg", s);
    // Creation succeeds, because 7 is a readable number; only the codec can refuse it, and it does
    // so in open.
    ASSERT_TRUE(q);
    try {
        q->open();
        ADD_FAILURE();
    } catch (const video_encoder_queue::error& e) {
        EXPECT_STREQ(e.what(), "video encoder: open codec error");
        EXPECT_EQ(media_test::api_of(e), "avcodec_open2");
        const int* code = media_test::errno_of(e);
        ASSERT_TRUE(code);
        // FFmpeg's negative error is attached with its sign turned, so a positive number is
        // expected.
        EXPECT_GT(*code, 0);
    }
}

// The codec keeps frames (B-frames here) past the call while the caller
// reuses one picture, as the renderer does with the converter's output: every
// decoded frame must still show what the picture held when it was pushed.
TEST(FFmpegVideoEncoder, ReusedPictureKeepsEachFramesPixels) {
    const int w = 64, h = 48, frames = 8;
    media_settings_ptr s = video_settings("mpeg2video", w, h);
    // A generous rate for so small a picture keeps the coding loss within the tolerance of 3 grey
    // levels used below.
    s->set("bitrate", "4000000");
    // Lets the codec put up to two B-frames between its reference pictures, which makes it hold
    // pictures past the push.
    s->set("ffmpeg/video/bf[int]", "2");
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ffmpeg", s);
    ASSERT_TRUE(q);
    q->open();

    const media_test::TempDir dir("encoder-test");
    const std::string path = dir.file("reused.m2v");
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(out);
    // Called after each push, because a push can yield no packet while pictures are held and more
    // than one later.
    auto write_packets = [&] {
        while (media_packet_ptr p = q->pop()) std::fwrite(p->data(), 1, p->size(), out);
    };

    const video_data_ptr picture = make_picture(AV_PIX_FMT_YUV420P, w, h);
    for (int i = 0; i < frames; ++i) {
        // Each frame is a flat grey, from 40 for the first to 180 for the eighth, so its mean
        // brightness alone tells which one it is. Chroma at 128 is neutral.
        for (int y = 0; y < h; ++y)
            std::memset(picture->plane(0) + y * picture->line_size(0), 40 + 20 * i, w);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < h / 2; ++y)
                std::memset(picture->plane(plane) + y * picture->line_size(plane), 128, w / 2);
        q->push(make_media_data_timed(picture, 40.0, 40.0 * i));
        write_packets();
    }
    // Ends the stream so that the held pictures come out; without this the last frames would be
    // missing from the file.
    q->push(video_data_timed_ptr());
    write_packets();
    // Closing writes out the buffered bytes, so it must happen before the command reads the file.
    std::fclose(out);

    // The file is a bare MPEG video stream with no container, so the input format is named. The
    // raw frames go to standard output.
    const std::string command =
        "ffmpeg -v error -f mpegvideo -i " + path + " -f rawvideo -pix_fmt yuv420p -";
    const media_test::CommandResult decoded = media_test::run(command);
    EXPECT_EQ(decoded.status, 0);
    const std::vector<unsigned char> bytes(decoded.out.begin(), decoded.out.end());

    // 64 * 48 luma bytes plus half as many for chroma make 4608 per frame, or 36864 for all eight.
    const int frame_bytes = w * h * 3 / 2;
    ASSERT_EQ(bytes.size(), std::size_t(frame_bytes * frames));
    for (int i = 0; i < frames; ++i) {
        double sum = 0;
        // Luma comes first in each yuv420p frame, so the first w * h bytes are all that the mean
        // needs.
        for (int j = 0; j < w * h; ++j) sum += bytes[i * frame_bytes + j];
        EXPECT_NEAR(sum / (w * h), 40 + 20 * i, 3.0) << "frame " << i;
    }
}

// ---- FFmpeg audio encoder ----

media_settings_ptr audio_settings(const char* codec) {
    // Sample rate, format and layout are left out because creation takes them from the audio
    // format passed beside the settings.
    media_settings_ptr s = media_settings::create();
    s->set("audio-codec", codec);
    return s;
}

TEST(FFmpegAudioEncoder, ConstructionErrors) {
    const audio_format_ptr format = audio_format::create(44100, 1, 2, 3);
    try {
        audio_encoder_queue::create("corvane/ffmpeg", format.get(), audio_settings("nope"));
        ADD_FAILURE();
    } catch (const audio_encoder_queue::error& e) {
        EXPECT_STREQ(e.what(), "audio encoder: could't find codec");
        EXPECT_EQ(media_test::api_of(e), "avcodec_find_encoder_by_name");
    }
    // Without an input format nothing says the sample rate.
    EXPECT_THROW(audio_encoder_queue::create("corvane/ffmpeg", nullptr, audio_settings("aac")),
                 boost::bad_lexical_cast);
    media_settings_ptr bad_rate = audio_settings("aac");
    bad_rate->set("audio-bitrate", "fast");
    EXPECT_THROW(audio_encoder_queue::create("corvane/ffmpeg", format.get(), bad_rate),
                 boost::bad_lexical_cast);
}

// A layout that is no channel mask is the codec's to refuse, at open and with
// its own error, so a renderer reports it as an encoder that did not open.
TEST(FFmpegAudioEncoder, LayoutThatIsNoMaskFailsAtOpen) {
    struct Case {
        const char* codec;
        const char* override_layout;
    };
    // "Any layout" and "unknown layout".
    const Case cases[] = {{"mp2", "-1"}, {"aac", "-2"}};
    // The input itself is plain stereo that both codecs accept, so only the override can cause the
    // refusal.
    const audio_format_ptr input = audio_format::create(44100, 1, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        media_settings_ptr s = audio_settings(c.codec);
        s->set("output-audio-channel-layout", c.override_layout);
        audio_encoder_queue_ptr q;
        // Creation has to accept the odd layout and keep it for the codec to judge; a throw here
        // would blame the settings.
        ASSERT_NO_THROW(q = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s));
        ASSERT_TRUE(q);
        try {
            q->open();
            ADD_FAILURE() << "opened";
        } catch (const audio_encoder_queue::error& e) {
            EXPECT_STREQ(e.what(), "audio encoder: open codec error");
            EXPECT_EQ(media_test::api_of(e), "avcodec_open2");
            const int* code = media_test::errno_of(e);
            ASSERT_TRUE(code);
            EXPECT_GT(*code, 0);
        }
    }
}

TEST(FFmpegAudioEncoder, NegotiatesWithWhatTheCodecLists) {
    struct Case {
        const char* codec;
        // The nearest listed rate is taken. 47000 is 1000 from 48000 and 2900 from 44100; 46050 is
        // 1950 from both, so the one listed first stays.
        int rate;
        // Numbers of FFmpeg's AVSampleFormat: 1 is S16, 3 is FLT, 6 is S16P, 8 is FLTP and 9 is
        // DBLP.
        int sample_format;
        int channels;
        std::int64_t layout;
        // Null leaves the layout to the negotiation between the input and the codec's list.
        const char* override_layout;
        int want_rate;
        int want_format;
        std::int64_t want_layout;
    };
    const Case cases[] = {
        // aac lists FLTP only: another format, the packed twin, another planar one.
        {"aac", 44100, 6, 2, 3, nullptr, 44100, 8, 3},
        {"aac", 44100, 3, 2, 3, nullptr, 44100, 8, 3},
        {"aac", 44100, 9, 2, 3, nullptr, 44100, 8, 3},
        // mp2 lists 44100 before 48000: the nearer wins, a tie keeps 44100.
        {"mp2", 47000, 1, 2, 3, nullptr, 48000, 1, 3},
        {"mp2", 46050, 1, 2, 3, nullptr, 44100, 1, 3},
        // mp2 lists mono and stereo: 5.1 falls back to stereo; an override wins.
        {"mp2", 48000, 1, 6, 1551, nullptr, 48000, 1, 3},
        {"mp2", 48000, 1, 2, 3, "4", 48000, 1, 4},
        // libmp3lame takes S16P as asked.
        {"libmp3lame", 44100, 6, 2, 3, nullptr, 44100, 6, 3},
    };
    for (const Case& c : cases) {
        const audio_format_ptr input =
            audio_format::create(c.rate, c.sample_format, c.channels, c.layout);
        media_settings_ptr s = audio_settings(c.codec);
        if (c.override_layout) s->set("output-audio-channel-layout", c.override_layout);
        audio_encoder_queue_ptr q = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s);
        ASSERT_TRUE(q);
        // The result is known before open, so a caller can set up its converter first.
        const audio_format_ptr out = q->output_format();
        EXPECT_EQ(out->sample_rate(), c.want_rate) << c.codec << " " << c.rate;
        EXPECT_EQ(out->sample_format(), c.want_format) << c.codec;
        EXPECT_EQ(out->channel_layout(), c.want_layout) << c.codec;
        // Layout 4 is the front centre channel alone, which makes one channel; layout 3 is left
        // and right.
        EXPECT_EQ(out->channels(), c.want_layout == 4 ? 1 : 2) << c.codec;
        AVCodecContext* context = context_of(q);
        EXPECT_EQ(context->time_base.num, 1);
        // One tick is one sample at the negotiated rate, not at the input's.
        EXPECT_EQ(context->time_base.den, c.want_rate);
        // Each call builds a new object, so formats have to be compared by their values and not by
        // pointer.
        EXPECT_NE(q->output_format(), out);
    }
}

TEST(FFmpegAudioEncoder, Mp2BitRateSnapsToItsTable) {
    struct Case {
        const char* asked;
        int rate;
        std::int64_t used;
    };
    // 360 kb/s is what the DVD preset asks; mp2 would refuse to open with it.
    const Case cases[] = {{"360000", 44100, 384000},
                          {"192000", 48000, 192000},
                          {"200000", 44100, 192000},
                          {"176000", 44100, 192000},
                          {"150000", 22050, 144000}};
    for (const Case& c : cases) {
        const audio_format_ptr input = audio_format::create(c.rate, 1, 2, 3);
        media_settings_ptr s = audio_settings("mp2");
        s->set("audio-bitrate", c.asked);
        audio_encoder_queue_ptr q = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s);
        ASSERT_TRUE(q);
        EXPECT_EQ(context_of(q)->bit_rate, c.used) << c.asked;
        // Opening shows that mp2 really accepts the chosen rate.
        EXPECT_NO_THROW(q->open()) << c.asked;
    }
}

// The count is per channel, so the interleaved buffer holds twice as many values.
audio_data_ptr stereo_s16(int samples, std::int16_t value) {
    const audio_format_ptr format = audio_format::create(44100, 1, 2, 3);
    return media_test::block_of(format, std::vector<std::int16_t>(std::size_t(samples) * 2, value));
}

TEST(FFmpegAudioEncoder, CutsCodecFramesAndFlushesTheRest) {
    const audio_format_ptr input = audio_format::create(44100, 1, 2, 3);
    media_settings_ptr s = audio_settings("mp2");
    s->set("audio-bitrate", "192000");
    audio_encoder_queue_ptr q = audio_encoder_queue::create("corvane/ffmpeg", input.get(), s);
    ASSERT_TRUE(q);
    q->open();
    // The sample counts below are chosen around this frame size, so the test stops if the codec
    // uses another.
    ASSERT_EQ(context_of(q)->frame_size, 1152);

    // mp2 stamps its packets earlier by its start-up delay.
    const std::int64_t delay = context_of(q)->initial_padding;

    // 1500 samples fill one frame of 1152 and leave 348 waiting in the queue.
    q->encode(stereo_s16(1500, 1000));
    std::vector<media_packet_ptr> packets = pop_all(q);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->pts(), 0 - delay);
    EXPECT_EQ(packets[0]->media_type(), 1);
    EXPECT_EQ(packets[0]->time_base().den, 44100);

    // 348 waiting and 900 new samples make 1248: one more frame, and 96 left over.
    q->push(make_media_data_timed(stereo_s16(900, -1000), 20.0, 34.0));
    packets = pop_all(q);
    ASSERT_EQ(packets.size(), 1u);
    // Stamps count samples, so the second frame starts where the first ended, at 1152.
    EXPECT_EQ(packets[0]->pts(), 1152 - delay);

    // 96 samples are left: one flush sends them and ends the stream.
    q->flush();
    packets = pop_all(q);
    ASSERT_EQ(packets.size(), 1u);
    // The third frame starts after two full ones, 2 * 1152 = 2304, although only 96 samples are
    // left for it.
    EXPECT_EQ(packets[0]->pts(), 2304 - delay);
    // After the end of the stream a second flush or a null push must do no harm and give no
    // packet.
    q->flush();
    q->push(audio_data_timed_ptr());
    EXPECT_TRUE(pop_all(q).empty());
}

TEST(FFmpegAudioEncoder, DelayedCodecGivesEverythingBackOnFlush) {
    const audio_format_ptr input = audio_format::create(44100, 8, 2, 3);
    audio_encoder_queue_ptr q =
        audio_encoder_queue::create("corvane/ffmpeg", input.get(), audio_settings("aac"));
    ASSERT_TRUE(q);
    q->open();
    // 10 full frames and a part: aac holds some back until the end of stream.
    const int samples = 1024 * 10 + 100;
    std::vector<float> pcm(std::size_t(samples) * 2, 0.25f);
    q->encode(media_test::block_of(input, pcm));
    std::size_t total = pop_all(q).size();
    // Checks that packets are really outstanding before the flush.
    EXPECT_LT(total, 11u);
    q->flush();
    std::vector<media_packet_ptr> rest = pop_all(q);
    total += rest.size();
    // Every input sample is covered; aac adds one frame of priming.
    EXPECT_EQ(total, 12u);
    ASSERT_FALSE(rest.empty());
    // 10340 samples need 11 frames, and priming adds one. Stamps run from -1024 in steps of 1024,
    // so the twelfth packet is at 10240.
    EXPECT_EQ(rest.back()->pts(), 1024 * 10);
}

// PCM has no fixed frame size, so nothing is cut or saved up: each block becomes one packet.
TEST(FFmpegAudioEncoder, AnySizeCodecTakesEachBlockWhole) {
    const audio_format_ptr input = audio_format::create(44100, 1, 2, 3);
    audio_encoder_queue_ptr q =
        audio_encoder_queue::create("corvane/ffmpeg", input.get(), audio_settings("pcm_s16le"));
    ASSERT_TRUE(q);
    q->open();
    q->encode(stereo_s16(100, 7));
    q->encode(stereo_s16(33, 7));
    std::vector<media_packet_ptr> packets = pop_all(q);
    ASSERT_EQ(packets.size(), 2u);
    // Two channels of two bytes: 100 samples make 400 bytes and 33 make 132. The second packet
    // starts at sample 100.
    EXPECT_EQ(packets[0]->size(), 400);
    EXPECT_EQ(packets[1]->size(), 132);
    EXPECT_EQ(packets[1]->pts(), 100);
    q->flush();
    // Both blocks went out whole, so the flush has nothing left to send.
    EXPECT_TRUE(pop_all(q).empty());
}

}  // namespace

namespace {

// With the fixed-quantiser flag, "picture_quality" is the quantiser of every
// picture (in FFmpeg's lambda units): a coarser one gives smaller pictures.
TEST(FFmpegVideoEncoder, PictureQualityDrivesAFixedQuantiser) {
    auto encoded_size = [](const char* quality) {
        media_settings_ptr s = video_settings("mpeg2video", 64, 48);
        s->set("ffmpeg/video/flags[int]", "2");
        s->set("picture_quality", quality);
        video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ffmpeg", s);
        q->open();
        const video_data_ptr p = make_picture(AV_PIX_FMT_YUV420P, 64, 48);
        // The pattern changes from pixel to pixel and so gives the quantiser plenty of detail to
        // cut; a flat picture would stay tiny at either quality.
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? 24 : 48); ++y)
                for (int x = 0; x < (plane ? 32 : 64); ++x)
                    p->plane(plane)[y * p->line_size(plane) + x] = uint8_t((x * 37) ^ (y * 91));
        q->push(make_media_data_timed(p, 40.0, 0.0));
        // The null frame ends the stream, so the single picture comes out even if the codec would
        // hold it.
        q->push(video_data_timed_ptr());
        int size = 0;
        for (const media_packet_ptr& packet : pop_all(q)) size += packet->size();
        return size;
    };
    // FFmpeg counts 118 lambda units per quantiser step, so 118 is quantiser 1 and 3540 is
    // quantiser 30.
    const int fine = encoded_size("118");
    const int coarse = encoded_size("3540");
    // A factor of two sets the effect of the quantiser well apart from small differences in size.
    EXPECT_GT(fine, 2 * coarse);
}

}  // namespace
