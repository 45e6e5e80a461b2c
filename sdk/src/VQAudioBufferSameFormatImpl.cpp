/*
 * Stores audio bytes in a queue of chunks and hands them back as blocks of whole frames. Incoming
 * bytes are copied, so callers may reuse their memory at once. The buffer counts in frames while
 * the queue counts in bytes, and the frame size, checked to be positive at construction, converts
 * between them. The factory at the end picks the interleaved or the planar FIFO.
 */
#include "VQAudioBufferImpl.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>

namespace corvane {
namespace media {

void audio_chunk_queue::push(const uint8_t* bytes, std::uint64_t size) {
    // Keeps empty chunks out of the queue, so each chunk has at least one unread byte and take
    // always makes progress.
    if (size == 0) return;
    chunk c{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size, 0};
    std::memcpy(c.bytes.get(), bytes, size);
    chunks_.push_back(std::move(c));
    unread_ += size;
}

// A request may span chunks. With chunks of 6 and 4 bytes, taking 8 copies 6 and frees the first
// chunk, then copies 2 and leaves the second with its cursor at 2 and unread_ at 2. For size 0 the
// loop never runs, so out may be null.
std::uint64_t audio_chunk_queue::take(uint8_t* out, std::uint64_t size) {
    std::uint64_t copied = 0;
    while (copied < size && !chunks_.empty()) {
        chunk& c = chunks_.front();
        const std::uint64_t n = std::min(size - copied, c.size - c.cursor);
        std::memcpy(out + copied, c.bytes.get() + c.cursor, n);
        c.cursor += n;
        copied += n;
        unread_ -= n;
        if (c.cursor == c.size) chunks_.pop_front();
    }
    return copied;
}

audio_format_ptr checked_buffer_format(const audio_format* format) {
    if (!format) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    // available() and read() divide and multiply by the frame size.
    if (format->frame_size() <= 0) BOOST_THROW_EXCEPTION(audio_format::invalid_format());
    return audio_format::create(format);
}

audio_buffer_same_format_impl::audio_buffer_same_format_impl(const audio_format* format)
    : format_(checked_buffer_format(format)),
      frame_size_(static_cast<std::uint64_t>(format_->frame_size())) {}

void audio_buffer_same_format_impl::push_back(const audio_data* block) {
    if (!block) return;
    // The sample rate is not compared, so a block that differs only in rate is queued as it is.
    if (block->channels() != format_->channels() ||
        block->sample_format() != format_->sample_format() ||
        block->channel_layout() != format_->channel_layout())
        BOOST_THROW_EXCEPTION(audio_buffer::invalid_format());
    if (block->byte_size() > 0) queue_.push(block->data(), block->byte_size());
}

void audio_buffer_same_format_impl::write(const uint8_t* bytes, std::uint64_t size) {
    if (bytes && size) queue_.push(bytes, size);
}

std::uint64_t audio_buffer_same_format_impl::available() const {
    // Rounds down: 10 unread bytes with 4-byte frames count as 2 frames.
    return queue_.unread() / frame_size_;
}

audio_data_ptr audio_buffer_same_format_impl::read(std::int32_t count) {
    // Whole frames only: a trailing partial frame written through write()
    // stays until the rest of it arrives.
    const std::uint64_t frames =
        count > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available()) : 0;
    const std::uint64_t want = frames * frame_size_;
    std::unique_ptr<uint8_t[]> array(want ? new uint8_t[want] : nullptr);
    const std::uint64_t copied = queue_.take(array.get(), want);
    boost::shared_ptr<audio_data_common> block =
        boost::make_shared<audio_data_common>(format_.get(), nullptr, 0, vq_buffer_borrow);
    // The block is created empty first, so the array stays with its unique_ptr if that allocation
    // throws; from here on set_data is responsible for it, even when it fails.
    block->set_data(array.release(), copied, vq_buffer_take);
    return block;
}

audio_buffer::Impl* make_same_format_buffer_impl(const audio_format* format) {
    // A null format goes on to the interleaved constructor, which throws invalid_pointer for it.
    if (format && sample_format_is_planar(format->sample_format()))
        return new audio_buffer_planar_impl(format);
    return new audio_buffer_same_format_impl(format);
}

}  // namespace media
}  // namespace corvane
