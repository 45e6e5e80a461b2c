/*
 * Checks a splitter that opens a media file or a byte source, describes its streams and hands out
 * packets until the end. The suite generates its clips once with ffmpeg, and each test opens its
 * own splitter on them. read_packet() returns null at the end and eof() then turns true; seek()
 * takes units of the file time base and shows its effect with the next packet. MemoryStream stands
 * behind the byte-source tests, where FFMPEGInputContext forwards FFmpeg's read and seek callbacks
 * to it. Open and seek failures are exceptions that carry the name of the failing call and a
 * positive error number.
 */
#include "corvane/media/media_splitter.h"

#include "MediaTestSupport.h"
#include "corvane/media/decoder.h"
#include "ffmpeg/VQFFInput.h"
#include "ffmpeg/VQFFMediaSplitter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;
using namespace media_test;

double seconds(vq_ts_t t, vq_rational_t tb) {
    // Units times the time base give seconds: 450000 at 1/90000 is 5.0. The cast comes first so
    // that the product is formed in double.
    return static_cast<double>(t) * tb.num / tb.den;
}

// A byte source over memory that counts how FFmpeg reaches it.
class MemoryStream : public InputStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Copies what is left, up to size, and returns 0 at the end. With 3 bytes and a buffer of 8
    // the first call gives 3 and the second 0; turning that 0 into an end code is left to
    // FFMPEGInputContext.
    int read(uint8_t* out, int size) override {
        const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - position_;
        // After a seek past the end left is negative, and the lower bound of 0 turns that into an
        // empty read.
        const int n =
            static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(size, left)));
        if (n > 0) std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        // Counted before anything is refused, so failed seeks show up in the counters as well.
        ++seeks;
        last_whence = whence;
        if (!seekable) return AVERROR(ENOSYS);
        // AVSEEK_FORCE is a flag added to the seek mode and must be masked out, or SEEK_SET with
        // the flag would match no case. AVSEEK_SIZE is not a position and ends in the default
        // branch with EINVAL.
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                position_ = offset;
                break;
            case SEEK_CUR:
                position_ += offset;
                break;
            case SEEK_END:
                position_ = static_cast<std::int64_t>(bytes_.size()) + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        return position_;
    }
    // Both arguments are ignored: the length is the same wherever the position stands, and the
    // position does not move.
    std::int64_t size(std::int64_t, int) override {
        ++sizes;
        return static_cast<std::int64_t>(bytes_.size());
    }

    // Tests set seekable and read the counters directly. last_whence keeps the raw value with its
    // flags, and -1 means that no seek has come in yet.
    bool seekable = true;
    int seeks = 0;
    int sizes = 0;
    int last_whence = -1;

private:
    std::vector<uint8_t> bytes_;
    // Shared by read() and seek(): a read goes on from wherever the last read or seek left it.
    std::int64_t position_ = 0;
};

// Owns the clip paths that the tests share. GoogleTest makes a new fixture object per test, so the
// paths are static and filled in once by SetUpTestSuite.
class Splitter : public ClipSuite<Splitter> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        av_ts_ = dir_->ffmpeg(
            clip_video(3) + " " + clip_tone(3) + h264_with_b_frames() + "-c:a aac -ac 2", "av.ts");
        // Seven seconds, so that the seek to five seconds lands well inside the file; the same
        // holds for the AAC clip.
        wav_ = dir_->ffmpeg(clip_tone(7, 8000) + " -c:a pcm_s16le", "tone.wav");
        m4a_ = dir_->ffmpeg(clip_tone(7) + " -c:a aac", "tone.m4a");
        // faststart puts the index at the front of the file. Without it the cut copy made below
        // would lose the index and could not be opened.
        mp4_ = dir_->ffmpeg(clip_video(2) + h264_with_b_frames() + "-movflags +faststart",
                            "video.mp4");
        mpg_ = dir_->ffmpeg(clip_video(2) + " " + clip_tone(2) + " -c:v mpeg2video -c:a mp2",
                            "ps.mpg");
        // Runs after the clips exist, since both cuts are taken from them. words.mp4 has a movie's
        // extension but plain text inside, so the content has to decide.
        dir_->shell(
            "head -c 90000 av.ts > cut.ts && head -c 30000 video.mp4 > cut.mp4 && "
            "echo 'just some words, not a movie' > words.mp4");
    }
    void SetUp() override {
        // An empty path means that a clip was not made; stopping here keeps the tests from failing
        // later with misleading open errors.
        ASSERT_FALSE(av_ts_.empty());
        ASSERT_FALSE(wav_.empty());
        ASSERT_FALSE(m4a_.empty());
        ASSERT_FALSE(mp4_.empty());
        ASSERT_FALSE(mpg_.empty());
    }

    static std::string av_ts_, wav_, m4a_, mp4_, mpg_;
};

