// The preview's audio: plays the audio side of one av_source on the default
// output device through PortAudio and keeps the play position, the clock the
// video preview follows.
//
// The clock is the output stream's own time: the stamp of the first buffer
// that carried music since the last reset and the stamp of the latest one,
// added to the source position at that reset. Buffers the feed could not
// fill hold the clock still. The 25 ms position timer only reports it.
//
// Threads: the GUI thread never touches the source. A worker of the player's
// own (a detached thread, one task after another) opens, seeks, reads and
// lets go of it: a source whose file sits on a share that stopped answering
// holds only that worker, which nothing waits for. The GUI thread posts
// requests tagged with a request number; the answers (the length, the
// position after a seek) come back as queued calls, and those of a request
// that was superseded are dropped. The worker keeps a feed of converted
// samples half a second ahead; PortAudio's stream callback plays from it
// and asks the worker for more, so stopping or closing the stream never
// waits for a read. The callback alone uses the gain filter while the
// stream runs; volume and mute reach it through an atomic gain. The stamps
// are shared under a mutex. The end of the audio comes back to the GUI
// thread as a posted event.
#pragma once

#include "multimedia/Player.h"

#include <corvane/media/audio_buffer.h>
#include <corvane/media/audio_filter.h>
#include <corvane/media/media_source.h>

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct PaStreamCallbackTimeInfo;

namespace portaudio {
class System;
template <typename T>
class MemFunCallbackStream;
}  // namespace portaudio

namespace Multimedia {

class AudioPlayer : public Player {
    Q_OBJECT
    Q_PROPERTY(qint64 minTime READ minTime CONSTANT)
    Q_PROPERTY(qint64 maxTime READ maxTime NOTIFY maxTimeChanged)
    Q_PROPERTY(qint64 time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(int minVolume READ minVolume CONSTANT)
    Q_PROPERTY(int maxVolume READ maxVolume CONSTANT)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool outputFailed READ outputFailed NOTIFY outputFailedChanged)

public:
    // Type of the event the stream callback posts at the end of the audio.
    static constexpr int EndOfTrackEvent = 1010;

    // Initialises PortAudio (shared by every player of the process); its
    // errors leave as portaudio::PaException.
    AudioPlayer();
    // Closes any stream, then releases this player's share of PortAudio.
    ~AudioPlayer() override;

    // Closes the current stream, hands the old source to the worker to let
    // go of and opens a stream for the audio side of `source`, paused. The
    // worker opens the source and reports its length and position (maxTime
    // and time follow then). No source, a source without audio, no output
    // device or a stream that cannot be opened (logged) leave the player in
    // StopState; the last two set outputFailed. Always reports maxTime and
    // time at once. The worker may use `source` after this player is gone:
    // whatever the source needs must be held through it (an aliasing
    // pointer that owns the source's owner).
    virtual void setSource(const corvane::media::av_source_ptr& source);

    qint64 minTime() const { return 0; }
    // 0 in StopState, else the length of the source's audio in ms.
    qint64 maxTime() const;
    // The play position in ms; 0 in StopState, never above maxTime.
    qint64 time() const;
    // Seeks: the position is the target at once, the worker seeks the
    // source; a target outside [minTime, maxTime] seeks to 0.
    void setTime(qint64 value);

    int minVolume() const { return 0; }
    int maxVolume() const { return 100; }
    // 0 while muted.
    int volume() const { return muted_ ? 0 : volume_; }
    // Stores `value` unchecked and unmutes.
    void setVolume(int value);
    bool muted() const { return muted_; }
    void setMuted(bool value);
    // True while the player holds audio to play but stopped because there is
    // no output for it: no device, a stream that did not open or start, or
    // an output that went away.
    bool outputFailed() const { return outputFailed_; }

