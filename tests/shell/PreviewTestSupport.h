// Shared pieces of the preview tests: the engine slideshow as a source of
// pictures and music, sine tones made with ffmpeg, and signal waits.
#pragma once

#include "AppTestSupport.h"

#include <corvane/media/audio_track.h>
#include <corvane/slideshow2/slideshow.h>

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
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

// Waits until `spy` has seen at least `count` signals.
inline bool waitForSignals(QSignalSpy& spy, int count, int limitMs = waitMs) {
    return waitFor([&] { return spy.count() >= count; }, limitMs);
}

}  // namespace app_test
