// Compressed media packets.
//
// One read-only interface, media_packet, for every unit of encoded media:
// the demuxer and the encoders make FFmpeg-backed packets (ff_media_packet,
// codec layer), copy() makes a self-owned deep copy (common_media_packet),
// and common_media_packet2_t is filled field by field through its
// media_packet_properties setter (the PPM encoder's packets). pts, dts and
// duration are counted in time_base units.
//
// Packets hold no lock: made on one thread, then only read; handles may be
// copied and released on any thread.
#pragma once

#include "corvane/allocator.h"
#include "corvane/types.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane {
namespace media {

class media_packet;
typedef boost::shared_ptr<media_packet> media_packet_ptr;

class media_packet : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual std::int64_t pts() const = 0;
        virtual std::int64_t dts() const = 0;
        // Null when the packet carries no payload.
        virtual const uint8_t* data() const = 0;
        virtual int size() const = 0;
        virtual int stream_index() const = 0;
        // FFmpeg packet flags; bit 0 marks a key frame.
        virtual int flags() const = 0;
        virtual int duration() const = 0;
        virtual std::int64_t pos() const = 0;
        // -1 none, 0 video, 1 audio.
        virtual int media_type() const = 0;
        virtual bool valid() const = 0;
        // An independent deep copy (a common_media_packet) with 8 zero bytes
        // after its payload. Throws errors::bad_alloc when memory runs out.
        virtual media_packet_ptr copy() const;
        virtual vq_rational_t time_base() const = 0;
        // 0/1 when the packet's source gave none.
        virtual vq_rational_t frame_rate() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit media_packet(Impl* impl);
    ~media_packet() override;
    media_packet(const media_packet&) = delete;
    media_packet& operator=(const media_packet&) = delete;

    std::int64_t pts() const { return impl_->pts(); }
    std::int64_t dts() const { return impl_->dts(); }
    const uint8_t* data() const { return impl_->data(); }
    int size() const { return impl_->size(); }
    int stream_index() const { return impl_->stream_index(); }
    int flags() const { return impl_->flags(); }
    int duration() const { return impl_->duration(); }
    std::int64_t pos() const { return impl_->pos(); }
    int media_type() const { return impl_->media_type(); }
    bool valid() const { return impl_->valid(); }
    vq_rational_t time_base() const { return impl_->time_base(); }
    vq_rational_t frame_rate() const { return impl_->frame_rate(); }
    media_packet_ptr copy() const { return impl_->copy(); }
    // The same as copy().
    media_packet_ptr clone() const { return impl_->copy(); }

    const Impl* impl() const { return impl_; }

protected:
    Impl* impl_;
};

// A self-owned deep copy of another packet. Both constructors throw
// errors::invalid_pointer for a null source and errors::bad_alloc when the
// payload cannot be copied.
class common_media_packet : public media_packet {
public:
    explicit common_media_packet(const media_packet* source);
    explicit common_media_packet(const media_packet::Impl* source);
};

// Sets *out to malloc'ed memory of n + extra bytes whose last `extra` bytes
// are zero; the caller frees it with free(). Throws errors::invalid_pointer
// for a null `out` and errors::bad_alloc when malloc fails (*out unchanged).
void vq_alloc(uint8_t** out, std::size_t n, std::size_t extra);

// The setter of a packet being filled by its maker. Valid as long as the
// handle that properties() gave is held.
class media_packet_properties : public interface_base {
public:
    // Replaces the payload by a shared buffer of `size` bytes.
    virtual void set_data(const boost::shared_ptr<uint8_t>& buffer, int size) = 0;
    // borrow: refers to `bytes`, which the caller keeps alive as long as the
    // packet and any handle to its buffer live; take: frees `bytes` (malloc'ed)
    // with the packet's release function when the last reference goes; copy:
    // copies them (size 0 gives no buffer) and throws errors::invalid_operation
    // when the packet has no allocate function. Any other mode changes
    // nothing. A size beyond 32 bits throws errors::invalid_argument; on any
    // throw the packet stays as it was.
    virtual void set_data(const uint8_t* bytes, std::size_t size, vq_own_buffer_t mode) = 0;
    virtual void set_pts(std::int64_t value) = 0;
    virtual void set_dts(std::int64_t value) = 0;
    virtual void set_stream_index(int value) = 0;
    virtual void set_flags(int value) = 0;
    virtual void set_duration(int value) = 0;
    virtual void set_pos(std::int64_t value) = 0;
    virtual void set_media_type(int value) = 0;
    virtual void set_time_base(vq_rational_t value) = 0;
    virtual void set_frame_rate(vq_rational_t value) = 0;
};
typedef boost::shared_ptr<media_packet_properties> media_packet_properties_ptr;

