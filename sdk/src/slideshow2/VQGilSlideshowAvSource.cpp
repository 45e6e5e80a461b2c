// The slideshow's audio-video source: frames rendered by the core on demand,
// the core's faded music, seeking, and the optional read-ahead buffer.
#include "corvane/slideshow2/gil_slideshow_av_source.h"

#include "corvane/log.h"
#include "corvane/media/audio_track.h"
#include "corvane/media/video_data.h"
#include "corvane/media/video_source_buffered.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/common_slideshow_impl.h"
#include "corvane/slideshow2/gil_slideshow_core.h"
#include "corvane/slideshow2/photo.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

// ------------------------------------------------------------ image source

// Pixel memory for the copies read() hands out. During a render every copy
// has the frame's size and is released a few frames later, so a couple of
// kept buffers serve nearly all of them: taking a fresh frame-sized block
// from the heap for each copy, on one thread, and freeing it on another,
// leaves a long render's heap fragmented and its memory high.
class video_source_from_image::frame_buffers {
public:
    // A buffer of `bytes`, reused when one is kept.
    std::unique_ptr<std::uint8_t[]> take(std::size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (bytes == bytes_ && !kept_.empty()) {
                std::unique_ptr<std::uint8_t[]> buffer = std::move(kept_.back());
                kept_.pop_back();
                return buffer;
            }
        }
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes + read_past_end]);
    }

    // Keeps a released buffer unless enough are kept or the frame size has
    // changed since.
    void give_back(std::unique_ptr<std::uint8_t[]> buffer, std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes != bytes_) {
            kept_.clear();
            bytes_ = bytes;
        }
        if (kept_.size() < kept_at_most) kept_.push_back(std::move(buffer));
    }

    void clear() {
        std::vector<std::unique_ptr<std::uint8_t[]>> freed;
        std::lock_guard<std::mutex> lock(mutex_);
        freed.swap(kept_);
    }

    std::size_t kept() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_.size();
    }

private:
    // libswscale's vector readers load whole registers and so read a little
    // past the last row of a picture; without this slack a frame that ends
    // at a page boundary faults in the render's conversion.
    static constexpr std::size_t read_past_end = 64;
    // Enough for the hand-over between the read-ahead worker and the render
    // thread; more would only sit idle after a render.
    static constexpr std::size_t kept_at_most = 2;

    mutable std::mutex mutex_;
    std::size_t bytes_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> kept_;
};

namespace {

const vq_pixel_format_t rgb24 = 2;

// A copy of the rendered frame in a buffer of the pool, given back when the
// copy is released. Its own clone() is the library's usual FFmpeg picture.
class pooled_frame_impl : public video_data::Impl {
public:
    pooled_frame_impl(const boost::shared_ptr<video_source_from_image::frame_buffers>& pool,
                      const boost::gil::rgb8_image_t& image)
        : pool_(pool),
          width_(static_cast<int>(image.width())),
          height_(static_cast<int>(image.height())),
          bytes_(3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
          pixels_(pool->take(bytes_)) {
        const auto v = boost::gil::const_view(image);
        const std::size_t row = 3 * static_cast<std::size_t>(width_);
        for (int y = 0; y < height_; ++y)
            std::memcpy(pixels_.get() + row * static_cast<std::size_t>(y), &v(0, y), row);
    }
    ~pooled_frame_impl() override { pool_->give_back(std::move(pixels_), bytes_); }

    int width() const override { return width_; }
    int height() const override { return height_; }
    vq_pixel_format_t pixel_format() const override { return rgb24; }
    uint8_t* data() const override { return bytes_ ? pixels_.get() : nullptr; }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_); }
    std::int64_t planes() const override { return 1; }
    uint8_t* plane(int i) const override { return i == 0 ? data() : nullptr; }
    int line_size(int i) const override { return i == 0 ? 3 * width_ : 0; }

private:
    boost::shared_ptr<video_source_from_image::frame_buffers> pool_;
    int width_;
    int height_;
    std::size_t bytes_;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

}  // namespace

