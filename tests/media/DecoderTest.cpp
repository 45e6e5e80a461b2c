/*
 * Checks the decoding layer from compressed packets to audio blocks and pictures. Packets come
 * from a splitter reading short clips that the ffmpeg command writes into a temporary directory,
 * or from make_packet when a test needs its own payload or time stamps. In the audio tests each
 * packet is answered at once with a block, which may be empty. The video codec holds pictures back
 * for reordering, so those tests go on with empty packets until no picture comes. Decoder and
 * clock carry state from call to call, so a jump in the stream needs a reset before the next
 * packet.
 */
#include "corvane/media/decoder.h"

#include "MediaTestSupport.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/media_splitter.h"
#include "corvane/media/video_data.h"
#include "ffmpeg/VQFFVideoDecoder.h"

#include <boost/smart_ptr/make_shared.hpp>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;
using namespace media_test;

// A hand-made packet: payload copied, time stamps in `tb`.
media_packet_ptr make_packet(const uint8_t* bytes, std::size_t size, vq_ts_t pts, vq_ts_t dts,
                             vq_rational_t tb, int duration = 0) {
    common_media_packet2_t<>::ptr p = common_media_packet2_t<>::create();
    media_packet_properties_ptr set = p->properties();
    // A size of zero leaves the payload unset, which is how empty_packet gets a packet without
    // data.
    if (size) set->set_data(bytes, size, vq_buffer_copy);
    set->set_pts(pts);
    set->set_dts(dts);
    set->set_time_base(tb);
    set->set_duration(duration);
    return p;
}

// Tells a decoder that the stream has ended. The video tests send it again and again after the
// last real packet, and each call can release one more picture held for reordering. Both stamps
// are unknown, so the 0/1 time base has nothing to convert.
media_packet_ptr empty_packet() {
    return make_packet(nullptr, 0, vq_nopts_value, vq_nopts_value, {0, 1});
}

// The cast gives null when the stream's description is not an audio one, so the index must name an
// audio stream. The clips of DecoderAudio have theirs at index 0.
audio_decoder_ptr open_audio(const media_splitter_ptr& s, unsigned index) {
    return audio_decoder::create(
        boost::dynamic_pointer_cast<audio_decoder_info>(s->get_stream_info(index)->decoder_info()));
}

// The same as open_audio for pictures: the index must name a video stream, or the cast gives null.
video_decoder_ptr open_video(const media_splitter_ptr& s, unsigned index) {
    return video_decoder::create(
        boost::dynamic_pointer_cast<video_decoder_info>(s->get_stream_info(index)->decoder_info()));
}

// ------------------------------------------------------------ descriptions

TEST(DecoderInfoSimple, AnswersWhatItWasMadeWith) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    audio_decoder_info_ptr d =
        audio_decoder_info_simple::create(AV_CODEC_ID_AAC, 48000, 2, bytes, 5);
    EXPECT_EQ(d->media_type(), 1);
    EXPECT_EQ(d->no_decoder(), 0);
    EXPECT_EQ(d->codec_id(), AV_CODEC_ID_AAC);
    EXPECT_EQ(d->sample_rate(), 48000);
    EXPECT_EQ(d->channels(), 2);
    // No argument of create sets this: the description reports signed 16-bit (1) whatever the
    // codec, so a decoder must not take its output format from here.
    EXPECT_EQ(d->sample_format(), 1);
    // From here to the channel layout the values are defaults, as no stream stands behind this
    // description to supply them.
    EXPECT_EQ(d->time_base().num, 0);
    EXPECT_EQ(d->time_base().den, 1);
    EXPECT_EQ(d->name(), "");
    EXPECT_EQ(d->bit_rate(), 0);
    EXPECT_EQ(d->channel_layout(), 0);
    ASSERT_EQ(d->extradata_size(), 5);
    // A different address with equal bytes shows that the description holds its own copy, so the
    // caller's array may go away.
    EXPECT_NE(d->extradata(), bytes);
    EXPECT_EQ(0, std::memcmp(d->extradata(), bytes, 5));

    audio_decoder_info_ptr bare =
        audio_decoder_info_simple::create(AV_CODEC_ID_AAC, 48000, 2, nullptr, 0);
    EXPECT_EQ(bare->extradata(), nullptr);
    EXPECT_EQ(bare->extradata_size(), 0);
}

