#include "multimedia/AudioPlayer.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"

#include <corvane/log_sources.h>
#include <corvane/media/audio_data.h>
#include <corvane/media/audio_format.h>
#include <corvane/media_settings.h>

#include <portaudiocpp/PortAudioCpp.hxx>

#include <boost/exception/diagnostic_information.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <utility>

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
// How far ahead of the output the worker keeps the feed, and the length of
// each read of the source.
constexpr std::uint64_t kFeedFrames = kSampleRate / 2;
constexpr double kReadMs = 40;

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

corvane::media::audio_format_ptr outputFormat() {
    return corvane::media::audio_format::create(kSampleRate, corvane::media::vq_sample_fmt_flt,
                                                kChannels, corvane::media::channel_layout_stereo);
}

// What an exception says, for the log.
std::string exceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return boost::current_exception_diagnostic_information();
    }
}

}  // namespace

// The player's worker: its tasks and the feed, shared with the worker's
// thread and the stream callback. Nothing is held under the mutex across a
// call into the source.
struct AudioPlayer::Worker {
    using Task = std::function<void(Worker&)>;

    Worker()
        : output(outputFormat()), feed(corvane::media::audio_buffer::create(0, output.get())) {}

    // Runs the worker on a detached thread of its own.
    static void start(const std::shared_ptr<Worker>& worker) {
        Base::DetachedThread::start([worker] { worker->run(); });
    }

    void post(Task task) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        }
        wake.notify_all();
    }

    // The player is gone: the tasks posted so far still run, then the thread
    // ends.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        wake.notify_all();
    }

    // The feed starts over for the position request `request`: what it holds
    // belongs to an earlier position.
    void restartFeed(quint64 request) {
        const corvane::media::audio_buffer_ptr empty =
            corvane::media::audio_buffer::create(0, output.get());
        std::lock_guard<std::mutex> lock(mutex);
        feed = empty;
        feedRequest = request;
        feedEnded = false;
        fillWanted = false;
    }

    // On the worker: the converter now gives samples of `request`'s position.
    void fillFor(quint64 request) {
        generation = request;
        std::lock_guard<std::mutex> lock(mutex);
        if (feedRequest == generation) fillWanted = true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "preview-player");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !tasks.empty() || finished || fillWanted; });
            if (!tasks.empty()) {
                Task task = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                try {
                    task(*this);
                } catch (...) {
                    corvane::log_trivial(kWarning,
                                         "Preview worker task failed: " + exceptionText());
                }
                task = nullptr;
                lock.lock();
            } else if (finished) {
                break;
            } else {
                lock.unlock();
                fill();
                lock.lock();
            }
        }
        lock.unlock();
        converter.reset();
        source.reset();
    }

    // Reads the source until the feed holds kFeedFrames, the audio ends or a
    // task waits.
    void fill() {
        corvane::media::audio_source* audio = source ? source->audio_source() : nullptr;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!tasks.empty() || finished) return;
                if (!audio || !converter || feedEnded || feedRequest != generation ||
                    feed->available() >= kFeedFrames) {
                    fillWanted = false;
                    return;
                }
            }
            corvane::media::audio_data_ptr converted;
            bool ended = false;
            try {
                const corvane::media::audio_data_timed_ptr block = audio->read(kReadMs);
                if (!block || !block->data) {
                    ended = true;
                } else if (block->data->sample_count() != 0) {
                    converter->push_back(block->data.get());
                    const std::uint64_t ready = converter->available();
                    if (ready > 0) converted = converter->read(static_cast<std::int32_t>(ready));
                }
            } catch (...) {
                corvane::log_trivial(kWarning,
                                     "Cannot read the preview's audio. " + exceptionText());
                ended = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (feedRequest != generation) continue;
            if (converted && converted->sample_count() > 0) feed->push_back(converted.get());
            if (ended) {
                feedEnded = true;
                fillWanted = false;
                return;
            }
        }
    }

    const corvane::media::audio_format_ptr output;

    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by the mutex.
    std::deque<Task> tasks;
    bool finished = false;
    bool fillWanted = false;
    // Samples in the output format for the position request feedRequest;
    // feedEnded once the source gave its last ones.
    corvane::media::audio_buffer_ptr feed;
    quint64 feedRequest = 0;
    bool feedEnded = false;

    // The worker's own.
    corvane::media::av_source_ptr source;
    corvane::media::audio_convert_ptr converter;
    // The position request the converter's samples belong to.
    quint64 generation = 0;
};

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

