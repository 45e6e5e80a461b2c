/*
 * Checks how FFmpeg codec contexts and streams become the library's own stream and decoder
 * descriptions. The first tests call the conversion functions directly, on plain numbers and
 * hand-filled contexts, and need no media file. The StreamInfoFiles fixture has ffmpeg write real
 * clips once for its suite, and its tests read them through the splitter. Several tests drop the
 * context or splitter before reading the description, because a description must own all it
 * reports.
 */
#include "corvane/media/stream_info.h"

#include "MediaTestSupport.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/decoder.h"
#include "corvane/media/media_splitter.h"
#include "ffmpeg/VQFFCodec.h"
#include "ffmpeg/VQFFDecoderInfo.h"
#include "ffmpeg/VQFFStreamInfo.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace {

using namespace corvane;
using namespace corvane::media;
using namespace media_test;

TEST(StreamInfoDuration, FallsBackOnTheFilesDuration) {
    struct Case {
        vq_ts_t stream;
        vq_rational_t time_base;
        std::int64_t file;
        vq_ts_t expected;
    };
    // The file's duration is in microseconds, the result in units of the stream's time base.
    // 10000000 is 10 s, and 10 x 90000 gives 900000; 1234567 is 1234.567 ms, which becomes 1235.
    // In the last two rows no conversion is possible, since the file's duration is unknown too or
    // the unit has a zero numerator, so the result must stay "no value".
    const Case cases[] = {
        {10000, {1, 1000}, 99999999, 10000},  // the stream's own wins
        {vq_nopts_value, {1, 90000}, 10000000, 900000},
        {vq_nopts_value, {1, 1000}, 1234567, 1235},  // rounded half up
        {vq_nopts_value, {1, 1000}, 2500000, 2500},
        {vq_nopts_value, {1, 1000}, vq_nopts_value, vq_nopts_value},
        {vq_nopts_value, {0, 1}, 2500000, vq_nopts_value},  // no usable unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ff_stream_duration(c.stream, c.time_base, c.file), c.expected);
    }
}

// A codec context for the description tests, freed with its private data.
AVCodecContextPtr codec_context_for(AVMediaType type) {
    AVCodecContextPtr c = vq_create_codec_context();
    c->codec_type = type;
    return c;
}

TEST(StreamInfoDecoderInfo, KindFollowsTheMediaType) {
    EXPECT_THROW(create_ff_decoder_info(nullptr), errors::invalid_pointer);
    EXPECT_THROW(ff_audio_decoder_info(nullptr), errors::invalid_argument);

    // The context is a temporary, freed at the end of this statement, so the getters below can
    // only read what the description holds itself.
    decoder_info_ptr subtitle =
        create_ff_decoder_info(codec_context_for(AVMEDIA_TYPE_SUBTITLE).get());
    // Media types keep FFmpeg's numbering: 3 is subtitle, and the 1 expected in later tests is
    // audio.
    EXPECT_EQ(subtitle->media_type(), 3);
    EXPECT_EQ(subtitle->no_decoder(), 0);
    EXPECT_EQ(subtitle->name(), "");
    EXPECT_FALSE(boost::dynamic_pointer_cast<audio_decoder_info>(subtitle));
    EXPECT_FALSE(boost::dynamic_pointer_cast<video_decoder_info>(subtitle));
    EXPECT_TRUE(boost::dynamic_pointer_cast<audio_decoder_info>(
        create_ff_decoder_info(codec_context_for(AVMEDIA_TYPE_AUDIO).get())));
    EXPECT_TRUE(boost::dynamic_pointer_cast<video_decoder_info>(
        create_ff_decoder_info(codec_context_for(AVMEDIA_TYPE_VIDEO).get())));
}