// A description that asks for no decoder.
class no_decoder_info : public audio_decoder_info_simple {
public:
    // MP3 at 44100 Hz in stereo is an ordinary request, so when create gives no decoder the cause
    // is the no_decoder answer and not the codec.
    no_decoder_info() : audio_decoder_info_simple(AV_CODEC_ID_MP3, 44100, 2, nullptr, 0) {}
    int no_decoder() const override { return 1; }
};

// A non-zero no_decoder gives a null pointer. That is a normal answer, unlike an unknown codec or
// a refused open, which throw.
TEST(DecoderCreate, NoDecoderWantedGivesNone) {
    audio_decoder_info d(new no_decoder_info);
    EXPECT_FALSE(audio_decoder::create(&d));
}

// Both failures arrive as create_error with the same text and differ in what is attached: the name
// of the FFmpeg call that failed, and an error number only where that call returns one. The codec
// search just returns null, so it has none.
TEST(DecoderCreate, UnknownCodecAndRefusedOpenAreCreateErrors) {
    struct Case {
        vq_codec_id_t codec;
        int channels;
        const char* api;
        int expected_errno;  // -1: none attached
    };
    // 1000 channels is beyond what FFmpeg accepts for any decoder.
    const Case cases[] = {{AV_CODEC_ID_NONE, 2, "avcodec_find_decoder", -1},
                          {AV_CODEC_ID_PCM_S16LE, 1000, "avcodec_open", EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        audio_decoder_info_ptr d =
            audio_decoder_info_simple::create(c.codec, 44100, c.channels, nullptr, 0);
        try {
            audio_decoder::create(d);
            ADD_FAILURE() << "opened";
        } catch (const decoder::create_error& e) {
            EXPECT_STREQ(e.what(), "corvane sdk error");
            EXPECT_EQ(api_of(e), c.api);
            if (c.expected_errno < 0) {
                EXPECT_EQ(errno_of(e), nullptr);
            } else {
                // The assertion guards the dereference that follows. FFmpeg returns its errors as
                // negative numbers, while the attached one is expected as the plain positive errno
                // value.
                ASSERT_NE(errno_of(e), nullptr);
                EXPECT_EQ(*errno_of(e), c.expected_errno);
            }
        }
    }
}

// An implementation that counts its destructions.
class counting_impl : public audio_decoder::Impl {
public:
    // The counter belongs to the caller and must outlive this object, because the destructor
    // writes to it.
    explicit counting_impl(int* deleted) : deleted_(deleted) {}
    ~counting_impl() override { ++*deleted_; }
    void reset() override {}
    audio_data_ptr decode(const media_packet_ptr&) override { return audio_data_ptr(); }
    audio_data_timed_ptr decode_timed(const media_packet_ptr&) override {
        return audio_data_timed_ptr();
    }
    audio_decoder_info_ptr info() override { return audio_decoder_info_ptr(); }
    audio_decoder_additional_info_ptr additional_info() override {
        return audio_decoder_additional_info_ptr();
    }
    void flush() override {}

private:
    int* deleted_;
};

// The front takes over the raw pointer it is given. The inner scope ends its life before the
// check, so a count of 0 would mean a leak and 2 a double delete.
TEST(DecoderFront, DestroysItsImplementationOnce) {
    int deleted = 0;
    { audio_decoder front(new counting_impl(&deleted)); }
    EXPECT_EQ(deleted, 1);
}

// ------------------------------------------------------------ audio decoding

class DecoderAudio : public ClipSuite<DecoderAudio> {
protected:
    // The clips are encoded once and shared by the tests through static members, which is enough
    // because the tests only read them.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        // Channel 0 a tone, channel 1 silent, so the planes can be told apart.
        const std::string split = "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)|0:s=44100:d=2'";
        // Two seconds at 44100 Hz are 88200 samples per channel, the length that
        // EveryFormatDecodesToItsWholeLength expects back.
        aac_ = dir_->ffmpeg(split + " -c:a aac", "split.m4a");
        wav_ = dir_->ffmpeg(split + " -c:a pcm_s16le", "split.wav");
        mp3_ = dir_->ffmpeg(split + " -c:a libmp3lame", "split.mp3");
        // The source produces floating point and FLAC can store more than 16 bits, so the format
        // is fixed here; the length test expects 16-bit blocks.
        flac_ = dir_->ffmpeg(split + " -c:a flac -sample_fmt s16", "split.flac");
    }
    // Runs before each test, so a clip that could not be made fails the test here and no empty
    // path reaches the splitter.
    void SetUp() override {
        ASSERT_FALSE(aac_.empty());
        ASSERT_FALSE(wav_.empty());
        ASSERT_FALSE(mp3_.empty());
        ASSERT_FALSE(flac_.empty());
    }

    static std::string aac_, wav_, mp3_, flac_;
};

