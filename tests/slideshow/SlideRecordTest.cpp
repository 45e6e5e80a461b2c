/*
 * Checks that slideshow and photo records survive being written to text and read back, and that
 * damaged text is refused. A record is base64 over a Boost XML archive, so the tests decode a
 * written record, look at or alter its XML, encode it again and hand it to the matching reader.
 * Targets are often filled with marker values first, which shows the fields a read replaced and
 * the ones it left alone. Records also nest: a field of one can hold the encoded text of another,
 * which needs a read of its own.
 */
#include "corvane/slideshow2/slide_records.h"

#include "corvane/image/photo_records.h"
#include "corvane/utils.h"

#include "SlideshowTestSupport.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>

using namespace corvane::media::slideshow2;
using corvane::image::image_transform;
using corvane::image::photo_desc;

namespace {

std::string decoded(const std::string& text) {
    return corvane::base64_decode(text);
}

// Re-encodes a record text after replacing one piece of its XML.
std::string edited(const std::string& text, const std::string& from, const std::string& to) {
    std::string xml = decoded(text);
    const std::size_t at = xml.find(from);
    // ASSERT macros expand to a bare return, which does not compile in a function returning a
    // string, so the failure is recorded here and the guard below skips the replace. Otherwise
    // replace would throw std::out_of_range on npos. Only the first match is replaced, so the
    // piece searched for must be specific enough.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) xml.replace(at, from.size(), to);
    return corvane::base64_encode(xml);
}

// The same record claiming an archive version far above this library's.
std::string future_archive(const std::string& text) {
    std::string xml = decoded(text);
    const std::string key = "signature=\"serialization::archive\" version=\"";
    const std::size_t at = xml.find(key);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return text;
    const std::size_t from = at + key.size();
    // The key ends just after the opening quote, so the replaced span runs up to the closing
    // quote. The current version number can therefore have any count of digits.
    xml.replace(from, xml.find('"', from) - from, "999");
    return corvane::base64_encode(xml);
}

using slideshow_test::desc_of;

}  // namespace

