#include "multimedia/AudioPlayer.h"

#include "PreviewTestSupport.h"
#include "SoundServer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace app_test;
using Multimedia::AudioPlayer;
using Multimedia::Player;

// An av_source with neither pictures nor sound.
class EmptySource : public corvane::media::av_source::Impl {
public:
    corvane::media::video_source* video_source() override { return nullptr; }
    corvane::media::audio_source* audio_source() override { return nullptr; }
    double seek(double time) override { return time; }
    void apply_settings(corvane::media_settings_ptr) override {}
};

float peak(const std::vector<float>& samples) {
    float level = 0;
    for (float s : samples) level = std::max(level, std::fabs(s));
    return level;
}

long long nonZeroFrames(const std::vector<float>& samples) {
    long long count = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        if (samples[i] != 0 || samples[i + 1] != 0) ++count;
    return count;
}

std::vector<std::string> warnings(const corvane_test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.severity == 3) lines.push_back(record.message);
    return lines;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    // Plays until the clock has moved `ms` past where it stands.
    bool playOn(AudioPlayer& player, qint64 ms) {
        const qint64 from = player.time();
        return waitFor([&] { return player.time() >= from + ms; });
    }

    corvane_test::GeneratedFolder folder_{"audio-player"};
    SoundServer server_;
};

// How far the clock can stand ahead of the wall time since a start: the
// output asks for its first buffers at once, each stamped with the time it
// will be heard, up to the stream's latency (at least 100 ms) ahead.
constexpr qint64 kOutputAheadMs = 250;

// The ThreadSanitizer list runs these.
using AudioPlayerThreads = AudioPlayerTest;

TEST_F(AudioPlayerTest, TheClockFollowsTheOutputAtRealTimeRate) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 10);
    AudioPlayer player;
    ASSERT_TRUE(openShow(player, show));
    ASSERT_EQ(player.state(), Player::PauseState);
    EXPECT_EQ(player.maxTime(), 10000);
    EXPECT_EQ(player.time(), 0);

    QSignalSpy times(&player, &AudioPlayer::timeChanged);
    player.play();
    ASSERT_EQ(player.state(), Player::PlayState);
    // Past the start, where the sound server may still be filling up.
    ASSERT_TRUE(waitFor([&] { return player.time() >= 500; }));
    QElapsedTimer wall;
    wall.start();
    const qint64 from = player.time();
    ASSERT_TRUE(waitFor([&] { return wall.elapsed() >= 3000; }));
    const double rate = static_cast<double>(player.time() - from) / wall.elapsed();
    // Never ahead of the output; a loaded machine may starve it for a while.
    EXPECT_LE(rate, 1.1);
    EXPECT_GE(rate, 0.5);
    EXPECT_GT(times.count(), 10) << "the position is reported while playing";
    EXPECT_FALSE(times.last().at(1).toBool());

    player.pause();
    EXPECT_EQ(player.state(), Player::PauseState);
    const qint64 paused = player.time();
    EXPECT_GE(paused, from + 1500);
    // The output may already have played a buffer or two when time() is read.
    QElapsedTimer resumed;
    resumed.start();
    player.play();
    const qint64 again = player.time();
    EXPECT_GE(again, paused) << "playing again starts where it paused";
    EXPECT_LE(again, paused + resumed.elapsed() + kOutputAheadMs)
        << "playing again starts where it paused";
    ASSERT_TRUE(playOn(player, 300));
    EXPECT_LT(player.time(), paused + 5000);
}

