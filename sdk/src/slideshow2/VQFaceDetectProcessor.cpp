// The face-detection pool. Each job builds its own detector on its worker,
// so workers share no detection state; the cascade strings are shared
// read-only by all jobs of one start().
#include "corvane/image/face_detect_processor.h"

#include "VQWorkerThreads.h"
#include "corvane/image/face_detect.h"
#include "corvane/log.h"

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <exception>

namespace corvane {
namespace image {

namespace {

struct cascade_source {
    std::string xml_filename;
    std::string xml;
};

void detect_job(const photo_desc& photo, const face_detect_processor::callback& done,
                const Controller::ImplPtr& control,
                const boost::shared_ptr<const cascade_source>& cascade) {
    if (control->is_stopped()) return;

    bool found = false;
    double x = -1.0;
    double y = -1.0;
    try {
        // The text wins when both are given.
        face_detect detector(cascade->xml.empty() ? cascade->xml_filename : cascade->xml,
                             cascade->xml.empty() ? face_detect::file : face_detect::text);
        found = detector.detect(photo, &x, &y);
    } catch (const std::exception& e) {
        log_error.line("[face_detect_processor::impl::detect_job] detection failed: ", e.what());
        found = false;
        x = y = -1.0;
    } catch (...) {
        log_error.line("[face_detect_processor::impl::detect_job] detection failed");
        found = false;
        x = y = -1.0;
    }

    if (control->is_stopped()) return;
    try {
        done(found, x, y);
    } catch (const std::exception& e) {
        log_error.line("[face_detect_processor::impl::detect_job] callback failed: ", e.what());
    } catch (...) {
        log_error.line("[face_detect_processor::impl::detect_job] callback failed");
    }
}

}  // namespace

class face_detect_processor::impl {
public:
    impl(unsigned threads, const std::string& xml_filename, const std::string& xml)
        : cascade_(boost::make_shared<const cascade_source>(cascade_source{xml_filename, xml})),
          workers_(media::slideshow2::worker_threads::start(threads, "face-detect",
                                                            "face_detect_processor")) {}

    ~impl() { workers_->stop_and_join(); }

    ControllerPtr detect(const photo_desc& photo, const callback& done) {
        const Controller::ImplPtr control = Controller::Impl::create();
        boost::asio::post(workers_->io(), [photo, done, control, cascade = cascade_]() {
            detect_job(photo, done, control, cascade);
        });
        return Controller::create(control);
    }

private:
    boost::shared_ptr<const cascade_source> cascade_;
    boost::shared_ptr<media::slideshow2::worker_threads> workers_;
};

face_detect_processor::face_detect_processor() = default;

face_detect_processor::~face_detect_processor() = default;

void face_detect_processor::start(unsigned threads, const std::string& xml_filename,
                                  const std::string& xml) {
    boost::shared_ptr<impl> replacement = boost::make_shared<impl>(threads, xml_filename, xml);
    impl_.swap(replacement);
    // `replacement` now holds the earlier pool, stopped and joined here.
}

ControllerPtr face_detect_processor::detect(const photo_desc& photo, const callback& done) {
    if (!impl_) return ControllerPtr();
    return impl_->detect(photo, done);
}

}  // namespace image
}  // namespace corvane
