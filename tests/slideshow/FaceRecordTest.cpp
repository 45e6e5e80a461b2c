/*
 * Checks the semicolon-separated text form of a face record: reading, writing, then both in a row.
 * The fields build on each other: found is stored only when detected is set, and position and zoom
 * only when found is set, so a record without a face has a shorter text. Reading reports no error
 * on bad input but falls back to defaults, 0 for the integers and -1 for the position.
 */
#include "corvane/slideshow2/face_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace corvane::media::slideshow2;

namespace {

face_record make(int reserved, int detected, int found, double x, double y, int zoom_out) {
    face_record r;
    r.reserved = reserved;
    r.detected = detected;
    r.found = found;
    r.x = x;
    r.y = y;
    r.zoom_out = zoom_out;
    return r;
}

void expect_record(const face_record& r, const face_record& want, const std::string& text) {
    EXPECT_EQ(r.reserved, want.reserved) << '"' << text << '"';
    EXPECT_EQ(r.detected, want.detected) << '"' << text << '"';
    EXPECT_EQ(r.found, want.found) << '"' << text << '"';
    EXPECT_DOUBLE_EQ(r.x, want.x) << '"' << text << '"';
    EXPECT_DOUBLE_EQ(r.y, want.y) << '"' << text << '"';
    EXPECT_EQ(r.zoom_out, want.zoom_out) << '"' << text << '"';
}

}  // namespace

TEST(FaceRecord, ReadsTexts) {
    const face_record none = make(0, 0, 0, -1, -1, 0);
    // A text that ends too early, such as "0;1;1;0.25" without y, gives the default record. A
    // field that cannot be read keeps those before it and leaves itself and those after it at
    // their defaults: "0;1;1;0.5;b;1" gives x 0.5, y -1 and zoom 0 despite the final 1. 2147483648
    // does not fit an int and counts as unreadable.
    const struct {
        std::string text;
        face_record want;
    } cases[] = {
        {"", none},
        {"0", none},
        {"0;1", none},
        {"0;0", none},
        {"0;1;0", make(0, 1, 0, -1, -1, 0)},
        {"0;1;1;0.25;0.75", make(0, 1, 1, 0.25, 0.75, 0)},
        {"0;1;1;0.25", none},
        {"0;1;1;0.25;0.75;7", make(0, 1, 1, 0.25, 0.75, 1)},
        {"0;1;1;0.25;0.75;-3", make(0, 1, 1, 0.25, 0.75, 1)},
        {"0;1;1;0.25;0.75;0;9;extra", make(0, 1, 1, 0.25, 0.75, 0)},
        {"0;1;x", make(0, 1, 0, -1, -1, 0)},
        {"0;1;1;a;0.5;1", make(0, 1, 1, -1, -1, 0)},
        {"0;1;1;0.5;b;1", make(0, 1, 1, 0.5, -1, 0)},
        {"0;1;1;0.5;0.5;z", make(0, 1, 1, 0.5, 0.5, 0)},
        {" 0;1", none},
        {"0;1 ", make(0, 0, 0, -1, -1, 0)},
        {"5;0", make(5, 0, 0, -1, -1, 0)},
        {"+2;+1;0", make(2, 1, 0, -1, -1, 0)},
        {"0;;1", make(0, 0, 0, -1, -1, 0)},
        {"0;1;1;1e-05;2.5E-1;1", make(0, 1, 1, 1e-05, 0.25, 1)},
        {"0;1;2147483648", make(0, 1, 0, -1, -1, 0)},
    };
    for (const auto& c : cases) expect_record(face_record_from_string(c.text), c.want, c.text);
}

TEST(FaceRecord, ReadsInfinityAndNan) {
    const face_record r = face_record_from_string("0;1;1;-INF;NaN;0");
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.x, -std::numeric_limits<double>::infinity());
    // NaN differs from itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(r.y != r.y);
}

// Reals are written with six significant digits, so 0.5123456 becomes 0.512346. Fields behind an
// unset flag are left out even when the record holds values for them.
TEST(FaceRecord, WritesTexts) {
    const struct {
        face_record record;
        std::string want;
    } cases[] = {
        {face_record(), "0;0"},
        {make(0, 0, 1, 0.5, 0.5, 1), "0;0"},
        {make(0, 1, 0, 0.5, 0.5, 1), "0;1;0"},
        {make(0, 1, 1, 0.5123456, 0.3, 1), "0;1;1;0.512346;0.3;1"},
        {make(0, 1, 1, 0.00001, 1, 0), "0;1;1;1e-05;1;0"},
        {make(0, 1, 1, -1, -1, 0), "0;1;1;-1;-1;0"},
        {make(0, 1, 1, 1234567.0, 0.0001, 0), "0;1;1;1.23457e+06;0.0001;0"},
        {make(5, 0, 0, -1, -1, 0), "5;0"},
    };
    for (const auto& c : cases) EXPECT_EQ(face_record_to_string(c.record), c.want);
}

TEST(FaceRecord, RoundTrip) {
    const face_record with_face = make(0, 1, 1, 0.5123456, 0.375, 1);
    expect_record(face_record_from_string(face_record_to_string(with_face)),
                  make(0, 1, 1, 0.512346, 0.375, 1), "with face");

    // Without a face the position and zoom are not stored.
    const face_record no_face = make(3, 1, 0, 0.5, 0.5, 1);
    expect_record(face_record_from_string(face_record_to_string(no_face)), make(3, 1, 0, -1, -1, 0),
                  "no face");
}
