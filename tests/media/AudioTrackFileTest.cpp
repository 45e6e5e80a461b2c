/*
 * Tests the track that decodes a music file, using real clips: block sizes and time stamps,
 * resampling, seeking, looping, failures on opening and a read held up by a silent pipe. Later
 * tests open files through the asynchronous calls, which report on another thread, so results are
 * gathered under a mutex and waited for. The fixture makes the clips once and the tests share
 * them, while each test opens its own tracks. Positions and durations are in milliseconds.
 */
#include "corvane/media/audio_track.h"

#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "../support/ThreadWait.h"
#include "MediaTestSupport.h"

#include "corvane/errors.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane::media;
using namespace media_test;

// Clips made once for the whole suite with the ffmpeg command.
class AudioTrackFile : public ClipSuite<AudioTrackFile> {
protected:
    // The && chain stops at the first clip that fails and leaves ok_ false, so SetUp then reports
    // the cause in each test. The WAV clip is 22050 Hz mono, so reading it as CD stereo needs both
    // resampling and a second channel. The two sound streams of the MKV differ in rate and
    // channels, which lets a test see which one was decoded.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>("corvane-tracks");
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=";
        ok_ = make(tone + "22050:duration=10 -c:a pcm_s16le", "tone10.wav") &&
              make(tone + "44100:duration=10 -ac 2 -c:a libmp3lame -b:a 64k", "tone10.mp3") &&
              make("-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v mpeg4", "silent.mp4") &&
              make("-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 " + tone +
                       "22050:duration=1 " + tone +
                       "48000:duration=1 -map 0:v -map 1:a -map 2:a "
                       "-c:v mpeg4 -c:a pcm_s16le -ac:a:1 2",
                   "two_audio.mkv");
    }
    // A fatal failure in SetUp makes GoogleTest leave out the test body, so no test runs without
    // its clips.
    void SetUp() override { ASSERT_TRUE(ok_) << "ffmpeg could not make the test clips"; }

    // An empty path from the ffmpeg helper means that the clip was not made.
    static bool make(const std::string& args, const std::string& name) {
        return !dir_->ffmpeg(args, name).empty();
    }
    static std::string file(const std::string& name) { return dir_->file(name); }

    static bool ok_;
};
bool AudioTrackFile::ok_ = false;

// Gives a new object on each call, so comparing pointers can tell a copied format from the one
// handed over.
audio_format_ptr cd_format() {
    return audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
}

TEST_F(AudioTrackFile, ReadsWholeBlocksThenShortOneThenNothing) {
    audio_format_ptr cd = cd_format();
    audio_track_ptr track = audio_track_file::create(file("tone10.wav").c_str(), cd.get(), false);
    EXPECT_EQ(track->duration(), 10000);
    EXPECT_EQ(track->position(), 0);
    EXPECT_NE(track->format(), cd) << "the target format is copied";
    EXPECT_EQ(track->format()->sample_rate(), 44100);

    audio_data_timed_ptr first = track->read(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data->sample_count(), 44100);
    EXPECT_EQ(first->data->channels(), 2);
    EXPECT_EQ(first->data->sample_format(), vq_sample_fmt_s16);
    EXPECT_EQ(first->duration, 1000);
    EXPECT_EQ(first->time, 0);
    EXPECT_EQ(track->position(), 1000);
    EXPECT_GT(media_test::rms_s16(first->data), 1000);

    std::int64_t samples = first->data->sample_count();
    double last_duration = 0;
    // After the first 1000 ms, the 9000 left give twelve blocks of 700 and a short one of about
    // 600.
    while (audio_data_timed_ptr b = track->read(700)) {
        // The read has already moved the position on, so the block's start is the position less
        // its duration.
        EXPECT_EQ(b->time, track->position() - b->duration);
        samples += b->data->sample_count();
        last_duration = b->duration;
    }
    EXPECT_LT(last_duration, 700);
    // Resampled 2:1 with the resampler's tail pushed out at the end.
    EXPECT_NEAR(samples, 441000, 2);
    EXPECT_NEAR(track->position(), 10000, 0.1);
    EXPECT_FALSE(track->read(1000));

    // Reaching the end is not final: a seek back makes the track readable again, with whole blocks
    // from time 0.
    EXPECT_EQ(track->seek(0), 0);
    audio_data_timed_ptr again = track->read(1000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->time, 0);
    EXPECT_EQ(again->data->sample_count(), 44100);
}

