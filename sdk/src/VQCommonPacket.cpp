// The packet front, its deep copy and the settable packet.
#include "corvane/media/media_packet.h"

#include "corvane/errors.h"

#include <boost/core/null_deleter.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace media {

namespace {

// The deep copy; `Source` is media_packet or media_packet::Impl, which offer
// the same accessors.
template <class Source>
class common_media_packet_impl : public media_packet::Impl {
public:
    // Reads everything through the source's accessors and keeps no reference to it, so the copy
    // may outlive the source. A null source throws before anything is allocated.
    explicit common_media_packet_impl(const Source* s) {
        if (!s) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
        const int n = s->size();
        const uint8_t* p = s->data();
        if (p && n > 0) {
            // The 8 extra bytes are zeroed padding behind the payload and are not counted in
            // size_: a 100-byte packet takes 108 bytes and still reports 100.
            vq_alloc(&data_, static_cast<std::size_t>(n), 8);
            std::memcpy(data_, p, static_cast<std::size_t>(n));
        }
        size_ = n;
        pts_ = s->pts();
        dts_ = s->dts();
        stream_index_ = s->stream_index();
        flags_ = s->flags();
        duration_ = s->duration();
        pos_ = s->pos();
        media_type_ = s->media_type();
        valid_ = s->valid();
        time_base_ = s->time_base();
        frame_rate_ = s->frame_rate();
    }
    ~common_media_packet_impl() override {
        valid_ = false;
        // Matches the malloc in vq_alloc; data_ is still null when the source had no bytes, which
        // free accepts.
        std::free(data_);
    }

    std::int64_t pts() const override { return pts_; }
    std::int64_t dts() const override { return dts_; }
    const uint8_t* data() const override { return data_; }
    int size() const override { return size_; }
    int stream_index() const override { return stream_index_; }
    int flags() const override { return flags_; }
    int duration() const override { return duration_; }
    std::int64_t pos() const override { return pos_; }
    int media_type() const override { return media_type_; }
    bool valid() const override { return valid_; }
    vq_rational_t time_base() const override { return time_base_; }
    vq_rational_t frame_rate() const override { return frame_rate_; }

private:
    std::int64_t pts_ = 0;
    std::int64_t dts_ = 0;
    uint8_t* data_ = nullptr;
    int size_ = 0;
    int stream_index_ = 0;
    int flags_ = 0;
    int duration_ = 0;
    std::int64_t pos_ = 0;
    int media_type_ = -1;
    bool valid_ = false;
    vq_rational_t time_base_ = {0, 1};
    vq_rational_t frame_rate_ = {0, 1};
};

}  // namespace

// Allocates n bytes plus extra zeroed ones behind them; the first n are left uninitialised for the
// caller to fill. The memory comes from malloc, so it must go back through free.
void vq_alloc(uint8_t** out, std::size_t n, std::size_t extra) {
    if (!out) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    // Tested by subtraction because the sum could wrap: with n = SIZE_MAX - 3 and extra = 8, n +
    // extra would come out as 4.
    if (n > SIZE_MAX - extra) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    // malloc(0) may return null, which the next check would take for a lack of memory, so at least
    // one byte is asked for.
    void* p = std::malloc(n + extra == 0 ? 1 : n + extra);
    // Throwing before *out is written leaves the caller's pointer as it was.
    if (!p) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    *out = static_cast<uint8_t*>(p);
    if (extra) std::memset(*out + n, 0, extra);
}

// Takes ownership of impl, which the destructor deletes, so one Impl must never be given to two
// packets.
media_packet::media_packet(Impl* impl) : impl_(impl) {
    if (!impl_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
}

media_packet::~media_packet() {
    delete impl_;
}

// The result is always backed by common_media_packet_impl, whatever kind of Impl is copied, and so
// no longer depends on how the source holds its bytes.
media_packet_ptr media_packet::Impl::copy() const {
    return media_packet_ptr(new common_media_packet(this));
}

common_media_packet::common_media_packet(const media_packet* source)
    : media_packet(new common_media_packet_impl<media_packet>(source)) {}

common_media_packet::common_media_packet(const media_packet::Impl* source)
    : media_packet(new common_media_packet_impl<media_packet::Impl>(source)) {}

common_media_packet2_impl::common_media_packet2_impl(allocate_function allocate,
                                                     release_function release)
    : allocate_(std::move(allocate)), release_(std::move(release)) {}

// Shares the buffer rather than copying it; the packet's hold on its previous buffer is dropped.
// The caller vouches that size bytes are readable.
void common_media_packet2_impl::setter::set_data(const boost::shared_ptr<uint8_t>& buffer,
                                                 int size) {
    target_->data_ = buffer;
    target_->size_ = size;
}

void common_media_packet2_impl::setter::set_data(const uint8_t* bytes, std::size_t size,
                                                 vq_own_buffer_t mode) {
    // A size that does not fit the packet's 32-bit count would read past the
    // buffer in every consumer.
    if (size > static_cast<std::size_t>(INT_MAX)) BOOST_THROW_EXCEPTION(errors::invalid_argument());
    uint8_t* b = const_cast<uint8_t*>(bytes);
    boost::shared_ptr<uint8_t> buffer;
    switch (mode) {
        case vq_buffer_borrow:
            // The deleter does nothing: the caller keeps ownership and must keep the bytes alive
            // as long as any holder of this buffer uses them.
            buffer.reset(b, boost::null_deleter());
            break;
        case vq_buffer_take: {
            // The deleter gets its own copy of the release function, because the buffer is shared
            // and may outlive the packet it was set on. Without a release function the bytes must
            // have come from malloc.
            release_function release = target_->release_;
            buffer.reset(b, [release](uint8_t* p) {
                if (release)
                    release(&p);
                else
                    std::free(p);
            });
            break;
        }
        case vq_buffer_copy: {
            if (!target_->allocate_) BOOST_THROW_EXCEPTION(errors::invalid_operation());
            // An empty copy allocates nothing and leaves the packet with a null buffer and size 0.
            if (size != 0) {
                uint8_t* p = target_->allocate_(size);
                release_function release = target_->release_;
                buffer.reset(p, [release](uint8_t* q) {
                    if (release)
                        release(&q);
                    else
                        std::free(q);
                });
                std::memcpy(p, bytes, size);
            }
            break;
        }
        default:
            // An unknown mode leaves the packet's present data and size untouched.
            return;
    }
    set_data(buffer, static_cast<int>(size));
}

}  // namespace media
}  // namespace corvane
