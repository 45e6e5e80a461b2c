// The muxer front and the defaults of its implementation.
#include "corvane/media/media_muxer.h"

#include "corvane/log.h"

namespace corvane {
namespace media {

void media_muxer::Impl::set_options(const media_settings_ptr&) {
    BOOST_THROW_EXCEPTION(errors::not_implemented());
}

void media_muxer::Impl::set_metadata(const media_settings_ptr&) {
    BOOST_THROW_EXCEPTION(errors::not_implemented());
}

void media_muxer::Impl::write_packet(media_packet_ptr packet) {
    if (!packet) return;
    // The index is read in its own statement because the move below empties packet, and the order
    // in which call arguments are evaluated is not fixed.
    const int index = packet->stream_index();
    write_packet(std::move(packet), index);
}

media_muxer::~media_muxer() {
    if (impl_) {
        // A destructor is noexcept by default, so an exception escaping close() would end the
        // program; it is logged instead and the implementation is still deleted.
        try {
            impl_->close();
        } catch (...) {
            log_error.line("[media_muxer::~media_muxer] close failed");
        }
    }
    delete impl_;
}

void media_muxer::reset_impl(Impl* impl) {
    delete impl_;
    impl_ = impl;
}

}  // namespace media
}  // namespace corvane