class common_media_packet2_impl : public media_packet::Impl {
public:
    typedef std::function<uint8_t*(std::size_t)> allocate_function;
    typedef std::function<void(uint8_t**)> release_function;

    class setter : public media_packet_properties {
    public:
        explicit setter(common_media_packet2_impl* target) : target_(target) {}
        void set_data(const boost::shared_ptr<uint8_t>& buffer, int size) override;
        void set_data(const uint8_t* bytes, std::size_t size, vq_own_buffer_t mode) override;
        void set_pts(std::int64_t value) override { target_->pts_ = value; }
        void set_dts(std::int64_t value) override { target_->dts_ = value; }
        void set_stream_index(int value) override { target_->stream_index_ = value; }
        void set_flags(int value) override { target_->flags_ = value; }
        void set_duration(int value) override { target_->duration_ = value; }
        void set_pos(std::int64_t value) override { target_->pos_ = value; }
        void set_media_type(int value) override { target_->media_type_ = value; }
        void set_time_base(vq_rational_t value) override { target_->time_base_ = value; }
        void set_frame_rate(vq_rational_t value) override { target_->frame_rate_ = value; }

    private:
        common_media_packet2_impl* target_;
    };

    // An empty allocate function makes copy-mode set_data refuse.
    common_media_packet2_impl(allocate_function allocate, release_function release);

    std::int64_t pts() const override { return pts_; }
    std::int64_t dts() const override { return dts_; }
    const uint8_t* data() const override { return data_.get(); }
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
    std::int64_t pts_ = vq_nopts_value;
    std::int64_t dts_ = vq_nopts_value;
    boost::shared_ptr<uint8_t> data_;
    int size_ = 0;
    int stream_index_ = 0;
    int flags_ = 0;
    int duration_ = 0;
    std::int64_t pos_ = -1;
    int media_type_ = -1;
    bool valid_ = true;
    vq_rational_t time_base_ = {0, 1};
    vq_rational_t frame_rate_ = {0, 1};
    allocate_function allocate_;
    release_function release_;
};

// A packet filled through properties() by its maker, then handed out and
// only read. Made only by create(), always under a shared handle. Fields the
// maker does not set read as: no pts/dts (vq_nopts_value), size 0, stream 0,
// flags 0, duration 0, pos -1, media type -1, valid.
template <class Alloc = Allocator::DefaultArrayAllocator<unsigned char>>
class common_media_packet2_t
    : public media_packet,
      public Alloc,
      public boost::enable_shared_from_this<common_media_packet2_t<Alloc>> {
    struct private_tag {};

public:
    typedef boost::shared_ptr<common_media_packet2_t> ptr;

    static ptr create() { return boost::make_shared<common_media_packet2_t>(private_tag()); }

    // Public for boost::make_shared; use create().
    explicit common_media_packet2_t(private_tag)
        : media_packet(new common_media_packet2_impl(&Alloc::AllocBuffer, &Alloc::ReleaseBuffer)),
          setter_(boost::make_shared<common_media_packet2_impl::setter>(
              static_cast<common_media_packet2_impl*>(impl_))) {}

    // The setter; the handle keeps this packet alive, so it never dangles.
    media_packet_properties_ptr properties() {
        return media_packet_properties_ptr(this->shared_from_this(), setter_.get());
    }

private:
    boost::shared_ptr<common_media_packet2_impl::setter> setter_;
};

}  // namespace media
}  // namespace corvane
