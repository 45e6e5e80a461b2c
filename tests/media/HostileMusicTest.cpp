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

// A WAV of `frames` frames whose header declares `rate`, `channels` and the
// sample format (1 integer PCM, 3 float, of `bits` bits); every byte of the
// samples is `fill`.
struct Wav {
    std::uint32_t rate;
    std::uint16_t channels = 2;
    std::uint32_t frames = 16;
    std::uint16_t format = 1;
    std::uint16_t bits = 16;
    char fill = '\0';
};

void write_wav(const std::string& path, const Wav& wav) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    const std::uint16_t align = static_cast<std::uint16_t>(wav.channels * (wav.bits / 8));
    const std::uint32_t data = wav.frames * align;
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(wav.format);
    u16(wav.channels);
    u32(wav.rate);
    u32(wav.rate * align);  // wraps for absurd rates, as such files do
    u16(align);
    u16(wav.bits);
    out << "data";
    u32(data);
    out << std::string(data, wav.fill);
}

// A 16-bit stereo WAV of `frames` silent frames whose header declares `rate`.
void write_wav(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
    write_wav(path, Wav{rate, 2, frames});
}

struct RealFile {
    int rate;
    const char* codec;
    const char* name;
};
const RealFile real_files[] = {
    {4000, "pcm_s16le", "4k.wav"},     {6000, "pcm_s16le", "6k.wav"},
    {7350, "aac", "7k.m4a"},           {8000, "libmp3lame", "8k.mp3"},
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
    // Rates a track refuses (past what audio carries, or below what any
    // audio file uses), and rates it opens with a read long enough for at
    // least one sample.
    const struct {
        std::uint32_t rate;
        bool opens;
    } cases[] = {
        {2147483647u, false}, {768001, false}, {768000, true}, {8000, true}, {7999, true},
        {4000, true},         {3999, false},   {2, false},     {1, false},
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
                const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
                ASSERT_TRUE(file);
                EXPECT_EQ(path, *file);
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
                ASSERT_TRUE(track->read(50));
                if (loop) {
                    EXPECT_TRUE(track->read(50));
                }
            });
        }
    }
}

