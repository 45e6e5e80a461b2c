/*
 * Opens generated clips through `av_video_file` and checks the picture and sound sides it hands
 * out: output format, timing, end of file, seeking, skipping and switching a side off. Both sides
 * draw on one file, so several tests read one to its end and then look at what the other still
 * delivers. Pictures come out 640 wide and sound as 44100 Hz stereo whatever the clip holds, and
 * times are in milliseconds. A null block or picture means there is nothing to read.
 */
#include "corvane/media/media_file_source.h"

#include "MediaTestSupport.h"

#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/video_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace corvane::media;
using namespace media_test;

// Clips made once for the whole suite with the ffmpeg command.
class MediaFileSource : public ClipSuite<MediaFileSource> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>("corvane-avfile");
        // Starts with a space so it can follow other arguments; the sound-only clip, where it
        // comes first, cuts that space off.
        const std::string tone = " -f lavfi -i sine=frequency=440:sample_rate=";
        const std::string one_picture = "-frames:v 1 -c:v png";
        // The chain stops at the first clip that cannot be made and leaves `ok_` false, so the
        // tests never run on a partial set.
        ok_ = make("-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=6" + tone +
                       "48000:duration=6 -ac 2 -c:v mpeg4 -q:v 31 -c:a aac -b:a 64k",
                   "full_hd.mp4") &&
              make("-f lavfi -i testsrc2=size=160x120:rate=25:duration=1" + tone +
                       "44100:duration=1 -c:v libx264 -preset ultrafast -bf 2 -g 25 "
                       "-pix_fmt yuv420p -c:a pcm_s16le -ac 2",
                   "b_frames.mkv") &&
              make("-f lavfi -i testsrc2=size=720x576 " + one_picture, "pal.mkv") &&
              // testsrc2 rounds sizes to even numbers; the scaler does not.
              make("-f lavfi -i testsrc2=size=1000x562 -vf scale=1000:563,format=rgb24 " +
                       one_picture,
                   "odd.mkv") &&
              make("-f lavfi -i testsrc2=size=854x480 " + one_picture, "fwvga.mkv") &&
              make(tone.substr(1) + "22050:duration=2 -c:a pcm_s16le", "tone.wav");
    }
    // A fatal failure here keeps the test body from running, so each test reports the missing
    // clips instead of failing on open.
    void SetUp() override { ASSERT_TRUE(ok_) << "ffmpeg could not make the test clips"; }

    static bool make(const std::string& args, const std::string& name) {
        return !dir_->ffmpeg(args, name).empty();
    }
    static std::string file(const std::string& name) { return dir_->file(name); }

    static bool ok_;
};
bool MediaFileSource::ok_ = false;

