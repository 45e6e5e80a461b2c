// Drawing slide pictures into the output frame.
//
// The rendering core clears its frame and composes at most two slides into
// it, each through the affine transform of its motion and weighted by the
// cross-fade. A composition adds to what the frame holds and truncates to
// bytes, so the order of compositions matters (the ending slide goes first).
// The pixel arithmetic is fixed to the bit: splitting a frame's rows among
// worker threads gives the same bytes as drawing them on one thread.
#pragma once

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvane {
namespace media {
namespace slideshow2 {

class gil_compose_frame {
public:
    // One picture to add: its transform (a, b, c, d, e, f) and weight.
    struct layer {
        boost::gil::rgb8c_view_t picture;
        double a, b, c, d, e, f;
        double alpha;
    };

    // Draws into *target, which must outlive the composer; its size and
    // buffer are read anew at every call, so the owner may recreate it
    // between calls. `workers` is the number of threads a frame's rows are
    // split among (the calling thread counts as one); 0 picks a small number
    // from the processor count. Helper threads start on the first large
    // composition and are joined by the destructor.
    explicit gil_compose_frame(boost::gil::rgb8_image_t* target, unsigned workers = 0);
    // Logs the average composition rate at info level when anything was
    // composed.
    ~gil_compose_frame();
    gil_compose_frame(const gil_compose_frame&) = delete;
    gil_compose_frame& operator=(const gil_compose_frame&) = delete;

    // Sets every byte of the frame to 0.
    void clear_frame();

    // Adds `picture`, moved by the transform (a, b, c, d, e, f) and weighted
    // by alpha, into the frame. Each frame pixel samples the picture
    // bilinearly at the inverse-transformed position of its top-left corner;
    // positions outside the picture leave the pixel alone, and a transform
    // without a finite inverse draws nothing. No allocation; one caller at a
    // time.
    void compose(const boost::gil::rgb8c_view_t& picture, double a, double b, double c, double d,
                 double e, double f, double alpha);

    // clear_frame() followed by compose() of each layer in order, with the
    // same bytes, but each row of the frame is cleared and drawn by all
    // layers in one visit while it is in cache, and the first layer does not
    // read the cleared bytes back. Counts one composition per layer.
    void draw_frame(const layer* layers, std::size_t count);

    // Accumulated wall time of all compositions in nanoseconds, and their
    // number.
    double total_time() const { return total_time_; }
    std::uint64_t frames() const { return frames_; }

private:
    class workers;
    struct scratch;

    void draw(const layer* layers, std::size_t count, bool clear);

    boost::gil::rgb8_image_t* target_;
    double total_time_ = 0;
    std::uint64_t frames_ = 0;
    unsigned worker_count_;
    std::unique_ptr<workers> workers_;
    std::unique_ptr<scratch> scratch_;
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