TEST_F(AudioTrackFile, RequestsThatRoundToNoSampleGiveNothing) {
    audio_format_ptr cd = cd_format();
    audio_track_ptr track = audio_track_file::create(file("tone10.wav").c_str(), cd.get(), false);
    // 0.01 ms at 44100 Hz is 0.441 of a sample, which rounds to none.
    EXPECT_FALSE(track->read(0.01));
    EXPECT_FALSE(track->read(0));
    EXPECT_FALSE(track->read(-50));
    // Requests that gave nothing must not move the position either.
    EXPECT_EQ(track->position(), 0);
    EXPECT_EQ(track->read(10)->data->sample_count(), 441);
}

TEST_F(AudioTrackFile, SeekClampsToTheFile) {
    audio_format_ptr cd = cd_format();
    audio_track_ptr track = audio_track_file::create(file("tone10.wav").c_str(), cd.get(), false);
    // The return value is the position really taken, so a caller can see that 12000 became 10000.
    // The generated silent track, by contrast, accepts any position.
    EXPECT_EQ(track->seek(12000), 10000);
    EXPECT_FALSE(track->read(1000));
    EXPECT_EQ(track->seek(-100), 0);
    EXPECT_EQ(track->seek(5000), 5000);
    audio_data_timed_ptr b = track->read(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->time, 5000);
    EXPECT_EQ(b->data->sample_count(), 44100);
    // The read moved the position from 5000 to 6000, and skip adds 2000 to that.
    EXPECT_EQ(track->skip(2000), 8000);
    // The rest of the file, up to where the demuxer landed on its packet.
    EXPECT_NEAR(track->read(5000)->duration, 2000, 5);
}

// Twenty-five seconds from a 10 s clip cross the restart twice, at 10 s and 20 s. Blocks there
// must still be full, and the time stamps must run on and not fall back to 0.
TEST_F(AudioTrackFile, LoopingTrackRunsOnAcrossTheRestart) {
    audio_format_ptr cd = cd_format();
    audio_track_ptr track = audio_track_file::create(file("tone10.wav").c_str(), cd.get(), true);
    for (int i = 0; i < 25; ++i) {
        audio_data_timed_ptr b = track->read(1000);
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(b->time, 1000.0 * i);
        EXPECT_EQ(b->data->sample_count(), 44100) << i;
        EXPECT_GT(media_test::rms_s16(b->data), 1000) << "no gap at " << i;
    }
    EXPECT_EQ(track->position(), 25000);
    // When looping, the length of the file is no upper limit for a seek, and the position is not
    // wrapped to it. The lower limit of 0 stays.
    EXPECT_EQ(track->seek(25000), 25000);
    audio_data_timed_ptr b = track->read(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->time, 25000);
    EXPECT_EQ(track->seek(-5), 0);
}

// A null target format means no conversion: rate and channels are those of the file's first sound
// stream.
TEST_F(AudioTrackFile, WithoutTargetKeepsTheFirstAudioStreamsFormat) {
    audio_track_ptr wav = audio_track_file::create(file("tone10.wav").c_str(), nullptr, false);
    EXPECT_EQ(wav->format()->sample_rate(), 22050);
    EXPECT_EQ(wav->format()->channels(), 1);
    audio_data_timed_ptr b = wav->read(1000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data->sample_count(), 22050);
    EXPECT_EQ(b->duration, 1000);

    // Video first, then a 22050 Hz mono and a 48000 Hz stereo stream.
    audio_track_ptr mkv = audio_track_file::create(file("two_audio.mkv").c_str(), nullptr, false);
    EXPECT_EQ(mkv->format()->sample_rate(), 22050);
    EXPECT_EQ(mkv->format()->channels(), 1);
    std::int64_t samples = 0;
    while (audio_data_timed_ptr block = mkv->read(300)) samples += block->data->sample_count();
    // One second at 22050 Hz. Packets of the 48000 Hz stream, if decoded too, would raise the
    // count.
    EXPECT_EQ(samples, 22050) << "only the first audio stream's packets are decoded";
}