std::string DecoderAudio::aac_, DecoderAudio::wav_, DecoderAudio::mp3_, DecoderAudio::flac_;

TEST_F(DecoderAudio, AacGivesPlanarBlocksStampedFromThePackets) {
    media_splitter_ptr s = ff_media_splitter::create(aac_.c_str());
    audio_decoder_ptr d = open_audio(s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->additional_info()->codec_name(), "aac");
    EXPECT_FALSE(d->additional_info()->codec_long_name().empty());
    EXPECT_EQ(d->info()->sample_rate(), 44100);
    EXPECT_EQ(d->info()->channels(), 2);
    EXPECT_EQ(d->info()->sample_format(), vq_sample_fmt_fltp);

    std::vector<double> times;
    media_packet_ptr last;
    while (media_packet_ptr p = s->read_packet()) {
        audio_data_timed_ptr block = d->decode_timed(p);
        ASSERT_TRUE(block);
        ASSERT_TRUE(block->data);
        last = p;
        // Negative stamps belong to the encoder's priming, and the blocks after 8192 would add
        // nothing new. The packet is skipped only after decoding, because neighbouring AAC blocks
        // overlap and the decoder needs each of them in turn.
        if (p->pts() < 0 || p->pts() > 2048 * 4) continue;
        SCOPED_TRACE(p->pts());
        times.push_back(block->time);
        const audio_data& a = *block->data;
        ASSERT_EQ(a.sample_count(), 1024);
        EXPECT_EQ(a.sample_format(), vq_sample_fmt_fltp);
        EXPECT_EQ(a.byte_size(), 1024 * 4 * 2);
        // Durations are in milliseconds: 1024 samples at 44100 Hz last 23.22 ms.
        EXPECT_NEAR(block->duration, 1024 * 1000.0 / 44100, 1e-9);
        // All of channel 0, then all of channel 1.
        const float* f = reinterpret_cast<const float*>(a.data());
        float left = 0, right = 0;
        for (int i = 0; i < 1024; ++i) {
            left = std::max(left, std::fabs(f[i]));
            // The second plane starts right at float 1024, with no padding between the planes; the
            // byte size of 8192 checked above confirms that.
            right = std::max(right, std::fabs(f[1024 + i]));
        }
        // The level is not asked of the block at 0, where the tone only begins. From 1024 on a
        // block holds about ten periods of 440 Hz, so the peak of 0.5 must show up, and 0.3 leaves
        // room for coding loss.
        if (p->pts() > 0) {
            EXPECT_GT(left, 0.3f);
        }
        EXPECT_LT(right, 0.01f);
    }
    // Guards the three index accesses below.
    ASSERT_GE(times.size(), 3u);
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    EXPECT_NEAR(times[1], 23.2199546, 1e-6);
    EXPECT_NEAR(times[2], 46.4399093, 1e-6);

    // A packet without presentation time continues where the last block ended.
    d->reset();
    // In this time base a stamp of 2048 is 46.44 ms. The same payload is sent twice and only the
    // first copy has a stamp, so the second block can get its time only from the end of the first:
    // 46.44 + 23.22 = 69.66 ms.
    const vq_rational_t tb = {1, 44100};
    audio_data_timed_ptr a =
        d->decode_timed(make_packet(last->data(), last->size(), 2048, vq_nopts_value, tb));
    audio_data_timed_ptr b = d->decode_timed(
        make_packet(last->data(), last->size(), vq_nopts_value, vq_nopts_value, tb));
    EXPECT_NEAR(a->time, 46.4399093, 1e-6);
    EXPECT_NEAR(b->time, a->time + a->duration, 1e-9);
}