std::string Splitter::av_ts_, Splitter::wav_, Splitter::m4a_, Splitter::mp4_, Splitter::mpg_;

TEST_F(Splitter, OpenFailuresNameTheCallAndTheCause) {
    // A missing file carries ENOENT; a text file is refused by every demuxer.
    struct Case {
        std::string path;
        int expected_errno;  // 0: any positive value
    };
    const Case cases[] = {{dir_->file("no-such-file.mp4"), ENOENT}, {dir_->file("words.mp4"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ff_media_splitter::create(c.path.c_str());
            ADD_FAILURE() << "opened";
        } catch (const errors::failure& e) {
            // The message is the same for both causes; what tells them apart is the error number
            // attached to the exception.
            EXPECT_STREQ(e.what(), "could't open file");
            EXPECT_EQ(api_of(e), "av_open_input_file");
            ASSERT_NE(errno_of(e), nullptr);
            if (c.expected_errno)
                EXPECT_EQ(*errno_of(e), c.expected_errno);
            else
                EXPECT_GT(*errno_of(e), 0);
        }
    }
}

TEST_F(Splitter, DescribesTheFileAndEachStream) {
    media_splitter_ptr s = ff_media_splitter::create(av_ts_.c_str());
    file_info_general_ptr file = s->file_info();
    ASSERT_TRUE(file);
    // Asking twice must give the same object, not an equal copy.
    EXPECT_EQ(file, s->file_info());
    EXPECT_EQ(file->streams_count(), 2);
    EXPECT_EQ(file->time_base().num, 1);
    EXPECT_EQ(file->time_base().den, 1000000);
    EXPECT_EQ(file->format_name(), "mpegts");
    EXPECT_FALSE(file->format_long_name().empty());
    EXPECT_EQ(file->file_name(), std::wstring(av_ts_.begin(), av_ts_.end()));
    // The duration counts in the file time base of 1/1000000, so 3 s is about 3000000.
    EXPECT_NEAR(file->duration() / 1e6, 3.0, 0.1);
    EXPECT_EQ(file->reserved_value(), 0);
    EXPECT_TRUE(file->metadata().empty());

    stream_info_ptr video = s->get_stream_info(0);
    EXPECT_EQ(video->index(), 0);
    EXPECT_EQ(video->time_base().num, 1);
    // MPEG-TS timestamps run on a 90 kHz clock, so streams use 1/90000 while the file itself uses
    // microseconds.
    EXPECT_EQ(video->time_base().den, 90000);
    EXPECT_EQ(video->frame_rate().num, 30000);
    EXPECT_EQ(video->frame_rate().den, 1001);
    EXPECT_EQ(video->decoder_info()->media_type(), 0);
    EXPECT_TRUE(boost::dynamic_pointer_cast<video_decoder_info>(video->decoder_info()));

    // The last index is valid, the stream count is not.
    stream_info_ptr audio = s->get_stream_info(1);
    EXPECT_EQ(audio->decoder_info()->media_type(), 1);
    EXPECT_TRUE(boost::dynamic_pointer_cast<audio_decoder_info>(audio->decoder_info()));
    try {
        // Two streams mean the valid indexes are 0 and 1, so 2 is the first one refused.
        s->get_stream_info(2);
        ADD_FAILURE() << "no error";
    } catch (const errors::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid argument");
    }
}

TEST_F(Splitter, PacketsCarryTheirStreamsValuesUntilTheEnd) {
    media_splitter_ptr s = ff_media_splitter::create(av_ts_.c_str());
    EXPECT_FALSE(s->eof());
    // Read up front as the reference: every packet must repeat the time base and frame rate of the
    // stream it belongs to.
    stream_info_ptr info[2] = {s->get_stream_info(0), s->get_stream_info(1)};
    int counts[2] = {0, 0};
    while (media_packet_ptr p = s->read_packet()) {
        EXPECT_FALSE(s->eof());
        const int i = p->stream_index();
        // The index is used on two arrays of size 2 below, so a wrong value has to end the test
        // here.
        ASSERT_TRUE(i == 0 || i == 1) << i;
        ++counts[i];
        EXPECT_EQ(p->media_type(), i == 0 ? 0 : 1);
        EXPECT_EQ(p->time_base().den, info[i]->time_base().den);
        EXPECT_EQ(p->frame_rate().num, info[i]->frame_rate().num);
        EXPECT_EQ(p->frame_rate().den, info[i]->frame_rate().den);
        EXPECT_GT(p->size(), 0);
    }
    EXPECT_EQ(counts[0], 90);  // 3 s at 30000/1001
    EXPECT_GT(counts[1], 100);
    EXPECT_TRUE(s->eof());
    // Reading on at the end stays empty and at the end.
    EXPECT_FALSE(s->read_packet());
    EXPECT_TRUE(s->eof());
    // A seek back clears the flag with the next packet only.
    s->seek(0);
    EXPECT_TRUE(s->eof());
    EXPECT_TRUE(s->read_packet());
    EXPECT_FALSE(s->eof());
}

TEST_F(Splitter, PacketsOwnTheirBytesPastLaterReads) {
    media_splitter_ptr s = ff_media_splitter::create(wav_.c_str());
    media_packet_ptr first = s->read_packet();
    ASSERT_TRUE(first);
    // A copy taken before the further reads. If the packet pointed into a buffer that later reads
    // reuse, its data would no longer match this copy.
    const std::vector<uint8_t> bytes(first->data(), first->data() + first->size());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->read_packet());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), first->data()));
}

