// Damaged and hostile slide record texts: every reader returns false (or its
// documented partial success) and never ends the process.
#include "corvane/slideshow2/slide_records.h"

#include "corvane/image/photo_records.h"
#include "corvane/utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace corvane::media::slideshow2;
using corvane::image::image_transform;
using corvane::image::photo_desc;

namespace {

// One reader over its own kind of record, with a well-formed text of it.
struct reader_case {
    const char* name;
    std::string text;
    std::function<bool(const std::string&)> read;
};

std::vector<reader_case> readers() {
    image_transform transform;
    transform.rotate = 1;
    transform.correct_orientantion = true;
    photo_desc desc;
    desc.set_url("/photos/a.jpg");
    desc.set_transform(transform);
    const ken_burns_desc motions{"ls_lr_out", "pt_tb_out_1", "0;1;0"};
    const slide_properties_t properties{corvane::media::slideshow2::ken_burns_desc_to_xml(motions),
                                        corvane::image::photo_desc_to_xml(desc)};
    return {
        {"ImageTransform", corvane::image::image_transform_to_xml(transform),
         [](const std::string& t) {
             image_transform out;
             return corvane::image::image_transform_from_xml(t, out);
         }},
        {"PhotoDesc", corvane::image::photo_desc_to_xml(desc),
         [](const std::string& t) {
             photo_desc out;
             return corvane::image::photo_desc_from_xml(t, out);
         }},
        {"ken-burns", ken_burns_desc_to_xml(motions),
         [](const std::string& t) {
             ken_burns_desc out;
             return ken_burns_desc_from_xml(t, out);
         }},
        {"slide-properties", slide_properties_to_xml(properties),
         [](const std::string& t) {
             slide_properties_t out;
             return slide_properties_from_xml(t, out);
         }},
    };
}

std::string xml_of(const std::string& text) {
    return corvane::base64_decode(text);
}
std::string text_of(const std::string& xml) {
    return corvane::base64_encode(xml);
}

}  // namespace

// A storyboard file cut off inside the archive: right after the record
// element, inside the archive's closing tag, or mid-way through the record.
TEST(HostileRecord, CutTextIsRefused) {
    for (const reader_case& c : readers()) {
        SCOPED_TRACE(c.name);
        const std::string xml = xml_of(c.text);
        ASSERT_TRUE(c.read(c.text));
        const std::string record_end = std::string("</") + c.name + ">";
        const std::size_t end = xml.find(record_end);
        ASSERT_NE(end, std::string::npos);
        const std::size_t after = end + record_end.size();
        const std::size_t archive_end = xml.find("</boost_serialization>");
        ASSERT_NE(archive_end, std::string::npos);
        for (std::size_t cut : {after, after + 1, archive_end + 2, archive_end + 10}) {
            SCOPED_TRACE(cut);
            EXPECT_FALSE(c.read(text_of(xml.substr(0, cut))));
        }
        // Cut mid-record: the ken-burns record stays readable when only its
        // face record is missing, so cut before the first field ends.
        EXPECT_FALSE(c.read(text_of(xml.substr(0, xml.find("</", xml.find(c.name))))));
    }
}

TEST(HostileRecord, TrailingTextAfterArchiveIsRefused) {
    for (const reader_case& c : readers()) {
        SCOPED_TRACE(c.name);
        const std::string xml = xml_of(c.text);
        EXPECT_TRUE(c.read(text_of(xml + "\n\n")));
        EXPECT_FALSE(c.read(text_of(xml + "<")));
        EXPECT_FALSE(c.read(text_of(xml + "</boost_serialization")));
    }
}

// End tags that do not match their element, longer and shorter than the
// expected name, and a tag name far beyond any field name.
TEST(HostileRecord, MismatchedEndTagsAreRefused) {
    const ken_burns_desc motions{"a", "b", "c"};
    const std::string xml = xml_of(ken_burns_desc_to_xml(motions));
    const std::string long_name(5000, 'p');
    const struct {
        const char* from;
        std::string to;
    } cases[] = {
        {"</portrait>", "</portrait-and-more>"},
        {"</portrait>", "</landscape>"},
        {"</portrait>", "</p>"},
        {"</landscape>", "</" + long_name + ">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.substr(0, 40));
        std::string edited = xml;
        const std::size_t at = edited.find(c.from);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, std::string(c.from).size(), c.to);
        ken_burns_desc out;
        EXPECT_FALSE(ken_burns_desc_from_xml(text_of(edited), out));
    }

    // The same over-long end tag on the first field of every other record.
    for (const reader_case& c : readers()) {
        SCOPED_TRACE(c.name);
        std::string edited = xml_of(c.text);
        const std::size_t open = edited.find('>', edited.find(std::string("<") + c.name)) + 1;
        const std::size_t close = edited.find("</", open);
        const std::size_t close_end = edited.find('>', close);
        edited.replace(close, close_end + 1 - close,
                       edited.substr(close, close_end - close) + "-and-more>");
        EXPECT_FALSE(c.read(text_of(edited)));
    }
}

TEST(HostileRecord, NoReaderThrowsOnGarbage) {
    const std::string garbage[] = {
        "",
        "=",
        "AAAA",
        text_of("<"),
        text_of("<?xml version=\"1.0\"?>"),
        text_of(std::string("\0\0\0", 3)),
        text_of(std::string(10000, '<')),
    };
    for (const reader_case& c : readers())
        for (const std::string& text : garbage) EXPECT_FALSE(c.read(text)) << c.name;
}