TEST_F(DecoderAudio, HandFilledDescriptionGetsTheCodecsOwnFormat) {
    // The description claims signed 16-bit for every codec; the blocks must
    // still be what the codec delivers, not float bytes labelled as integers.
    media_splitter_ptr s = ff_media_splitter::create(aac_.c_str());
    decoder_info_ptr stream = s->get_stream_info(0)->decoder_info();
    // The extradata has to come from the stream: AAC packets in an MP4 file have no headers of
    // their own, and the codec configuration is stored only there.
    audio_decoder_info_ptr d =
        audio_decoder_info_simple::create(AV_CODEC_ID_AAC, 44100, 2, stream->extradata(),
                                          static_cast<std::size_t>(stream->extradata_size()));
    audio_decoder_ptr decoder = audio_decoder::create(d);
    ASSERT_TRUE(decoder);
    int blocks = 0;
    while (media_packet_ptr p = s->read_packet()) {
        audio_data_ptr a = decoder->decode(p);
        if (a->sample_count() == 0) continue;
        ++blocks;
        EXPECT_EQ(a->sample_format(), vq_sample_fmt_fltp);
        EXPECT_EQ(a->sample_count(), 1024);
        EXPECT_EQ(a->byte_size(), 1024 * 4 * 2);
    }
    // 88200 samples make about 86 frames of 1024, so the limit of 80 allows for a few empty
    // blocks.
    EXPECT_GT(blocks, 80);
}

// Undecodable data does not throw. The caller still gets a block, with no samples and no duration,
// but with the packet's own time: 441 ticks of 1/44100 s are 10 ms.
TEST_F(DecoderAudio, DamagedPacketGivesAnEmptyBlock) {
    media_splitter_ptr s = ff_media_splitter::create(aac_.c_str());
    audio_decoder_ptr d = open_audio(s, 0);
    std::vector<uint8_t> junk(300, 0xff);
    audio_data_timed_ptr before =
        d->decode_timed(make_packet(junk.data(), junk.size(), 441, vq_nopts_value, {1, 44100}));
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->data);
    EXPECT_EQ(before->data->sample_count(), 0);
    EXPECT_EQ(before->duration, 0);
    EXPECT_NEAR(before->time, 10.0, 1e-9);
    // And the decoder goes on with good packets.
    media_packet_ptr p;
    // Passes over the packets before 1024 without decoding them. If the file ended first, p would
    // be null, which the assertion below catches.
    while ((p = s->read_packet()) && p->pts() < 1024) {
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(d->decode(p)->sample_count(), 1024);
}

TEST_F(DecoderAudio, PackedSamplesComeOutAsOneRun) {
    media_splitter_ptr s = ff_media_splitter::create(wav_.c_str());
    audio_decoder_ptr d = open_audio(s, 0);
    int packets = 0;
    while (media_packet_ptr p = s->read_packet()) {
        audio_data_ptr a = d->decode(p);
        ASSERT_EQ(a->sample_format(), vq_sample_fmt_s16);
        // PCM passes through byte for byte. Two channels of two bytes make 4 bytes per sample, so
        // the sample count is a quarter of the packet size.
        ASSERT_EQ(a->byte_size(), p->size());
        ASSERT_EQ(a->sample_count(), p->size() / 4);
        EXPECT_EQ(0, std::memcmp(a->data(), p->data(), static_cast<std::size_t>(p->size())));
        ++packets;
    }
    EXPECT_GT(packets, 0);
}

TEST_F(DecoderAudio, EveryFormatDecodesToItsWholeLength) {
    struct Case {
        const std::string* path;
        int sample_format;
        int slack;  // encoder delay and padding, in samples
    };
    const Case cases[] = {{&mp3_, vq_sample_fmt_fltp, 2400},
                          {&flac_, vq_sample_fmt_s16, 0},
                          {&wav_, vq_sample_fmt_s16, 0},
                          {&aac_, vq_sample_fmt_fltp, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path);
        media_splitter_ptr s = ff_media_splitter::create(c.path->c_str());
        audio_decoder_ptr d = open_audio(s, 0);
        ASSERT_TRUE(d);
        long samples = 0;
        while (media_packet_ptr p = s->read_packet()) {
            audio_data_ptr a = d->decode(p);
            ASSERT_TRUE(a);
            if (a->sample_count() == 0) continue;
            EXPECT_EQ(a->sample_format(), c.sample_format);
            EXPECT_EQ(a->channels(), 2);
            samples += a->sample_count();
        }
        // The decoder is not drained after the last packet, so the full length has to come from
        // the packets alone. Counts are per channel, and the slack for AAC is two frames of 1024.
        EXPECT_GE(samples, 88200);
        EXPECT_LE(samples, 88200 + c.slack);
    }
}