TEST_F(Splitter, SeekToFiveSecondsLandsAtFiveSeconds) {
    // PCM seeks exactly; AAC lands on the frame that holds the moment.
    struct Case {
        const std::string* path;
        double tolerance;
    };
    // The AAC tolerance is one frame of 1024 samples at 44100 Hz, about 0.023 s.
    const Case cases[] = {{&wav_, 0.001}, {&m4a_, 1024.0 / 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path);
        media_splitter_ptr s = ff_media_splitter::create(c.path->c_str());
        const vq_rational_t ftb = s->file_info()->time_base();
        // What the sources do: ms to file time-base units.
        const double ms = 5000;
        // For a time base of 1/1000000 this is 1000000 * 5 / 1 = 5000000.
        s->seek(static_cast<vq_ts_t>(ftb.den * (ms / 1000) / ftb.num));
        media_packet_ptr p = s->read_packet();
        ASSERT_TRUE(p);
        // The pts is in the stream's time base, not the file's used for the seek, so both are
        // compared in seconds.
        EXPECT_NEAR(seconds(p->pts(), p->time_base()), 5.0, c.tolerance);
    }
}

TEST_F(Splitter, TruncatedFilesEndWithEofAndDecodeWithoutCrash) {
    for (const char* name : {"cut.ts", "cut.mp4"}) {
        SCOPED_TRACE(name);
        media_splitter_ptr s = ff_media_splitter::create(dir_->file(name).c_str());
        video_decoder_ptr decoder = video_decoder::create(
            boost::dynamic_pointer_cast<video_decoder_info>(s->get_stream_info(0)->decoder_info()));
        ASSERT_TRUE(decoder);
        int packets = 0;
        int pictures = 0;
        while (media_packet_ptr p = s->read_packet()) {
            ++packets;
            // Audio packets count as read but must not reach the video decoder.
            if (p->stream_index() != 0) continue;
            try {
                // No picture for a packet is normal, since B-frames make the decoder hold pictures
                // back; the test asks for at least one overall.
                if (decoder->decode_timed(p)) ++pictures;
            } catch (const decoder::decode_error&) {
                // A cut packet may be refused; the decoder stays usable.
            }
        }
        // A cut file must finish like a complete one, with a null packet and the flag set, rather
        // than with an exception.
        EXPECT_TRUE(s->eof());
        EXPECT_GT(packets, 0);
        EXPECT_GT(pictures, 0);
    }
}

