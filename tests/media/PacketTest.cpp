/*
 * Checks the packet types that carry compressed data. ff_media_packet is a live view of an
 * AVPacket, copy and clone turn any packet into an independent one, and common_media_packet2_t is
 * filled through a separate properties handle. Much of the checking concerns who owns the payload:
 * whether it is borrowed, copied or taken over, and what stays in place when a call is refused.
 * make_av_packet supplies sources with a different value in each field, so that a mixed-up field
 * shows.
 */
#include "corvane/media/media_packet.h"

#include "corvane/errors.h"
#include "ffmpeg/VQFFMediaPacket.h"

#include <gtest/gtest.h>
#include <boost/weak_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstring>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::media;

// The payload counts up from 1, so for up to 255 bytes no payload byte is zero and it cannot be
// mistaken for padding. With size 0 no buffer is allocated and the data stays null.
AVPacketPtr make_av_packet(int size) {
    AVPacket* p = av_packet_alloc();
    if (size > 0) av_new_packet(p, size);
    for (int i = 0; i < size; ++i) p->data[i] = static_cast<uint8_t>(i + 1);
    p->pts = 1234;
    p->dts = 1200;
    p->stream_index = 1;
    p->flags = 1;
    p->duration = 40;
    p->pos = 999;
    return AVPacketPtr(p, &details::_AVPacketDestruct);
}

TEST(FFMediaPacket, DefaultsAndLiveFields) {
    AVPacketPtr av = make_av_packet(4);
    ff_media_packet p(av);
    EXPECT_EQ(p.media_type(), -1);
    EXPECT_EQ(p.time_base().num, 0);
    EXPECT_EQ(p.time_base().den, 1);
    EXPECT_EQ(p.frame_rate().num, 0);
    EXPECT_EQ(p.frame_rate().den, 1);
    EXPECT_TRUE(p.valid());
    // The same address, not just equal bytes: wrapping does not copy the payload.
    EXPECT_EQ(p.data(), av->data);
    EXPECT_EQ(p.size(), 4);
    EXPECT_EQ(p.pts(), 1234);
    EXPECT_EQ(p.dts(), 1200);
    EXPECT_EQ(p.stream_index(), 1);
    EXPECT_EQ(p.flags(), 1);
    EXPECT_EQ(p.duration(), 40);
    EXPECT_EQ(p.pos(), 999);
    av->pts = 5;  // read at the time of the call
    EXPECT_EQ(p.pts(), 5);

    // A second view of the same AVPacket. The media type, time base and frame rate belong to the
    // wrapper, so the two views may differ in them.
    ff_media_packet q(av, 1, vq_rational_t{1, 44100}, vq_rational_t{25, 1});
    EXPECT_EQ(q.media_type(), 1);
    EXPECT_EQ(q.time_base().den, 44100);
    EXPECT_EQ(q.frame_rate().num, 25);
    EXPECT_THROW(ff_media_packet{AVPacketPtr()}, errors::invalid_pointer);
}

TEST(PacketCopy, PayloadPlusZeroPaddingAndSameFields) {
    ff_media_packet source(make_av_packet(100), 0, vq_rational_t{1, 25}, vq_rational_t{25, 1});
    // copy and clone must behave alike, so both results go through the same checks.
    for (const media_packet_ptr& c : {source.copy(), source.clone()}) {
        ASSERT_TRUE(c);
        ASSERT_NE(c->data(), source.data());
        ASSERT_EQ(c->size(), 100);
        EXPECT_EQ(0, std::memcmp(c->data(), source.data(), 100));
        // Eight zero bytes follow the payload, at offsets 100 to 107, but size() does not count
        // them. Parsers that read slightly past the end rely on such padding.
        for (int i = 100; i < 108; ++i) EXPECT_EQ(c->data()[i], 0) << i;
        EXPECT_EQ(c->pts(), source.pts());
        EXPECT_EQ(c->dts(), source.dts());
        EXPECT_EQ(c->stream_index(), source.stream_index());
        EXPECT_EQ(c->flags(), source.flags());
        EXPECT_EQ(c->duration(), source.duration());
        EXPECT_EQ(c->pos(), source.pos());
        EXPECT_EQ(c->media_type(), 0);
        EXPECT_TRUE(c->valid());
        EXPECT_EQ(c->time_base().den, 25);
        EXPECT_EQ(c->frame_rate().num, 25);
        // A copy of a copy is independent too.
        media_packet_ptr cc = c->copy();
        EXPECT_NE(cc->data(), c->data());
        EXPECT_EQ(0, std::memcmp(cc->data(), source.data(), 100));
    }
}

TEST(PacketCopy, NoPayloadGivesNullData) {
    ff_media_packet empty(make_av_packet(0));
    media_packet_ptr c = empty.copy();
    EXPECT_EQ(c->data(), nullptr);
    EXPECT_EQ(c->size(), 0);

    // Size without bytes: the size is carried, the data stays null.
    auto p = common_media_packet2_t<>::create();
    // A null buffer with a size of 7 is accepted, so code that reads a packet must test data() and
    // not only size().
    p->properties()->set_data(boost::shared_ptr<uint8_t>(), 7);
    media_packet_ptr d = p->copy();
    EXPECT_EQ(d->data(), nullptr);
    EXPECT_EQ(d->size(), 7);

    // The casts choose the overload; a bare nullptr would fit more than one constructor.
    EXPECT_THROW(common_media_packet(static_cast<const media_packet*>(nullptr)),
                 errors::invalid_pointer);
    EXPECT_THROW(common_media_packet(static_cast<const media_packet::Impl*>(nullptr)),
                 errors::invalid_pointer);
}