TEST_F(MediaFileSource, FullHdClipGivesSmallRgbPicturesAndCdSound) {
    av_video_file_ptr av = av_video_file::create(file("full_hd.mp4").c_str());
    video_source* video = av->video_source();
    audio_source* audio = av->audio_source();
    ASSERT_TRUE(video);
    ASSERT_TRUE(audio);

    video_format_ptr vf = video->format();
    // 1920x1080 scaled to a width of 640 gives 640 * 1080 / 1920 = 360 lines.
    EXPECT_EQ(vf->width(), 640);
    EXPECT_EQ(vf->height(), 360);
    EXPECT_EQ(vf->pixel_format(), 2);
    EXPECT_EQ(video->frame_rate(), 25);
    EXPECT_NEAR(video->duration(), 6000, 50);
    for (int i = 0; i < 3; ++i) {
        video_data_timed_ptr picture = video->read();
        ASSERT_TRUE(picture) << i;
        EXPECT_EQ(picture->data->width(), 640);
        EXPECT_EQ(picture->data->height(), 360);
        EXPECT_EQ(picture->data->pixel_format(), 2);
        // At 25 pictures a second each lasts 1000 / 25 = 40 ms, so the three start at 0, 40 and
        // 80.
        EXPECT_NEAR(picture->duration, 40, 0.01);
        EXPECT_NEAR(picture->time, 40.0 * i, 0.01);
        // The video position is the start of the picture last read, not its end.
        EXPECT_EQ(video->position(), picture->time);
    }

    audio_format_ptr af = audio->format();
    EXPECT_EQ(af->sample_rate(), 44100);
    EXPECT_EQ(af->sample_format(), vq_sample_fmt_s16);
    EXPECT_EQ(af->channels(), 2);
    EXPECT_EQ(af->channel_layout(), 3);
    EXPECT_NEAR(audio->duration(), 6000, 50);
    // The sound still begins at 0 although three pictures were read first: reading one side does
    // not use up the other. Ten milliseconds at 44100 Hz, resampled from 48000, are 441 samples.
    for (int i = 0; i < 2; ++i) {
        audio_data_timed_ptr block = audio->read(10);
        ASSERT_TRUE(block) << i;
        EXPECT_EQ(block->data->sample_count(), 441);
        EXPECT_EQ(block->data->channels(), 2);
        EXPECT_EQ(block->duration, 10);
        EXPECT_EQ(block->time, 10.0 * i);
    }
    // 0.01 ms is 0.44 of a sample at 44100 Hz, which leaves nothing to deliver.
    EXPECT_FALSE(audio->read(0.01)) << "a request of no whole sample";

    EXPECT_EQ(av->seek(5000), 5000);
    audio_data_timed_ptr after = audio->read(100);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->time, 5000);
    EXPECT_EQ(after->data->sample_count(), 4410);
    // Unlike the video side, the audio position is the end of the block last read: 5000 + 100.
    EXPECT_EQ(audio->position(), 5100);
    video_data_timed_ptr picture = video->read();
    ASSERT_TRUE(picture);
    // Sound resumes exactly at the target, but the picture is only held to a lower bound and may
    // come from before 5000.
    EXPECT_GE(picture->time, 4000);
    // The output width is fixed once the file is open, so a width in the settings changes nothing.
    av->apply_settings(corvane::media_settings::create()->set("width", "10"));
    EXPECT_EQ(video->format()->width(), 640);
}

TEST_F(MediaFileSource, EndOfFileDeliversEverythingHeldBack) {
    av_video_file_ptr av = av_video_file::create(file("b_frames.mkv").c_str());
    video_source* video = av->video_source();
    audio_source* audio = av->audio_source();
    ASSERT_TRUE(video && audio);

    int pictures = 0;
    double last = -1;
    while (video_data_timed_ptr picture = video->read()) {
        // Strictly rising times show that pictures arrive in display order, although B-frames are
        // stored in another.
        EXPECT_GT(picture->time, last);
        last = picture->time;
        ++pictures;
    }
    EXPECT_EQ(pictures, 25) << "the pictures the decoder reorders are not lost";
    // The last of 25 pictures starts at 24 * 40 = 960 ms.
    EXPECT_NEAR(last, 960, 0.5);
    EXPECT_FALSE(video->read());

    std::int64_t samples = 0;
    double last_block = 0;
    // The loop above already ran to the end of the file, yet the full second of sound must still
    // be there. It arrives as three blocks of 13230 samples and a rest of 4410, which is the 100
    // ms checked below.
    while (audio_data_timed_ptr block = audio->read(300)) {
        samples += block->data->sample_count();
        last_block = block->duration;
    }
    EXPECT_EQ(samples, 44100);
    EXPECT_NEAR(last_block, 100, 0.01) << "a last, shorter block";
    EXPECT_FALSE(audio->read(300));

    // A seek makes both sides readable again, from the start.
    EXPECT_EQ(av->seek(0), 0);
    video_data_timed_ptr first = video->read();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->time, 0, 0.5);
    ASSERT_TRUE(audio->read(300));
}

