// Slide, motion, photo and transform records as Base64 texts of
// Boost.Serialization XML archives.
//
// Every record is saved through a small wrapper template that visits its
// fields as named values; the wrappers carry class version 0 and are never
// tracked (no record is saved through a pointer). Two generic steps do the
// archive and Base64 work for all four records.
#include "corvane/image/photo_records.h"
#include "corvane/slideshow2/slide_records.h"

#include "corvane/utils.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <cstddef>
#include <sstream>
#include <string>

namespace corvane {

// Boost 1.74 checks an end tag by reading the expected field name as far as
// the end tag's own name reaches. Every name handed to the archive therefore
// sits in zero-filled room for the longest end tag a text may hold, and texts
// with a longer end tag are refused before the archive sees them.
constexpr std::size_t max_end_tag_name = 64;

struct tag_name {
    char text[max_end_tag_name + 1];
};

namespace tag {
constexpr tag_name rotate{"rotate"};
constexpr tag_name correct_orientantion{"correct_orientantion"};
constexpr tag_name url{"url"};
constexpr tag_name transform{"transform"};
constexpr tag_name ken_burns{"ken-burns"};
constexpr tag_name photo_properties{"photo-properties"};
constexpr tag_name landscape{"landscape"};
constexpr tag_name portrait{"portrait"};
constexpr tag_name facedetect{"facedetect"};
constexpr tag_name image_transform{"ImageTransform"};
constexpr tag_name photo_desc{"PhotoDesc"};
constexpr tag_name slide_properties{"slide-properties"};
}  // namespace tag

// The records have only ever had class version 0; Boost itself reads newer
// class versions without complaint, so refuse them here.
template <class Archive>
void check_record_version(const unsigned int version) {
    if (Archive::is_loading::value && version > 0)
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::unsupported_class_version));
}

namespace image {

template <class T>
struct image_transform_serialize {
    T& value;
    bool read_enough() const { return false; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        check_record_version<Archive>(version);
        ar& boost::serialization::make_nvp(tag::rotate.text, value.rotate);
        ar& boost::serialization::make_nvp(tag::correct_orientantion.text,
                                           value.correct_orientantion);
    }
};

template <class T>
struct photo_desc_serialize {
    T& value;
    bool read_enough() const { return false; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        check_record_version<Archive>(version);
        // photo_desc hands out copies of its path, so both directions go
        // through locals.
        std::string url = value.url();
        ar& boost::serialization::make_nvp(tag::url.text, url);
        if (Archive::is_loading::value) value.set_url(url);

        std::string transform;
        if (Archive::is_saving::value) transform = image_transform_to_xml(value.transform());
        ar& boost::serialization::make_nvp(tag::transform.text, transform);
        // A transform text that does not load does not fail the description.
        if (Archive::is_loading::value) image_transform_from_xml(transform, value.transform());
    }
};

}  // namespace image