TEST_F(AudioTrackFile, OpeningFailures) {
    try {
        audio_track_file track(file("silent.mp4"), nullptr, false);
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a file without sound opened as music";
    } catch (const audio_track_file::error& e) {
        EXPECT_STREQ(e.what(), "audio_track_file error: no audio");
    }
    // Without a reason the text ends after the class name, with no colon.
    EXPECT_STREQ(audio_track_file::error().what(), "audio_track_file error");
    EXPECT_THROW(audio_track_file(file("missing.mp3"), nullptr, false), corvane::errors::failure);
}

// Music read from a pipe, as from a share that may go silent: a seek to the
// start right after the open asks nothing of the file (a pipe cannot seek),
// and while the pipe holds its next bytes back, the watch, asked through a
// fade-out over a proxy as the slideshow asks it, shows the read waiting
// since the time the track's clock told as it began. The bytes come and the
// read ends whole.
TEST_F(AudioTrackFile, AReadHeldByASilentPipeIsSeenOnTheWatch) {
    const audio_format_ptr cd = cd_format();
    const std::string pipe = file("held.mp3");
    boost::filesystem::copy_file(file("tone10.mp3"), pipe,
                                 boost::filesystem::copy_options::overwrite_existing);
    // The mutex guards the four variables below, which the pipe's callback and the test both use.
    // All are declared before `held`, so they are destroyed after it.
    std::mutex mutex;
    std::condition_variable changed;
    // The pipe stops after the piece numbered `silent_after` was taken.
    int pieces = 0;
    // The count of pieces starts at 1, so -1 matches none and the pipe flows freely at first.
    int silent_after = -1;
    bool silent = false;
    bool answers = false;
    corvane_test::held_file held(pipe);
    ASSERT_TRUE(held.made());
    held.answer(4096, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (++pieces != silent_after) return;
        silent = true;
        changed.notify_all();
        // The wait gives up the lock, so the test can look at `silent` and later set `answers`.
        changed.wait(lock, [&] { return answers; });
    });
    // The track's function holds a share of the clock, so the clock lives as long as that function
    // may be called. The test moves the time by storing into it.
    const auto clock = std::make_shared<std::atomic<std::int64_t>>(1000);
    const audio_track_ptr track =
        audio_track_file::create(pipe.c_str(), cd.get(), false, [clock] { return clock->load(); });
    audio_track_proxy proxy(track, {});
    audio_track_fade_out chain(&proxy);
    const std::shared_ptr<corvane::image::file_watch> watch = chain.watch();
    ASSERT_TRUE(watch);
    // The fade-out and the proxy pass on the file track's own watch, not one of their own.
    EXPECT_EQ(watch, track->watch());
    EXPECT_EQ(watch->waiting_since(), -1) << "no call under way";

    EXPECT_EQ(track->seek(0), 0);
    const audio_data_timed_ptr first = track->read(1000);
    ASSERT_TRUE(first);
    // The same clip read as an ordinary file gives the samples to compare with, which shows that
    // no bytes at the start of the pipe were lost.
    const audio_data_timed_ptr plain =
        audio_track_file::create(file("tone10.mp3").c_str(), cd.get(), false)->read(1000);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(values_of<std::int16_t>(first->data) == values_of<std::int16_t>(plain->data))
        << "the pipe's music from its start";

    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set only after the first block has come through, so neither the open nor that read is
        // held. The next piece taken is the one that stops the pipe.
        silent_after = pieces + 1;
    }
    // 0 means that the reading thread has not started yet.
    std::atomic<long> reader{0};
    std::future<audio_data_timed_ptr> reading = std::async(std::launch::async, [&] {
        reader = corvane_test::currentThreadId();
        return track->read(5000);
    });
    // Whatever way the test ends, the pipe answers before the read is waited for.
    std::shared_ptr<void> answering(nullptr, [&](void*) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            answers = true;
        }
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return silent; }));
    }
    // A silent pipe alone does not prove that the read is waiting, as it may still be working on
    // bytes that came earlier. So this polls until the thread is seen inside the read system call.
    ASSERT_TRUE(corvane_test::eventually([&] {
        return reader != 0 && corvane_test::blockedInSyscall(::getpid(), reader) == SYS_read;
    })) << "the read waits for the pipe";
    EXPECT_EQ(watch->waiting_since(), 1000);
    clock->store(6000);
    EXPECT_EQ(watch->waiting_since(), 1000) << "since the call began, whatever the time now";
    EXPECT_EQ(watch->now(), 6000);

    // Runs the deleter now, which lets the pipe go on; reading.get() would otherwise not return.
    answering.reset();
    const audio_data_timed_ptr rest = reading.get();
    ASSERT_TRUE(rest);
    // The read that was held still gives the full 5 s, not just the part that had come before the
    // pause.
    EXPECT_EQ(rest->data->sample_count(), 5 * 44100);
    EXPECT_EQ(watch->waiting_since(), -1);
}