TEST_F(MediaFileSource, PictureHeightFollowsTheAspectTruncated) {
    struct Case {
        const char* file;
        // 640 * 576 / 720 is exactly 512, and 640 * 563 / 1000 = 360.32 gives 360. Only 640 * 480
        // / 854 = 359.72 tells truncation from rounding, which would give 360.
        int height;
    } cases[] = {{"pal.mkv", 512}, {"odd.mkv", 360}, {"fwvga.mkv", 359}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        av_video_file_ptr av = av_video_file::create(file(c.file).c_str());
        ASSERT_TRUE(av->video_source());
        // A file without sound has a null audio source, so callers must check before using it.
        EXPECT_FALSE(av->audio_source());
        EXPECT_EQ(av->video_source()->format()->height(), c.height);
        video_data_timed_ptr picture = av->video_source()->read();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->data->width(), 640);
        EXPECT_EQ(picture->data->height(), c.height);
        EXPECT_FALSE(av->video_source()->read());
    }
}

TEST_F(MediaFileSource, SoundOnlyFile) {
    av_video_file_ptr av = av_video_file::create(file("tone.wav").c_str());
    EXPECT_FALSE(av->video_source());
    audio_source* audio = av->audio_source();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->duration(), 2000);
    EXPECT_EQ(audio->skip_to(1000), 1000);
    audio_data_timed_ptr block = audio->read(500);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->time, 1000);
    // Half a second at the output rate of 44100 Hz. That it equals the clip's own rate is a
    // coincidence: unconverted, the block would hold 11025 samples. The mono tone also comes out
    // with two channels.
    EXPECT_EQ(block->data->sample_count(), 22050);
    EXPECT_EQ(block->data->channels(), 2);
}

TEST_F(MediaFileSource, SwitchedOffSideQueuesNothing) {
    av_video_file_ptr av = av_video_file::create(file("b_frames.mkv").c_str());
    video_source* video = av->video_source();
    audio_source* audio = av->audio_source();
    video->set_enabled(false);
    EXPECT_FALSE(video->is_enabled());
    EXPECT_FALSE(video->read());
    // Drains the sound to the end of the file, passing the video packets on the way while that
    // side is off.
    while (audio->read(500)) {
    }
    // Back on at the end of the file: its packets were dropped on the way.
    video->set_enabled(true);
    EXPECT_TRUE(video->is_enabled());
    EXPECT_FALSE(video->read());

    // Turning a side on that is on changes nothing; after a seek both play.
    av->seek(0);
    audio->set_enabled(true);
    video_data_timed_ptr picture = video->read();
    ASSERT_TRUE(picture);
    // Switching off takes effect at once, even with sound left to read after the seek.
    audio->set_enabled(false);
    EXPECT_FALSE(audio->read(100));
}

TEST_F(MediaFileSource, VideoSkipDropsPicturesUpToTheDelta) {
    av_video_file_ptr av = av_video_file::create(file("full_hd.mp4").c_str());
    // Only pictures matter here, so the sound side is off and keeps no packets while they are
    // skipped.
    av->audio_source()->set_enabled(false);
    video_source* video = av->video_source();
    EXPECT_EQ(video->skip_to(0), 0);
    // Returns the time of the last dropped picture, 24 * 40 = 960, not the 1000 asked for; the
    // next read then starts at 1000.
    EXPECT_NEAR(video->skip_to(1000), 960, 0.01) << "25 pictures read and dropped";
    video_data_timed_ptr next = video->read();
    ASSERT_TRUE(next);
    EXPECT_NEAR(next->time, 1000, 0.01);
}

TEST_F(MediaFileSource, MissingFileFailsToOpen) {
    // Failure to open is reported by an exception from `create`, not by a null pointer.
    EXPECT_THROW(av_video_file::create(file("missing.mp4").c_str()), corvane::errors::failure);
}

}  // namespace
