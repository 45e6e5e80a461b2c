/*
 * Changes the volume of an audio stream, either by a constant gain or along a ramp over time.
 * Pushed data is converted to interleaved float samples, scaled frame by frame and converted back
 * to the caller's format, where read picks it up. The scaling happens during the push, so new
 * settings affect only data pushed afterwards. The shared base class does the conversions and the
 * loop, and each filter supplies the factor for a frame.
 */
#include "corvane/media/audio_filter.h"

#include "corvane/errors.h"

#include <boost/make_shared.hpp>

#include <cstdint>

namespace corvane {
namespace media {

void audio_filter::apply_settings(const media_settings_ptr& settings) {
    filter_impl_->apply_settings(settings);
}

namespace {

// What both filters share: the converters around the work format and the
// loop that passes every converted sample frame through a factor.
class audio_filter_base_impl : public audio_filter::Impl {
public:
    explicit audio_filter_base_impl(const audio_format* format) {
        if (!format) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        format_ = audio_format::create(format);
        // Rate, channels and layout stay the same, so only the sample type changes. If the
        // caller's format already equals this one, both converters are plain FIFOs.
        work_format_ = audio_format::create(format->sample_rate(), vq_sample_fmt_flt,
                                            format->channels(), format->channel_layout());
        input_ = audio_convert::create(work_format_.get(), format_.get());
        output_ = audio_convert::create(format_.get(), work_format_.get());
    }

    void push_back(const audio_data* block) override {
        input_->push_back(block);
        process();
    }
    audio_data_ptr read(std::int32_t count) override { return output_->read(count); }
    void write(const uint8_t* bytes, std::uint64_t size) override {
        input_->write(bytes, size);
        process();
    }
    audio_format_ptr format() const override { return output_->format(); }
    std::uint64_t available() const override { return output_->available(); }

protected:
    // Multiplies the samples of one frame by the factor this filter gives for
    // it; frames are visited in order.
    virtual void scale_frame(float* frame, int channels) = 0;

    static float clamp(float x) {
        // NaN fails both tests and stays NaN.
        if (x > 1.f) return 1.f;
        if (x < -1.f) return -1.f;
        return x;
    }

private:
    void process() {
        // Drains all that the input converter has ready, so the output side is up to date when the
        // push returns.
        const std::uint64_t held = input_->available();
        if (held == 0) return;
        // The converters never hold more than one push's worth at a time, so a
        // 32-bit count covers it.
        audio_data_ptr block = input_->read(static_cast<std::int32_t>(held));
        const int channels = work_format_->channels();
        // Valid because the work format is interleaved float: frame k starts at k * channels
        // floats.
        float* samples = reinterpret_cast<float*>(block->writable_data());
        const std::int32_t frames = block->sample_count();
        for (std::int32_t k = 0; k < frames; ++k)
            scale_frame(samples + static_cast<std::int64_t>(k) * channels, channels);
        // Writing is ended before the block is passed to the output converter.
        block->end_write();
        output_->push_back(block.get());
    }

    audio_convert_ptr input_;
    audio_convert_ptr output_;
    audio_format_ptr format_;
    audio_format_ptr work_format_;
};

class audio_filter_amplify_impl : public audio_filter_base_impl {
public:
    using audio_filter_base_impl::audio_filter_base_impl;

    void apply_settings(const media_settings_ptr& settings) override {
        // Null settings keep the present gain.
        if (!settings) return;
        gain_ = settings->get_double("gain");
    }

private:
    // The product is formed in double and then limited: 0.5 with a gain of 3 gives 1.5 and is cut
    // to 1. Even at gain 1, float input beyond the range is cut.
    void scale_frame(float* frame, int channels) override {
        for (int c = 0; c < channels; ++c)
            frame[c] = clamp(static_cast<float>(static_cast<double>(frame[c]) * gain_));
    }

    double gain_ = 1.0;
};

class audio_filter_envelope_impl : public audio_filter_base_impl {
public:
    using audio_filter_base_impl::audio_filter_base_impl;

    void apply_settings(const media_settings_ptr& settings) override {
        // Each call restarts the ramp at the next frame pushed, even with null settings, which
        // keep the earlier times and levels.
        position_ = 0;
        if (!settings) return;
        t0_ = settings->get_double("t0");
        l0_ = settings->get_double("l0");
        t1_ = settings->get_double("t1");
        l1_ = settings->get_double("l1");
        const double rate = format()->sample_rate();
        // Times are in milliseconds and become frame indexes: 1000 ms at 48000 Hz is frame 48000.
        start_ = static_cast<std::int64_t>(t0_ / 1000.0 * rate);
        end_ = static_cast<std::int64_t>(t1_ / 1000.0 * rate);
    }

private:
    void scale_frame(float* frame, int channels) override {
        // Counts frames rather than samples and carries on across pushes, so a ramp may span many
        // blocks and all channels of a frame get the same factor.
        const std::int64_t i = position_++;
        double level;
        if (i < start_)
            level = l0_;
        else if (i > end_)
            level = l1_;
        else if (start_ == end_)
            level = l1_;  // a ramp of no length: already at its end
        else
            level =
                (l1_ - l0_) * static_cast<double>(i - start_) / static_cast<double>(end_ - start_) +
                l0_;
        const float factor = static_cast<float>(level);
        for (int c = 0; c < channels; ++c) frame[c] = clamp(frame[c] * factor);
    }

    // Unset until the first apply_settings: a flat level of 1.
    double t0_ = 0, l0_ = 1, t1_ = 0, l1_ = 1;
    std::int64_t start_ = 0, end_ = 0, position_ = 0;
};

}  // namespace

audio_filter_amplify::audio_filter_amplify(const audio_format* format)
    : audio_filter(new audio_filter_amplify_impl(format)) {}

audio_filter_ptr audio_filter_amplify::create(const audio_format* format) {
    return boost::make_shared<audio_filter_amplify>(format);
}

audio_filter_envelope::audio_filter_envelope(const audio_format* format)
    : audio_filter(new audio_filter_envelope_impl(format)) {}

}  // namespace media
}  // namespace corvane