TEST(SlideRecord, KenBurnsRoundTrip) {
    ken_burns_desc in{"ls_lr_out", "pt_tb_out_1", ""};
    const std::string text = ken_burns_desc_to_xml(in);
    ASSERT_FALSE(text.empty());
    const std::string xml = decoded(text);
    EXPECT_NE(xml.find("<!DOCTYPE boost_serialization>"), std::string::npos);
    // The exact attribute text matters beyond this test: the case with a raised class version
    // finds its place by searching for the same tracking and version attributes.
    EXPECT_NE(xml.find("<ken-burns class_id=\"0\" tracking_level=\"0\" version=\"0\">"),
              std::string::npos)
        << xml;
    // The archive may end in line breaks, so the closing tag is compared from the last other
    // character back. The tag is 22 characters long, hence the offset.
    const std::size_t end = xml.find_last_not_of("\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(xml.substr(0, end + 1).substr(end + 1 - 22), "</boost_serialization>") << xml;

    // Every field starts with a marker, so the empty facedetect expected below proves that an
    // empty string was really read over "c".
    ken_burns_desc out{"a", "b", "c"};
    ASSERT_TRUE(ken_burns_desc_from_xml(text, out));
    EXPECT_EQ(out.landscape, "ls_lr_out");
    EXPECT_EQ(out.portrait, "pt_tb_out_1");
    EXPECT_EQ(out.facedetect, "");

    in.facedetect = "0;1;1;0.25;0.75;1";
    ASSERT_TRUE(ken_burns_desc_from_xml(ken_burns_desc_to_xml(in), out));
    EXPECT_EQ(out.facedetect, "0;1;1;0.25;0.75;1");
}

TEST(SlideRecord, KenBurnsWithoutFaceRecordStillLoads) {
    const std::string full = ken_burns_desc_to_xml({"ls_lr_out", "pt_tb_out_1", "0;1;0"});
    const std::string xml = decoded(full);
    const std::size_t from = xml.find("<facedetect>");
    const std::size_t to = xml.find("</facedetect>") + std::string("</facedetect>").size();
    ASSERT_NE(from, std::string::npos);
    // Both tags go along with the content, so the element is absent rather than empty. An absent
    // element leaves the target's value, while an empty one would overwrite it.
    const std::string old_record = corvane::base64_encode(xml.substr(0, from) + xml.substr(to));

    ken_burns_desc out{"x", "y", "kept"};
    EXPECT_TRUE(ken_burns_desc_from_xml(old_record, out));
    EXPECT_EQ(out.landscape, "ls_lr_out");
    EXPECT_EQ(out.portrait, "pt_tb_out_1");
    EXPECT_EQ(out.facedetect, "kept");
}

TEST(SlideRecord, MismatchedElementFailsAfterEarlierFieldsWereRead) {
    const std::string text = edited(ken_burns_desc_to_xml({"ls_lr_out", "pt", ""}),
                                    "<portrait>pt</portrait>", "<portret>pt</portret>");
    ken_burns_desc out{"x", "y", "z"};
    EXPECT_FALSE(ken_burns_desc_from_xml(text, out));
    // Fields are read in order into the target itself: landscape is already replaced when the
    // misnamed portrait stops the read, and facedetect is never reached. A caller must not take a
    // target as unchanged after a failure.
    EXPECT_EQ(out.landscape, "ls_lr_out");
    EXPECT_EQ(out.facedetect, "z");
}

TEST(SlideRecord, TextsThatAreNotRecordsFail) {
    // The later cases each spoil one thing in this valid record. Cutting at 40 characters falls
    // between base64 groups of four, so 30 whole bytes come before the inserted character.
    const std::string good = ken_burns_desc_to_xml({"ls_lr_out", "pt_tb_out_1", ""});
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not base64 of an archive", "aGVsbG8gd29ybGQ="},
        {"garbage", "!!!"},
        // Decoding stops at the line break: the archive is cut short.
        {"line break inside", good.substr(0, 40) + "\n" + good.substr(40)},
        {"space inside", good.substr(0, 40) + " " + good.substr(40)},
        {"wrong signature", edited(good, "serialization::archive", "serialization::archivX")},
        {"class version above 0",
         edited(good, "tracking_level=\"0\" version=\"0\"", "tracking_level=\"0\" version=\"1\"")},
        {"archive version from the future", future_archive(good)},
    };
    for (const auto& c : cases) {
        ken_burns_desc out;
        EXPECT_FALSE(ken_burns_desc_from_xml(c.text, out)) << c.name;
        slide_properties_t props;
        EXPECT_FALSE(slide_properties_from_xml(c.text, props)) << c.name;
    }
}

TEST(SlideRecord, ImageTransformWritesCodesAsNumbers) {
    image_transform t;
    t.rotate = 4;
    t.correct_orientantion = true;
    const std::string text = corvane::image::image_transform_to_xml(t);
    const std::string xml = decoded(text);
    EXPECT_NE(xml.find("<rotate>4</rotate>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<correct_orientantion>1</correct_orientantion>"), std::string::npos);

    image_transform back;
    ASSERT_TRUE(corvane::image::image_transform_from_xml(text, back));
    EXPECT_EQ(back.rotate, 4);
    EXPECT_TRUE(back.correct_orientantion);

    // An older record may hold 3; it is read as it stands.
    ASSERT_TRUE(corvane::image::image_transform_from_xml(
        edited(text, "<rotate>4</rotate>", "<rotate>3</rotate>"), back));
    EXPECT_EQ(back.rotate, 3);

    // A value that is not a number fails the whole read, unlike an unusual number such as 3.
    EXPECT_FALSE(corvane::image::image_transform_from_xml(
        edited(text, "<rotate>4</rotate>", "<rotate>four</rotate>"), back));
}

TEST(SlideRecord, PhotoDescRoundTripKeepsAwkwardPaths) {
    // Covers characters that XML must escape, multi-byte UTF-8, and an empty path.
    const char* paths[] = {"/photos/a&b <c> \"d\" 'e'.jpg", "/fotos/Ünïcødé/фото 日本.jpg", ""};
    for (const char* path : paths) {
        photo_desc in = desc_of(path, 2, true);
        const std::string text = corvane::image::photo_desc_to_xml(in);
        ASSERT_FALSE(text.empty()) << path;

        photo_desc out;
        ASSERT_TRUE(corvane::image::photo_desc_from_xml(text, out)) << path;
        EXPECT_EQ(out.url(), path);
        EXPECT_EQ(out.transform().rotate, 2);
        EXPECT_TRUE(out.transform().correct_orientantion);
        EXPECT_FALSE(out.data());
    }
}

