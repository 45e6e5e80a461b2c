// Face detector: reads a photo small, turns it grey and asks the OpenCV back
// end, whose context keeps the parsed cascade for the detector's life.
#include "corvane/image/face_detect.h"

#include "corvane/errors.h"
#include "corvane/file_utils.h"
#include "corvane/image/facedetect_backend.h"
#include "corvane/image/read_photo.h"
#include "corvane/log.h"

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/throw_exception.hpp>

#include <sys/times.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <vector>

namespace corvane {
namespace image {

namespace {

// Wall, user and system time of the process since construction, written as
// Boost.Timer's default report with 6 decimals.
class cpu_timer {
public:
    cpu_timer() : wall_start_(std::chrono::steady_clock::now()) { ::times(&start_); }

    // For 0.5 s wall, 0.4 s user and 0.1 s system the total is 0.5 s and the share 100.0%. CPU
    // time covers all threads of the process, so the share can exceed 100%.
    std::string format() const {
        struct tms now;
        ::times(&now);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
        // times() counts clock ticks, so at 100 ticks per second a difference of 40 becomes 0.4 s.
        // The double keeps the fraction in the divisions.
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        const double user = (now.tms_utime - start_.tms_utime) / tick;
        const double system = (now.tms_stime - start_.tms_stime) / tick;
        const double total = user + system;
        std::ostringstream out;
        out << std::fixed << std::setprecision(6) << ' ' << wall << "s wall, " << user
            << "s user + " << system << "s system = " << total << "s CPU (";
        // Below a millisecond the ratio means little, and a zero wall time would divide by zero.
        if (wall > 0.001 && total > 0.001)
            out << std::setprecision(1) << total / wall * 100.0;
        else
            out << "n/a";
        out << "%)\n";
        return out.str();
    }

private:
    std::chrono::steady_clock::time_point wall_start_;
    struct tms start_;
};

}  // namespace

// Owns the back end's context and turns its return codes into exceptions or a plain bool.
struct face_detect::impl {
    boost::shared_ptr<corvane_facedetect_context> context;

    impl(const std::string& source, OpenMode mode) {
        std::string xml;
        if (mode == file) {
            xml = read_cascade_file(source);
        } else if (mode == text) {
            xml = source;
        }
        corvane_facedetect_context* made = nullptr;
        // The back end only copies the text here and parses it at the first detection. A malformed
        // cascade therefore passes construction and shows up as detect() returning false.
        if (corvane_facedetect_create(&made, xml.c_str()) != 0) {
            log_error.line("[face_detect::impl] create facedetect context failed");
            BOOST_THROW_EXCEPTION(errors::failure("can't create facedetect context"));
        }
        // The destroy call wants the address of a pointer so it can null it; the lambda gives it
        // its own copy.
        context.reset(made, [](corvane_facedetect_context* p) { corvane_facedetect_destroy(&p); });
    }

    static std::string read_cascade_file(const std::string& path) {
        const FILEPtr file = vq_fopen(path, "rb");
        if (!file || !file.get()) {
            log_error.line("[face_detect::impl] can't open xml file ", path);
            BOOST_THROW_EXCEPTION(errors::failure("can't open file"));
        }
        std::string xml;
        std::vector<char> chunk(65535);
        // A read shorter than the chunk means end of file or an error, told apart after the loop.
        // A file of 150000 bytes comes as 65535, 65535 and 18930; one of exactly 131070 takes a
        // third, empty read.
        for (;;) {
            const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
            xml.append(chunk.data(), n);
            if (n < chunk.size()) break;
        }
        // A cascade cut short would only fail later, in every detection.
        if (std::ferror(file.get())) {
            log_error.line("[face_detect::impl] can't read xml file ", path);
            BOOST_THROW_EXCEPTION(errors::failure("can't read file"));
        }
        log_trace.line("[face_detect::impl] read xml size: ", xml.size());
        return xml;
    }

    // Gives the centre of a face as fractions of the picture: in 800x600, a face at 200,150 sized
    // 100x120 yields 0.3125 and 0.35. The back end equalises the histogram in place, so the
    // caller's pixels change.
    bool detect(grey_picture& picture, double* x, double* y) {
        const cpu_timer timer;
        double fx = -1.0;
        double fy = -1.0;
        // No face, an unusable cascade and an OpenCV error all return non-zero and look alike to
        // the caller.
        const int rc = corvane_facedetect_detect(context.get(), picture.pixels.data(),
                                                 static_cast<int>(picture.width),
                                                 static_cast<int>(picture.height), &fx, &fy);
        if (!log_trace.is_null())
            log_trace.line("[face_detect::impl::detect] sz:", picture.width, "x", picture.height,
                           " res: ", fx, ", ", fy, " detected: ", rc == 0 ? 1 : 0,
                           " time: ", timer.format());
        // Written on failure too, as -1 when the back end set no position; a null pointer is
        // skipped.
        if (x) *x = fx;
        if (y) *y = fy;
        return rc == 0;
    }
};

// Needs no detector, so a caller can read the photo before building one.
grey_picture face_detect::read_grey(const photo_desc& photo,
                                    const std::shared_ptr<file_watch>& watch) {
    // The photo as its EXIF orientation shows it: the slide applies its
    // own rotation to the result.
    photo_desc upright;
    upright.set_url(photo.url());
    image_transform transform;
    transform.correct_orientantion = photo.transform().correct_orientantion;
    upright.set_transform(transform);

    grey_picture picture;
    {
        boost::gil::rgb8_image_t image;
        gil::read_photo reader;
        reader.watch(watch);
        // One open for the header and the decode: a share is asked once.
        reader.read_fitted(upright, image, 800, gil::fit_longer_side, gil::fit_longer_side, 0);

        // Sized from the decoded image, so the buffer holds exactly the pixels copied below.
        picture.width = image.width();
        picture.height = image.height();
        picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
        const auto view = boost::gil::const_view(image);
        // Rows are packed without padding, as the back end takes the width as its row stride. In a
        // picture 3 wide, column 2 of row 1 lands at index 5.
        unsigned char* out = picture.pixels.data();
        for (std::int64_t row = 0; row < picture.height; ++row) {
            for (auto it = view.row_begin(row), end = view.row_end(row); it != end; ++it)
                *out++ = grey_from_rgb((*it)[0], (*it)[1], (*it)[2]);
        }
    }
    return picture;
}

face_detect::face_detect(const std::string& source, OpenMode mode)
    : impl_(new impl(source, mode)) {}

// Defined after impl, so the type is complete where impl_ is destroyed.
face_detect::~face_detect() = default;

// A failed read throws before x and y are touched.
bool face_detect::detect(const photo_desc& photo, double* x, double* y,
                         const std::shared_ptr<file_watch>& watch) {
    grey_picture picture = read_grey(photo, watch);
    return detect(picture, x, y);
}

// For a picture the caller has already read. It is altered by the call, so a repeat would start
// from the equalised pixels.
bool face_detect::detect(grey_picture& picture, double* x, double* y) {
    return impl_->detect(picture, x, y);
}

}  // namespace image
}  // namespace corvane