// Streams that ask more of every second than music does, or give almost
// nothing of it, are refused at open by both readers, which name the file;
// music at the edges of what is ordinary opens. Natively and converted to
// the render's format.
TEST_F(HostileMusic, StreamsNoMusicNeedsAreRefusedAtOpen) {
    const std::string two_hertz = dir_->file("2hz.mkv");
    {
        const std::string wav = dir_->file("2hz.wav");
        write_wav(wav, Wav{2, 2, 4600, 1, 16, '\x11'});
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + wav +
                                    "' -c:a copy '" + two_hertz + "'";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
    const struct {
        const char* what;
        Wav wav;  // unless `file` is given
        const char* file;
        const char* refusal;  // null: opens
    } cases[] = {
        {"four 8-channel float frames at 768 kHz", Wav{768000, 8, 4, 3, 32}, nullptr,
         "unsupported audio of 8 channels of 4-byte samples at 768000 Hz"},
        {"one 512-channel frame at 768 kHz", Wav{768000, 512, 1}, nullptr,
         "unsupported audio of 512 channels at 768000 Hz"},
        {"one 512-channel frame at 44.1 kHz", Wav{44100, 512, 1}, nullptr,
         "unsupported audio of 512 channels at 44100 Hz"},
        {"PCM at 2 Hz in Matroska", Wav{}, "2hz.mkv", "unsupported sample rate 2 Hz"},
        {"stereo float at 768 kHz", Wav{768000, 2, 768, 3, 32}, nullptr, nullptr},
        {"8 channels of 32 bits at 192 kHz", Wav{192000, 8, 192, 1, 32}, nullptr, nullptr},
        {"8 channels of doubles at 192 kHz", Wav{192000, 8, 192, 3, 64}, nullptr,
         "unsupported audio of 8 channels of 8-byte samples at 192000 Hz"},
        {"one stereo frame", Wav{44100, 2, 1}, nullptr, nullptr},
    };
    const corvane::media::audio_format_ptr render =
        corvane::media::audio_format::create(44100, corvane::media::vq_sample_fmt_s16, 2, 3);
    const corvane::media::audio_format* const targets[] = {render.get(), nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir_->file("stream.wav");
        if (c.file)
            path = dir_->file(c.file);
        else
            write_wav(path, c.wav);
        for (const corvane::media::audio_format* target : targets) {
            std::string refused;
            try {
                audio_track_ptr track = audio_track_file::create(path.c_str(), target, true);
                run_bounded([&] { EXPECT_TRUE(track->read(100)); });
            } catch (const audio_track_file::error& e) {
                refused = e.what();
                const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
                ASSERT_TRUE(file);
                EXPECT_EQ(path, *file);
            }
            EXPECT_EQ(refused,
                      c.refusal ? std::string("audio_track_file error: ") + c.refusal : "");
        }
        std::string refused;
        try {
            av_video_file_ptr source = av_video_file::create(path.c_str());
            ASSERT_TRUE(source->audio_source());
            run_bounded([&] { EXPECT_TRUE(source->audio_source()->read(100)); });
        } catch (const corvane::errors::failure& e) {
            refused = e.what();
            const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
            ASSERT_TRUE(file);
            EXPECT_EQ(path, *file);
        }
        EXPECT_EQ(refused, c.refusal ? c.refusal : "");
    }
}

// A looping file whose whole pass is short plays from memory once it was
// read through: a file of a few frames is not rewound thousands of times a
// second, and what was read keeps playing even when the file changes under
// it. Packed and planar samples, natively and converted; a seek folds into
// the held pass.
TEST_F(HostileMusic, ShortFilesLoopFromMemory) {
    const struct {
        const char* what;
        Wav wav;  // unless `file` is given
        const char* file;
        double pass_ms;  // at least one whole pass
    } cases[] = {
        {"one stereo frame", Wav{44100, 2, 1, 1, 16, '\x11'}, nullptr, 1},
        {"three 8-channel 32-bit frames at 192 kHz", Wav{192000, 8, 3, 1, 32, '\x11'}, nullptr, 1},
        {"half a second of MP3 (planar)", Wav{}, "44k.mp3", 600},
    };
    const corvane::media::audio_format_ptr render =
        corvane::media::audio_format::create(44100, corvane::media::vq_sample_fmt_s16, 2, 3);
    const corvane::media::audio_format* const targets[] = {render.get(), nullptr};
    const auto sounds = [](const corvane::media::audio_data_timed_ptr& block) {
        const corvane::media::audio_data& data = *block->data;
        for (std::int32_t i = 0; i < data.byte_size(); ++i)
            if (data.data()[i] != 0) return true;
        return false;
    };
    for (const auto& c : cases) {
        for (const corvane::media::audio_format* target : targets) {
            SCOPED_TRACE(std::string(c.what) + (target ? ", converted" : ", native"));
            const std::string path = dir_->file("loop.bin");
            if (c.file) {
                std::ifstream in(dir_->file(c.file), std::ios::binary);
                std::ofstream(path, std::ios::binary) << in.rdbuf();
            } else {
                write_wav(path, c.wav);
            }
            audio_track_ptr track = audio_track_file::create(path.c_str(), target, true);
            const int rate = track->format()->sample_rate();
            run_bounded([&] {
                for (double read = 0; read < c.pass_ms; read += 100) ASSERT_TRUE(track->read(100));
                // The same size, nothing but zero bytes.
                {
                    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                    file.seekg(0, std::ios::end);
                    const std::streamoff size = file.tellg();
                    file.seekp(0);
                    file << std::string(static_cast<std::size_t>(size), '\0');
                }
                corvane::media::audio_data_timed_ptr block;
                for (int i = 0; i < 20; ++i) {
                    block = track->read(100);
                    ASSERT_TRUE(block);
                    ASSERT_EQ(block->data->sample_count(), rate / 10);
                }
                EXPECT_TRUE(sounds(block));
                EXPECT_DOUBLE_EQ(track->seek(12345), 12345);
                block = track->read(100);
                ASSERT_TRUE(block);
                EXPECT_EQ(block->data->sample_count(), rate / 10);
                EXPECT_TRUE(sounds(block));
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
