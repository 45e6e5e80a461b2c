/*
 * Exercises media muxers at three levels: the media_muxer interface over a recording
 * implementation, the raw file writer, and the FFmpeg containers. The creator tests sit between
 * the last two and check which names lead to which kind. For FFmpeg the order matters: an unopened
 * codec context goes to the muxer, whose constructor may set flags on it, then encode_video opens
 * the encoder and collects packets, and then the muxer is opened, fed and closed. Results are
 * judged from outside, by reading the file back, by ffprobe and ffmpeg, or by captured error
 * lines.
 */
#include "corvane/media/media_muxer.h"

#include "MediaTestSupport.h"
#include "../support/LogCapture.h"
#include "VQRAWFile.h"
#include "corvane/log.h"
#include "corvane/media_settings.h"
#include "ffmpeg/VQFFMediaMuxer.h"
#include "ffmpeg/VQFFMediaPacket.h"
#include "ffmpeg/VQFFSetup.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;
namespace fs = boost::filesystem;

using media_test::read_file;
using media_test::run;

// Each test gets a fresh folder, so tests may reuse names such as x.mp4. The muxers are locals of
// the test bodies and are gone before the fixture, and with it the folder, is destroyed.
class MuxerTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }
    media_test::TempDir dir_{"encodea-muxer"};
};

// The bytes are copied into the packet, so callers may pass a temporary string. Only the payload
// and the stream index are set; the time stamps keep the packet's defaults.
media_packet_ptr bytes_packet(const std::string& bytes, int stream) {
    auto p = common_media_packet2_t<>::create();
    auto set = p->properties();
    set->set_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), vq_buffer_copy);
    set->set_stream_index(stream);
    return p;
}

// Captures the level log's error lines for one scope.
struct error_log_capture : corvane_test::LevelLogCapture {
    error_log_capture() : LevelLogCapture(log_error) {}
};

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

TEST(FFmpegSetup, RunsOnceOnly) {
    // Static initialisation has already run it; a later call changes nothing.
    EXPECT_EQ(av_log_get_level(), AV_LOG_INFO);
    const int saved = av_log_get_level();
    // A level other than the one setup leaves behind: if init_ffmpeg did its work again, the level
    // would drop back to info and the check below would fail.
    av_log_set_level(AV_LOG_DEBUG);
    init_ffmpeg();
    EXPECT_EQ(av_log_get_level(), AV_LOG_DEBUG);
    // The log level belongs to the whole process, so it is put back for the tests that follow.
    av_log_set_level(saved);
}

// ---- interface -------------------------------------------------------------

struct recording_impl : media_muxer::Impl {
    // Not owned: the tests declare the vector before the muxer, so it outlives every call made
    // through it.
    std::vector<int>* indices;
    bool throw_on_close = false;
    explicit recording_impl(std::vector<int>* seen) : indices(seen) {}
    void write_packet(media_packet_ptr, int stream_index) override {
        indices->push_back(stream_index);
    }
    using media_muxer::Impl::write_packet;
    // Throws when asked to, which lets a test see how the muxer's destructor deals with a failing
    // close.
    void close() override {
        if (throw_on_close) BOOST_THROW_EXCEPTION(media_muxer::error_write_trailer());
    }
};