TEST(StreamInfoDecoderInfo, CopiesWhatItReports) {
    AVCodecContextPtr c = codec_context_for(AVMEDIA_TYPE_AUDIO);
    c->codec_id = AV_CODEC_ID_AAC;
    c->bit_rate = 128000;
    c->sample_rate = 44100;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The stereo mask joins front left (1) and front right (2), hence 2 channels and layout 3
    // below.
    av_channel_layout_from_mask(&c->ch_layout, AV_CH_LAYOUT_STEREO);
    // Freeing the context frees this buffer as well, so it has to come from FFmpeg's allocator.
    // The same goes for the matrix further down.
    c->extradata = static_cast<uint8_t*>(av_malloc(10));
    c->extradata_size = 10;
    for (int i = 0; i < 10; ++i) c->extradata[i] = static_cast<uint8_t>(i + 1);

    audio_decoder_info_ptr a =
        boost::dynamic_pointer_cast<audio_decoder_info>(create_ff_decoder_info(c.get()));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->media_type(), 1);
    EXPECT_EQ(a->codec_id(), AV_CODEC_ID_AAC);
    EXPECT_EQ(a->bit_rate(), 128000);
    EXPECT_EQ(a->sample_rate(), 44100);
    EXPECT_EQ(a->channels(), 2);
    EXPECT_EQ(a->channel_layout(), 3);
    EXPECT_EQ(a->sample_format(), vq_sample_fmt_fltp);
    ASSERT_EQ(a->extradata_size(), 10);
    ASSERT_NE(a->extradata(), c->extradata);
    // Its own copy, with FFmpeg's padding zeroed behind it.
    const uint8_t* own = a->extradata();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(own[i], i + 1);
    // FFmpeg's bitstream readers may run past the end of the data, so bytes 10 to 73 must exist
    // and be zero.
    for (int i = 10; i < 10 + 64; ++i) EXPECT_EQ(own[i], 0) << i;
    // The context going away changes nothing.
    c.reset();
    EXPECT_EQ(a->extradata()[9], 10);
    EXPECT_EQ(a->sample_rate(), 44100);

    AVCodecContextPtr v = codec_context_for(AVMEDIA_TYPE_VIDEO);
    v->width = 320;
    v->height = 240;
    v->has_b_frames = 2;
    // A matrix is 64 coefficients of two bytes, 128 bytes in all. The inter matrix is left unset,
    // and the description must report it as null.
    v->intra_matrix = static_cast<uint16_t*>(av_malloc(128));
    for (int i = 0; i < 64; ++i) v->intra_matrix[i] = static_cast<uint16_t>(100 + i);
    video_decoder_info_ptr vi =
        boost::dynamic_pointer_cast<video_decoder_info>(create_ff_decoder_info(v.get()));
    ASSERT_TRUE(vi);
    EXPECT_EQ(vi->width(), 320);
    EXPECT_EQ(vi->height(), 240);
    EXPECT_TRUE(vi->has_b_frames());
    EXPECT_EQ(vi->extradata(), nullptr);
    EXPECT_EQ(vi->extradata_size(), 0);
    EXPECT_EQ(vi->inter_matrix(), nullptr);
    ASSERT_NE(vi->intra_matrix(), nullptr);
    EXPECT_NE(vi->intra_matrix(), v->intra_matrix);
    EXPECT_EQ(0, std::memcmp(vi->intra_matrix(), v->intra_matrix, 128));
}

// The clips are static because they are made once, before the first test of the suite, and are
// then only read.
class StreamInfoFiles : public ClipSuite<StreamInfoFiles> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        // Matroska states no per-stream duration, only the file's.
        mkv_ = dir_->ffmpeg(clip_tone(2.5) + " -c:a flac", "tone.mkv");
        // The order of the inputs fixes the stream numbers: video is 0, audio is 1. The tone is
        // mono, and "-ac 2" turns it into the stereo the audio checks expect.
        av_mp4_ = dir_->ffmpeg(
            clip_video(2) + " " + clip_tone(2) + h264_with_b_frames() + "-c:a aac -ac 2", "av.mp4");
        // The byte 0xff, octal 377 in the shell's printf, cannot occur in UTF-8, so no decoder of
        // file names can accept this one.
        bad_name_ = dir_->file("bad\xff.wav");
        if (!dir_->ffmpeg(clip_tone(1) + " -c:a pcm_s16le", "tone.wav").empty())
            dir_->shell("cp tone.wav \"$(printf 'bad\\377.wav')\"");
    }
    // ffmpeg() returns an empty path on failure, and a fatal failure here keeps the test body from
    // running on a missing clip.
    void SetUp() override {
        ASSERT_FALSE(mkv_.empty());
        ASSERT_FALSE(av_mp4_.empty());
    }

    static std::string mkv_, av_mp4_, bad_name_;
};

std::string StreamInfoFiles::mkv_, StreamInfoFiles::av_mp4_, StreamInfoFiles::bad_name_;

