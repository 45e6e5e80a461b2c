#include "multimedia/AudioPlayer.h"

#include <corvane/log_sources.h>
#include <corvane/media/audio_data.h>
#include <corvane/media/audio_format.h>
#include <corvane/media_settings.h>

#include <portaudiocpp/PortAudioCpp.hxx>

#include <boost/exception/diagnostic_information.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Multimedia {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
constexpr int kWarning = 3;
// The least output latency asked for. A device's low latency (a few
// milliseconds through a sound server) leaves no slack: a busy machine
// starves such buffers again and again, and music and pictures stall. A
// preview needs no quicker answer than this.
constexpr double kMinLatencySeconds = 0.1;

// Posted by the stream callback; carries the run it ended.
class EndOfTrack : public QEvent {
public:
    explicit EndOfTrack(quint64 run)
        : QEvent(static_cast<QEvent::Type>(AudioPlayer::EndOfTrackEvent)), run(run) {}
    const quint64 run;
};

// "%.*g" at precision 17: 0.5 is "0.5", 1.0 is "1".
std::string gainText(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 17, gain);
    return text;
}

// Runs `operation`; a failure is logged as "Cannot <verb> audio stream. ..."
// and answered false.
template <class Operation>
bool tryStream(const char* verb, Operation operation) {
    const std::string prefix = std::string("Cannot ") + verb + " audio stream. ";
    try {
        operation();
        return true;
    } catch (const portaudio::PaException& e) {
        corvane::log_trivial(kWarning, prefix + "Portaudio exception : " + e.what());
    } catch (...) {
        corvane::log_trivial(kWarning, prefix + "Unknown exception : " +
                                           boost::current_exception_diagnostic_information());
    }
    return false;
}

}  // namespace

class AudioPlayer::Stream : public portaudio::MemFunCallbackStream<AudioPlayer> {
public:
    using portaudio::MemFunCallbackStream<AudioPlayer>::MemFunCallbackStream;
};

std::mutex AudioPlayer::stampMutex_;

AudioPlayer::PortAudioGuard::PortAudioGuard() {
    portaudio::System::initialize();
}

AudioPlayer::PortAudioGuard::~PortAudioGuard() {
    if (portaudio::System::exists()) portaudio::System::terminate();
}

AudioPlayer::AudioPlayer() : system_(portaudio::System::instance()) {}

AudioPlayer::~AudioPlayer() {
    // A derived player is gone already: nothing may reach its slots now.
    blockSignals(true);
    setSource(corvane::media::av_source_ptr());
    closeStream();
}

qint64 AudioPlayer::maxTime() const {
    if (state() == StopState || !source_) return 0;
    return static_cast<qint64>(source_->audio_source()->duration());
}

qint64 AudioPlayer::time() const {
    if (state() == StopState) return 0;
    qint64 t = baseTime_;
    {
        std::lock_guard<std::mutex> lock(stampMutex_);
        if (startStamp_ != -1 && lastStamp_ != -1)
            t = static_cast<qint64>(baseTime_ + 1000 * (lastStamp_ - startStamp_));
    }
    return std::min(t, maxTime());
}

void AudioPlayer::resetStamps() {
    std::lock_guard<std::mutex> lock(stampMutex_);
    startStamp_ = -1;
    lastStamp_ = -1;
}

void AudioPlayer::stopPositionTimer() {
    if (positionTimer_ == -1) return;
    killTimer(positionTimer_);
    positionTimer_ = -1;
}

void AudioPlayer::closeStream() {
    if (stream_) {
        tryStream("stop", [this] {
            if (!stream_->isStopped()) stream_->stop();
        });
        tryStream("close", [this] { stream_->close(); });
        stream_.reset();
    }
    // Events of the closed stream no longer count.
    ++run_;
}

void AudioPlayer::setOutputFailed(bool value) {
    if (value == outputFailed_) return;
    outputFailed_ = value;
    emit outputFailedChanged(value);
}

void AudioPlayer::abandonStream() {
    closeStream();
    resetStamps();
    stopPositionTimer();
    setState(StopState);
    setOutputFailed(source_ != nullptr);
    emit maxTimeChanged(maxTime());
    emit timeChanged(time(), true);
}