TEST(MuxerInterface, PacketAloneGoesToItsOwnStream) {
    std::vector<int> seen;
    media_muxer muxer(new recording_impl(&seen));
    muxer.write_packet(bytes_packet("a", 1));
    // The packet says stream 0 and the argument says 1. The argument must win, so both calls
    // record 1; a muxer that always used the packet's index would give {1, 0}.
    muxer.write_packet(bytes_packet("a", 0), 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    // recording_impl does not override these two, so the calls reach the base behaviour, which is
    // to refuse.
    EXPECT_THROW(muxer.set_options(media_settings::create()), errors::not_implemented);
    EXPECT_THROW(muxer.set_metadata(media_settings::create()), errors::not_implemented);
}

TEST(MuxerInterface, DestructorLogsAFailedCloseOnce) {
    error_log_capture capture;
    {
        std::vector<int> seen;
        // The muxer takes over the raw pointer and the test never deletes it. It is kept here only
        // to set the flag before the muxer is built.
        auto* impl = new recording_impl(&seen);
        impl->throw_on_close = true;
        media_muxer muxer(impl);
    }
    // The exception must end inside the destructor, since one leaving it would terminate the
    // process. The newline count shows that this message is the only error line written.
    EXPECT_EQ(count(capture.text(), "[media_muxer::~media_muxer] close failed"), 1u);
    EXPECT_EQ(count(capture.text(), "\n"), 1u);
}

TEST(MuxerInterface, ErrorKindsAndTexts) {
    struct Case {
        std::function<void()> thrower;
        const char* text;
        bool create_file;
    };
    // One row per error kind: how to throw it, the text expected from what(), and whether it must
    // arrive as the create-file error.
    const Case cases[] = {
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error("failed")); }, "muxer : failed", false},
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error_create_file()); },
         "muxer : create file error", true},
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error_invalid_format()); },
         "muxer : invalid format", false},
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error_write_header()); },
         "muxer : write header error", false},
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error_write_packet()); },
         "muxer : write packet error", false},
        {[] { BOOST_THROW_EXCEPTION(media_muxer::error_write_trailer()); },
         "muxer : write trailer error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool as_create = false;
        try {
            // Only the create-file row may land in the first handler. The other rows must arrive
            // as media_muxer::error, where their text is compared.
            c.thrower();
        } catch (const media_muxer::error_create_file&) {
            as_create = true;
        } catch (const media_muxer::error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(as_create, c.create_file);
        // Thrown a second time to show that every kind, create-file included, can also be caught
        // as errors::error.
        EXPECT_THROW(c.thrower(), errors::error);
    }
}

// ---- raw file ------------------------------------------------------------

TEST_F(MuxerTest, RawFileConcatenatesPayloadsInCallOrder) {
    // Ten bytes, none, then five: the file must hold exactly 15. The stream indices 0 and 1 differ
    // on purpose, as a raw file has no streams and just appends.
    const std::string p = path("out.ppm");
    {
        raw_file muxer(p);
        muxer.open();
        muxer.write_packet(bytes_packet(std::string(10, 'a'), 0), 0);
        muxer.write_packet(bytes_packet("", 1), 1);
        muxer.write_packet(bytes_packet("bcdef", 0), 0);
        // A null packet is skipped without an error and adds nothing to the file.
        muxer.write_packet(media_packet_ptr());
        muxer.close();
        // Closing again is harmless, but writing after a close is an error.
        muxer.close();
        EXPECT_THROW(muxer.write_packet(bytes_packet("x", 0), 0), errors::unexpected);
        EXPECT_THROW(muxer.set_options(media_settings::create()), errors::not_implemented);
    }
    EXPECT_EQ(read_file(p), std::string(10, 'a') + "bcdef");
}

TEST_F(MuxerTest, RawFileEmptiesExistingFileAndMakesDirectories) {
    const std::string existing = path("old.bin");
    // The temporary stream is closed at the end of this statement, so the old text is on disk
    // before the muxer touches the file.
    std::ofstream(existing) << "previous contents";
    { raw_file muxer(existing.c_str()); }
    // Building and releasing the muxer is enough to empty the file; neither open nor a write is
    // needed.
    EXPECT_EQ(fs::file_size(existing), 0u);

    // None of the three folders exists yet, so the constructor has to make them. There is no
    // explicit close either: the bytes must reach the disk through the destructor.
    const std::string nested = path("a/b/c/out.bin");
    {
        raw_file muxer(nested);
        muxer.write_packet(bytes_packet("xyz", 0));
    }
    EXPECT_EQ(read_file(nested), "xyz");

    // "plain" is an ordinary file, so no folder of that name can be made and the constructor must
    // fail.
    std::ofstream(path("plain")) << "x";
    EXPECT_THROW(raw_file(path("plain/below.bin")), media_muxer::error_create_file);
}