    // Runs `task` on the player's worker after every request made before it
    // and before every later one: for work on the source's owner that must
    // not overlap the player's own seeks and reads. `task` owns what it
    // uses; it is destroyed on the worker.
    void runOnWorker(std::function<void()> task);

public slots:
    void play() override;
    void pause() override;
    void replay();

signals:
    void maxTimeChanged(qint64 value);
    // `isDeep` is true when the position jumped (new source, seek, end of
    // the audio) and false for the periodic report while playing.
    void timeChanged(qint64 value, bool isDeep = false);
    void volumeChanged(int value);
    void mutedChanged(bool value);
    void outputFailedChanged(bool value);
    void completed();

protected:
    // The source whose audio is played, as an identity only (the worker
    // holds it); null when none.
    const corvane::media::av_source* sourceId() const { return sourceId_; }
    // Tells the answers about the current source from those about earlier
    // ones.
    quint64 sourceRequest() const { return sourceRequest_; }
    // Runs `task` on the worker, in order with the player's requests, with
    // the source the worker holds then (empty when none).
    void postToWorker(std::function<void(const corvane::media::av_source_ptr&)> task);

    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    class Stream;
    struct Worker;
    struct PortAudioGuard {
        PortAudioGuard();
        ~PortAudioGuard();
        PortAudioGuard(const PortAudioGuard&) = delete;
        PortAudioGuard& operator=(const PortAudioGuard&) = delete;
    };

    int streamCallback(const void* input, void* output, unsigned long frameCount,
                       const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags);

    // Stops (when running), closes and destroys the stream; errors are
    // logged. Any end-of-audio event still on its way is dropped.
    void closeStream();
    // After a stream operation failed: the stream goes, the player stops.
    void abandonStream();
    // Opens a stream on the default output device; false (logged) when
    // PortAudio refuses.
    bool openStream();
    // Starts a new stream from a fresh clock; false (logged, stream abandoned)
    // when PortAudio refuses.
    bool startStream();
    // True when the stream quit without the callback ending it: the output
    // went away (a sound server that died, say). Such a stream cannot be
    // started again.
    bool streamLost() const;
    // Stops the player when the stream was lost; true then.
    bool checkStreamLost(const char* verb);
    void resetStamps();
    void stopPositionTimer();
    // The effective volume as the filter's gain: volume / 100, 0 muted.
    double effectiveGain() const { return volume() / 100.0; }
    void applyGain(double gain);
    void setOutputFailed(bool value);
    // Hands `source` to the worker, which lets go of the old one, opens it
    // and answers with its length and position.
    void postOpen(const corvane::media::av_source_ptr& source, quint64 sourceRequest,
                  quint64 positionRequest);
    // A new position request: the feed starts over and the worker seeks the
    // source to `value`.
    void seekSource(qint64 value);
    // The answers of the worker.
    void onOpened(quint64 sourceRequest, quint64 positionRequest, double position, double length);
    void onOpenFailed(quint64 sourceRequest, const std::string& reason);
    void onSought(quint64 positionRequest, double position);
    // The position the worker reports, when it is not the one assumed.
    void moveTo(double position);

    int volume_ = 100;
    bool muted_ = false;
    bool outputFailed_ = false;
    const corvane::media::av_source* sourceId_ = nullptr;
    // The length of the source's audio in ms, once the worker told it.
    qint64 length_ = 0;
    quint64 sourceRequest_ = 0;
    // Set by a new source and by each seek; also the feed's generation.
    quint64 positionRequest_ = 0;
    // Read by the callback; changed only while no stream is open.
    bool hasAudio_ = false;
    corvane::media::audio_filter_ptr filter_;
    // Shared with its thread, which outlives the player when a read holds
    // it.
    std::shared_ptr<Worker> worker_;
    // Declared before the stream: the stream is closed before PortAudio
    // is terminated.
    PortAudioGuard guard_;
    portaudio::System& system_;
    std::unique_ptr<Stream> stream_;
    double startStamp_ = -1;
    double lastStamp_ = -1;
    qint64 baseTime_ = 0;
    int positionTimer_ = -1;
    // The gain the GUI thread asks for, and the one the callback gave the
    // filter last (the callback's own once the stream runs).
    std::atomic<double> requestedGain_{1.0};
    double appliedGain_ = 1.0;
    // Set by the callback when it ends the stream itself.
    std::atomic<bool> callbackEnded_{false};
    // Tells the end-of-audio events of the current run from stale ones.
    std::atomic<quint64> run_{0};

    // Shared by every player. A standard mutex rather than QMutex, whose
    // locking ThreadSanitizer cannot see into.
    static std::mutex stampMutex_;
};

}  // namespace Multimedia