TEST_F(Splitter, StreamsFoundWhileReadingGetTheirOwnValues) {
    // MPEG program streams announce no streams up front: without the stream
    // search every stream appears while reading.
    AVFormatContextPtr context = details::vq_av_open_input_file(mpg_.c_str(), nullptr, nullptr);
    // Built straight on the context, because create() would not leave the streams undiscovered.
    // The test keeps the context to compare packets with FFmpeg's own stream data.
    media_splitter_ptr s = boost::make_shared<ff_media_splitter>(context);
    EXPECT_EQ(s->file_info()->streams_count(), 0);
    int packets = 0;
    bool seen[2] = {false, false};
    while (media_packet_ptr p = s->read_packet()) {
        ++packets;
        const int i = p->stream_index();
        ASSERT_LT(i, 2);
        // Looked up again for each packet, as FFmpeg may enlarge the streams array while reading.
        const AVCodecParameters* par = context->streams[i]->codecpar;
        EXPECT_EQ(p->media_type(), par->codec_type);
        EXPECT_EQ(p->time_base().den, 90000);
        // Indexed by kind, not by stream number, because the order in which streams turn up is not
        // fixed: 0 stands for video and 1 for audio.
        seen[par->codec_type == AVMEDIA_TYPE_AUDIO] = true;
    }
    EXPECT_GT(packets, 0);
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    // The count follows the context: 0 before the first read, 2 now.
    EXPECT_EQ(s->file_info()->streams_count(), 2);
}

TEST_F(Splitter, WithoutAnOpenInputEveryCallIsRefused) {
    // Construction without a context succeeds and eof() answers false; the refusal comes with the
    // first call that needs the input.
    media_splitter_ptr s = boost::make_shared<ff_media_splitter>(AVFormatContextPtr());
    EXPECT_FALSE(s->eof());
    EXPECT_THROW(s->read_packet(), errors::invalid_operation);
    EXPECT_THROW(s->seek(0), errors::invalid_operation);
    EXPECT_THROW(s->get_stream_info(0), errors::invalid_operation);
}

TEST_F(Splitter, ReadsFromAByteSource) {
    // Counts the packets that remain and leaves the splitter at its end, which the eof() check
    // below relies on.
    auto path_count = [](const media_splitter_ptr& s) {
        int n = 0;
        while (s->read_packet()) ++n;
        return n;
    };
    boost::shared_ptr<MemoryStream> stream = boost::make_shared<MemoryStream>(read_bytes(m4a_));
    media_splitter_ptr s = ff_media_splitter::create(stream, "");
    EXPECT_EQ(s->file_info()->file_name(), L"inputstream");
    EXPECT_EQ(s->file_info()->streams_count(), 1);
    // The same file must give the same number of packets from memory as from disk.
    EXPECT_EQ(path_count(s), path_count(ff_media_splitter::create(m4a_.c_str())));
    EXPECT_TRUE(s->eof());

    // A named format is used as given.
    stream = boost::make_shared<MemoryStream>(read_bytes(wav_));
    s = ff_media_splitter::create(stream, "wav");
    EXPECT_EQ(s->file_info()->format_name(), "wav");
}