bool AudioPlayer::streamLost() const {
    return stream_ && !callbackEnded_ && !stream_->isStopped() && !stream_->isActive();
}

bool AudioPlayer::checkStreamLost(const char* verb) {
    if (!streamLost()) return false;
    corvane::log_trivial(kWarning, std::string("Cannot ") + verb +
                                       " audio stream. The audio output stopped unexpectedly.");
    abandonStream();
    return true;
}

bool AudioPlayer::openStream() {
    return tryStream("create", [this] {
        portaudio::Device& device = system_.defaultOutputDevice();
        const portaudio::DirectionSpecificStreamParameters out(
            device, kChannels, portaudio::FLOAT32, true,
            std::max(device.defaultLowOutputLatency(), kMinLatencySeconds), nullptr);
        const portaudio::StreamParameters parameters(
            portaudio::DirectionSpecificStreamParameters::null(), out, kSampleRate, 0, paNoFlag);
        stream_.reset();
        stream_.reset(new Stream(parameters, *this, &AudioPlayer::streamCallback));
    });
}

bool AudioPlayer::startStream() {
    // Every start gets a fresh stream: PortAudio cannot be trusted to start
    // a stream again whose output went away meanwhile (it may never return),
    // while opening a new one fails cleanly.
    closeStream();
    resetStamps();
    callbackEnded_ = false;
    if (openStream() && tryStream("start", [this] { stream_->start(); })) return true;
    abandonStream();
    return false;
}

void AudioPlayer::applyGain(double gain) {
    const corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("gain", gainText(gain));
    filter_->apply_settings(settings);
    appliedGain_ = gain;
}

void AudioPlayer::setSource(const corvane::media::av_source_ptr& source) {
    // Unlike the bare steps this also closes a stream left by a failed play
    // in StopState: no stream outlives its source.
    closeStream();
    baseTime_ = 0;
    source_.reset();
    converter_.reset();
    filter_.reset();
    resetStamps();
    stopPositionTimer();

    if (!source || !source->audio_source()) {
        setState(StopState);
    } else {
        source_ = source;
        if (Pa_GetDefaultOutputDevice() == paNoDevice) {
            setState(StopState);
        } else {
            const bool opened = tryStream("create", [this] {
                corvane::media::audio_source* audio = source_->audio_source();
                baseTime_ = static_cast<qint64>(audio->position());
                const corvane::media::audio_format_ptr output =
                    corvane::media::audio_format::create(
                        kSampleRate, corvane::media::vq_sample_fmt_flt, kChannels,
                        corvane::media::channel_layout_stereo);
                const corvane::media::audio_format_ptr input =
                    corvane::media::audio_format::create(audio->format().get());
                converter_ = corvane::media::audio_convert::create(output.get(), input.get());
                filter_ = corvane::media::audio_filter_amplify::create(output.get());
                requestedGain_ = effectiveGain();
                applyGain(effectiveGain());
            });
            setState(opened && openStream() ? PauseState : StopState);
        }
    }
    setOutputFailed(source_ && state() == StopState);
    emit maxTimeChanged(maxTime());
    emit timeChanged(time(), true);
}

void AudioPlayer::play() {
    if (state() != PauseState || !stream_) return;
    if (!startStream()) return;
    positionTimer_ = startTimer(25, Qt::CoarseTimer);
    setState(PlayState);
}

void AudioPlayer::pause() {
    if (state() != PlayState || checkStreamLost("stop")) return;
    if (stream_ && !tryStream("stop", [this] {
            if (!stream_->isStopped()) stream_->stop();
        })) {
        abandonStream();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stampMutex_);
        if (startStamp_ != -1 && lastStamp_ != -1)
            baseTime_ = static_cast<qint64>(baseTime_ + 1000 * (lastStamp_ - startStamp_));
        startStamp_ = -1;
        lastStamp_ = -1;
    }
    stopPositionTimer();
    setState(PauseState);
}

void AudioPlayer::replay() {
    setTime(0);
}

