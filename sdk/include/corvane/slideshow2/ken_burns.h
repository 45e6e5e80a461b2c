// Pan-and-zoom motions of the slides.
//
// A motion is told the output frame size and the size of the picture drawn
// and answers two affine transforms: where the picture sits when its slide
// starts and where it sits when the slide ends. The rendering core
// interpolates between them for every frame and hands the result to the frame
// composer. All arithmetic is double precision in a fixed order of operations
// so that equal inputs give bit-identical transforms.
//
// Motions are plain objects without locks: one thread uses a motion at a time
// (the rendering core calls init before every use).
#pragma once

#include <boost/gil/extension/numeric/affine.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

// a, b, c, d, e, f: a picture point (x, y) lands at
// (a*x + c*y + e, b*x + d*y + f) on the frame.
typedef boost::gil::matrix3x2<double> ken_burns_transform;

class ken_burns {
public:
    virtual ~ken_burns() = default;
    // Target (frame) width and height, then the picture's width and height.
    virtual void init(std::int32_t target_width, std::int32_t target_height,
                      std::int32_t picture_width, std::int32_t picture_height) = 0;
    virtual std::string name() const = 0;
    // Computed from the sizes of the last init. A zero size gives non-finite
    // values; the composer draws nothing for them.
    virtual ken_burns_transform start_transform() const = 0;
    virtual ken_burns_transform end_transform() const = 0;
};
typedef boost::shared_ptr<ken_burns> ken_burns_ptr;

// Holds the sizes every motion works from.
class ken_burns_impl : public ken_burns {
public:
    void init(std::int32_t target_width, std::int32_t target_height,
              std::int32_t picture_width, std::int32_t picture_height) override;

protected:
    // The scale at which the picture just covers the frame.
    double cover_scale() const;
    // The picture scaled to cover the frame, centred.
    ken_burns_transform centred_cover() const;

    std::int32_t W = 0;
    std::int32_t H = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// The picture covers the frame and stays put; portrait pictures keep more of
// their top than of their bottom.
class ken_burns_static : public ken_burns_impl {
public:
    std::string name() const override;
    ken_burns_transform start_transform() const override;
    ken_burns_transform end_transform() const override;
};

// Aims at a face: the face centre goes to the horizontal middle and to 40 %
// of the frame height, clamped so the picture still covers the frame.
class ken_burns_face : public ken_burns_impl {
public:
    // zoom_out 1: start on the face and pull back to the whole picture;
    // 0: start on the whole picture and close in on the face. face_x and
    // face_y are fractions (0..1) of the picture width and height.
    ken_burns_face(std::int32_t zoom_out, double face_x, double face_y, double zoom);
    std::string name() const override;
    ken_burns_transform start_transform() const override;
    ken_burns_transform end_transform() const override;

private:
    ken_burns_transform face_transform() const;

    std::int32_t zoom_out_;
    double face_x_;
    double face_y_;
    double zoom_;
};

// One row of the fixed motion table.
struct ken_burns_effect {
    std::string name;
    std::int32_t orientation; // 0 landscape, 1 portrait
    std::function<ken_burns_ptr()> create;
};

// The thirteen named motions in their fixed order; built on first use and
// never changed afterwards (safe to read from any thread).
const std::vector<ken_burns_effect>& ken_burns_effects();

// The name of a random row for the orientation (0 landscape, 1 portrait),
// never "static". Draws with the C library's rand(), which the application
// seeds. Any other orientation value is taken as landscape.
std::string random_ken_burns_effect(std::int32_t orientation);

// A new motion made by the row whose name equals `name` byte for byte.
// Throws std::runtime_error "effect not found" when no row has that name.
ken_burns_ptr create_ken_burns(const std::string& name);

} // namespace slideshow2
} // namespace media
} // namespace corvane