TEST_F(AudioPlayerTest, SeeksLandWhereAsked) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 10);
    AudioPlayer player;
    ASSERT_TRUE(openShow(player, show));
    QSignalSpy times(&player, &AudioPlayer::timeChanged);

    const struct {
        qint64 target;
        qint64 lands;
    } paused[] = {{4000, 4000}, {9999, 9999}, {-1, 0}, {10001, 0}, {10000, 10000}, {2500, 2500}};
    for (const auto& c : paused) {
        SCOPED_TRACE(c.target);
        times.clear();
        player.setTime(c.target);
        EXPECT_EQ(player.state(), Player::PauseState);
        EXPECT_EQ(player.time(), c.lands);
        ASSERT_EQ(times.count(), 1);
        EXPECT_EQ(times.at(0).at(0).toLongLong(), c.lands);
        EXPECT_TRUE(times.at(0).at(1).toBool());
    }
    times.clear();
    player.setTime(2500);
    EXPECT_EQ(times.count(), 0) << "the position it stands at already";

    player.play();
    ASSERT_TRUE(playOn(player, 200));
    QElapsedTimer sought;
    sought.start();
    player.setTime(7000);
    const qint64 landed = player.time();
    EXPECT_EQ(player.state(), Player::PlayState);
    EXPECT_GE(landed, 7000);
    EXPECT_LE(landed, 7000 + sought.elapsed() + kOutputAheadMs);
    EXPECT_TRUE(times.last().at(1).toBool());
    ASSERT_TRUE(playOn(player, 300)) << "it plays on from there";
    // The server may hold a new stream back for a moment, and the clock
    // then catches up with the time that went by: never more than that.
    EXPECT_LE(player.time(), 7000 + sought.elapsed() + kOutputAheadMs);
    QElapsedTimer replayed;
    replayed.start();
    player.replay();
    EXPECT_LE(player.time(), replayed.elapsed() + kOutputAheadMs);
    EXPECT_EQ(player.state(), Player::PlayState);
}

TEST_F(AudioPlayerTest, TheEndOfTheMusicRewindsAndPausesWithOnlySilenceAfterIt) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 2);
    AudioPlayer player;
    ASSERT_TRUE(openShow(player, show));
    ASSERT_EQ(player.maxTime(), 2000);
    QSignalSpy completed(&player, &AudioPlayer::completed);
    QSignalSpy times(&player, &AudioPlayer::timeChanged);
    Recorder recorder(server_);
    ASSERT_TRUE(recorder.waitForMore(0.1)) << "the recorder runs";

    player.play();
    ASSERT_TRUE(waitForSignals(completed, 1));
    EXPECT_EQ(player.state(), Player::PauseState);
    EXPECT_EQ(player.time(), 0);
    for (const QList<QVariant>& report : times) EXPECT_LE(report.at(0).toLongLong(), 2000);
    ASSERT_TRUE(recorder.waitForMore(0.5));
    recorder.stop();
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(times.last().at(0).toLongLong(), 0);
    EXPECT_TRUE(times.last().at(1).toBool());

    const std::vector<float> samples = recorder.samples();
    EXPECT_NEAR(peak(samples), kToneLevel, 0.005);
    // The tone, and nothing but silence once it is over: never more sound
    // than the tone has frames. (The server may lose a little of the tone to
    // its own start, so the lower bound is loose.)
    const long long tone = 2 * 44100;
    EXPECT_LE(nonZeroFrames(samples), tone);
    EXPECT_GE(nonZeroFrames(samples), tone * 8 / 10);
}

TEST_F(AudioPlayerTest, VolumeScalesTheOutputAndMuteSilencesIt) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 20);
    AudioPlayer player;
    QSignalSpy volume(&player, &AudioPlayer::volumeChanged);
    QSignalSpy muted(&player, &AudioPlayer::mutedChanged);
    player.setVolume(50);
    EXPECT_EQ(player.volume(), 50);
    ASSERT_TRUE(openShow(player, show));
    player.play();
    ASSERT_TRUE(playOn(player, 300));
    {
        Recorder half(server_);
        ASSERT_TRUE(half.waitForMore(0.5));
        half.stop();
        EXPECT_NEAR(peak(half.samples()), kToneLevel / 2, 0.005);
    }

    player.setMuted(true);
    EXPECT_TRUE(player.muted());
    EXPECT_EQ(player.volume(), 0);
    ASSERT_EQ(volume.count(), 2);
    EXPECT_EQ(volume.last().at(0).toInt(), 0);
    ASSERT_EQ(muted.count(), 1);
    // What was queued before muting plays out first.
    ASSERT_TRUE(playOn(player, 600));
    {
        Recorder silent(server_);
        ASSERT_TRUE(silent.waitForMore(0.5));
        silent.stop();
        EXPECT_EQ(peak(silent.samples()), 0.0f);
    }

    player.setVolume(80);
    EXPECT_FALSE(player.muted()) << "a new volume unmutes";
    EXPECT_EQ(player.volume(), 80);
    EXPECT_EQ(muted.last().at(0).toBool(), false);
    EXPECT_EQ(volume.last().at(0).toInt(), 80);
    ASSERT_TRUE(playOn(player, 600));
    Recorder loud(server_);
    ASSERT_TRUE(loud.waitForMore(0.5));
    loud.stop();
    EXPECT_NEAR(peak(loud.samples()), kToneLevel * 0.8, 0.005);
}

