// The photo loader pool. Jobs carry everything they use (settings, the
// pending counter, their controller), so a job never reaches back into the
// pool and the pool can go while a job still finishes.
#include "corvane/slideshow2/photo_manager.h"

#include "VQWorkerThreads.h"
#include "corvane/log.h"
#include "corvane/slideshow2/photo.h"

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <exception>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

struct pending_counter {
    std::uint64_t pending_count = 0;
    mutable boost::mutex pending_lock;

    void add() {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        ++pending_count;
    }
    void pending_done() {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        --pending_count;
    }
    std::uint64_t get() const {
        boost::lock_guard<boost::mutex> lock(pending_lock);
        return pending_count;
    }
};

// The completion on `failed`; a completion that throws here has nobody left
// to tell, so it is logged.
void report_failed(const photo_manager::explained_completion& done,
                   image::photo_refusal refusal = image::photo_refusal::none) {
    try {
        done(photo_manager::failed, boost::shared_ptr<photo>(), refusal);
    } catch (const std::exception& e) {
        log_error.line("[photo_manager::open_job] completion failed: ", e.what());
    } catch (...) {
        log_error.line("[photo_manager::open_job] completion failed");
    }
}

void open_job(const std::string& path, const media_settings_ptr& base_settings,
              const media_settings_ptr& job_settings,
              const photo_manager::explained_completion& done, const Controller::ImplPtr& control,
              const boost::shared_ptr<pending_counter>& counter) {
    bool counted = false;
    try {
        if (control && control->is_stopped()) {
            counted = true;
            counter->pending_done();
            report_failed(done);
            return;
        }
        const media_settings_ptr settings = media_settings::copy(base_settings);
        settings->merge(job_settings);
        const std::uint64_t max_side = settings->get_uint64("thumbnail-max-side-length", 180);
        const bool correct = settings->get_bool("correct-orientation", true);

        boost::shared_ptr<photo> result = boost::make_shared<gil_photo>(path, correct);
        result->impl()->load(max_side, 1.0);

        counted = true;
        counter->pending_done();
        if (control && control->is_stopped()) {
            result.reset();
            report_failed(done);
            return;
        }
        done(photo_manager::opened, result, image::photo_refusal::none);
    } catch (...) {
        if (!counted) counter->pending_done();
        // A completion that threw on `opened` is no refusal of the photo.
        report_failed(done, counted ? image::photo_refusal::none
                                    : image::refusal_of(std::current_exception()));
    }
}

}  // namespace

struct photo_manager::impl {
    media_settings_ptr base_settings;
    boost::shared_ptr<pending_counter> counter = boost::make_shared<pending_counter>();
    boost::shared_ptr<worker_threads> workers;

    explicit impl(const media_settings_ptr& settings) : base_settings(settings) {
        std::uint64_t count =
            media_settings::copy(settings)->get_uint64("hardware-concurrency", online_processors());
        if (count == 0) count = 1;
        workers = worker_threads::start(count, "photo-loader", "photo_manager");
    }

    ~impl() { workers->stop_and_join(); }

    ControllerPtr post(const std::string& path, const media_settings_ptr& settings,
                       const completion& done, bool cancellable) {
        const explained_completion told = [done](OpenResult result,
                                                 const boost::shared_ptr<photo>& loaded,
                                                 image::photo_refusal) { done(result, loaded); };
        return post(path, settings, told, cancellable);
    }

    ControllerPtr post(const std::string& path, const media_settings_ptr& settings,
                       const explained_completion& done, bool cancellable) {
        counter->add();
        Controller::ImplPtr control;
        if (cancellable) control = Controller::Impl::create();
        boost::asio::post(workers->io(), [path, base = base_settings, settings, done, control,
                                          counter = counter]() {
            open_job(path, base, settings, done, control, counter);
        });
        return cancellable ? Controller::create(control) : ControllerPtr();
    }
};

boost::shared_ptr<photo_manager> photo_manager::create(const media_settings_ptr& settings) {
    return boost::make_shared<photo_manager>(settings);
}

photo_manager::photo_manager() : photo_manager(media_settings_ptr()) {}

photo_manager::photo_manager(const media_settings_ptr& settings)
    : impl_(boost::make_shared<impl>(settings)) {}

photo_manager::~photo_manager() = default;

ControllerPtr photo_manager::open(const std::string& path, const media_settings_ptr& settings,
                                  const completion& done) {
    return impl_->post(path, settings, done, true);
}

ControllerPtr photo_manager::open(const std::string& path, const completion& done) {
    return impl_->post(path, media_settings_ptr(), done, true);
}

void photo_manager::open_detached(const std::string& path, const media_settings_ptr& settings,
                                  const completion& done) {
    impl_->post(path, settings, done, false);
}

void photo_manager::open_detached(const std::string& path, const completion& done) {
    impl_->post(path, media_settings_ptr(), done, false);
}

ControllerPtr photo_manager::open_explained(const std::string& path,
                                            const media_settings_ptr& settings,
                                            const explained_completion& done) {
    return impl_->post(path, settings, done, true);
}

std::uint64_t photo_manager::pending() const {
    return impl_->counter->get();
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