TEST_F(MuxerTest, RawFileReportsShortWrites) {
    // Linux offers this device, on which writing fails as if the disk were full. Where it is
    // missing, the test is skipped.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        // Small: the failure shows when the buffer is pushed out at close.
        raw_file muxer("/dev/full");
        // Four bytes fit in the stream's buffer, so this call succeeds and the error can only
        // appear later.
        muxer.write_packet(bytes_packet("tiny", 0));
        EXPECT_THROW(muxer.close(), media_muxer::error_write_packet);
        muxer.close();  // released already
    }
    {
        // Larger than the stream buffer: fwrite itself comes up short.
        raw_file muxer("/dev/full");
        // One mebibyte, 1 << 20 bytes, is sent in a single call, so the error must come from
        // write_packet rather than wait for close.
        EXPECT_THROW(muxer.write_packet(bytes_packet(std::string(1 << 20, 'z'), 0)),
                     media_muxer::error_write_packet);
        error_log_capture capture;  // the destructor's close may fail again
    }
}

// ---- creator -------------------------------------------------------------

TEST_F(MuxerTest, CreatorRejectsNamesOfNoKnownForm) {
    // Covers a missing slash, an unknown raw format, the wrong letter case, an empty name and an
    // unknown prefix. Matching is therefore case-sensitive and needs both parts of the name.
    for (const char* name :
         {"corvane", "corvane/avi", "ffmpeg", "Corvane/ppm", "FFMPEG/mp4", "", "raw/ppm"}) {
        SCOPED_TRACE(name);
        bool caught = false;
        try {
            // The muxer handler stands first, so a creator error that was also a
            // media_muxer::error would be caught there and reported. The two types have to stay
            // unrelated for callers that tell them apart.
            media_muxer_creator::create(name, path("x.out"));
        } catch (const media_muxer::error&) {
            ADD_FAILURE() << "caught as a muxer error";
        } catch (const media_muxer_creator::error_invalid_format& e) {
            caught = true;
            EXPECT_STREQ(e.what(), "corvane sdk error");
        }
        EXPECT_TRUE(caught);
    }
    // A refused name must not leave a file behind.
    EXPECT_FALSE(fs::exists(path("x.out")));
    // Here the prefix is known and only the container name is empty or unknown, so the failure
    // comes as the muxer's own invalid-format error, not the creator's.
    EXPECT_THROW(media_muxer_creator::create("ffmpeg/", path("x.out")),
                 media_muxer::error_invalid_format);
    EXPECT_THROW(media_muxer_creator::create("ffmpeg/no-such-container", path("x.out")),
                 media_muxer::error_invalid_format);
}

TEST_F(MuxerTest, CreatorMakesRawFileAtOnceIgnoringCodecs) {
    // Addresses of plain integers stand where codec contexts would go. Reading them as contexts
    // would be undefined, so this works only as long as the raw file leaves the list alone.
    int a = 0, b = 0;
    media_muxer_ptr m = media_muxer_creator::create("corvane/ppm", path("p/out.ppm"), {&a, &b});
    ASSERT_TRUE(m);
    // The file and its folder exist before any open or write, because the raw file is created in
    // the constructor.
    EXPECT_TRUE(fs::exists(path("p/out.ppm")));
    std::ofstream(path("plain")) << "x";
    // A failure in the constructor passes through the creator with its type unchanged.
    EXPECT_THROW(media_muxer_creator::create("corvane/ppm", path("plain/out.ppm")),
                 media_muxer::error_create_file);
}

// ---- FFmpeg muxer ----------------------------------------------------------

struct codec_free {
    // FFmpeg wants the address of the pointer so that it can null it. Here that is only the local
    // parameter, which is enough because the unique_ptr is giving the context up.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// Owns a context that the muxers see only as a bare pointer, so it has to be declared before the
// muxer that uses it.
typedef std::unique_ptr<AVCodecContext, codec_free> codec_ptr;

// Returns a configured but unopened context: the muxer must still be able to change its flags.
// With a time base of 1/25 each picture lasts one tick.
codec_ptr video_context(int w = 64, int h = 48) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    codec_ptr c(avcodec_alloc_context3(codec));
    c->width = w;
    c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = 10;
    // Without B-frames pictures are coded in display order, so packets come out in the order the
    // frames went in.
    c->max_b_frames = 0;
    return c;
}