AudioPlayer::AudioPlayer()
    : worker_(std::make_shared<Worker>()), system_(portaudio::System::instance()) {
    Worker::start(worker_);
}

AudioPlayer::~AudioPlayer() {
    // A derived player is gone already: nothing may reach its slots now.
    blockSignals(true);
    setSource(corvane::media::av_source_ptr());
    closeStream();
    // The worker lets go of the source when it gets there; nothing waits.
    worker_->finish();
}

void AudioPlayer::runOnWorker(std::function<void()> task) {
    worker_->post([task = std::move(task)](Worker&) { task(); });
}

void AudioPlayer::postToWorker(std::function<void(const corvane::media::av_source_ptr&)> task) {
    worker_->post([task = std::move(task)](Worker& worker) { task(worker.source); });
}

qint64 AudioPlayer::maxTime() const {
    if (state() == StopState || !hasAudio_) return 0;
    return length_;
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
    setOutputFailed(hasAudio_);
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

void AudioPlayer::postOpen(const corvane::media::av_source_ptr& source, quint64 sourceRequest,
                           quint64 positionRequest) {
    const auto opened =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&AudioPlayer::onOpened, this));
    const auto failed =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&AudioPlayer::onOpenFailed, this));
    worker_->post([source, sourceRequest, positionRequest, opened, failed](Worker& worker) {
        worker.converter.reset();
        worker.source = source;
        corvane::media::audio_source* audio = source ? source->audio_source() : nullptr;
        if (!audio) return;
        double position = 0, length = 0;
        try {
            position = audio->position();
            length = audio->duration();
            const corvane::media::audio_format_ptr input =
                corvane::media::audio_format::create(audio->format().get());
            worker.converter =
                corvane::media::audio_convert::create(worker.output.get(), input.get());
        } catch (...) {
            failed(sourceRequest, exceptionText());
            return;
        }
        worker.fillFor(positionRequest);
        opened(sourceRequest, positionRequest, position, length);
    });
}

void AudioPlayer::setSource(const corvane::media::av_source_ptr& source) {
    // Unlike the bare steps this also closes a stream left by a failed play
    // in StopState: no stream outlives its source.
    closeStream();
    baseTime_ = 0;
    length_ = 0;
    sourceId_ = nullptr;
    hasAudio_ = false;
    filter_.reset();
    resetStamps();
    stopPositionTimer();

    // The worker takes the new source (and the task's copy of it) and lets go
    // of the old one.
    const quint64 sourceRequest = ++sourceRequest_;
    const quint64 positionRequest = ++positionRequest_;
    worker_->restartFeed(positionRequest);
    if (!source) {
        // No answer to give: the last task of a player let go holds no
        // guard of it.
        worker_->post([](Worker& worker) {
            worker.converter.reset();
            worker.source.reset();
        });
    } else {
        postOpen(source, sourceRequest, positionRequest);
    }

    // Only a pointer the source hands out, no call into its media.
    if (!source || !source->audio_source()) {
        setState(StopState);
    } else {
        sourceId_ = source.get();
        hasAudio_ = true;
        if (Pa_GetDefaultOutputDevice() == paNoDevice) {
            setState(StopState);
        } else {
            const bool made = tryStream("create", [this] {
                const corvane::media::audio_format_ptr output = outputFormat();
                filter_ = corvane::media::audio_filter_amplify::create(output.get());
                requestedGain_ = effectiveGain();
                applyGain(effectiveGain());
            });
            setState(made && openStream() ? PauseState : StopState);
        }
    }
    setOutputFailed(hasAudio_ && state() == StopState);
    emit maxTimeChanged(maxTime());
    emit timeChanged(time(), true);
}

