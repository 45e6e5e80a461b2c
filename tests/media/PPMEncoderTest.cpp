/*
 * Feeds small pictures to the "corvane/ppm" encoder through its queue and compares the images that
 * come out byte by byte. Pictures enter by send, or by push together with their timing, and pop
 * returns the oldest waiting packet or null. The expected bytes come from rows, which repeats the
 * pixel formula of rgb_picture without any line padding. Settings are handed over when the queue
 * is created and replace values otherwise taken from the picture.
 */
#include "ffmpeg/VQPPMEncoder.h"

#include "corvane/errors.h"
#include "corvane/media/encoder.h"
#include "corvane/media/video_data.h"
#include "corvane/media_settings.h"
#include "ffmpeg/VQFFAlloc.h"
#include "ffmpeg/VQFFVideoData.h"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <string>

namespace {

using namespace corvane;
using namespace corvane::media;

// An RGB24 picture whose pixel (x, y) holds the bytes x, y, x + y.
video_data_ptr rgb_picture(int width, int height) {
    // Format 2 is RGB24 in FFmpeg's numbering: one plane with three bytes per pixel.
    video_data_ptr p =
        boost::make_shared<ff_video_data>(vq_create_picture(2, width, height), width, height, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows start line_size bytes apart, which can be more than width * 3 because of
            // alignment.
            uint8_t* px = p->plane(0) + y * p->line_size(0) + x * 3;
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            px[2] = uint8_t(x + y);
        }
    return p;
}

std::string payload(const media_packet_ptr& packet) {
    return std::string(reinterpret_cast<const char*>(packet->data()), packet->size());
}

// The pixel bytes as an image should hold them, row after row without gaps. For 2 x 1 they are 0 0
// 0, 1 0 1.
std::string rows(int width, int height) {
    std::string out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            out += char(x);
            out += char(y);
            out += char(x + y);
        }
    return out;
}

TEST(PPMEncoder, OneImagePerPicture) {
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ppm");
    ASSERT_TRUE(q);
    q->open();
    q->send(rgb_picture(2, 1));
    const media_packet_ptr packet = q->pop();
    ASSERT_TRUE(packet);
    // The header takes 3 + 4 + 4 = 11 bytes and the two pixels 6.
    EXPECT_EQ(packet->size(), 17);
    EXPECT_EQ(payload(packet), "P6\n2 1\n255\n" + rows(2, 1));
    EXPECT_EQ(packet->media_type(), 0);
    // One picture gives one packet, so the queue is empty again.
    EXPECT_FALSE(q->pop());

    q->send(rgb_picture(2, 2));
    EXPECT_EQ(payload(q->pop()).substr(0, 11), "P6\n2 2\n255\n");
}

TEST(PPMEncoder, SettingsOverrideHeaderAndGeometry) {
    struct Case {
        const char* key;
        const char* value;
        std::string expected;
    };
    // The picture is 6 x 3; its own line size is at least 18.
    const Case cases[] = {
        {"format", "3", "P3\n6 3\n255\n" + rows(6, 3)},
        {"width", "2", "P6\n2 3\n255\n" + rows(2, 3)},
        {"height", "1", "P6\n6 1\n255\n" + rows(6, 1)},
        {"height", "0", "P6\n6 3\n255\n" + rows(6, 3)},
    };
    // A smaller width or height keeps the top left part of the picture, with rows still found by
    // the picture's own line size. A height of 0 counts as not set, and the picture's 3 is used.
    for (const Case& c : cases) {
        media_settings_ptr s = media_settings::create();
        s->set(c.key, c.value);
        video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ppm", s);
        ASSERT_TRUE(q);
        q->push(make_media_data_timed(rgb_picture(6, 3), 40.0, 0.0));
        const media_packet_ptr packet = q->pop();
        ASSERT_TRUE(packet);
        EXPECT_EQ(payload(packet), c.expected) << c.key << "=" << c.value;
    }

    // A line size of one pixel row of 2 pixels reads the rows packed.
    video_data_ptr picture = rgb_picture(6, 3);
    media_settings_ptr packed = media_settings::create();
    // With a line size of 6 the second row is read from byte 6, which still lies in the picture's
    // first row. The image is therefore the first 12 bytes of the plane, pixels 0 to 3 of row 0.
    packed->set("width", "2");
    packed->set("height", "2");
    packed->set("line_size", "6");
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ppm", packed);
    q->send(picture);
    const std::string image = payload(q->pop());
    EXPECT_EQ(image.substr(11), std::string(reinterpret_cast<char*>(picture->plane(0)), 12));

    media_settings_ptr bad = media_settings::create();
    // The value is converted while the queue is being created, so a bad number shows before any
    // picture is sent.
    bad->set("line_size", "wide");
    EXPECT_THROW(video_encoder_queue::create("corvane/ppm", bad), boost::bad_lexical_cast);
}

TEST(PPMEncoder, QueueOrderNullFramesAndReusedBuffer) {
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ppm");
    // A null timed picture is ignored and yields no packet, whereas send with a null picture
    // throws.
    q->push(video_data_timed_ptr());
    EXPECT_FALSE(q->pop());

    q->send(rgb_picture(4, 4));
    q->send(rgb_picture(1, 1));
    const media_packet_ptr first = q->pop();
    const media_packet_ptr second = q->pop();
    ASSERT_TRUE(first && second);
    // Each packet owns its copy: the smaller, later image did not overwrite
    // the first one in the encoder's reused buffer.
    EXPECT_EQ(payload(first), "P6\n4 4\n255\n" + rows(4, 4));
    EXPECT_EQ(payload(second), "P6\n1 1\n255\n" + rows(1, 1));
    EXPECT_FALSE(q->pop());
}

TEST(PPMEncoder, RefusesWhatItCannotRead) {
    video_encoder_queue_ptr q = video_encoder_queue::create("corvane/ppm");
    EXPECT_THROW(q->send(video_data_ptr()), errors::invalid_pointer);

    // An image beyond a packet's 32-bit size is refused, not wrapped around.
    media_settings_ptr huge = media_settings::create();
    // 100000 * 100000 * 3 is 30,000,000,000 bytes, far more than 32 bits can count.
    huge->set("width", "100000");
    huge->set("height", "100000");
    video_encoder_queue_ptr big = video_encoder_queue::create("corvane/ppm", huge);
    // The picture is only 2 x 2, so the size has to be refused before any row is read; rows of
    // that length would run far past its memory.
    EXPECT_THROW(big->send(rgb_picture(2, 2)), errors::invalid_argument);
    EXPECT_FALSE(big->pop());
}

}  // namespace