TEST_F(StreamInfoFiles, StreamWithoutDurationTakesTheFiles) {
    media_splitter_ptr s = ff_media_splitter::create(mkv_.c_str());
    ASSERT_EQ(s->file_info()->streams_count(), 1);
    stream_info_ptr info = s->get_stream_info(0);
    EXPECT_EQ(info->time_base().num, 1);
    EXPECT_EQ(info->time_base().den, 1000);
    EXPECT_EQ(s->file_info()->duration(), 2500000);
    // Converted from the file's duration: 2500000 microseconds at 1/1000 s per unit are 2500
    // units.
    EXPECT_EQ(info->duration(), 2500);
    EXPECT_EQ(info->start_time(), 0);
    EXPECT_EQ(info->first_dts(), vq_nopts_value);
    EXPECT_EQ(info->name(), "");
    EXPECT_FALSE(info->reserved_info());
    EXPECT_EQ(info->decoder_info()->media_type(), 1);
}

TEST_F(StreamInfoFiles, DescribesAudioAndVideoAndOutlivesTheSplitter) {
    media_splitter_ptr s = ff_media_splitter::create(av_mp4_.c_str());
    ASSERT_EQ(s->file_info()->streams_count(), 2);
    stream_info_ptr video = s->get_stream_info(0);
    stream_info_ptr audio = s->get_stream_info(1);
    EXPECT_NE(video, s->get_stream_info(0));  // a fresh description per call
    // Drops the test's only handle on the splitter; everything below has to come from the two
    // descriptions.
    s.reset();

    EXPECT_EQ(video->index(), 0);
    EXPECT_EQ(video->frame_rate().num, 30000);
    EXPECT_EQ(video->frame_rate().den, 1001);
    EXPECT_EQ(video->average_frame_rate().num, 30000);
    EXPECT_EQ(video->average_frame_rate().den, 1001);
    // Pictures start every 1001/30000 s. Number 59 starts at about 1.97 s, still inside the 2 s,
    // which makes 60 counting from 0.
    EXPECT_EQ(video->frame_count(), 60);
    // Sixty pictures last 2.002 s, not exactly 2, so the comparison allows 0.05 s, about one and a
    // half pictures.
    EXPECT_NEAR(video->duration() * video->time_base().num / double(video->time_base().den), 2.0,
                0.05);
    video_decoder_info_ptr v =
        boost::dynamic_pointer_cast<video_decoder_info>(video->decoder_info());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->codec_id(), AV_CODEC_ID_H264);
    EXPECT_EQ(v->width(), 160);
    EXPECT_EQ(v->height(), 120);
    EXPECT_EQ(v->pixel_format(), 0);
    EXPECT_TRUE(v->has_b_frames());
    // MP4 keeps the H.264 parameter sets as private data.
    EXPECT_GT(v->extradata_size(), 0);
    ASSERT_NE(v->extradata(), nullptr);
    // The MP4 form of the H.264 parameter sets opens with a version byte of 1; raw start codes
    // would open with 0.
    EXPECT_EQ(v->extradata()[0], 1);

    EXPECT_EQ(audio->index(), 1);
    audio_decoder_info_ptr a =
        boost::dynamic_pointer_cast<audio_decoder_info>(audio->decoder_info());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->codec_id(), AV_CODEC_ID_AAC);
    EXPECT_EQ(a->sample_rate(), 44100);
    EXPECT_EQ(a->channels(), 2);
    EXPECT_EQ(a->channel_layout(), 3);
    EXPECT_EQ(a->sample_format(), vq_sample_fmt_fltp);
    EXPECT_GT(a->bit_rate(), 0);
    EXPECT_GT(a->extradata_size(), 0);

    // Descriptions alone are enough to make working decoders.
    EXPECT_TRUE(video_decoder::create(v));
    EXPECT_TRUE(audio_decoder::create(a));
}

// A name that cannot be decoded must not stop the file from opening: the format is still
// recognised and only the name reads empty.
TEST_F(StreamInfoFiles, FileNameThatIsNotUtf8ReadsEmpty) {
    media_splitter_ptr s = ff_media_splitter::create(bad_name_.c_str());
    EXPECT_EQ(s->file_info()->file_name(), L"");
    EXPECT_EQ(s->file_info()->format_name(), "wav");
    // Widening byte by byte gives the right text only for an ASCII path, which is what this
    // comparison relies on.
    EXPECT_EQ(ff_media_splitter::create(mkv_.c_str())->file_info()->file_name(),
              std::wstring(mkv_.begin(), mkv_.end()));
}

}  // namespace
