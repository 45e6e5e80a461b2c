// Shared pieces of the preview tests: the engine slideshow as a source of
// pictures and music, a source whose calls a test can hold as a stuck share
// holds reads, sine tones made with ffmpeg, and signal waits.
#pragma once

#include "AppTestSupport.h"

#include <corvane/media/audio_track.h>
#include <corvane/slideshow2/slideshow.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app_test {

// Peak level of the tones below.
constexpr float kToneLevel = 0.25f;

// A 440 Hz tone at a quarter of full scale in both channels, 44.1 kHz float
// stereo: the player's own output format, so its samples reach the sink
// unchanged. The length goes to ffmpeg in whole milliseconds: a fraction
// printed here would follow the process's locale (a decimal comma under
// many), which Qt sets from the environment.
inline std::string makeTone(corvane_test::GeneratedFolder& folder, double seconds) {
    const std::string wave = "0.25*sin(2*PI*440*t)";
    const std::string ms = std::to_string(static_cast<int>(seconds * 1000));
    return folder.make("tone-" + ms + ".wav", "ffmpeg -v error -f lavfi -i 'aevalsrc=" + wave +
                                                  "|" + wave + ":s=44100:d=" + ms +
                                                  "ms' -c:a pcm_f32le -y {out}");
}

// Applies `values` to the slideshow in one settings object.
inline void applySettings(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                          const std::map<std::string, std::string>& values) {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    for (const auto& value : values) settings->set(value.first, value.second);
    slideshow->apply_settings(settings);
}

// Opens `path` as the slideshow's music; false when it did not open in time.
inline bool setMusic(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                     const std::string& path) {
    auto opened = std::make_shared<std::promise<corvane::media::audio_track_ptr>>();
    std::future<corvane::media::audio_track_ptr> track = opened->get_future();
    corvane::media::open_audio_track_async(
        path.c_str(), nullptr, false,
        [opened](corvane::media::audio_track_ptr t) { opened->set_value(t); });
    if (track.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready)
        return false;
    const corvane::media::audio_track_ptr result = track.get();
    if (!result) return false;
    slideshow->set_audio_track(result);
    return true;
}

// A slideshow of `slides` slides without photos (black pictures) whose
// length is that of its music, a tone of `seconds`, cut without fading.
inline corvane::media::slideshow2::slideshow_ptr makeMusicShow(
    corvane_test::GeneratedFolder& folder, double seconds, int slides = 1) {
    const auto slideshow = makeSlideshow();
    applySettings(slideshow, {{"align-to-audio", "1"},
                              {"transition-duration", "0"},
                              {"video-frame-rate", "25"},
                              {"frame-aspect", "16/9"},
                              {"frame-height", "90"},
                              {"ken-burns", "0"}});
    for (int i = 0; i < slides; ++i) slideshow->add_slide();
    EXPECT_TRUE(setMusic(slideshow, makeTone(folder, seconds)));
    return slideshow;
}

// A photo of one colour, 16:9 (`colour` as ImageMagick names it).
inline std::string makePlainPhoto(corvane_test::GeneratedFolder& folder, const std::string& colour,
                                  const std::string& size = "320x180") {
    return folder.make(colour + "-" + size + ".jpg",
                       "convert -size " + size + " xc:" + colour + " -quality 95 {out}");
}

// Appends a slide for each photo and waits until every photo is open.
inline bool addPhotos(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                      const std::vector<std::string>& photos) {
    auto opened = std::make_shared<std::atomic<int>>(0);
    std::vector<corvane::ControllerPtr> jobs;
    for (const std::string& photo : photos)
        jobs.push_back(slideshow->add_slide()->open_photo(
            photo, corvane::media_settings_ptr(),
            [opened](corvane::media::slideshow2::slide::OpenResult result) {
                if (result == corvane::media::slideshow2::slide::opened) ++*opened;
            },
            std::string()));
    return waitFor([&] { return *opened == static_cast<int>(photos.size()); });
}

// The slideshow's source, holding the slideshow: a player's worker may still
// use the source after the test let the slideshow go.
inline corvane::media::av_source_ptr previewSource(
    const corvane::media::slideshow2::slideshow_ptr& show) {
    return corvane::media::av_source_ptr(show, show->av_source().get());
}

// Gives `player` the slideshow's source and waits until its worker told the
// music's length.
template <class P>
bool openShow(P& player, const corvane::media::slideshow2::slideshow_ptr& show) {
    player.setSource(previewSource(show));
    return waitFor([&] { return player.maxTime() > 0; });
}