TEST_F(AudioTrackFile, FadeOutOverProxyEndsTheMusicInSilence) {
    audio_format_ptr cd = cd_format();
    // The inner track loops without end, and the function's 10000 gives the proxy its length.
    auto proxy = boost::make_shared<audio_track_proxy>(
        audio_track_file::create(file("tone10.wav").c_str(), cd.get(), true),
        [](bool) { return 10000.0; });
    audio_track_fade_out fade(proxy.get());
    // What the engine sets for a 10 s show with 1 s transitions.
    fade.set_fade_out(10000 - 2000, 2000 - 200, 0);
    EXPECT_EQ(fade.duration(), 10000);

    std::vector<double> levels;
    audio_data_timed_ptr last;
    while (audio_data_timed_ptr b = fade.read(500)) {
        ASSERT_LT(levels.size(), 20u);
        levels.push_back(media_test::rms_s16(b->data));
        last = b;
    }
    ASSERT_EQ(levels.size(), 20u);
    for (int i = 0; i < 16; ++i) EXPECT_GT(levels[i], 2000) << i;
    // Block 16 is the first one in the ramp, so the comparison starts with block 17 against it.
    for (int i = 17; i < 20; ++i) EXPECT_LT(levels[i], levels[i - 1]) << i;
    // The last block reaches past the fade end at 9800 ms: silent there.
    const auto* s = reinterpret_cast<const std::int16_t*>(last->data->data());
    // The last block starts at 9500, so the fade ends 300 ms into it, at sample 13230. The 2 added
    // make up for cutting to a whole number and for rounding at the ramp's end.
    const int from = static_cast<int>((9800 - last->time) / 1000 * 44100) + 2;
    double tail = 0;
    for (int i = from * 2; i < last->data->sample_count() * 2; ++i) tail += std::abs(s[i]);
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(fade.position(), 10000);
}

// --------------------------------------------------------- opening a file

struct completion_log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<audio_track_ptr> tracks;
    std::vector<std::thread::id> threads;

    // Waits up to 30 s for `n` completions.
    bool wait_for(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Satisfied by more than `n` as well, so tests compare the exact size afterwards to catch
        // a second call. Returns false if the time runs out.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return tracks.size() >= n; });
    }
    // Held by every callback handed out, so it expires once each job that
    // got one has ended: no completion can come after that.
    std::shared_ptr<int> handed_out = std::make_shared<int>(0);
    // Meant to be called once, after the last callback() call: it gives up the log's own token, so
    // callbacks made later would carry none.
    bool jobs_ended() {
        const std::weak_ptr<int> left = handed_out;
        handed_out.reset();
        return corvane_test::eventually([&] { return left.expired(); });
    }
    audio_track_completion callback() {
        // The token is not used in the body; it is captured so that it lives as long as the
        // callback and its copies.
        return [this, token = handed_out](audio_track_ptr track) {
            // Notified under the lock: the waiter may destroy the log as
            // soon as it can take the lock again.
            std::lock_guard<std::mutex> lock(mutex);
            tracks.push_back(track);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    }
};

