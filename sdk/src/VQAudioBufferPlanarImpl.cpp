#include "VQAudioBufferImpl.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace corvane {
namespace media {

audio_buffer_planar_impl::audio_buffer_planar_impl(const audio_format* format)
    : format_(checked_buffer_format(format)),
      planes_(static_cast<std::size_t>(format_->channels())),
      bytes_per_sample_(static_cast<std::uint64_t>(format_->frame_size() / format_->channels())) {}

void audio_buffer_planar_impl::push_back(const audio_data* block) {
    if (!block) return;
    const std::uint64_t n = block->sample_count() > 0 ? block->sample_count() : 0;
    const std::uint64_t line = n * bytes_per_sample_;
    // The size alone decides whether the block holds exactly one plane of n
    // samples per channel of this buffer; an empty block adds nothing.
    if (line * planes_.size() != static_cast<std::uint64_t>(std::max(block->byte_size(), 0)))
        BOOST_THROW_EXCEPTION(errors::unexpected());
    if (n == 0) return;
    for (std::size_t c = 0; c < planes_.size(); ++c)
        planes_[c].push(block->data() + c * line, line);
    samples_ += n;
}

void audio_buffer_planar_impl::write(const uint8_t* bytes, std::uint64_t size) {
    if (!bytes || size == 0) return;
    // The block only lives for this call and is never written through, so
    // it may borrow the caller's bytes; push_back makes the one copy.
    const audio_data_common block(format_.get(), const_cast<uint8_t*>(bytes), size,
                                  vq_buffer_borrow);
    push_back(&block);
}

audio_data_ptr audio_buffer_planar_impl::read(std::int32_t count) {
    const std::uint64_t c =
        count > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(count), samples_) : 0;
    const std::uint64_t line = c * bytes_per_sample_;
    const std::uint64_t size = line * planes_.size();
    std::unique_ptr<uint8_t[]> array(size ? new uint8_t[size] : nullptr);
    for (std::size_t ch = 0; ch < planes_.size(); ++ch)
        planes_[ch].take(array.get() + ch * line, line);
    samples_ -= c;
    boost::shared_ptr<audio_data_common> block =
        boost::make_shared<audio_data_common>(format_.get(), nullptr, 0, vq_buffer_borrow);
    block->set_data(array.release(), size, vq_buffer_take);
    return block;
}

}  // namespace media
}  // namespace corvane