video_source_from_image::video_source_from_image(boost::gil::rgb8_image_t* image,
                                                 boost::mutex* mutex,
                                                 const duration_function& duration,
                                                 const frame_rate_function& rate,
                                                 const render_function& render)
    : frame_(boost::make_shared<image::gil::video_data_gil_no_copy>(image)),
      buffers_(boost::make_shared<frame_buffers>()),
      image_(image),
      mutex_(mutex),
      duration_function_(duration),
      frame_rate_function_(rate),
      render_function_(render) {}

video_source_from_image::~video_source_from_image() = default;

double video_source_from_image::duration() {
    return duration_function_();
}

double video_source_from_image::position() {
    boost::mutex::scoped_lock lock(*mutex_);
    return position_;
}

double video_source_from_image::skip_to(double delta) {
    double at;
    {
        boost::mutex::scoped_lock lock(*mutex_);
        position_ += delta;
        at = position_;
    }
    render_function_(at);
    return at;
}

double video_source_from_image::frame_rate() {
    return frame_rate_function_();
}

video_format_ptr video_source_from_image::format() {
    boost::mutex::scoped_lock lock(*mutex_);
    return video_format::create(static_cast<int>(image_->width()),
                                static_cast<int>(image_->height()), 2);
}

void video_source_from_image::seek_to(double time) {
    {
        boost::mutex::scoped_lock lock(*mutex_);
        position_ = time;
    }
    render_function_(time);
}

video_data_timed_ptr video_source_from_image::read() {
    video_data_timed_ptr timed;
    double next;
    {
        boost::mutex::scoped_lock lock(*mutex_);
        const double remaining = duration_function_() - position_;
        const double fps = frame_rate_function_();
        // A rate of 0 would make one frame of the whole show; none is given.
        if (!(fps > 0)) return video_data_timed_ptr();
        const double frame_step = 1000 / fps;
        const double step = remaining < frame_step ? remaining : frame_step;
        if (!(step > 0)) return video_data_timed_ptr();
        // An independent copy of the frame, as a clone would be, in reused
        // memory.
        timed = make_media_data_timed(
            boost::make_shared<video_data>(new pooled_frame_impl(buffers_, *image_)), step,
            position_);
        position_ += step;
        next = position_;
    }
    // The mutex is not recursive and the renderer takes it itself.
    render_function_(next);
    return timed;
}

void video_source_from_image::release_buffers() {
    buffers_->clear();
}

std::size_t video_source_from_image::kept_buffers() const {
    return buffers_->kept();
}

// ------------------------------------------------------------------ proxy

double video_source_proxy::duration() {
    video_source* s = inner_;
    return s ? s->duration() : 0;
}
double video_source_proxy::position() {
    video_source* s = inner_;
    return s ? s->position() : 0;
}
double video_source_proxy::skip_to(double delta) {
    video_source* s = inner_;
    return s ? s->skip_to(delta) : 0;
}
bool video_source_proxy::is_enabled() {
    video_source* s = inner_;
    return s ? s->is_enabled() : false;
}
void video_source_proxy::set_enabled(bool on) {
    video_source* s = inner_;
    if (s) s->set_enabled(on);
}
video_data_timed_ptr video_source_proxy::read() {
    video_source* s = inner_;
    return s ? s->read() : video_data_timed_ptr();
}
video_format_ptr video_source_proxy::format() {
    video_source* s = inner_;
    return s ? s->format() : video_format_ptr();
}
double video_source_proxy::frame_rate() {
    video_source* s = inner_;
    return s ? s->frame_rate() : 0;
}

// ------------------------------------------------------------ audio source

