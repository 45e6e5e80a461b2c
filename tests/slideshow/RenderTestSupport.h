// Shared helpers of the renderer tests: a scratch folder, shell helpers for
// ffprobe and ffmpeg, a small audio-video source of generated pictures and a
// tone, and a recorder of the renderer's callbacks.
#pragma once

#include "SlideshowTestSupport.h"

#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/media_source.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/slideshow_produce.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace render_test {

namespace media = corvane::media;
namespace ss = corvane::media::slideshow2;

using slideshow_test::command_output;
using slideshow_test::run;
using slideshow_test::TempDir;

// One value of the first stream of a kind ("v:0", "a:0"), e.g. "codec_name".
inline std::string probe_stream(const std::string& path, const std::string& stream,
                                const std::string& entry) {
    // The output options drop the section wrappers and the key, so only the bare value is printed.
    // ffprobe's error text is thrown away.
    return command_output("ffprobe -v error -select_streams " + stream +
                          " -show_entries stream=" + entry +
                          " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
}

// The first video and the first audio stream of a file, as ffprobe's
// key=value lines ("codec_name", "width", "duration", ...), from one run that
// also decodes the streams to count their frames ("nb_read_frames").
struct probed_streams {
    // Stays empty when the file has no video stream or ffprobe printed nothing; the audio map
    // behaves the same way.
    std::map<std::string, std::string> video;
    std::map<std::string, std::string> audio;
};

// Keeps the `[STREAM]` and `[/STREAM]` lines in ffprobe's output and parses it line by line: an
// opening line starts an empty map, key=value lines fill it, and the closing line files it under
// its kind.
inline probed_streams probe_streams(const std::string& path) {
    const std::string text = command_output(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,width,height,r_frame_rate,duration,bit_rate,nb_read_frames "
        "-of default=noprint_wrappers=0 '" +
        path + "' 2>/dev/null");
    probed_streams streams;
    std::map<std::string, std::string> stream;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Position of the first equals sign, so a value that contains one itself stays whole.
        const std::size_t equals = line.find('=');
        if (line == "[STREAM]") {
            stream.clear();
        } else if (line == "[/STREAM]") {
            // For a stream that is neither video nor audio this reference names the audio map, but
            // the check below leaves before anything is written to it.
            std::map<std::string, std::string>& kind =
                stream["codec_type"] == "video" ? streams.video : streams.audio;
            if (stream["codec_type"] != "video" && stream["codec_type"] != "audio") continue;
            // Only the first stream of each kind is kept; a second audio stream does not overwrite
            // the first.
            if (kind.empty()) kind = stream;
        } else if (equals != std::string::npos) {
            stream[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return streams;
}

// Gives seconds, as ffprobe prints them, or -1 when it printed nothing. Text that does not start
// with a number reads as 0.
inline double probe_duration(const std::string& path) {
    const std::string text = command_output(
        "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" +
        path + "' 2>/dev/null");
    return text.empty() ? -1 : std::atof(text.c_str());
}

// Has ffprobe decode the whole video stream and count what comes out, so the time taken grows with
// the file. -1 means there was no output.
inline int probe_frame_count(const std::string& path) {
    const std::string text = command_output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of default=noprint_wrappers=1:nokey=1 '" +
        path + "' 2>/dev/null");
    return text.empty() ? -1 : std::atoi(text.c_str());
}

// An RGB picture over its own bytes.
class rgb_picture_impl : public media::video_data::Impl {
public:
    // The bytes start at zero. The cast comes first so that the whole product is computed as
    // `size_t`, not `int`.
    rgb_picture_impl(int width, int height)
        : width_(width), height_(height), bytes_(std::size_t(width) * height * 3) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    corvane::vq_pixel_format_t pixel_format() const override { return 2; }
    // The method is const yet hands out a writable pointer; `fill()` draws the picture through it.
    corvane::uint8_t* data() const override { return const_cast<corvane::uint8_t*>(bytes_.data()); }
    std::int64_t size() const override { return std::int64_t(bytes_.size()); }
    std::int64_t planes() const override { return 1; }
    corvane::uint8_t* plane(int i) const override { return i == 0 ? data() : nullptr; }
    // Rows are packed: 160 pixels give 480 bytes. `fill()` depends on this, as it steps from one
    // row to the next without skipping padding.
    int line_size(int i) const override { return i == 0 ? width_ * 3 : 0; }

private:
    int width_;
    int height_;
    std::vector<corvane::uint8_t> bytes_;
};

// What the fake source does; all times in ms.
struct fake_options {
    int width = 160;
    int height = 90;
    // Take the frame size from "frame-height" and "frame-aspect" (16/9 when
    // absent) like the slideshow does.
    bool follow_settings = false;
    double video_duration = 2000;
    double audio_duration = 2000;
    // Every audio read gives at least this much, whatever was asked.
    double audio_min_block = 0;
    // Pictures of random bytes (large packets) instead of a smooth pattern.
    bool noise = false;
    // 2 (stereo) or 6 (5.1).
    int audio_channels = 2;
    // What the video side reports; pictures still come every 40 ms.
    double frame_rate = 25;
};

// A video side of generated pictures at 25 frames a second and an audio side
// of a 440 Hz tone, 44.1 kHz S16 stereo. Used from the render thread only,
// apart from what the test reads afterwards.
class fake_av_impl : public media::av_source::Impl {
public:
    // `video_` and `audio_` receive `this` while later members are not yet built. That works
    // because their constructors only store the pointer.
    explicit fake_av_impl(const fake_options& options)
        : options_(options),
          video_(this),
          audio_(this),
          width_(options.width),
          height_(options.height),
          audio_format_(media::audio_format::create(44100, 1, options.audio_channels,
                                                    options.audio_channels == 6 ? 1551 : 3)) {}

    // Points at a member, so it is valid only as long as this object; the audio side is the same.
    media::video_source* video_source() override { return &video_; }
    media::audio_source* audio_source() override { return &audio_; }
    // Puts both sides at the same time, without limiting it to the durations. After a seek past
    // the end, reads return null.
    double seek(double time) override {
        video_position_ = time;
        audio_position_ = time;
        return time;
    }
    // The call is counted and its settings recorded before the early return, so a test sees them
    // even when the fake does not follow them.
    void apply_settings(corvane::media_settings_ptr settings) override {
        ++apply_count;
        applied = corvane::media_settings::copy(settings);
        if (!options_.follow_settings || !settings) return;
        int num = 16, den = 9;
        const std::string aspect = settings->get("frame-aspect");
        // Without an aspect the 16/9 set above stays in force.
        if (!aspect.empty()) std::sscanf(aspect.c_str(), "%d/%d", &num, &den);
        int h = std::atoi(settings->get("frame-height").c_str());
        // Height and width are both rounded down to even numbers. With 16/9 and 481, the height
        // becomes 480, the width 853.33 rounds to 853 and then drops to 852. An empty height gives
        // a 0 x 0 frame.
        h -= h % 2;
        int w = int(double(num) / den * h + 0.5);
        w -= w % 2;
        width_ = w;
        height_ = h;
    }

    int apply_count = 0;
    corvane::media_settings_ptr applied;

private:
    class video : public media::video_source {
    public:
        explicit video(fake_av_impl* owner) : o_(owner) {}
        double duration() override { return o_->options_.video_duration; }
        double position() override { return o_->video_position_; }
        // `delta` is added to the current position, not taken as a target time.
        double skip_to(double delta) override { return o_->video_position_ += delta; }
        bool is_enabled() override { return true; }
        // Ignored: the side goes on delivering pictures whatever is set here.
        void set_enabled(bool) override {}
        media::video_data_timed_ptr read() override { return o_->read_video(); }
        media::video_format_ptr format() override {
            // Built from the current size on each call, so it changes after `apply_settings()`
            // when the fake follows the settings.
            return media::video_format::create(o_->width_, o_->height_, 2);
        }
        double frame_rate() override { return o_->options_.frame_rate; }

    private:
        fake_av_impl* o_;
    };

    class audio : public media::audio_source {
    public:
        explicit audio(fake_av_impl* owner) : o_(owner) {}
        double duration() override { return o_->options_.audio_duration; }
        double position() override { return o_->audio_position_; }
        double skip_to(double delta) override { return o_->audio_position_ += delta; }
        bool is_enabled() override { return true; }
        void set_enabled(bool) override {}
        media::audio_data_timed_ptr read(double duration) override {
            return o_->read_audio(duration);
        }
        media::audio_format_ptr format() override { return o_->audio_format_; }

    private:
        fake_av_impl* o_;
    };

    media::video_data_timed_ptr read_video() {
        // The last picture is shortened to end exactly at the duration: with 2010 ms and a
        // position of 2000 it lasts 10 ms. At the end nothing is left and a null pointer tells the
        // reader so.
        const double step = std::min(options_.video_duration - video_position_, 40.0);
        if (step <= 0) return media::video_data_timed_ptr();
        auto picture = boost::make_shared<media::video_data>(new rgb_picture_impl(width_, height_));
        // The index comes from the position, not from a counter, so the smooth pattern is the same
        // again after a seek to the same time. At 80 ms it is 2.
        fill(picture->data(), int(video_position_ / 40));
        auto timed = media::make_media_data_timed(picture, step, video_position_);
        video_position_ += step;
        return timed;
    }

    media::audio_data_timed_ptr read_audio(double duration) {
        // With a minimum block of 100 ms, a request for 40 ms gives 100, unless less than that is
        // left.
        const double want = std::max(duration, options_.audio_min_block);
        const double left = options_.audio_duration - audio_position_;
        // Rounded to whole sample frames: 40 ms give 1764. Less than half a frame left, or a
        // position past the end, gives none and so a null pointer.
        const auto frames = std::int64_t(std::min(want, left) / 1000 * 44100 + 0.5);
        if (frames <= 0) return media::audio_data_timed_ptr();
        const int channels = options_.audio_channels;
        std::vector<std::int16_t> samples(std::size_t(frames) * channels);
        // The tone's phase follows from the position, so consecutive blocks join without a jump
        // and a seek lands on the matching part of the wave.
        const auto first = std::int64_t(audio_position_ / 1000 * 44100 + 0.5);
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = double(first + i) / 44100;
            const auto value = std::int16_t(8000 * std::sin(2 * M_PI * 440 * t));
            // Samples are interleaved, and each channel carries the same value.
            for (int c = 0; c < channels; ++c) samples[std::size_t(i) * channels + c] = value;
        }
        // `samples` is gone when this method returns, hence the copy flag. The size is in bytes, 2
        // per sample: 1764 stereo frames are 3528 samples and 7056 bytes.
        auto block = boost::make_shared<media::audio_data_common>(
            audio_format_.get(), reinterpret_cast<corvane::uint8_t*>(samples.data()),
            samples.size() * 2, corvane::vq_buffer_copy);
        // The length is worked out from the whole frames delivered, not from the request, which
        // keeps the position on frame boundaries. A request for 10.01 ms gives 441 frames and
        // moves the position by 10 ms.
        const double length = double(frames) * 1000 / 44100;
        auto timed =
            media::make_media_data_timed<media::audio_data>(block, length, audio_position_);
        audio_position_ += length;
        return timed;
    }

    void fill(corvane::uint8_t* p, int index) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x, p += 3) {
                if (options_.noise) {
                    // The generator's state carries on from picture to picture, so noise differs
                    // between frames and does not repeat after a seek, while two sources read in
                    // the same way give the same bytes. Unsigned overflow wraps, as the generator
                    // needs.
                    seed_ = seed_ * 1103515245u + 12345u;
                    p[0] = corvane::uint8_t(seed_ >> 16);
                    p[1] = corvane::uint8_t(seed_ >> 8);
                    p[2] = corvane::uint8_t(seed_ >> 24);
                } else {
                    // Runs from 0 at the left edge to 255 at the right; `std::max` avoids a
                    // division by zero for a picture one pixel wide.
                    p[0] = corvane::uint8_t(x * 255 / std::max(1, width_ - 1));
                    // Green tells successive pictures apart. It wraps at 256: picture 52 gives
                    // 260, stored as 4.
                    p[1] = corvane::uint8_t(index * 5);
                    p[2] = corvane::uint8_t(y * 255 / std::max(1, height_ - 1));
                }
            }
    }

    fake_options options_;
    video video_;
    audio audio_;
    // The size in use, which starts from the options and may be replaced by `apply_settings()`;
    // `options_` itself keeps the original values.
    int width_;
    int height_;
    media::audio_format_ptr audio_format_;
    // In ms. Each side moves its own position by reading or skipping; only `seek()` sets both.
    double video_position_ = 0;
    double audio_position_ = 0;
    unsigned seed_ = 1;
};

