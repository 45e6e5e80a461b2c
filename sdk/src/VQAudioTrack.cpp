// The small tracks the slideshow engine chains in front of its music:
// silence, the fade-out at the end of the show and the replaceable proxy.
#include "corvane/media/audio_track.h"

#include "corvane/media/audio_data.h"
#include "corvane/media/audio_filter.h"
#include "corvane/media/audio_format.h"
#include "corvane/media_settings.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <limits>

namespace corvane {
namespace media {

namespace {

// The largest finite double, about twice the mark below. Subtracting a position of ordinary size
// rounds back to the same value, so the remaining length of an endless track does not shrink.
constexpr double kEndless = std::numeric_limits<double>::max();
// Lengths at or above this count as endless.
constexpr double kEndlessMark = 8.988465674311579e307;

}  // namespace

// ------------------------------------------------------------------ empty

audio_track_empty::audio_track_empty(const audio_format_ptr& format, double duration)
    : format_(format ? format : audio_format::create(44100, vq_sample_fmt_s16, 2, 3)),
      duration_(duration) {}

audio_track_ptr audio_track_empty::create(const audio_format_ptr& format) {
    return boost::make_shared<audio_track_empty>(format, kEndless);
}

audio_track_ptr audio_track_empty::create(const audio_format_ptr& format, double duration) {
    return boost::make_shared<audio_track_empty>(format, duration);
}

// Hands out silence until the duration is used up: with a duration of 1000, reads of 400 give 400,
// 400, 200 and then null.
audio_data_timed_ptr audio_track_empty::read(double max) {
    const double length = std::min(max, duration_ - position_);
    // Also refuses NaN, which would otherwise make a block of no samples.
    if (!(length > 0)) return audio_data_timed_ptr();
    // Built before the position moves, so the block is stamped with its start.
    audio_data_timed_ptr block =
        make_media_data_timed(make_silence(format_.get(), length), length, position_);
    position_ += length;
    return block;
}

// --------------------------------------------------------------- fade-out

audio_track_fade_out::audio_track_fade_out(audio_track* inner) : inner_(inner) {}

audio_track_fade_out::~audio_track_fade_out() = default;

// The lock lets read see start and length from the same call, never one old and one new.
void audio_track_fade_out::set_fade_out(double start, double length, double level) {
    boost::mutex::scoped_lock lock(fade_mutex_);
    fade_.start = start;
    fade_.length = length;
    fade_.level = level;
}

// The fade does not shorten the reported duration: this stays the inner track's, even though read
// stops at start + length.
double audio_track_fade_out::duration() {
    return inner_->duration();
}
double audio_track_fade_out::position() {
    return inner_->position();
}
double audio_track_fade_out::skip(double delta) {
    return inner_->skip(delta);
}
double audio_track_fade_out::seek(double time) {
    return inner_->seek(time);
}
audio_format_ptr audio_track_fade_out::format() {
    return inner_->format();
}

std::shared_ptr<image::file_watch> audio_track_fade_out::watch() {
    return inner_->watch();
}

// Blocks that end before the fade pass through untouched, blocks that touch it go through an
// envelope, and from start + length on the answer is null. The filter is used outside the lock, so
// calls to read must not overlap.
audio_data_timed_ptr audio_track_fade_out::read(double max) {
    double start = 0, length = 0;
    {
        boost::mutex::scoped_lock lock(fade_mutex_);
        start = fade_.start;
        length = fade_.length;
    }
    // Must be taken before the inner read, which advances it; the ramp times below are relative to
    // this block's start.
    const double p = inner_->position();
    if (start > p + max) return inner_->read(max);

    const double remaining = start + length - p;
    if (std::min(max, remaining) <= 0) return audio_data_timed_ptr();

    // The envelope's clock starts at the first sample it sees, so the ramp is
    // placed relative to the block about to be read; a fresh filter per block
    // keeps that clock in step with the inner position after any seek.
    const audio_format_ptr block_format = format();
    fade_.filter = boost::make_shared<audio_filter_envelope>(block_format.get());
    media_settings_ptr settings = media_settings::create();
    // With a fade from 10000 lasting 4000, a block read at 9500 gets t0 = 500 and t1 = 4500; the
    // next one, at 10500, gets -500 and 3500. A negative t0 means the ramp began in an earlier
    // block.
    settings->set("t0", boost::lexical_cast<std::string>(start - p));
    settings->set("t1", boost::lexical_cast<std::string>(start - p + length));
    settings->set("l0", boost::lexical_cast<std::string>(1.0));
    settings->set("l1", boost::lexical_cast<std::string>(0.0));
    fade_.filter->apply_settings(settings);

    // Asks for max, not the remaining length, so the last block may reach beyond the end of the
    // ramp. The next read then finds nothing remaining.
    audio_data_timed_ptr block = inner_->read(max);
    if (!block) return audio_data_timed_ptr();
    fade_.filter->push_back(block->data.get());
    audio_data_ptr faded = fade_.filter->read(static_cast<std::int32_t>(fade_.filter->available()));
    // Time and duration come from the inner block, as the envelope changes only the samples.
    return make_media_data_timed(faded, block->duration, block->time);
}

// ------------------------------------------------------------------ proxy

audio_track_proxy::audio_track_proxy(const audio_track_ptr& inner,
                                     const duration_function& duration)
    : inner_(inner), duration_(duration) {}

audio_track_proxy::audio_track_proxy(const duration_function& duration) : duration_(duration) {}

// The arguments are copied before the lock, so only the two swaps run under it. Afterwards the
// locals hold the old track and function, which are released on return.
void audio_track_proxy::set_track(const audio_track_ptr& inner, const duration_function& duration) {
    // The previous ones go after the lock: a track's release may close a file.
    audio_track_ptr previous = inner;
    duration_function previous_duration = duration;
    boost::mutex::scoped_lock lock(mutex_);
    inner_.swap(previous);
    duration_.swap(previous_duration);
    lock.unlock();
}

// Returns a shared pointer so that a caller's track outlives a set_track in the middle of its
// call, and so that a slow read does not hold the mutex.
audio_track_ptr audio_track_proxy::inner() const {
    boost::mutex::scoped_lock lock(mutex_);
    return inner_;
}

// The function's answer wins over the track's own duration, and an answer of 0 or less counts as
// none. If it gives 0, a track of 180000 reports 180000; without a track the result is 0.
double audio_track_proxy::duration() {
    audio_track_ptr inner;
    duration_function duration;
    {
        // Both are copied under one lock so that they belong to the same set_track. The function
        // is called after it is released, so it may call back into the proxy.
        boost::mutex::scoped_lock lock(mutex_);
        inner = inner_;
        duration = duration_;
    }
    if (!inner) {
        if (duration) {
            const double r = duration(true);
            if (r > 0) return r;
        }
        return 0;
    }
    // An endless track asks with false first and falls back to the true query below, then to its
    // own length.
    if (inner->duration() >= kEndlessMark && duration) {
        const double r = duration(false);
        if (r > 0) return r;
    }
    if (duration) {
        const double r = duration(true);
        if (r > 0) return r;
    }
    return inner->duration();
}

// The proxy keeps no position of its own, so after set_track this reports where the new track
// stands.
double audio_track_proxy::position() {
    const audio_track_ptr track = inner();
    return track ? track->position() : 0;
}
double audio_track_proxy::skip(double delta) {
    const audio_track_ptr track = inner();
    return track ? track->skip(delta) : 0;
}
double audio_track_proxy::seek(double time) {
    const audio_track_ptr track = inner();
    return track ? track->seek(time) : 0;
}
// Null means either that no track is set or that the track gave no block; the caller cannot tell
// which.
audio_data_timed_ptr audio_track_proxy::read(double max) {
    const audio_track_ptr track = inner();
    return track ? track->read(max) : audio_data_timed_ptr();
}
// Null while no track is set, so callers must check before using it.
audio_format_ptr audio_track_proxy::format() {
    const audio_track_ptr track = inner();
    return track ? track->format() : audio_format_ptr();
}

std::shared_ptr<image::file_watch> audio_track_proxy::watch() {
    const audio_track_ptr track = inner();
    return track ? track->watch() : nullptr;
}

}  // namespace media
}  // namespace corvane