TEST_F(AudioPlayerThreads, VolumeChangesWhilePlaying) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 10);
    AudioPlayer player;
    ASSERT_TRUE(openShow(player, show));
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.time() > 0; }));
    const qint64 until = player.time() + 1000;
    int step = 0;
    ASSERT_TRUE(waitFor([&] {
        player.setVolume(step % 2 ? 30 : 70);
        if (step++ % 5 == 0) player.setMuted(!player.muted());
        QTest::qWait(3);
        return player.time() >= until;
    }));
    player.pause();
    EXPECT_EQ(player.state(), Player::PauseState);
}

TEST_F(AudioPlayerThreads, TwoPlayersShareTheOutputAndOneMayGoFirst) {
    ASSERT_TRUE(server_.ready());
    const auto first = makeMusicShow(folder_, 10);
    const auto second = makeMusicShow(folder_, 10);
    auto player = std::make_unique<AudioPlayer>();
    AudioPlayer other;
    ASSERT_TRUE(openShow(*player, first));
    ASSERT_TRUE(openShow(other, second));
    player->play();
    other.play();
    ASSERT_TRUE(playOn(*player, 200));
    ASSERT_TRUE(playOn(other, 200));

    player.reset();
    EXPECT_EQ(other.state(), Player::PlayState);
    ASSERT_TRUE(playOn(other, 500)) << "the other player plays on";
    other.pause();
    other.play();
    EXPECT_EQ(other.state(), Player::PlayState) << "PortAudio is still there";
}

// Every call into the source waits while the gate is shut, as the reads of
// a share that stopped answering do: the player's calls return all the
// same, the clock waits for the music, and none of them reaches the source
// from the GUI thread. Once the source answers, the answer of a superseded
// seek is dropped; a player let go meanwhile leaves its source to the
// worker.
TEST_F(AudioPlayerThreads, AStuckSourceHoldsOnlyTheWorker) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 10);
    const auto gate = std::make_shared<Gate>();
    auto player = std::make_unique<AudioPlayer>();
    player->setSource(GatedSource::create(show, gate));
    ASSERT_TRUE(waitFor([&] { return player->maxTime() == 10000; }));
    player->play();
    ASSERT_TRUE(playOn(*player, 200));

    gate->shut();
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; })) << "the worker reads ahead";
    QSignalSpy times(player.get(), &AudioPlayer::timeChanged);
    player->setTime(3000);
    player->setTime(6000);
    EXPECT_EQ(player->time(), 6000);
    player->pause();
    player->play();
    EXPECT_EQ(player->state(), Player::PlayState);
    ASSERT_TRUE(waitFor([&] { return times.count() >= 4; })) << "the position is reported";
    EXPECT_EQ(player->time(), 6000) << "the clock waits for the music";
    EXPECT_EQ(gate->held(), 1);

    gate->open();
    ASSERT_TRUE(playOn(*player, 300));
    ASSERT_GE(times.count(), 2);
    EXPECT_EQ(times.at(1).at(0).toLongLong(), 6000);
    for (int i = 1; i < times.count(); ++i)
        EXPECT_GE(times.at(i).at(0).toLongLong(), 6000) << "report " << i;

    gate->shut();
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; }));
    player->setTime(1000);
    player.reset();
    EXPECT_FALSE(gate->isDestroyed()) << "the worker still holds the source";
    gate->open();
    EXPECT_TRUE(waitFor([&] { return gate->isDestroyed(); }));
    orderWorkerGuards();
    EXPECT_EQ(gate->fromGui(), 0);
}

