#include "VQFFSwresample.h"

#include "corvane/utils/fixed_memory_buffer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {
namespace media {

namespace {

// AVChannelLayout owns memory for custom orders; release it on every path.
struct channel_layout_holder {
    AVChannelLayout layout{};
    ~channel_layout_holder() { av_channel_layout_uninit(&layout); }
};

void fill_layout(channel_layout_holder& holder, const audio_format* format) {
    const std::uint64_t mask = static_cast<std::uint64_t>(format->channel_layout());
    // A mask that names another number of channels than the samples carry
    // (the stereo code given to mono, say) would make swr read past the data.
    if (mask != 0 && av_popcount64(mask) == format->channels() &&
        av_channel_layout_from_mask(&holder.layout, mask) == 0)
        return;
    av_channel_layout_default(&holder.layout, format->channels());
}

}  // namespace

SwrContextPtr swr_alloc_set_opts_(const audio_format* source, const audio_format* target) {
    if (!source || !target) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    channel_layout_holder in, out;
    fill_layout(in, source);
    fill_layout(out, target);
    SwrContext* raw = nullptr;
    const int rc = swr_alloc_set_opts2(
        &raw, &out.layout, static_cast<AVSampleFormat>(target->sample_format()),
        target->sample_rate(), &in.layout, static_cast<AVSampleFormat>(source->sample_format()),
        source->sample_rate(), 0, nullptr);
    SwrContextPtr context(raw, &details::SwrContextFree_);
    if (rc == AVERROR(ENOMEM) || (rc >= 0 && !raw)) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    if (rc < 0) CORVANE_THROW_CALL(ff_swresample::error(), rc, "swr_alloc_set_opts");
    const int init = swr_init(context.get());
    if (init < 0) CORVANE_THROW_CALL(ff_swresample::error(), init, "swr_init");
    return context;
}

namespace {

// Both sides must size their frames: the input's frame size turns byte
// counts into samples, the output FIFO needs its own.
const audio_format* usable(const audio_format* format) {
    if (!format) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    if (format->frame_size() <= 0 || format->channels() <= 0)
        BOOST_THROW_EXCEPTION(audio_format::invalid_format());
    return format;
}

class ff_swresample_impl : public audio_buffer::Impl {
public:
    ff_swresample_impl(const audio_format* source, const audio_format* target)
        : context_(swr_alloc_set_opts_(usable(source), usable(target))),
          fifo_(audio_buffer::create(0, target)),
          source_(audio_format::create(source)),
          target_(audio_format::create(target)) {
        byte_ratio_ = static_cast<double>(target_->sample_rate()) / source_->sample_rate();
        byte_ratio_ = byte_ratio_ * target_->bits_per_sample() / source_->bits_per_sample();
        byte_ratio_ = byte_ratio_ * target_->channels() / source_->channels();
    }

    void push_back(const audio_data* block) override {
        const int out_channels = target_->channels();
        const std::uint64_t out_bytes = static_cast<std::uint64_t>(target_->bits_per_sample() / 8);
        const int in_channels = source_->channels();
        const std::uint64_t in_bytes = static_cast<std::uint64_t>(source_->bits_per_sample() / 8);

        // Samples per channel are taken from the byte size in the source
        // format, so a block that claims more samples than it holds cannot
        // make swr read past its data.
        const int in_count =
            block ? static_cast<int>(std::max(block->byte_size(), 0) / source_->frame_size()) : 0;

        std::uint64_t n =
            block ? static_cast<std::uint64_t>(block->byte_size() * byte_ratio_) + 1024 : 1024;
        // Enough room for everything swr can give back now (including what its
        // filter held from earlier blocks), so a single drain empties it.
        const int pending = swr_get_out_samples(context_.get(), in_count);
        if (pending > 0)
            n = std::max<std::uint64_t>(n, static_cast<std::uint64_t>(pending) *
                                               static_cast<std::uint64_t>(target_->frame_size()));
        uint8_t* scratch = scratch_.get_buffer(n);
        const int out_count = static_cast<int>((static_cast<double>(n) / out_channels) /
                                               static_cast<double>(out_bytes));

        const bool planar_out = sample_format_is_planar(target_->sample_format());
        std::vector<uint8_t*> out(planar_out ? out_channels : 1);
        // Planes are spaced by the output capacity: with a rate change the
        // result can hold more samples than the input.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = scratch + i * out_bytes * static_cast<std::uint64_t>(out_count);

        std::vector<const uint8_t*> in;
        if (block && in_count > 0) {
            const bool planar_in = sample_format_is_planar(source_->sample_format());
            in.resize(planar_in ? in_channels : 1);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = block->data() + i * in_bytes * static_cast<std::uint64_t>(in_count);
        }

        const int converted =
            swr_convert(context_.get(), out.data(), out_count, in.empty() ? nullptr : in.data(),
                        in.empty() ? 0 : in_count);
        if (converted < 0) CORVANE_THROW_CALL(ff_swresample::error(), converted, "swr_convert");

        const std::uint64_t line = static_cast<std::uint64_t>(converted) * out_bytes;
        if (planar_out) {
            // Close the gaps so the planes lie back to back as a block wants.
            for (std::size_t i = 1; i < out.size(); ++i)
                std::memmove(scratch + i * line, out[i], line);
        }
        const std::uint64_t size =
            planar_out ? line * out_channels : line * static_cast<std::uint64_t>(out_channels);
        const audio_data_common result(target_.get(), scratch, size, vq_buffer_borrow);
        fifo_->push_back(&result);
    }

    audio_data_ptr read(std::int32_t count) override { return fifo_->read(count); }
    void write(const uint8_t* bytes, std::uint64_t size) override { fifo_->write(bytes, size); }
    audio_format_ptr format() const override { return fifo_->format(); }
    std::uint64_t available() const override { return fifo_->available(); }

private:
    SwrContextPtr context_;
    audio_buffer_ptr fifo_;
    utils::fixed_memory_buffer scratch_;
    audio_format_ptr source_;
    audio_format_ptr target_;
    double byte_ratio_ = 0;
};

}  // namespace

ff_swresample::ff_swresample(const audio_format* source, const audio_format* target)
    : audio_convert(new ff_swresample_impl(source, target)) {}

}  // namespace media
}  // namespace corvane