TEST(PacketAlloc, ZeroesExtraBytes) {
    uint8_t* p = nullptr;
    // Three payload bytes and eight extra ones make 11, and offsets 3 to 10 must be zero. Nothing
    // is said about the payload bytes, which the caller is expected to fill.
    vq_alloc(&p, 3, 8);
    ASSERT_NE(p, nullptr);
    for (int i = 3; i < 11; ++i) EXPECT_EQ(p[i], 0);
    std::free(p);
    EXPECT_THROW(vq_alloc(nullptr, 3, 8), errors::invalid_pointer);
    uint8_t* q = nullptr;
    // SIZE_MAX + 8 would wrap around to 7, and an allocation of that size would succeed. The sum
    // has to be checked first, and the output pointer stays as it was.
    EXPECT_THROW(vq_alloc(&q, SIZE_MAX, 8), errors::bad_alloc);
    EXPECT_EQ(q, nullptr);
}

TEST(SettablePacket, DefaultsAndSetters) {
    auto p = common_media_packet2_t<>::create();
    EXPECT_EQ(p->data(), nullptr);
    EXPECT_EQ(p->size(), 0);
    EXPECT_EQ(p->time_base().num, 0);
    EXPECT_EQ(p->time_base().den, 1);
    EXPECT_EQ(p->frame_rate().den, 1);
    // The handle writes into the packet itself, so each value set here is visible through p at
    // once.
    media_packet_properties_ptr set = p->properties();
    set->set_pts(10);
    set->set_dts(9);
    set->set_stream_index(1);
    set->set_flags(1);
    set->set_duration(3);
    set->set_pos(77);
    set->set_media_type(0);
    set->set_time_base({1, 90000});
    set->set_frame_rate({30, 1});
    EXPECT_EQ(p->pts(), 10);
    EXPECT_EQ(p->dts(), 9);
    EXPECT_EQ(p->stream_index(), 1);
    EXPECT_EQ(p->flags(), 1);
    EXPECT_EQ(p->duration(), 3);
    EXPECT_EQ(p->pos(), 77);
    EXPECT_EQ(p->media_type(), 0);
    EXPECT_EQ(p->time_base().den, 90000);
    EXPECT_EQ(p->frame_rate().num, 30);
}

TEST(SettablePacket, SetDataModes) {
    uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto p = common_media_packet2_t<>::create();
    auto set = p->properties();

    // Borrowing keeps only the address, so the array has to outlive its use by the packet.
    set->set_data(bytes, 10, vq_buffer_borrow);
    EXPECT_EQ(p->data(), bytes);
    EXPECT_EQ(p->size(), 10);

    set->set_data(bytes, 10, vq_buffer_copy);
    ASSERT_NE(p->data(), nullptr);
    EXPECT_NE(p->data(), bytes);
    EXPECT_EQ(0, std::memcmp(p->data(), bytes, 10));

    // Copying zero bytes clears the packet: the earlier copy is dropped and the data becomes null.
    set->set_data(bytes, 0, vq_buffer_copy);
    EXPECT_EQ(p->data(), nullptr);
    EXPECT_EQ(p->size(), 0);

    // Memory handed over in take mode has to come from malloc, because it is released with free.
    auto* owned = static_cast<uint8_t*>(std::malloc(4));  // freed by the packet
    set->set_data(owned, 4, vq_buffer_take);
    EXPECT_EQ(p->data(), owned);

    // 3 is none of the known modes. The call does nothing, so the packet keeps both the buffer and
    // the size it had.
    set->set_data(bytes, 10, static_cast<vq_own_buffer_t>(3));
    EXPECT_EQ(p->data(), owned);
    EXPECT_EQ(p->size(), 4);

    // A size the packet's count cannot hold is refused before anything changes.
    EXPECT_THROW(set->set_data(bytes, std::size_t(1) << 31, vq_buffer_borrow),
                 errors::invalid_argument);
    // The refused size, 1 << 31, is one more than the largest signed 32-bit value, 2147483647. The
    // check must come before the old buffer is released, or the packet would be left without its
    // data.
    EXPECT_EQ(p->data(), owned);
}

TEST(SettablePacket, CopyModeWithoutAllocatorIsRefused) {
    // Built by hand with null arguments, unlike the packets from create, so there is nothing to
    // allocate a copy with.
    common_media_packet2_impl impl(nullptr, nullptr);
    common_media_packet2_impl::setter set(&impl);
    uint8_t b[2] = {1, 2};
    EXPECT_THROW(set.set_data(b, 2, vq_buffer_copy), errors::invalid_operation);
    EXPECT_EQ(impl.data(), nullptr);
}

TEST(SettablePacket, SetterHandleKeepsPacketAlive) {
    boost::weak_ptr<common_media_packet2_t<>> watch;
    media_packet_properties_ptr set;
    {
        auto p = common_media_packet2_t<>::create();
        // A weak pointer observes the packet without keeping it alive, so at the end of the block
        // the properties handle is its only owner.
        watch = p;
        set = p->properties();
    }
    EXPECT_FALSE(watch.expired());
    uint8_t b[1] = {42};
    set->set_data(b, 1, vq_buffer_copy);  // the packet is still there to fill
    // lock gives a temporary owner that lasts until the end of the expression, long enough to read
    // the byte.
    EXPECT_EQ(watch.lock()->data()[0], 42);
    set.reset();
    // With the handle gone nothing owns the packet any more. If packet and handle owned each
    // other, it would never expire.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