// ------------------------------------------------------------ video decoding

struct clock_case {
    const char* what;
    // Clears the clock before this row. Every other row builds on what the rows above it left
    // behind, so their order matters.
    bool reset_first;
    // In ticks of 1/90000 s, so 180000 is 2000 ms.
    vq_ts_t stamp;
    // In the same ticks, with 0 for unknown: 3003 is one frame of 33.37 ms, 3600 is 40 ms.
    int packet_duration;
    // Each unit lengthens the picture by half: 40 ms with a value of 1 become 60 ms.
    int repeat_pict;
    double time_ms;
    double duration_ms;
};

// A known stamp sets the time. A picture without one is placed at the last stamped time plus the
// last duration, and leaves that time where it was: after the stamp at 2000 ms with 40 ms, the
// next picture gets 2040. That one lasted a frame of 33.37 ms, so the one after it gets 2033.37.
TEST(DecoderVideoClock, StampsFollowTheirPrecedence) {
    const vq_rational_t tb = {1, 90000};
    const vq_rational_t rate = {30000, 1001};
    const double frame = 1001.0 / 30;
    // One running clock through the table, as pictures arrive.
    const clock_case cases[] = {
        {"first picture", false, 180000, 3003, 0, 2000, frame},
        {"distance to the last", false, 183003, 0, 0, 2000 + frame, frame},
        {"after reset, nothing known", true, vq_nopts_value, 0, 0, 0, frame},
        {"picture of 40 ms", false, 180000, 3600, 0, 2000, 40},
        {"no stamp continues", false, vq_nopts_value, 0, 0, 2040, frame},
        {"the last time holds", false, vq_nopts_value, 0, 0, 2000 + frame, frame},
        {"repeated field", false, 270000, 3600, 1, 3000, 60},
    };
    details::video_clock clock;
    for (const clock_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reset_first) clock.reset();
        // No row expects -1, so an output that stamp failed to write is noticed.
        double t = -1, d = -1;
        clock.stamp(c.stamp, tb, c.packet_duration, rate, c.repeat_pict, t, d);
        EXPECT_NEAR(t, c.time_ms, 1e-6);
        EXPECT_NEAR(d, c.duration_ms, 1e-6);
    }
    EXPECT_TRUE(clock.valid());
    // The clock keeps seconds although stamp hands out milliseconds: 270000 / 90000 = 3.0.
    EXPECT_NEAR(clock.last_time(), 3.0, 1e-12);
}

TEST(DecoderVideoClock, NoFrameRateGivesNoDurationRatherThanInfinity) {
    details::video_clock clock;
    double t = -1, d = -1;
    // Neither a packet duration nor a usable rate is given, and dividing by the 0/1 rate would
    // give infinity.
    clock.stamp(vq_nopts_value, {1, 90000}, 0, {0, 1}, 0, t, d);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(d, 0);
}

class DecoderVideo : public ClipSuite<DecoderVideo> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        ts_ = dir_->ffmpeg(clip_video(3) + h264_with_b_frames(), "bframes.ts");
        // The first picture as the ffmpeg command decodes it, with no padding between rows, is the
        // reference for the pixel comparison. It is skipped when the clip itself is missing, which
        // SetUp reports.
        if (!ts_.empty())
            dir_->shell(
                "ffmpeg -nostdin -loglevel error -y -i bframes.ts -frames:v 1 "
                "-f rawvideo -pix_fmt yuv420p first.yuv");
    }
    void SetUp() override { ASSERT_FALSE(ts_.empty()); }

    static std::string ts_;
};

std::string DecoderVideo::ts_;

