/*
 * Forwards the public audio buffer calls to an implementation the buffer owns, and chooses that
 * implementation by format. A converter between equal formats is built on the same FIFO as a
 * buffer, so its data passes through unconverted; other pairs go to the resampler.
 */
#include "corvane/media/audio_buffer.h"

#include "VQAudioBufferImpl.h"
#include "ffmpeg/VQFFSwresample.h"

#include <boost/make_shared.hpp>

namespace corvane {
namespace media {

audio_buffer::~audio_buffer() {
    delete impl_;
}

audio_buffer::Impl& audio_buffer::checked() const {
    // A buffer built from a null format has no implementation, so its calls fail here instead of
    // dereferencing null.
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_operation());
    return *impl_;
}

void audio_buffer::push_back(const audio_data* block) {
    checked().push_back(block);
}
audio_data_ptr audio_buffer::read(std::int32_t count) {
    return checked().read(count);
}
void audio_buffer::write(const uint8_t* bytes, std::uint64_t size) {
    checked().write(bytes, size);
}
audio_format_ptr audio_buffer::format() const {
    return checked().format();
}
std::uint64_t audio_buffer::available() const {
    return checked().available();
}

audio_buffer_ptr audio_buffer::create(int kind, const audio_format* format) {
    // Only kind 0 exists; other kinds give a null pointer, not an exception.
    if (kind != 0) return audio_buffer_ptr();
    return boost::make_shared<audio_buffer_same_format>(format);
}

// A null format is accepted at construction and shows up as invalid_operation on first use.
audio_buffer_same_format::audio_buffer_same_format(const audio_format* format)
    : audio_buffer(format ? make_same_format_buffer_impl(format) : nullptr) {}

namespace {

// The converter between two equal formats: a plain FIFO of that format.
class audio_convert_same_format : public audio_convert {
public:
    explicit audio_convert_same_format(const audio_format* format)
        : audio_convert(make_same_format_buffer_impl(format)) {}
};

// Every property must match, since the FIFO hands bytes on as they came. Both pointers must be
// non-null.
bool same_format(const audio_format* a, const audio_format* b) {
    return a->bits_per_sample() == b->bits_per_sample() && a->channels() == b->channels() &&
           a->channel_layout() == b->channel_layout() && a->frame_size() == b->frame_size() &&
           a->sample_format() == b->sample_format() && a->sample_rate() == b->sample_rate();
}

}  // namespace

audio_convert_ptr audio_convert::create(const audio_format* target, const audio_format* source) {
    if (target && source && same_format(target, source))
        return boost::make_shared<audio_convert_same_format>(target);
    // The argument order flips here: create takes the target first, the resampler the source
    // first. Null formats also end up here.
    return boost::make_shared<ff_swresample>(source, target);
}

}  // namespace media
}  // namespace corvane