namespace media {
namespace slideshow2 {

template <class T>
struct slide_properties_serialize {
    T& value;
    bool read_enough() const { return false; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        check_record_version<Archive>(version);
        ar& boost::serialization::make_nvp(tag::ken_burns.text, value.ken_burns);
        ar& boost::serialization::make_nvp(tag::photo_properties.text, value.photo_properties);
    }
};

template <class T>
struct ken_burns_desc_serialize {
    T& value;
    // Set when the two motion names were read and the face record was not:
    // the archive is then left mid-element and its closing tags no longer
    // match, but the record counts as read.
    bool facedetect_skipped = false;
    bool read_enough() const { return facedetect_skipped; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        check_record_version<Archive>(version);
        ar& boost::serialization::make_nvp(tag::landscape.text, value.landscape);
        ar& boost::serialization::make_nvp(tag::portrait.text, value.portrait);
        if (Archive::is_saving::value) {
            ar& boost::serialization::make_nvp(tag::facedetect.text, value.facedetect);
            return;
        }
        // Records written before the face record existed end here.
        try {
            std::string facedetect;
            ar& boost::serialization::make_nvp(tag::facedetect.text, facedetect);
            value.facedetect = facedetect;
        } catch (...) {
            facedetect_skipped = true;
            throw;
        }
    }
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane

// The wrappers are never saved through pointers: no tracking, so the record
// element always carries tracking_level "0".
#define CORVANE_RECORD_NOT_TRACKED(wrapper)                              \
    namespace boost {                                                    \
    namespace serialization {                                            \
    template <class T>                                                   \
    struct tracking_level<wrapper<T>> {                                  \
        typedef mpl::integral_c_tag tag;                                 \
        typedef mpl::int_<track_never> type;                             \
        BOOST_STATIC_CONSTANT(int, value = tracking_level::type::value); \
    };                                                                   \
    }                                                                    \
    }

CORVANE_RECORD_NOT_TRACKED(corvane::image::image_transform_serialize)
CORVANE_RECORD_NOT_TRACKED(corvane::image::photo_desc_serialize)
CORVANE_RECORD_NOT_TRACKED(corvane::media::slideshow2::slide_properties_serialize)
CORVANE_RECORD_NOT_TRACKED(corvane::media::slideshow2::ken_burns_desc_serialize)

#undef CORVANE_RECORD_NOT_TRACKED

namespace corvane {
namespace {

// The archive is closed before its text is taken, so a text always ends with
// the archive's closing tag; anything that goes wrong gives "".
template <class Wrapper>
std::string save_record_text(Wrapper record, const char* root) {
    try {
        std::ostringstream out;
        {
            boost::archive::xml_oarchive archive(out, 0);
            archive << boost::serialization::make_nvp(root, record);
        }
        if (!out) return std::string();
        return base64_encode(out.str());
    } catch (...) {
        return std::string();
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// No end tag names more than max_end_tag_name characters.
bool end_tags_fit(const std::string& xml) {
    for (std::size_t at = xml.find("</"); at != std::string::npos; at = xml.find("</", at)) {
        at += 2;
        std::size_t end = at;
        while (end < xml.size() && xml[end] != '>' && !is_blank(xml[end])) ++end;
        if (end - at > max_end_tag_name) return false;
    }
    return true;
}

// What follows the record is the archive's closing tag and nothing else.
// The archive reads that tag in its destructor, where a failure can only end
// the process, so it is looked at here first; the stream is left as it was.
bool archive_closed(std::istringstream& in) {
    const std::streampos at = in.tellg();
    if (at < 0) return false;
    const std::string& xml = in.str();
    std::size_t from = static_cast<std::size_t>(at), to = xml.size();
    while (from < to && is_blank(xml[from])) ++from;
    while (to > from && is_blank(xml[to - 1])) --to;
    return xml.compare(from, to - from, "</boost_serialization>") == 0;
}

// Refusals below throw rather than return, so that the archive is destroyed
// while an exception is in flight and skips reading its closing tag.
[[noreturn]] void refuse_archive() {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

template <class Wrapper>
bool load_record_text(const std::string& text, Wrapper& record, const char* root) {
    try {
        std::istringstream in(base64_decode(text));
        if (!end_tags_fit(in.str())) return false;
        boost::archive::xml_iarchive archive(in, 0);
        // Boost's XML reader accepts any archive version; newer archives may
        // hold what this reader cannot know.
        if (archive.get_library_version() > boost::archive::BOOST_ARCHIVE_VERSION())
            refuse_archive();
        archive >> boost::serialization::make_nvp(root, record);
        if (!archive_closed(in)) refuse_archive();
        return true;
    } catch (...) {
        return record.read_enough();
    }
}

}  // namespace

namespace image {

std::string image_transform_to_xml(const image_transform& transform) {
    image_transform copy = transform;
    return save_record_text(image_transform_serialize<image_transform>{copy},
                            tag::image_transform.text);
}

bool image_transform_from_xml(const std::string& text, image_transform& transform) {
    image_transform_serialize<image_transform> record{transform};
    return load_record_text(text, record, tag::image_transform.text);
}

std::string photo_desc_to_xml(const photo_desc& desc) {
    photo_desc copy = desc;
    return save_record_text(photo_desc_serialize<photo_desc>{copy}, tag::photo_desc.text);
}

bool photo_desc_from_xml(const std::string& text, photo_desc& desc) {
    photo_desc_serialize<photo_desc> record{desc};
    return load_record_text(text, record, tag::photo_desc.text);
}

}  // namespace image

namespace media {
namespace slideshow2 {

std::string slide_properties_to_xml(const slide_properties_t& properties) {
    slide_properties_t copy = properties;
    return save_record_text(slide_properties_serialize<slide_properties_t>{copy},
                            tag::slide_properties.text);
}

bool slide_properties_from_xml(const std::string& text, slide_properties_t& properties) {
    slide_properties_serialize<slide_properties_t> record{properties};
    return load_record_text(text, record, tag::slide_properties.text);
}

std::string ken_burns_desc_to_xml(const ken_burns_desc& desc) {
    ken_burns_desc copy = desc;
    return save_record_text(ken_burns_desc_serialize<ken_burns_desc>{copy}, tag::ken_burns.text);
}

bool ken_burns_desc_from_xml(const std::string& text, ken_burns_desc& desc) {
    ken_burns_desc_serialize<ken_burns_desc> record{desc};
    return load_record_text(text, record, tag::ken_burns.text);
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
