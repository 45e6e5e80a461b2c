// The face-detection pool: runs face detections in the background.
//
// A slide hands over its photo's description and a callback; a worker builds
// a face_detect from the pool's cascade, detects, and calls the callback with
// (found, x, y) on that worker (x and y as face_detect gives them, -1 and -1
// without a face). The slideshow makes one pool and shares it with its
// slides.
//
// A job reads its photo through the file_watch it is given, so a photo on a
// share that stopped answering can be given up (give_up_held): the job then
// ends without a callback once its call returns, if ever, and another worker
// takes its place meanwhile. A job whose share does not answer is refused
// before it reads and ends without a callback too.
#pragma once

#include "corvane/controller.h"
#include "corvane/image/file_watch.h"
#include "corvane/image/photo_desc.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {
namespace image {

class face_detect_processor {
public:
    typedef boost::function<void(bool found, double x, double y)> callback;

    // No workers until start().
    face_detect_processor();
    // Stops the workers after their current jobs and joins them; queued jobs
    // are dropped without their callbacks. Running jobs read nothing more
    // of their photo. Allowed from one of the pool's own callbacks: that
    // worker then finishes alone instead of being joined, as does a worker
    // held in a call into its photo's file.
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
    // The photo's file is opened and read through `watch` when one is
    // given; a job whose watch was stopped ends without its callback.
    ControllerPtr detect(const photo_desc& photo, const callback& done,
                         const std::shared_ptr<file_watch>& watch = nullptr);

    // Gives up the running jobs whose reads are overdue for `answer_ms`
    // (file_watch::overdue): their watches are given up, so that later jobs
    // on a share found silent end at once without their callbacks until it
    // answers again, and a new worker takes each one's place while the
    // pool holds few given-up calls on that share (shares::kHeldCap). A job reads its
    // photo before it makes its detector, so a held job holds none. Any
    // thread; never waits.
    void give_up_held(std::int64_t answer_ms);

    class impl;

private:
    boost::shared_ptr<impl> impl_;
};

typedef boost::shared_ptr<face_detect_processor> face_detect_processor_ptr;

}  // namespace image
}  // namespace corvane
