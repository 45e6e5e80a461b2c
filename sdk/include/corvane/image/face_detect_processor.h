// The face-detection pool: runs face detections in the background.
//
// A slide hands over its photo's description and a callback; a worker builds
// a face_detect from the pool's cascade, detects, and calls the callback with
// (found, x, y) on that worker (x and y as face_detect gives them, -1 and -1
// without a face). The slideshow makes one pool and shares it with its
// slides.
#pragma once

#include "corvane/controller.h"
#include "corvane/image/photo_desc.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace corvane {
namespace image {

class face_detect_processor {
public:
    typedef boost::function<void(bool found, double x, double y)> callback;

    // No workers until start().
    face_detect_processor();
    // Stops the workers after their current jobs and joins them; queued jobs
    // are dropped without their callbacks. Allowed from one of the pool's own
    // callbacks: that worker then finishes alone instead of being joined.
    ~face_detect_processor();
    face_detect_processor(const face_detect_processor&) = delete;
    face_detect_processor& operator=(const face_detect_processor&) = delete;

    // Starts `threads` workers with the cascade text `xml` or, when that is
    // empty, the cascade file `xml_filename`. A pool already running is
    // replaced once the new one stands: its queued jobs are dropped. With 0
    // threads jobs are queued but never run. Throws the thread library's
    // errors, keeping the earlier pool. Must not run at the same time as
    // detect() or on a worker of this pool.
    void start(unsigned threads, const std::string& xml_filename, const std::string& xml);

    // Queues a detection and returns at once: empty before start(), else the
    // job's controller. A job stopped before it runs does nothing; stopped
    // while it detects, it drops the result. A job that fails (cascade or
    // photo unreadable, OpenCV error) reports (false, -1, -1); a callback
    // that throws is logged. Any thread may call this while the pool runs.
    ControllerPtr detect(const photo_desc& photo, const callback& done);

    class impl;

private:
    boost::shared_ptr<impl> impl_;
};

typedef boost::shared_ptr<face_detect_processor> face_detect_processor_ptr;

}  // namespace image
}  // namespace corvane