// Like the video context, this is left unopened. It only describes a second stream, and no sound
// is encoded with it.
codec_ptr audio_context() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    codec_ptr c(avcodec_alloc_context3(codec));
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->time_base = AVRational{1, 44100};
    c->bit_rate = 128000;
    return c;
}

// Opens the encoder (after the muxer has set its flags, as the renderer does)
// and encodes `frames` grey pictures stamped 0, 1, 2, ...
std::vector<media_packet_ptr> encode_video(AVCodecContext* c, int frames) {
    // Opening fixes the encoder's setup, including whether its headers go into extradata, so flags
    // set on the context later would come too late.
    EXPECT_EQ(avcodec_open2(c, c->codec, nullptr), 0);
    std::vector<media_packet_ptr> out;
    // Takes packets until the encoder has none ready, which is the normal end both between frames
    // and after the flush. The packet allocated for that last attempt holds nothing and is freed
    // here.
    auto drain = [&] {
        for (;;) {
            AVPacket* p = av_packet_alloc();
            if (avcodec_receive_packet(c, p) < 0) {
                av_packet_free(&p);
                return;
            }
            // The shared pointer takes over the AVPacket along with its deleter. The context's
            // time base travels with the packet, so the muxer can convert the stamps to the
            // stream's own units.
            out.push_back(boost::make_shared<ff_media_packet>(
                AVPacketPtr(p, &details::_AVPacketDestruct), 0,
                vq_rational_t{c->time_base.num, c->time_base.den}));
        }
    };
    for (int i = 0; i < frames; ++i) {
        AVFrame* f = av_frame_alloc();
        f->format = c->pix_fmt;
        f->width = c->width;
        f->height = c->height;
        // Format, width and height must be set first, because the buffers are sized from them.
        av_frame_get_buffer(f, 0);
        // In 4:2:0 the two chroma planes have half the rows: for 64 x 48 the loop fills 48 rows of
        // luma and 24 of each chroma plane. The value 128 is neutral in chroma, hence grey.
        for (int p = 0; p < 3; ++p)
            std::memset(f->data[p], 128, f->linesize[p] * (p ? c->height / 2 : c->height));
        f->pts = i;
        avcodec_send_frame(c, f);
        // The encoder holds its own reference to the frame data, so the frame can go before its
        // packet comes out.
        av_frame_free(&f);
        drain();
    }
    // A null frame tells the encoder that the input has ended, and the last drain collects what it
    // still held. It takes no more frames after this, so each context is encoded from once.
    avcodec_send_frame(c, nullptr);
    drain();
    return out;
}