TEST(SlideRecord, PhotoBytesAreNeitherWrittenNorTouched) {
    photo_desc with_bytes = desc_of("/p.jpg", 1, false);
    with_bytes.set_data(boost::make_shared<corvane::image::photo_bytes>(3, 7));
    // Equal text for the same description with and without bytes shows that the bytes leave no
    // trace in the record.
    EXPECT_EQ(corvane::image::photo_desc_to_xml(with_bytes),
              corvane::image::photo_desc_to_xml(desc_of("/p.jpg", 1, false)));

    photo_desc target;
    const auto bytes = boost::make_shared<corvane::image::photo_bytes>(2, 9);
    target.set_data(bytes);
    ASSERT_TRUE(corvane::image::photo_desc_from_xml(
        corvane::image::photo_desc_to_xml(desc_of("/q.jpg", 0, false)), target));
    EXPECT_EQ(target.url(), "/q.jpg");
    // Comparing shared pointers checks identity: the target still holds the very same object, not
    // an equal copy.
    EXPECT_EQ(target.data(), bytes);
}

TEST(SlideRecord, PhotoDescWithBrokenTransformStillLoadsItsPath) {
    const std::string text = corvane::image::photo_desc_to_xml(desc_of("/r.jpg", 1, true));
    const std::string xml = decoded(text);
    const std::size_t from = xml.find("<transform>") + std::string("<transform>").size();
    const std::size_t to = xml.find("</transform>");
    // Strictly less, because equal positions would mean an empty element with no nested text to
    // replace.
    ASSERT_LT(from, to);
    const std::string broken =
        corvane::base64_encode(xml.substr(0, from) + "not-a-record" + xml.substr(to));

    photo_desc out = desc_of("/old.jpg", 2, false);
    EXPECT_TRUE(corvane::image::photo_desc_from_xml(broken, out));
    EXPECT_EQ(out.url(), "/r.jpg");
    // The record was written with rotation 1 and the target held 2. Keeping 2 shows that an
    // unreadable nested transform leaves the old one in place, neither resetting it nor failing
    // the outer read.
    EXPECT_EQ(out.transform().rotate, 2);

    // The leniency ends at the nested text: when the outer record itself cannot be read, the call
    // fails.
    EXPECT_FALSE(corvane::image::photo_desc_from_xml("", out));
}

TEST(SlideRecord, SlidePropertiesNestThreeLevels) {
    // The & and < in this path meet XML escaping in the photo record; the slide record around it
    // sees just base64 text.
    const photo_desc desc = desc_of("/photos/Tom & Jerry <2024>/é.jpg", 4, true);
    slide_properties_t in;
    in.ken_burns = ken_burns_desc_to_xml({"ls_lr_out", "pt_tb_out_1", "0;1;0"});
    in.photo_properties = corvane::image::photo_desc_to_xml(desc);
    const std::string text = slide_properties_to_xml(in);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(decoded(text).find("<slide-properties class_id=\"0\""), std::string::npos);

    slide_properties_t props;
    ASSERT_TRUE(slide_properties_from_xml(text, props));
    // Reading the outer record yields the inner ones still encoded, so each needs its own reader.
    // The transform, the third level, is unpacked by the photo reader.
    ken_burns_desc kb;
    ASSERT_TRUE(ken_burns_desc_from_xml(props.ken_burns, kb));
    EXPECT_EQ(kb.landscape, "ls_lr_out");
    EXPECT_EQ(kb.portrait, "pt_tb_out_1");
    EXPECT_EQ(kb.facedetect, "0;1;0");
    photo_desc out;
    ASSERT_TRUE(corvane::image::photo_desc_from_xml(props.photo_properties, out));
    EXPECT_EQ(out.url(), desc.url());
    EXPECT_EQ(out.transform().rotate, 4);
    EXPECT_TRUE(out.transform().correct_orientantion);
}
