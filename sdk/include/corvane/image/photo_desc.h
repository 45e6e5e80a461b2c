// How the engine names a photo: where its bytes are (a path, or a buffer in
// memory) and how it is turned when read. Passed and copied by value; copies
// share the byte buffer, which goes with its last holder. The rotation-code
// helpers below are the one place that knows what the codes mean.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace image {

// Rotation codes: clockwise quarter turns, 0 none, 1 a quarter turn, 2 a half
// turn, 4 three quarter turns (3 is read as 4); any other value turns
// nothing.
struct image_transform {
    int rotate = 0;
    // True: the photo is set upright by its EXIF orientation.
    bool correct_orientantion = false;
};

typedef std::vector<std::uint8_t> photo_bytes;
typedef boost::shared_ptr<photo_bytes> photo_bytes_ptr;

class photo_desc {
public:
    std::string url() const { return url_; }
    void set_url(const std::string& url) { url_ = url; }

    image_transform& transform() { return transform_; }
    const image_transform& transform() const { return transform_; }
    void set_transform(const image_transform& transform) {
        transform_.rotate = transform.rotate;
        transform_.correct_orientantion = transform.correct_orientantion;
    }

    // The photo file's contents in memory; empty when there are none. Readers
    // use them only when the path is empty.
    photo_bytes_ptr data() const { return data_; }
    void set_data(const photo_bytes_ptr& data) { data_ = data; }

private:
    std::string url_;
    image_transform transform_;
    photo_bytes_ptr data_;
};

// Quarter turns of a code: 1 -> 1, 2 -> 2, 3 and 4 -> 3, others -> 0.
int rotation_quarter_turns(int code);
// The code of n quarter turns (n taken modulo 4; a negative remainder counts
// as 0): 1, 2, 4 or 0. Three quarter turns are written 4, never 3.
int rotation_from_quarter_turns(int n);
// True for codes that exchange width and height (1, 3, 4).
bool rotation_swaps_sides(int code);
// A point given as fractions (0..1) of the unturned photo, as fractions of
// the photo turned by `code`.
std::pair<double, double> rotate_point(int code, double x, double y);

}  // namespace image
}  // namespace corvane