namespace {

struct optional_lock {
    explicit optional_lock(boost::mutex* m) : m_(m) {
        if (m_) m_->lock();
    }
    ~optional_lock() {
        if (m_) m_->unlock();
    }
    optional_lock(const optional_lock&) = delete;
    optional_lock& operator=(const optional_lock&) = delete;
    boost::mutex* m_;
};

}  // namespace

audio_source_from_track::audio_source_from_track(audio_track* track, boost::mutex* lock)
    : track_(track), lock_(lock) {}

// Durations and formats are answered without the readers' lock: the
// tracks keep them apart from their reads.
double audio_source_from_track::duration() {
    return track_->duration();
}
double audio_source_from_track::position() {
    optional_lock l(lock_);
    return track_->position();
}
double audio_source_from_track::skip_to(double delta) {
    optional_lock l(lock_);
    return track_->skip(delta);
}
audio_data_timed_ptr audio_source_from_track::read(double duration) {
    optional_lock l(lock_);
    return track_->read(duration);
}
audio_format_ptr audio_source_from_track::format() {
    return track_->format();
}

// ------------------------------------------------------------------ source

gil_slideshow_av_source_impl::gil_slideshow_av_source_impl(gil_slideshow_core* core)
    : core_(core),
      image_source_(&core->target(), &core->mutex(),
                    boost::bind(&gil_slideshow_core::duration, core),
                    boost::bind(&gil_slideshow_core::frame_rate, core),
                    boost::bind(&gil_slideshow_core::frame_at, core, boost::placeholders::_1)),
      video_proxy_(&image_source_),
      audio_(boost::make_shared<audio_source_from_track>(&core->music_fade_out(),
                                                         &core->music_mutex())) {}

gil_slideshow_av_source_impl::~gil_slideshow_av_source_impl() {
    audio_.reset();
    // Joins the read-ahead worker before the image source it reads goes.
    video_proxy_.set_source(nullptr);
    buffer_.reset();
}

media::video_source* gil_slideshow_av_source_impl::video_source() {
    return &video_proxy_;
}

media::audio_source* gil_slideshow_av_source_impl::audio_source() {
    if (!audio_) log_warning.line("[gil_slideshow_av_source_impl] null audio");
    return audio_.get();
}

double gil_slideshow_av_source_impl::seek(double time) {
    log_info.line("[gil_slideshow_av_source_impl] seek to ", time);
    {
        boost::mutex::scoped_lock lock(core_->music_mutex());
        core_->music_fade_out().seek(time);
    }
    if (read_ahead_ && buffer_) {
        buffer_->stop();
        image_source_.seek_to(time);
        buffer_->start();
    } else {
        image_source_.seek_to(time);
    }
    return time;
}

void gil_slideshow_av_source_impl::apply_settings(media_settings_ptr settings) {
    if (!settings) {
        log_warning.line("[gil_slideshow_av_source_impl] apply_settings (null)");
        return;
    }
    std::ostringstream printed;
    settings->print(printed);
    log_info.line("[gil_slideshow_av_source_impl] apply_settings : ", printed.str());
    if (core_->owner()) core_->owner()->apply_settings(settings);
}

void gil_slideshow_av_source_impl::set_read_ahead(bool on) {
    if (read_ahead_ == on) return;
    if (on) {
        buffer_ = boost::make_shared<video_source_buffered>(&image_source_);
        try {
            buffer_->start();
        } catch (...) {
            buffer_.reset();
            throw;
        }
        video_proxy_.set_source(buffer_.get());
    } else {
        video_proxy_.set_source(&image_source_);
        buffer_.reset();
    }
    read_ahead_ = on;
}

gil_slideshow_av_source::gil_slideshow_av_source(gil_slideshow_core* core)
    : gil_slideshow_av_source(new gil_slideshow_av_source_impl(core)) {}

gil_slideshow_av_source::gil_slideshow_av_source(gil_slideshow_av_source_impl* impl)
    : av_source(impl), impl_(impl) {}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