TEST_F(DecoderVideo, PicturesComeInPresentationOrderWithTheirTimes) {
    media_splitter_ptr s = ff_media_splitter::create(ts_.c_str());
    video_decoder_ptr d = open_video(s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->additional_info()->codec_name(), "h264");
    EXPECT_TRUE(d->decoder_info());

    std::vector<double> presentation;
    std::vector<video_data_timed_ptr> pictures;
    vq_rational_t tb = {0, 1};
    while (media_packet_ptr p = s->read_packet()) {
        tb = p->time_base();
        // Packets arrive in decoding order, which differs from presentation order with B-frames,
        // so these times are sorted before the comparison.
        presentation.push_back(p->pts() * 1000.0 * tb.num / tb.den);
        // Null only means that the codec took the packet and has no picture ready yet; it does not
        // end the loop.
        if (video_data_timed_ptr v = d->decode_timed(p)) pictures.push_back(v);
    }
    // The reordering delay holds pictures back; empty packets drain them.
    const std::size_t before_drain = pictures.size();
    // Fewer pictures than packets shows that some are still held, so the drain below has real work
    // to do.
    EXPECT_LT(before_drain, presentation.size());
    while (video_data_timed_ptr v = d->decode_timed(empty_packet())) pictures.push_back(v);
    // Once drained, the decoder goes on answering empty packets with null.
    EXPECT_FALSE(d->decode_timed(empty_packet()));

    ASSERT_EQ(pictures.size(), presentation.size());
    std::sort(presentation.begin(), presentation.end());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pictures[i]->time, presentation[i], 1e-6);
        EXPECT_NEAR(pictures[i]->duration, 1001.0 / 30, 1e-6);
        EXPECT_EQ(pictures[i]->data->width(), 160);
        EXPECT_EQ(pictures[i]->data->height(), 120);
        EXPECT_EQ(pictures[i]->data->pixel_format(), 0);
    }
    EXPECT_EQ(d->info()->width(), 160);
    EXPECT_TRUE(d->info()->has_b_frames());

    // Pictures keep their own pixels after the decoder is gone.
    d.reset();
    // Both calls are the smart pointers' own reset and let go of the objects, unlike d->reset(),
    // which clears the decoder's state and keeps it usable.
    s.reset();
    const std::vector<uint8_t> expected = read_bytes(dir_->file("first.yuv"));
    // 19200 luma bytes and two chroma planes of 4800 make 28800.
    ASSERT_EQ(expected.size(), 160u * 120 * 3 / 2);
    const video_data& first = *pictures[0]->data;
    const int widths[3] = {160, 80, 80};
    const int heights[3] = {120, 60, 60};
    std::size_t offset = 0;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < heights[plane]; ++y) {
            // Compared row by row, because line_size can be larger than the visible width while
            // the file has no padding.
            ASSERT_EQ(0, std::memcmp(first.plane(plane) + y * first.line_size(plane),
                                     expected.data() + offset, widths[plane]))
                << "plane " << plane << " row " << y;
            offset += widths[plane];
        }
}

TEST_F(DecoderVideo, ResetForgetsThePicturesHeldBeforeASeek) {
    media_splitter_ptr s = ff_media_splitter::create(ts_.c_str());
    video_decoder_ptr d = open_video(s, 0);
    // Pictures are still held back in the codec's reordering delay here.
    for (int i = 0; i < 20; ++i) d->decode_timed(s->read_packet());
    // Start time and seek target are in microseconds, the block times in milliseconds. The start
    // is added because a transport stream need not begin at zero; the target lies one second into
    // the clip.
    const double target_ms = s->file_info()->start_time() / 1000.0 + 1000;
    s->seek(static_cast<vq_ts_t>(target_ms * 1000));
    // Has to come between the seek and the next packet. Without it, pictures held from the first
    // 20 packets would come out with times before the target.
    d->reset();
    std::vector<video_data_timed_ptr> pictures;
    while (media_packet_ptr p = s->read_packet())
        if (video_data_timed_ptr v = d->decode_timed(p)) pictures.push_back(v);
    while (video_data_timed_ptr v = d->decode_timed(empty_packet())) pictures.push_back(v);
    // The codec restarts at the next key frame; nothing from before the seek
    // comes out, and the clock starts afresh there.
    ASSERT_FALSE(pictures.empty());
    for (const video_data_timed_ptr& v : pictures) EXPECT_GE(v->time, target_ms);
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NEAR(pictures[i]->time - pictures[i - 1]->time, 1001.0 / 30, 1e-6);
}

TEST_F(DecoderVideo, DecodeWithoutStampsGivesThePicturesToo) {
    media_splitter_ptr s = ff_media_splitter::create(ts_.c_str());
    video_decoder_ptr d = open_video(s, 0);
    int pictures = 0;
    int packets = 0;
    while (media_packet_ptr p = s->read_packet()) {
        ++packets;
        if (d->decode(p)) ++pictures;
    }
    while (d->decode(empty_packet())) ++pictures;
    // Each packet of this clip holds one picture, so the totals agree only if the drain returned
    // all that were held.
    EXPECT_EQ(pictures, packets);
}

}  // namespace