void AudioPlayer::onOpened(quint64 sourceRequest, quint64 positionRequest, double position,
                           double length) {
    if (sourceRequest != sourceRequest_) return;
    const qint64 before = maxTime();
    length_ = static_cast<qint64>(length);
    if (maxTime() != before) emit maxTimeChanged(maxTime());
    if (positionRequest == positionRequest_) moveTo(position);
}

void AudioPlayer::onOpenFailed(quint64 sourceRequest, const std::string& reason) {
    if (sourceRequest != sourceRequest_) return;
    corvane::log_trivial(kWarning, "Cannot create audio stream. Unknown exception : " + reason);
    abandonStream();
}

void AudioPlayer::onSought(quint64 positionRequest, double position) {
    if (positionRequest == positionRequest_) moveTo(position);
}

void AudioPlayer::moveTo(double position) {
    const qint64 at = static_cast<qint64>(position);
    if (state() == StopState || at == baseTime_) return;
    baseTime_ = at;
    emit timeChanged(time(), true);
}

void AudioPlayer::seekSource(qint64 value) {
    const quint64 request = ++positionRequest_;
    worker_->restartFeed(request);
    const auto sought =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&AudioPlayer::onSought, this));
    const double target = static_cast<double>(value);
    worker_->post([target, request, sought](Worker& worker) {
        if (!worker.source) return;
        double position = target;
        try {
            worker.source->seek(target);
            corvane::media::audio_source* audio = worker.source->audio_source();
            if (audio) position = audio->position();
            // What the converter still holds belongs to the old position.
            if (worker.converter)
                worker.converter->read(static_cast<std::int32_t>(worker.converter->available()));
        } catch (...) {
            corvane::log_trivial(kWarning, "Cannot seek the preview. " + exceptionText());
        }
        worker.fillFor(request);
        sought(request, position);
    });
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
    baseTime_ = value;
    seekSource(value);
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
    if (!hasAudio_) {
        std::memset(out, 0, bytes);
        callbackEnded_ = true;
        return paAbort;
    }
    try {
        // Only what the worker has read already: the source is never read
        // here, so stopping the stream never waits for a read.
        Worker& worker = *worker_;
        corvane::media::audio_data_ptr block;
        bool ended = false;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(worker.mutex);
            const std::uint64_t held = worker.feed->available();
            if (held > 0)
                block = worker.feed->read(
                    static_cast<std::int32_t>(std::min<std::uint64_t>(held, frameCount)));
            ended = worker.feedEnded && worker.feed->available() == 0;
            if (!worker.feedEnded && !worker.fillWanted && worker.feed->available() < kFeedFrames) {
                worker.fillWanted = true;
                wake = true;
            }
        }
        if (wake) worker.wake.notify_all();
        const std::uint64_t n = block ? static_cast<std::uint64_t>(block->sample_count()) : 0;
        {
            // The output time of this buffer; hosts that do not know it give 0.
            const double stamp = timeInfo->outputBufferDacTime != 0 ? timeInfo->outputBufferDacTime
                                                                    : timeInfo->currentTime;
            std::lock_guard<std::mutex> lock(stampMutex_);
            if (n > 0) {
                if (lastStamp_ == -1) startStamp_ = stamp;
                lastStamp_ = stamp;
            } else if (lastStamp_ != -1) {
                // Nothing to play yet: the clock holds.
                startStamp_ += stamp - lastStamp_;
                lastStamp_ = stamp;
            }
        }
        const double gain = requestedGain_;
        if (gain != appliedGain_) applyGain(gain);
        if (n > 0) {
            filter_->push_back(block.get());
            const corvane::media::audio_data_ptr filtered =
                filter_->read(static_cast<std::int32_t>(n));
            if (filtered) {
                written = std::min<std::size_t>(bytes, filtered->byte_size());
                std::memcpy(out, filtered->data(), written);
            }
        }
        // The rest of a short buffer is silence, never what it held before.
        std::memset(out + written, 0, bytes - written);
        if (ended && n < frameCount) {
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