void AudioPlayer::setTime(qint64 value) {
    if (state() == StopState || value == time()) return;
    if (value < minTime() || value > maxTime()) value = 0;
    if (checkStreamLost("abort")) return;
    // Also a stream that completed by itself and was not stopped yet: it
    // must be stopped before it can start again.
    if (stream_ && !tryStream("abort", [this] {
            if (!stream_->isStopped()) stream_->abort();
        })) {
        abandonStream();
        return;
    }
    ++run_;
    resetStamps();
    source_->seek(static_cast<double>(value));
    baseTime_ = static_cast<qint64>(source_->audio_source()->position());
    // What the converter still holds belongs to the old position.
    if (converter_) converter_->read(static_cast<std::int32_t>(converter_->available()));
    if (state() == PlayState && !startStream()) return;
    emit timeChanged(time(), true);
}

void AudioPlayer::setVolume(int value) {
    if (value == volume_) return;
    volume_ = value;
    setMuted(false);
    requestedGain_ = effectiveGain();
    emit volumeChanged(volume());
}

void AudioPlayer::setMuted(bool value) {
    if (value == muted_) return;
    muted_ = value;
    requestedGain_ = effectiveGain();
    emit volumeChanged(volume());
    emit mutedChanged(muted_);
}

void AudioPlayer::timerEvent(QTimerEvent* event) {
    if (event->timerId() == positionTimer_ && !checkStreamLost("play"))
        emit timeChanged(time(), false);
    Player::timerEvent(event);
}

void AudioPlayer::customEvent(QEvent* event) {
    if (event->type() != static_cast<QEvent::Type>(EndOfTrackEvent)) return;
    if (static_cast<EndOfTrack*>(event)->run != run_) return;
    pause();
    setTime(0);
    emit completed();
}

int AudioPlayer::streamCallback(const void*, void* output, unsigned long frameCount,
                                const PaStreamCallbackTimeInfo* timeInfo, unsigned long) {
    std::uint8_t* out = static_cast<std::uint8_t*>(output);
    const std::size_t bytes = frameCount * kFrameBytes;
    std::size_t written = 0;
    if (!source_) {
        std::memset(out, 0, bytes);
        callbackEnded_ = true;
        return paAbort;
    }
    {
        // The output time of this buffer; hosts that do not know it give 0.
        const double stamp = timeInfo->outputBufferDacTime != 0 ? timeInfo->outputBufferDacTime
                                                                : timeInfo->currentTime;
        std::lock_guard<std::mutex> lock(stampMutex_);
        if (lastStamp_ == -1) startStamp_ = stamp;
        lastStamp_ = stamp;
    }
    try {
        corvane::media::audio_source* audio = source_->audio_source();
        while (converter_->available() < frameCount) {
            const corvane::media::audio_data_timed_ptr block =
                audio->read(frameCount * 1000.0 / kSampleRate);
            if (!block || !block->data) break;
            if (block->data->sample_count() != 0) converter_->push_back(block->data.get());
        }
        const std::uint64_t n = std::min<std::uint64_t>(converter_->available(), frameCount);
        const double gain = requestedGain_;
        if (gain != appliedGain_) applyGain(gain);
        if (n > 0) {
            const corvane::media::audio_data_ptr converted =
                converter_->read(static_cast<std::int32_t>(n));
            if (converted && converted->sample_count() > 0) {
                filter_->push_back(converted.get());
                const corvane::media::audio_data_ptr filtered =
                    filter_->read(static_cast<std::int32_t>(n));
                if (filtered) {
                    written = std::min<std::size_t>(bytes, filtered->byte_size());
                    std::memcpy(out, filtered->data(), written);
                }
            }
        }
        // The rest of a short buffer is silence, never what it held before.
        std::memset(out + written, 0, bytes - written);
        if (n < frameCount) {
            callbackEnded_ = true;
            QCoreApplication::postEvent(this, new EndOfTrack(run_));
            return paComplete;
        }
        return paContinue;
    } catch (...) {
        std::memset(out, 0, bytes);
        callbackEnded_ = true;
        QCoreApplication::postEvent(this, new EndOfTrack(run_));
        return paAbort;
    }
}

}  // namespace Multimedia