// Holds every call into a source while it is shut, as a share that stopped
// answering holds reads. A call from the GUI thread is never held: it is
// counted, and the tests expect none.
class Gate {
public:
    void shut() {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_ = true;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shut_ = false;
        }
        changed_.notify_all();
    }
    void pass() {
        const bool gui = QCoreApplication::instance() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock<std::mutex> lock(mutex_);
        if (gui) {
            ++fromGui_;
            return;
        }
        ++calls_;
        ++held_;
        changed_.wait(lock, [this] { return !shut_; });
        --held_;
    }
    // Calls made from the GUI thread.
    int fromGui() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fromGui_;
    }
    // Calls from other threads, and those held now.
    int calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void destroyed() {
        const bool gui = QCoreApplication::instance() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
        std::lock_guard<std::mutex> lock(mutex_);
        if (gui) ++fromGui_;
        destroyed_ = true;
    }
    bool isDestroyed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return destroyed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    int fromGui_ = 0;
    int calls_ = 0;
    int held_ = 0;
    bool destroyed_ = false;
};

// A slideshow's source whose every call into the media passes `gate`; the
// source's own destruction is reported to the gate too.
class GatedSource : public corvane::media::av_source::Impl {
public:
    GatedSource(const corvane::media::slideshow2::slideshow_ptr& show, std::shared_ptr<Gate> gate)
        : inner_(previewSource(show)),
          gate_(std::move(gate)),
          video_(inner_->video_source(), *gate_),
          audio_(inner_->audio_source(), *gate_) {}
    ~GatedSource() override { gate_->destroyed(); }

    static corvane::media::av_source_ptr create(
        const corvane::media::slideshow2::slideshow_ptr& show, std::shared_ptr<Gate> gate) {
        return boost::make_shared<corvane::media::av_source>(new GatedSource(show, gate));
    }

    corvane::media::video_source* video_source() override { return &video_; }
    corvane::media::audio_source* audio_source() override { return &audio_; }
    double seek(double time) override {
        gate_->pass();
        return inner_->seek(time);
    }
    void apply_settings(corvane::media_settings_ptr settings) override {
        gate_->pass();
        inner_->apply_settings(settings);
    }

private:
    class Video : public corvane::media::video_source {
    public:
        Video(corvane::media::video_source* inner, Gate& gate) : inner_(inner), gate_(gate) {}
        double duration() override { return gate_.pass(), inner_->duration(); }
        double position() override { return gate_.pass(), inner_->position(); }
        double skip_to(double delta) override { return gate_.pass(), inner_->skip_to(delta); }
        bool is_enabled() override { return gate_.pass(), inner_->is_enabled(); }
        void set_enabled(bool on) override { gate_.pass(), inner_->set_enabled(on); }
        corvane::media::video_data_timed_ptr read() override {
            return gate_.pass(), inner_->read();
        }
        corvane::media::video_format_ptr format() override {
            return gate_.pass(), inner_->format();
        }
        double frame_rate() override { return gate_.pass(), inner_->frame_rate(); }

    private:
        corvane::media::video_source* inner_;
        Gate& gate_;
    };
    class Audio : public corvane::media::audio_source {
    public:
        Audio(corvane::media::audio_source* inner, Gate& gate) : inner_(inner), gate_(gate) {}
        double duration() override { return gate_.pass(), inner_->duration(); }
        double position() override { return gate_.pass(), inner_->position(); }
        double skip_to(double delta) override { return gate_.pass(), inner_->skip_to(delta); }
        bool is_enabled() override { return gate_.pass(), inner_->is_enabled(); }
        void set_enabled(bool on) override { gate_.pass(), inner_->set_enabled(on); }
        corvane::media::audio_data_timed_ptr read(double duration) override {
            return gate_.pass(), inner_->read(duration);
        }
        corvane::media::audio_format_ptr format() override {
            return gate_.pass(), inner_->format();
        }

    private:
        corvane::media::audio_source* inner_;
        Gate& gate_;
    };

    corvane::media::av_source_ptr inner_;
    std::shared_ptr<Gate> gate_;
    Video video_;
    Audio audio_;
};

// Call once the worker of a player let go has released its source: the
// guards (QPointers) of the answers it could still give went before. Qt's
// own side of such a guard is not instrumented; one more guard let go here
// orders their last use before the application object's destruction for
// ThreadSanitizer.
inline void orderWorkerGuards() {
    QPointer<QCoreApplication> guard(QCoreApplication::instance());
    guard.clear();
}

// Waits until `spy` has seen at least `count` signals.
inline bool waitForSignals(QSignalSpy& spy, int count, int limitMs = waitMs) {
    return waitFor([&] { return spy.count() >= count; }, limitMs);
}

}  // namespace app_test
