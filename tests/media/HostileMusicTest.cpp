// Music files that give no audio, or claim an absurd sample rate: opening
// fails with a clear error, or reading ends, instead of rewinding for ever.
#include "corvane/media/audio_track.h"

#include "../support/BoundedRun.h"
#include "../support/ScratchFolder.h"

#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/media_file_source.h"
#include "corvane/media/media_source.h"

#include <gtest/gtest.h>
#include <boost/exception/errinfo_file_name.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using corvane::media::audio_track_file;
using corvane::media::audio_track_ptr;
using corvane::media::av_video_file;
using corvane::media::av_video_file_ptr;
using corvane_test::run_bounded;

namespace {

// A 16-bit stereo WAV of `frames` silent frames whose header declares `rate`.
void write_wav(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    const std::uint32_t data = frames * 4;
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(rate);
    u32(rate * 4u);  // wraps for absurd rates, as such files do
    u16(4);
    u16(16);
    out << "data";
    u32(data);
    for (std::uint32_t i = 0; i < data; ++i) out.put('\0');
}

struct RealFile {
    int rate;
    const char* codec;
    const char* name;
};
const RealFile real_files[] = {
    {8000, "pcm_s16le", "8k.wav"},     {11025, "libmp3lame", "11k.mp3"},
    {22050, "flac", "22k.flac"},       {44100, "libmp3lame", "44k.mp3"},
    {48000, "aac", "48k.m4a"},         {96000, "flac", "96k.flac"},
    {192000, "pcm_s24le", "192k.wav"},
};

class HostileMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new corvane_test::ScratchFolder("corvane-hostile-music");
        // One second of video beside an audio stream without a single packet.
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y "
            "-f lavfi -i testsrc2=size=64x48:rate=10 "
            "-f lavfi -i 'anullsrc=r=44100:cl=stereo,atrim=end_sample=0' "
            "-t 1 -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le '" +
            dir_->file("empty-audio.mkv") + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        // Half a second of a tone at rates and in codecs music comes in.
        for (const RealFile& f : real_files) {
            const std::string tone =
                "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                "sine=frequency=440:sample_rate=" +
                std::to_string(f.rate) + ":duration=0.5 -ac 2 -c:a " + f.codec + " '" +
                dir_->file(f.name) + "'";
            ASSERT_EQ(0, std::system(tone.c_str())) << tone;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static corvane_test::ScratchFolder* dir_;
};

corvane_test::ScratchFolder* HostileMusic::dir_ = nullptr;

// An audio stream without packets ends the track, looping or not, also after
// a seek back to the start.
TEST_F(HostileMusic, EmptyAudioStreamEnds) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        audio_track_ptr track =
            audio_track_file::create(dir_->file("empty-audio.mkv").c_str(), nullptr, loop);
        run_bounded([&] {
            EXPECT_FALSE(track->read(50));
            EXPECT_FALSE(track->read(50));
            track->seek(0);
            EXPECT_FALSE(track->read(50));
        });
    }
}

TEST_F(HostileMusic, SampleRateOutsideRangeIsRefusedAtOpen) {
    // Rates a track refuses, and rates it opens with a read long enough for
    // at least one sample.
    const struct {
        std::uint32_t rate;
        bool opens;
        double read_ms;
    } cases[] = {
        {2147483647u, false, 0}, {768001, false, 0}, {768000, true, 50},
        {8000, true, 50},        {1, true, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir_->file("rate.wav");
        write_wav(path, c.rate, 16);
        for (const bool loop : {false, true}) {
            audio_track_ptr track;
            std::string error;
            try {
                track = audio_track_file::create(path.c_str(), nullptr, loop);
            } catch (const audio_track_file::error& e) {
                error = e.what();
            }
            if (!c.opens) {
                EXPECT_EQ("audio_track_file error: unsupported sample rate " +
                              std::to_string(c.rate) + " Hz",
                          error);
                continue;
            }
            ASSERT_TRUE(track) << error;
            // Sixteen frames: a looping track plays them again and again.
            run_bounded([&] {
                ASSERT_TRUE(track->read(c.read_ms));
                if (loop) {
                    EXPECT_TRUE(track->read(c.read_ms));
                }
            });
        }
    }
}

TEST_F(HostileMusic, TargetRateOutsideRangeIsRefused) {
    const std::string path = dir_->file("plain.wav");
    write_wav(path, 44100, 441);
    const corvane::media::audio_format_ptr absurd =
        corvane::media::audio_format::create(2000000, corvane::media::vq_sample_fmt_s16, 2, 3);
    EXPECT_THROW(audio_track_file::create(path.c_str(), absurd.get(), true),
                 audio_track_file::error);
}

// The media file source refuses a rate no audio format carries before it
// sets up a decoder or a resampler, naming the file; the resampler would
// otherwise build filters in proportion to the rate.
TEST_F(HostileMusic, SourceRefusesRatesPastWhatAudioCarries) {
    for (const std::uint32_t rate : {768001u, 100000000u, 1140000000u, 2147483647u}) {
        SCOPED_TRACE(rate);
        const std::string path = dir_->file("absurd.wav");
        write_wav(path, rate, 16);
        try {
            av_video_file::create(path.c_str());
            ADD_FAILURE() << "opened";
        } catch (const corvane::errors::failure& e) {
            EXPECT_STREQ(("unsupported sample rate " + std::to_string(rate) + " Hz").c_str(),
                         e.what());
            const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
            ASSERT_TRUE(file);
            EXPECT_EQ(path, *file);
        }
    }
    // The highest rate an audio format carries still opens and plays.
    const std::string path = dir_->file("768k.wav");
    write_wav(path, 768000, 768);
    av_video_file_ptr source = av_video_file::create(path.c_str());
    ASSERT_TRUE(source->audio_source());
    EXPECT_TRUE(source->audio_source()->read(1));
}

TEST_F(HostileMusic, RealFilesAtUsualRatesOpen) {
    for (const RealFile& f : real_files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir_->file(f.name);
        av_video_file_ptr source = av_video_file::create(path.c_str());
        ASSERT_TRUE(source->audio_source());
        const corvane::media::audio_data_timed_ptr block = source->audio_source()->read(100);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->data->sample_count(), 4410);

        audio_track_ptr track = audio_track_file::create(path.c_str(), nullptr, false);
        EXPECT_EQ(track->format()->sample_rate(), f.rate);
        ASSERT_TRUE(track->read(100));
    }
}

}  // namespace
