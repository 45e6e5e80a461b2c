// The PPM picture encoder.
#include "VQPPMEncoder.h"

#include "corvane/errors.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvane {
namespace media {

namespace {
const register_encoder<ppm_encoder_impl, video_encoder_factory> ppm_encoder_registrar("ppm");
}  // namespace

ppm_encoder_impl::ppm_encoder_impl(const media_settings_ptr& settings) {
    if (!settings) return;
    format_ = settings->get_int("format", 6);
    width_ = settings->get_int("width", 0);
    height_ = settings->get_int("height", 0);
    line_size_ = settings->get_int("line_size", 0);
}

void ppm_encoder_impl::push(const video_data_timed_ptr& frame) {
    // Only a null frame is skipped; a frame whose data is null reaches encode and throws there.
    if (frame) encode(frame->data);
}

media_packet_ptr ppm_encoder_impl::pop() {
    if (packets_.empty()) return media_packet_ptr();
    // Takes a reference of its own first, because pop_front destroys the one in the queue.
    media_packet_ptr packet = packets_.front();
    packets_.pop_front();
    return packet;
}

void ppm_encoder_impl::encode(const video_data_ptr& picture) {
    if (!picture) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    // Each setting replaces the picture's value independently. A width of 100 on a 640 pixel wide
    // picture, with line_size left at 0, still steps by the picture's line size and so yields its
    // leftmost 100 columns.
    const int w = width_ != 0 ? width_ : picture->width();
    const int h = height_ != 0 ? height_ : picture->height();
    const int stride = line_size_ != 0 ? line_size_ : picture->line_size(0);
    const uint8_t* source = picture->plane(0);

    // With format 6 and 640x480 the header is "P6", "640 480" and "255", each ended by a newline:
    // 3 + 8 + 4 = 15 bytes. The pixels add 480 * 1920 = 921600, for a total of 921615.
    const std::string header = "P" + std::to_string(format_) + "\n" + std::to_string(w) + " " +
                               std::to_string(h) + "\n255\n";
    // Sizes come from settings too: count in 64 bits and refuse what a packet
    // (32-bit size) cannot carry rather than wrap around.
    const std::int64_t row_bytes = w > 0 ? std::int64_t(w) * 3 : 0;
    const std::int64_t rows = h > 0 ? h : 0;
    const std::int64_t total = std::int64_t(header.size()) + rows * row_bytes;
    if (total > INT_MAX) BOOST_THROW_EXCEPTION(errors::invalid_argument());
    if (rows > 0 && row_bytes > 0 && !source) BOOST_THROW_EXCEPTION(errors::invalid_pointer());

    // The buffer only grows and is reused between pictures. After a larger picture it holds stale
    // bytes past the end, so later steps must use total and not the buffer's size.
    if (frame_buffer_.size() < std::size_t(total)) frame_buffer_.resize(std::size_t(total));
    std::memcpy(frame_buffer_.data(), header.data(), header.size());
    if (row_bytes > 0) {
        // Rows are written back to back, dropping the padding that the stride may include.
        for (std::int64_t i = 0; i < rows; ++i)
            std::memcpy(frame_buffer_.data() + header.size() + i * row_bytes,
                        source + i * std::ptrdiff_t(stride), std::size_t(row_bytes));
    }

    auto packet = common_media_packet2_t<>::create();
    media_packet_properties_ptr properties = packet->properties();
    // A copy is needed because the next picture overwrites frame_buffer_ while this packet may
    // still be queued.
    properties->set_data(frame_buffer_.data(), std::size_t(total), vq_buffer_copy);
    properties->set_media_type(0);
    packets_.push_back(packet);
}

}  // namespace media
}  // namespace corvane