TEST_F(MuxerTest, StreamsFollowCodecContextsWithGlobalHeaders) {
    codec_ptr v = video_context(), a = audio_context();
    // mp4 keeps codec headers apart from the packets and needs the global header flag; the dvd
    // program stream below repeats them in the stream and must leave the flag clear.
    ff_simple_media_muxer_impl mp4("mp4", path("x.mp4"), {v.get(), a.get()});
    ASSERT_EQ(mp4.format_context()->nb_streams, 2u);
    EXPECT_TRUE(v->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_TRUE(a->flags & AV_CODEC_FLAG_GLOBAL_HEADER);

    codec_ptr v2 = video_context();
    ff_simple_media_muxer_impl mpeg("dvd", path("x.mpg"), {v2.get()});
    EXPECT_FALSE(v2->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    EXPECT_FALSE(fs::exists(path("x.mp4")));  // nothing on disk before open
}

TEST_F(MuxerTest, OpenRefusesNullCodecAndMissingFolder) {
    {
        error_log_capture capture;
        codec_ptr v = video_context();
        // The constructor accepts the null entry; it is open that refuses it. The log line names
        // its position, 1, while the exception text does not.
        ff_simple_media_muxer_impl m("mp4", path("x.mp4"), {v.get(), nullptr});
        try {
            m.open();
            FAIL() << "no error";
        } catch (const media_muxer::error& e) {
            EXPECT_STREQ(e.what(), "muxer : [ff_simple_media_muxer_impl::open] null codec");
        }
        EXPECT_NE(capture.text().find("[ff_simple_media_muxer_impl::open] null codec (1)"),
                  std::string::npos);
    }
    {
        error_log_capture capture;
        codec_ptr v = video_context();
        ff_simple_media_muxer_impl m("mp4", path("missing/dir/x.mp4"), {v.get()});
        // The encoder is opened properly so that the missing folder is the only thing wrong.
        ASSERT_EQ(avcodec_open2(v.get(), v->codec, nullptr), 0);
        try {
            m.open();
            FAIL() << "no error";
        } catch (const media_muxer::error_create_file& e) {
            EXPECT_EQ(media_test::api_of(e), "avio_open");
            ASSERT_NE(media_test::errno_of(e), nullptr);
            // FFmpeg returns negative codes, and the log line checked below shows the code that
            // way. The exception carries it as a positive number.
            EXPECT_GT(*media_test::errno_of(e), 0);
        }
        EXPECT_NE(capture.text().find("[ff_simple_media_muxer_impl::open] avio_open failed (-"),
                  std::string::npos);
    }
}

TEST_F(MuxerTest, WritesRescaledPacketsAndFinishesOnRelease) {
    const std::string out = path("clip.mp4");
    codec_ptr v = video_context();
    {
        // Anything after the container name is tolerated, so this still makes an mp4.
        media_muxer_ptr m = media_muxer_creator::create("ffmpeg/mp4/extra", out, {v.get()});
        // Encoding has to sit between creating the muxer and opening it: the constructor sets the
        // header flag, and the opened encoder supplies the headers that open writes.
        const auto packets = encode_video(v.get(), 30);
        ASSERT_EQ(packets.size(), 30u);
        auto settings = media_settings::create();
        // The "metadata:" prefix marks a container tag and is dropped from its name, so ffprobe
        // reports TAG:title. The key without the prefix must not cause an error.
        settings->set("metadata:title", "Holiday")->set("other", "x");
        m->set_metadata(settings);
        // The refused packet is written again below and must still count among the 30, so a failed
        // call may not use it up.
        EXPECT_THROW(m->write_packet(packets[0], 0), media_muxer::error);  // before open
        m->open();
        // Ignored as well: the packet count stays at 30.
        m->write_packet(media_packet_ptr(), 0);
        for (const auto& p : packets) m->write_packet(p, 0);
        // Released without close(): the destructor writes the trailer.
    }
    const std::string probe =
        run("ffprobe -v error -count_packets -show_entries "
            "stream=codec_name,nb_read_packets,time_base:format_tags=title -of default=nw=1 '" +
            out + "'")
            .out;
    EXPECT_NE(probe.find("codec_name=mpeg4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=30"), std::string::npos) << probe;
    // FFmpeg's mp4 writer doubles a small time scale until it reaches at least 10000. From 25,
    // nine doublings give 12800, so one picture lasts 512 ticks and picture 25 starts at 25 * 512
    // = 12800.
    EXPECT_NE(probe.find("time_base=1/12800"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:title=Holiday"), std::string::npos) << probe;
    // Stamp 25 in 1/25 is stored as 12800 in the stream's 1/12800.
    const std::string pts =
        run("ffprobe -v error -show_entries packet=pts -of csv=p=0 '" + out + "'").out;
    EXPECT_NE(pts.find("\n12800\n"), std::string::npos) << pts;
    // Decodes the whole clip with the error output joined to the normal one, so empty text means
    // that no error was reported.
    EXPECT_EQ(run("ffmpeg -v error -i '" + out + "' -f null - 2>&1").out, "");
}

TEST_F(MuxerTest, CloseLifecycleAndStreamIndexCheck) {
    codec_ptr v = video_context();
    ff_simple_media_muxer m("avi", path("clip.avi"), {v.get()});
    const auto packets = encode_video(v.get(), 3);
    m.open();
    // There is a single stream, so 0 is the only valid index. The refusals must leave the muxer
    // usable, as the three packets are written right after them.
    EXPECT_THROW(m.write_packet(packets[0], 1), media_muxer::error);
    EXPECT_THROW(m.write_packet(packets[0], -1), media_muxer::error);
    for (const auto& p : packets) m.write_packet(p, 0);
    m.close();
    m.close();
    try {
        m.write_packet(packets[0], 0);
        FAIL() << "no error";
    } catch (const media_muxer::error& e) {
        EXPECT_STREQ(e.what(), "muxer : failed");
    }
    // A closed muxer cannot be opened again; a new clip needs a new object.
    EXPECT_THROW(m.open(), media_muxer::error);
    EXPECT_NE(run("ffprobe -v error -count_frames -show_entries stream=nb_read_frames "
                  "-of default=nw=1 '" +
                  path("clip.avi") + "'")
                  .out.find("nb_read_frames=3"),
              std::string::npos);
}

TEST_F(MuxerTest, SetOptionsReachesContainerPrivateOptions) {
    codec_ptr v = video_context();
    const std::string out = path("fast.mp4");
    ff_simple_media_muxer m("mp4", out, {v.get()});
    auto settings = media_settings::create();
    // The key carries the option name and, in brackets, the type its value is read as.
    settings->set("ffmpeg/muxer/movflags[str]", "faststart");
    // Must come before open, since the container reads its options when the header is written.
    m.set_options(settings);
    const auto packets = encode_video(v.get(), 5);
    m.open();
    for (const auto& p : packets) m.write_packet(p, 0);
    m.close();
    // With faststart the index (moov) precedes the media data (mdat).
    const std::string bytes = read_file(out);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    // Without the option the index is written last, after the media data, so this order proves
    // that the setting arrived.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    auto bad = media_settings::create();
    bad->set("ffmpeg/muxer/probesize[int]", "many");
    // The context has already been drained, but it serves here only to describe a stream; this
    // muxer is never opened. The bad number is reported by set_options itself.
    ff_simple_media_muxer other("mp4", path("other.mp4"), {v.get()});
    EXPECT_THROW(other.set_options(bad), boost::bad_lexical_cast);
}

TEST_F(MuxerTest, FailedTrailerIsReportedByClose) {
    // With faststart the trailer reopens the file to move the index to the
    // front; a file removed meanwhile makes that fail.
    codec_ptr v = video_context();
    const std::string out = path("gone.mp4");
    ff_simple_media_muxer m("mp4", out, {v.get()});
    auto settings = media_settings::create();
    settings->set("ffmpeg/muxer/movflags[str]", "faststart");
    m.set_options(settings);
    const auto packets = encode_video(v.get(), 3);
    m.open();
    for (const auto& p : packets) m.write_packet(p, 0);
    // The muxer still has the file open, so on POSIX systems writing goes on after the name is
    // gone. Only opening it again by name fails.
    fs::remove(out);
    try {
        m.close();
        FAIL() << "no error";
    } catch (const media_muxer::error_write_trailer& e) {
        EXPECT_STREQ(e.what(), "muxer : write trailer error");
        EXPECT_EQ(media_test::api_of(e), "av_write_trailer");
    }
    m.close();  // nothing left to finish, and the trailer is not tried twice
    EXPECT_THROW(m.write_packet(packets[0], 0), media_muxer::error);
}

TEST_F(MuxerTest, ReleaseAfterFailedTrailerOnlyLogs) {
    // Declared outside the block so that it is still capturing when the muxer is released at the
    // block's end.
    error_log_capture capture;
    codec_ptr v = video_context();
    const std::string out = path("gone.mp4");
    {
        media_muxer_ptr m = media_muxer_creator::create("ffmpeg/mp4", out, {v.get()});
        auto settings = media_settings::create();
        settings->set("ffmpeg/muxer/movflags[str]", "faststart");
        m->set_options(settings);
        const auto packets = encode_video(v.get(), 2);
        m->open();
        for (const auto& p : packets) m->write_packet(p, 0);
        // Nobody calls close here, so the trailer fails inside the destructor, which may only log
        // the error.
        fs::remove(out);
    }
    EXPECT_EQ(count(capture.text(), "[media_muxer::~media_muxer] close failed"), 1u);
}

}  // namespace