// The fake's front; `impl` stays readable while the source lives.
struct fake_source {
    explicit fake_source(const fake_options& options = fake_options()) {
        impl = new fake_av_impl(options);
        source = boost::make_shared<media::av_source>(impl);
    }
    fake_av_impl* impl;
    media::av_source_ptr source;
};

// Collects the callbacks of one render and lets the test wait for the result.
class recorder {
public:
    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // render. Each call adds one entry to both lists, so equal indexes belong together.
    ss::slideshow_produce::OnProgress progress() {
        return [this](double percent, media::video_data_ptr preview) {
            std::lock_guard<std::mutex> lock(mutex_);
            percents.push_back(percent);
            previews.push_back(preview);
        };
    }
    ss::slideshow_produce::OnResult result() {
        return [this](ss::slideshow_produce::Result r) {
            // Called before the mutex is taken, so the hook may use `finished()` or
            // `progress_count()` without deadlock. The result is not yet recorded then, and
            // `wait()` cannot return on it until the hook is done.
            if (on_result) on_result(r);
            std::lock_guard<std::mutex> lock(mutex_);
            results.push_back(r);
            done_.notify_all();
        };
    }
    // Waits up to `seconds` for the result; -1 when none came.
    int wait(int seconds = 60) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before sleeping, so a result that came before this call is not
        // missed, and a spurious wake-up does not end the wait.
        done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return !results.empty(); });
        // The first result counts; further ones can be seen in `results`.
        return results.empty() ? -1 : int(results.front());
    }
    bool finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !results.empty();
    }
    std::size_t progress_count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return percents.size();
    }

    // The lists are public but only the methods lock them. Read them directly only once no more
    // callbacks can come.
    std::vector<double> percents;
    std::vector<media::video_data_ptr> previews;
    std::vector<ss::slideshow_produce::Result> results;
    // Runs on the render thread before the result is recorded.
    std::function<void(ss::slideshow_produce::Result)> on_result;

private:
    // Guards the three lists but not `on_result`, which therefore has to be set before the render
    // starts.
    std::mutex mutex_;
    std::condition_variable done_;
};

inline corvane::media_settings_ptr preset_settings(const std::string& preset) {
    auto settings = corvane::media_settings::create();
    // An empty name leaves the key unset instead of storing an empty value.
    if (!preset.empty()) settings->set("produce-preset", preset);
    return settings;
}

}  // namespace render_test