TEST_F(Splitter, ByteSourceFailuresAreReported) {
    boost::shared_ptr<MemoryStream> words =
        boost::make_shared<MemoryStream>(read_bytes(dir_->file("words.mp4")));
    try {
        ff_media_splitter::create(words, "");
        ADD_FAILURE() << "opened";
    } catch (const errors::failure& e) {
        EXPECT_STREQ(e.what(), "could't open stream");
        EXPECT_EQ(api_of(e), "av_open_input_file");
        ASSERT_NE(errno_of(e), nullptr);
        EXPECT_GT(*errno_of(e), 0);
    }

    // A source that cannot seek makes a far seek fail; the splitter stays
    // usable.
    boost::shared_ptr<MemoryStream> wav = boost::make_shared<MemoryStream>(read_bytes(wav_));
    media_splitter_ptr s = ff_media_splitter::create(wav, "");
    // Switched off after opening, so that the open itself is not disturbed and the failure belongs
    // to the seek.
    wav->seekable = false;
    try {
        // 5 s in file units, far enough from the start that already buffered bytes do not cover
        // it.
        s->seek(5000000);
        ADD_FAILURE() << "no error";
    } catch (const media_splitter::error& e) {
        EXPECT_STREQ(e.what(), "corvane sdk error");
        EXPECT_EQ(api_of(e), "av_seek_frame");
        ASSERT_NE(errno_of(e), nullptr);
        EXPECT_GT(*errno_of(e), 0);
    }
    wav->seekable = true;
    s->seek(0);
    EXPECT_TRUE(s->read_packet());
}

TEST(SplitterInputContext, CallbacksReachTheStream) {
    boost::shared_ptr<MemoryStream> stream =
        boost::make_shared<MemoryStream>(std::vector<uint8_t>{1, 2, 3});
    FFMPEGInputContext input(stream);
    ASSERT_NE(input.ioContext(), nullptr);
    uint8_t buffer[8];
    // A short read is passed on as it is: 3 bytes for a buffer of 8. It also leaves the stream at
    // its end for the next check.
    EXPECT_EQ(FFMPEGInputContext::readPacket(&input, buffer, 8), 3);
    // The end is FFmpeg's end code, never a read of 0 bytes.
    EXPECT_EQ(FFMPEGInputContext::readPacket(&input, buffer, 8), AVERROR_EOF);

    // AVSEEK_SIZE alone asks for the length, so it goes to size() and leaves the seek counter at
    // 0.
    EXPECT_EQ(FFMPEGInputContext::seek(&input, 0, AVSEEK_SIZE), 3);
    EXPECT_EQ(stream->sizes, 1);
    EXPECT_EQ(stream->seeks, 0);
    // Combined with the force flag it is a seek; the answer passes unchanged.
    EXPECT_EQ(FFMPEGInputContext::seek(&input, 1, AVSEEK_SIZE | AVSEEK_FORCE), AVERROR(EINVAL));
    EXPECT_EQ(stream->sizes, 1);
    EXPECT_EQ(stream->seeks, 1);
    EXPECT_EQ(stream->last_whence, AVSEEK_SIZE | AVSEEK_FORCE);
    // Back to byte 1 of 3, which leaves 2 bytes to read; having reported the end earlier does not
    // block later reads.
    EXPECT_EQ(FFMPEGInputContext::seek(&input, 1, SEEK_SET | AVSEEK_FORCE), 1);
    EXPECT_EQ(FFMPEGInputContext::readPacket(&input, buffer, 8), 2);
}

TEST(SplitterInputContext, RejectsANullStream) {
    // The extra parentheses make this a variable built from a null pointer; without them the line
    // would declare a function and nothing would be thrown.
    EXPECT_THROW(FFMPEGInputContext input((InputStreamPtr())), errors::invalid_pointer);
}

}  // namespace
