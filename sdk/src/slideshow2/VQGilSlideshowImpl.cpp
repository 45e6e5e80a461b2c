// Slideshow assembly: the context, the pools, the rendering core and the
// audio-video source of the one concrete slideshow, and its factory.
#include "corvane/slideshow2/gil_slideshow_impl.h"

#include "corvane/image/face_detect_processor.h"
#include "corvane/slideshow2/common_slide.h"
#include "corvane/slideshow2/gil_slideshow_av_source.h"
#include "corvane/slideshow2/photo_manager.h"

#include "VQWorkerThreads.h"

#include <boost/bind/bind.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

namespace corvane {
namespace media {
namespace slideshow2 {

// ---------------------------------------------------------------- context

void slideshow_context::attach_settings(const slideshow_settings* settings) {
    boost::mutex::scoped_lock lock(mutex_);
    settings_ = settings;
}

// Taking the mutex makes this wait for a reader that is inside ken_burns() or
// face_detect_enabled(), so once it returns none of them still uses the old pointer.
void slideshow_context::detach_settings() {
    boost::mutex::scoped_lock lock(mutex_);
    settings_ = nullptr;
}

bool slideshow_context::has_settings() const {
    boost::mutex::scoped_lock lock(mutex_);
    return settings_ != nullptr;
}

// The lock covers the load as well as the null test. Testing first and loading after unlocking
// would let detach_settings() slip in between. Without settings the switch reads as off.
bool slideshow_context::ken_burns() const {
    boost::mutex::scoped_lock lock(mutex_);
    return settings_ && settings_->ken_burns.load();
}

bool slideshow_context::face_detect_enabled() const {
    boost::mutex::scoped_lock lock(mutex_);
    return settings_ && settings_->face_detect.load();
}

// -------------------------------------------------------------- slideshow

unsigned gil_slideshow_impl::face_detect_workers(unsigned n) {
    // Half the processors, but at least one worker: 8 gives 4, 3 gives 1, and 1 halves to 0 and is
    // raised to 1.
    const unsigned half = n / 2;
    return half < 1 ? 1 : half;
}

gil_slideshow_impl::gil_slideshow_impl(const media_settings_ptr& settings)
    : context_(boost::make_shared<slideshow_context>()), source_(nullptr) {
    // The factory binds a bare this, so it may be called only while this object lives.
    set_slide_factory(boost::bind(&gil_slideshow_impl::create_slide, this));

    // The holder owns the source from here on (and deletes it should the
    // holder itself fail to be made).
    source_ = new gil_slideshow_av_source(&core_);
    source_holder_ = media::av_source_ptr(source_);

    const media_settings_ptr own = media_settings::copy(settings);
    unsigned n = online_processors();
    // An empty value keeps the online processor count. Text that is not a number makes
    // lexical_cast throw, which ends the construction; a plain 0 is raised to 1 below.
    if (!own->get("hardware-concurrency").empty())
        n = boost::lexical_cast<unsigned>(own->get("hardware-concurrency"));
    if (n == 0) n = 1;
    const std::string xml_filename = own->get("facedetect-xml-filename");
    const std::string xml = own->get("facedetect-xml");

    boost::shared_ptr<image::face_detect_processor> face_detect =
        boost::make_shared<image::face_detect_processor>();
    face_detect->start(face_detect_workers(n), xml_filename, xml);
    boost::shared_ptr<photo_manager> loader = photo_manager::create(settings);

    // Until these assignments the shared context holds neither detector nor loader, and its
    // switches read as off until the settings are attached.
    context_->face_detect = face_detect;
    context_->photo_loader = loader;
    // The context keeps a bare pointer to settings reached through this object, which is why the
    // destructor has to detach it.
    context_->attach_settings(&this->settings());
    core_.set_owner(this);
}

gil_slideshow_impl::~gil_slideshow_impl() {
    // Load threads read the list through this object: they go while it is
    // whole. Slides that outlive the slideshow read their switches as off.
    core_.picture_cache().shutdown();
    context_->detach_settings();
    // The source was built on the address of core_, so the holder's reference is dropped here,
    // while core_ still exists.
    source_holder_.reset();
}

// Slides made here share one context, so a single detach_settings() reaches them all, including
// those that outlive the slideshow.
slide_ptr gil_slideshow_impl::create_slide() {
    return boost::make_shared<common_slide>(context_);
}

media::av_source_ptr gil_slideshow_impl::av_source() {
    return source_holder_;
}

void gil_slideshow_impl::set_audio_track(media::audio_track_ptr track) {
    core_.set_audio_track(track);
}

std::vector<std::string> gil_slideshow_impl::take_unread_photos() {
    return core_.picture_cache().take_unread();
}

bool gil_slideshow_impl::has_unread_photos() {
    return core_.picture_cache().has_unread();
}

std::vector<std::string> gil_slideshow_impl::take_not_answering_photos() {
    return core_.picture_cache().take_not_answering();
}

bool gil_slideshow_impl::has_not_answering_photos() {
    return core_.picture_cache().has_not_answering();
}

// Goes through the raw source_ pointer, which keeps the concrete type; source_holder_ owns the
// same object.
void gil_slideshow_impl::set_read_ahead(bool on) {
    source_->set_read_ahead(on);
}

void gil_slideshow_impl::release_pictures() {
    core_.release_pictures();
    source_->impl()->release_buffers();
}

std::shared_ptr<image::file_watch> gil_slideshow_impl::music_watch() {
    // The fade-out and the proxy take no lock a read holds.
    return core_.music_fade_out().watch();
}

std::int64_t gil_slideshow_impl::answer_ms() {
    return core_.picture_cache().answer_ms();
}

void gil_slideshow_impl::on_change_timeline() {
    core_.on_change_timeline();
}

void gil_slideshow_impl::on_change_video_format() {
    core_.on_change_video_format();
}

// ------------------------------------------------------------------ front

gil_slideshow::gil_slideshow(const media_settings_ptr& settings)
    : slideshow(new gil_slideshow_impl(settings)) {}

// Whatever the implementation's constructor throws, such as a bad processor count, passes through
// to the caller.
slideshow_ptr gil_slideshow::create(const media_settings_ptr& settings) {
    return boost::make_shared<gil_slideshow>(settings);
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
