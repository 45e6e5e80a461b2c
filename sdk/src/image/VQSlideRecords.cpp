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

#include <sstream>
#include <string>

namespace corvane {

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
        ar& boost::serialization::make_nvp("rotate", value.rotate);
        ar& boost::serialization::make_nvp("correct_orientantion", value.correct_orientantion);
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
        ar& boost::serialization::make_nvp("url", url);
        if (Archive::is_loading::value) value.set_url(url);

        std::string transform;
        if (Archive::is_saving::value) transform = image_transform_to_xml(value.transform());
        ar& boost::serialization::make_nvp("transform", transform);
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
        ar& boost::serialization::make_nvp("ken-burns", value.ken_burns);
        ar& boost::serialization::make_nvp("photo-properties", value.photo_properties);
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
        ar& boost::serialization::make_nvp("landscape", value.landscape);
        ar& boost::serialization::make_nvp("portrait", value.portrait);
        if (Archive::is_saving::value) {
            ar& boost::serialization::make_nvp("facedetect", value.facedetect);
            return;
        }
        // Records written before the face record existed end here.
        try {
            std::string facedetect;
            ar& boost::serialization::make_nvp("facedetect", facedetect);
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

template <class Wrapper>
bool load_record_text(const std::string& text, Wrapper& record, const char* root) {
    try {
        std::istringstream in(base64_decode(text));
        boost::archive::xml_iarchive archive(in, 0);
        // Boost's XML reader accepts any archive version; newer archives may
        // hold what this reader cannot know.
        if (archive.get_library_version() > boost::archive::BOOST_ARCHIVE_VERSION()) return false;
        archive >> boost::serialization::make_nvp(root, record);
        return true;
    } catch (...) {
        return record.read_enough();
    }
}

}  // namespace

namespace image {

std::string image_transform_to_xml(const image_transform& transform) {
    image_transform copy = transform;
    return save_record_text(image_transform_serialize<image_transform>{copy}, "ImageTransform");
}

bool image_transform_from_xml(const std::string& text, image_transform& transform) {
    image_transform_serialize<image_transform> record{transform};
    return load_record_text(text, record, "ImageTransform");
}

std::string photo_desc_to_xml(const photo_desc& desc) {
    photo_desc copy = desc;
    return save_record_text(photo_desc_serialize<photo_desc>{copy}, "PhotoDesc");
}

bool photo_desc_from_xml(const std::string& text, photo_desc& desc) {
    photo_desc_serialize<photo_desc> record{desc};
    return load_record_text(text, record, "PhotoDesc");
}

}  // namespace image

namespace media {
namespace slideshow2 {

std::string slide_properties_to_xml(const slide_properties_t& properties) {
    slide_properties_t copy = properties;
    return save_record_text(slide_properties_serialize<slide_properties_t>{copy},
                            "slide-properties");
}

bool slide_properties_from_xml(const std::string& text, slide_properties_t& properties) {
    slide_properties_serialize<slide_properties_t> record{properties};
    return load_record_text(text, record, "slide-properties");
}

std::string ken_burns_desc_to_xml(const ken_burns_desc& desc) {
    ken_burns_desc copy = desc;
    return save_record_text(ken_burns_desc_serialize<ken_burns_desc>{copy}, "ken-burns");
}

bool ken_burns_desc_from_xml(const std::string& text, ken_burns_desc& desc) {
    ken_burns_desc_serialize<ken_burns_desc> record{desc};
    return load_record_text(text, record, "ken-burns");
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