TEST_F(AudioPlayerTest, WithoutSoundToPlayThePlayerStops) {
    ASSERT_TRUE(server_.ready());
    const auto show = makeMusicShow(folder_, 2);
    const corvane::media::av_source_ptr nothing =
        boost::make_shared<corvane::media::av_source>(new EmptySource);
    const corvane::media::av_source_ptr cases[] = {corvane::media::av_source_ptr(), nothing};
    for (const auto& source : cases) {
        SCOPED_TRACE(source ? "no audio" : "no source");
        AudioPlayer player;
        player.setSource(previewSource(show));
        ASSERT_EQ(player.state(), Player::PauseState);
        EXPECT_FALSE(player.outputFailed());
        QSignalSpy state(&player, &Player::stateChanged);
        QSignalSpy max(&player, &AudioPlayer::maxTimeChanged);
        QSignalSpy times(&player, &AudioPlayer::timeChanged);
        player.setSource(source);
        EXPECT_EQ(player.state(), Player::StopState);
        EXPECT_FALSE(player.outputFailed()) << "the output is not to blame";
        EXPECT_EQ(state.count(), 1);
        EXPECT_EQ(player.maxTime(), 0);
        EXPECT_EQ(player.time(), 0);
        ASSERT_EQ(max.count(), 1);
        EXPECT_EQ(max.at(0).at(0).toLongLong(), 0);
        ASSERT_EQ(times.count(), 1);
        EXPECT_EQ(times.at(0).at(0).toLongLong(), 0);
        EXPECT_TRUE(times.at(0).at(1).toBool());
        player.play();
        EXPECT_EQ(player.state(), Player::StopState) << "nothing to play";
        player.setTime(500);
        EXPECT_EQ(player.time(), 0);
    }
}

TEST(AudioPlayerNoServerTest, WithoutAReachableServerThePlayerStops) {
    NoSoundServer noServer;
    corvane_test::GeneratedFolder folder("audio-player");
    const auto show = makeMusicShow(folder, 2);
    corvane_test::LogCapture log;
    AudioPlayer player;
    QSignalSpy max(&player, &AudioPlayer::maxTimeChanged);
    QSignalSpy times(&player, &AudioPlayer::timeChanged);
    QSignalSpy failed(&player, &AudioPlayer::outputFailedChanged);
    player.setSource(previewSource(show));
    EXPECT_EQ(player.state(), Player::StopState);
    EXPECT_EQ(player.maxTime(), 0);
    EXPECT_EQ(player.time(), 0);
    EXPECT_EQ(max.count(), 1);
    EXPECT_EQ(times.count(), 1);
    EXPECT_TRUE(player.outputFailed()) << "the view tells the user why";
    EXPECT_EQ(failed.count(), 1);
    player.play();
    EXPECT_EQ(player.state(), Player::StopState);
    // Nothing to play is no failure of the output.
    player.setSource(corvane::media::av_source_ptr());
    EXPECT_FALSE(player.outputFailed());
}

TEST_F(AudioPlayerTest, ALostServerStopsThePlayer) {
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "seek" : "pause");
        SoundServer server;
        ASSERT_TRUE(server.ready());
        const auto show = makeMusicShow(folder_, 10);
        corvane_test::LogCapture log;
        AudioPlayer player;
        ASSERT_TRUE(openShow(player, show));
        player.play();
        ASSERT_TRUE(playOn(player, 300));
        server.kill();
        if (seek)
            player.setTime(5000);
        else
            player.pause();
        // Stopping a stream whose server died may still succeed; playing
        // again cannot.
        if (player.state() == Player::PauseState) player.play();
        ASSERT_TRUE(waitFor([&] { return player.state() == Player::StopState; }));
        EXPECT_TRUE(player.outputFailed());
        EXPECT_EQ(player.time(), 0);
        ASSERT_FALSE(warnings(log).empty());
        EXPECT_EQ(warnings(log).front().rfind("Cannot ", 0), 0u) << warnings(log).front();

        // The output device is still listed, but a stream no longer opens.
        player.setSource(previewSource(show));
        EXPECT_EQ(player.state(), Player::StopState);
        EXPECT_EQ(
            warnings(log).back().rfind("Cannot create audio stream. Portaudio exception : ", 0), 0u)
            << warnings(log).back();
    }
}

}  // namespace
