// The preview's audio: plays the audio side of one av_source on the default
// output device through PortAudio and keeps the play position, the clock the
// video preview follows.
//
// The clock is the output stream's own time: the stamp of the first buffer
// since the last reset and the stamp of the latest one, added to the source
// position at that reset. The 25 ms position timer only reports it.
//
// Threads: everything runs on the GUI thread except streamCallback, which
// PortAudio calls on its audio thread. The callback alone uses the source's
// audio side, the converter and the gain filter while the stream runs; the
// GUI thread touches them only after stopping, aborting or closing the
// stream. Volume and mute reach the callback through an atomic gain that it
// applies to the filter between two buffers. The stamps are shared under a
// mutex. The end of the audio comes back to the GUI thread as a posted event.
#pragma once

#include "multimedia/Player.h"

#include <corvane/media/audio_buffer.h>
#include <corvane/media/audio_filter.h>
#include <corvane/media/media_source.h>

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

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

    // Closes the current stream and opens one for the audio side of
    // `source`, paused at the source's position. No source, a source without
    // audio, no output device or a stream that cannot be opened (logged)
    // leave the player in StopState; the last two set outputFailed. Always
    // reports maxTime and time.
    virtual void setSource(const corvane::media::av_source_ptr& source);

    qint64 minTime() const { return 0; }
    // 0 in StopState, else the length of the source's audio in ms.
    qint64 maxTime() const;
    // The play position in ms; 0 in StopState, never above maxTime.
    qint64 time() const;
    // Seeks; a target outside [minTime, maxTime] seeks to 0.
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
    // The source being played; empty when none.
    const corvane::media::av_source_ptr& source() const { return source_; }

    void timerEvent(QTimerEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    class Stream;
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

    int volume_ = 100;
    bool muted_ = false;
    bool outputFailed_ = false;
    corvane::media::av_source_ptr source_;
    corvane::media::audio_convert_ptr converter_;
    corvane::media::audio_filter_ptr filter_;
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
