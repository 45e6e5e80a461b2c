// Rotation codes of photo descriptions.
#include "corvane/image/photo_desc.h"

namespace corvane {
namespace image {

// Converts rotation codes to quarter turns and back and turns points of the unit square, clockwise
// with y pointing down; unknown codes mean no turn.
int rotation_quarter_turns(int code) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
    case 4:
        return 3;
    default:
        return 0;
    }
}

// Three turns give 4, so code 3 normalizes to 4; a negative n gives 0.
int rotation_from_quarter_turns(int n) {
    switch (n % 4) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

bool rotation_swaps_sides(int code) {
    const int normal = rotation_from_quarter_turns(rotation_quarter_turns(code));
    return normal == 1 || normal == 4;
}

// Code 1 moves corner (0, 0) to (1, 0).
std::pair<double, double> rotate_point(int code, double x, double y) {
    switch (rotation_from_quarter_turns(rotation_quarter_turns(code))) {
    case 1:
        return {1 - y, x};
    case 2:
        return {1 - x, 1 - y};
    case 4:
        return {y, 1 - x};
    default:
        return {x, y};
    }
}

} // namespace image
} // namespace corvane