TEST_F(AudioTrackFile, OpensMp3OnAnotherThreadAndLoopsIt) {
    completion_log log;
    audio_track_request_t request;
    {
        // The format handed over need not outlive the call.
        audio_format_ptr cd = cd_format();
        // `cd` is destroyed at the end of this block, perhaps while the job is still opening the
        // file, so the call must not rely on the pointer later.
        request =
            open_audio_track_async(file("tone10.mp3").c_str(), cd.get(), true, log.callback());
    }
    EXPECT_GT(request, 0u);
    ASSERT_TRUE(log.wait_for(1));
    // From here on no callback can run, so the vectors are read without the lock and a count of 1
    // is final.
    ASSERT_TRUE(log.jobs_ended());
    ASSERT_EQ(log.tracks.size(), 1u) << "called once";
    EXPECT_NE(log.threads[0], std::this_thread::get_id());
    audio_track_ptr track = log.tracks[0];
    ASSERT_TRUE(track);
    EXPECT_EQ(track->position(), 0);
    // MP3 holds sound in whole frames of 1152 samples, about 26 ms at this rate, so its length is
    // not exactly 10000.
    EXPECT_NEAR(track->duration(), 10000, 100);
    EXPECT_EQ(track->format()->sample_rate(), 44100);

    for (int i = 0; i < 25; ++i) {
        audio_data_timed_ptr b = track->read(1000);
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(b->time, 1000.0 * i);
        EXPECT_EQ(b->data->sample_count(), 44100) << i;
        EXPECT_GT(media_test::rms_s16(b->data), 1000) << i;
    }
    EXPECT_EQ(track->position(), 25000);
}

// A file without sound, a missing file and a null path all end the same way: the callback is still
// called, with an empty pointer, and nothing is thrown at the caller.
TEST_F(AudioTrackFile, FailedOpensCompleteWithEmptyTrack) {
    completion_log log;
    open_audio_track_async(file("silent.mp4").c_str(), nullptr, true, log.callback());
    open_audio_track_async(file("missing.mp3").c_str(), nullptr, true, log.callback());
    open_audio_track_async(nullptr, nullptr, true, log.callback());
    ASSERT_TRUE(log.wait_for(3));
    ASSERT_TRUE(log.jobs_ended());
    ASSERT_EQ(log.tracks.size(), 3u);
    for (const audio_track_ptr& t : log.tracks) EXPECT_FALSE(t);
}

// Makes the earlier request finish last on purpose. Its tag is below `latest` once the second tag
// has been recorded, so its track is dropped and the WAV chosen later stays.
TEST_F(AudioTrackFile, LateCompletionOfEarlierRequestIsRecognisable) {
    // The caller keeps the latest choice: it records each request's tag and
    // ignores a completion whose tag is below the latest one it was given.
    std::mutex mutex;
    std::condition_variable changed;
    audio_track_request_t latest = 0;
    audio_track_ptr kept;
    bool second_done = false;
    int completions = 0;
    std::promise<void> all_done;

    auto accept = [&](audio_track_ptr track, audio_track_request_t tag) {
        std::lock_guard<std::mutex> lock(mutex);
        // Equal tags must pass, since the newest request carries exactly the recorded tag. It may
        // also complete before its tag is recorded; it is then above `latest` and still accepted.
        if (tag >= latest) kept = track;
        if (++completions == 2) all_done.set_value();
    };
    audio_track_tagged_completion first = [&](audio_track_ptr track, audio_track_request_t tag) {
        {
            // Finish only after the later request has completed.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return second_done; });
        }
        accept(track, tag);
    };
    audio_track_tagged_completion second = [&](audio_track_ptr track, audio_track_request_t tag) {
        // Stores the track before second_done is set, so the first callback, once woken, finds the
        // later result in place.
        accept(track, tag);
        std::lock_guard<std::mutex> lock(mutex);
        second_done = true;
        changed.notify_all();
    };

    const audio_track_request_t r1 =
        open_audio_track_async_tagged(file("tone10.mp3").c_str(), nullptr, true, first);
    {
        std::lock_guard<std::mutex> lock(mutex);
        latest = r1;
    }
    const audio_track_request_t r2 =
        open_audio_track_async_tagged(file("tone10.wav").c_str(), nullptr, true, second);
    {
        std::lock_guard<std::mutex> lock(mutex);
        latest = r2;
    }
    EXPECT_GT(r2, r1);
    // Becomes ready when both completions have been handled, in whichever order they came.
    ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(kept);
    // The rate tells the clips apart: the WAV has 22050 Hz, the MP3 44100.
    EXPECT_EQ(kept->format()->sample_rate(), 22050) << "the later choice (the WAV file) stays";
}

}  // namespace
