// The rendering core: timeline lookup, slide cache with read-ahead on load
// threads, composition of the visible slides, and the music chain.
//
// Determinism: a frame depends only on the moment, the settings, the slides
// and their photos. Pictures are always read at the frame width of the moment
// they were requested, and a renderer waits for a slot to be ready instead of
// drawing whatever it holds, so read-ahead and timing never show in a frame.
// The one exception is a file that stops answering: its picture is given up
// and the photo named, so that nobody waits for it for ever.
#include "corvane/slideshow2/gil_slideshow_core.h"

#include "corvane/image/read_photo.h"
#include "corvane/log.h"
#include "corvane/slideshow2/common_slideshow_impl.h"
#include "corvane/slideshow2/ken_burns.h"
#include "corvane/slideshow2/photo.h"

#include <boost/bind/bind.hpp>
#include <boost/chrono/duration.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

constexpr double kEndless = std::numeric_limits<double>::max();

// Frames larger than this on either side are refused: far beyond any output
// preset, and their pixel count would overflow the arithmetic below.
constexpr double kMaxFrameSide = 32768;

// The longest a frame waits for a picture (ms) before it looks again.
constexpr std::int64_t kLongestWait = 60000;

}  // namespace

// ------------------------------------------------------------------ core

gil_slideshow_core::gil_slideshow_core()
    : music_(audio_track_empty::create(audio_format_ptr(), kEndless),
             boost::bind(&gil_slideshow_core::music_duration, this, boost::placeholders::_1)),
      music_fade_out_(&music_),
      composer_(&target_, 0),
      cache_(this) {}

gil_slideshow_core::~gil_slideshow_core() {
    // Load threads use the owner's list and the cache; they go first.
    cache_.shutdown();
    on_change.clear();
}

void gil_slideshow_core::set_audio_track(const audio_track_ptr& track) {
    // A missing track becomes silence in the default format, so the encoder
    // behind the audio source always has a format to work with.
    const audio_track_ptr next =
        track ? track : audio_track_empty::create(audio_format_ptr(), kEndless);
    {
        boost::mutex::scoped_lock lock(music_mutex_);
        music_.set_track(
            next, boost::bind(&gil_slideshow_core::music_duration, this, boost::placeholders::_1));
    }
    update_music_fade_out();
}

std::int32_t gil_slideshow_core::slide_count() {
    const std::size_t n = owner_->slides_count();
    return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(n);
}

double gil_slideshow_core::nominal() {
    if (!owner_) return 0;
    return nominal_duration(owner_->slides_count(), owner_->settings().slide_duration.load());
}

double gil_slideshow_core::duration() {
    if (!owner_) return 0;
    const std::uint64_t n = owner_->slides_count();
    const double ds = owner_->settings().slide_duration.load();
    const bool align = owner_->settings().align_to_audio.load();
    // The proxy answers under its own short lock, not the readers' one.
    const double music = align ? music_.duration() : 0;
    return show_duration(n, ds, align, music);
}

double gil_slideshow_core::slide_duration() {
    if (!owner_) return 0;
    const double d = duration();
    return per_slide_duration(d, owner_->slides_count());
}

double gil_slideshow_core::music_duration(bool flag) {
    if (!owner_) return 0;
    return music_duration_answer(flag, owner_->settings().align_to_audio.load(), nominal());
}

void gil_slideshow_core::update_music_fade_out() {
    const music_fade fade = music_fade_out_for(duration(), transition_.load());
    music_fade_out_.set_fade_out(fade.start, fade.length, fade.level);
}

double gil_slideshow_core::frame_rate() {
    return owner_ ? owner_->settings().video_frame_rate.load() : 0;
}

void gil_slideshow_core::on_change_timeline() {
    if (!log_trace.is_null()) log_trace.line("[gil_slideshow_core][on_change_timeline]");
    boost::mutex::scoped_lock lock(mutex_);
    if (!owner_) return;
    timeline_.slide_duration = slide_duration();
    timeline_.transition_duration = owner_->settings().transition_duration.load();
    transition_ = timeline_.transition_duration;
    update_music_fade_out();
    cache_.reset();
    if (on_change) on_change();
}

void gil_slideshow_core::on_change_video_format() {
    log_info.line("[gil_slideshow_core][on_change_video_format]");
    boost::mutex::scoped_lock lock(mutex_);
    if (!owner_) return;
    const vq_rational_t aspect = owner_->settings().frame_aspect.load();
    if (aspect.den == 0) {
        log_warning.line("[gil_slideshow_core][on_change_video_format] invalid aspect");
        return;
    }
    const double height = owner_->settings().frame_height.load();
    // Checked before any conversion: a double outside int32 has no defined
    // truncation.
    if (!(height >= 2) || !(height <= kMaxFrameSide)) {
        log_warning.line("[gil_slideshow_core][on_change_video_format] invalid frame height");
        return;
    }
    std::int32_t H = static_cast<std::int32_t>(height);
    H = H - (H % 2);
    const double ratio = static_cast<double>(aspect.num) / static_cast<double>(aspect.den);
    const double width = ratio * H + 0.5;
    if (!(width >= 2) || !(width <= kMaxFrameSide)) {
        log_warning.line("[gil_slideshow_core][on_change_video_format] invalid aspect");
        return;
    }
    std::int32_t W = static_cast<std::int32_t>(width);
    W = W - (W % 2);
    create_target_frame(W, H);
    if (on_change) on_change();
}

void gil_slideshow_core::create_target_frame(std::int32_t width, std::int32_t height) {
    log_info.line("[gil_slideshow_core] create target frame ", width, "x", height);
    const image_t::point_t dims(width, height);
    if (target_.dimensions() == dims) return;
    // Alignment 0 keeps rows at exactly 3 x width bytes; recreate reuses the
    // buffer when it is large enough.
    target_.recreate(dims, boost::gil::rgb8_pixel_t(0, 0, 0), 0);
}

void gil_slideshow_core::frame_at(double t) {
    boost::mutex::scoped_lock lock(mutex_);
    // The pictures of the frame are loaded first, then the motions of the
    // slides that show one (a face detection still running), each waited
    // for without the core's mutex: a file on a share that stopped answering
    // then holds only this caller, and only up to the answer bound, never a
    // change of the slides or of the settings. A change meanwhile asks again
    // for what it needs now.
    std::int32_t n = 0;
    timeline_state state;
    // Each slide's motion is waited for once per frame.
    std::vector<slide_ptr> waited;
    for (;;) {
        if (!owner_) return;
        n = slide_count();
        state = timeline_.timeline_at(t, n);
        int loading = -1;
        slide_ptr moving;
        for (const std::int32_t index : {state.out_index, state.in_index}) {
            if (index < 0 || index >= n) continue;
            const int k = cache_.prepare(index);
            if (cache_.slot_awaited(k)) {
                loading = k;
                break;
            }
        }
        if (loading < 0) {
            for (const std::int32_t index : {state.out_index, state.in_index}) {
                if (index < 0 || index >= n || !cache_.slot_drawn(cache_.prepare(index))) continue;
                const slide_ptr s = owner_->get_slide(static_cast<std::size_t>(index));
                if (s && s->impl() && s->impl()->motion_pending() &&
                    std::find(waited.begin(), waited.end(), s) == waited.end()) {
                    moving = s;
                    break;
                }
            }
            if (!moving) break;
            waited.push_back(moving);
            lock.unlock();
            moving->impl()->wait_motion(cache_.answer_ms());
            moving.reset();
            lock.lock();
            continue;
        }
        const std::uint64_t generation = cache_.slot_generation(loading);
        lock.unlock();
        cache_.wait_ready(loading, generation);
        lock.lock();
    }
    const double d = slide_duration();
    // The frame is cleared and both slides are drawn in one pass over its
    // rows, which gives the bytes of clearing it and drawing the slides one
    // after the other.
    gil_compose_frame::layer layers[2];
    std::size_t count = 0;
    bool cleared = false;
    if (state.out_index >= 0 && state.out_index < n &&
        slide_layer(state.out_index, n, state.out_alpha, state.out_local / d, layers[count]))
        ++count;
    if (state.in_index >= 0 && state.in_index < n) {
        // Asking for the starting slide may start a load into the slot whose
        // picture the ending slide is drawn from: that slide goes first then.
        if (count > 0 && cache_.get_starts_load(state.in_index, n)) {
            composer_.draw_frame(layers, count);
            count = 0;
            cleared = true;
        }
        if (slide_layer(state.in_index, n, state.in_alpha, state.in_local / d, layers[count]))
            ++count;
    }
    if (!cleared)
        composer_.draw_frame(layers, count);
    else if (count > 0)
        composer_.compose(layers[0].picture, layers[0].a, layers[0].b, layers[0].c, layers[0].d,
                          layers[0].e, layers[0].f, layers[0].alpha);
}

bool gil_slideshow_core::slide_layer(std::int32_t index, std::int32_t count, double alpha,
                                     double progress, gil_compose_frame::layer& layer) {
    const slide_ptr s = owner_->get_slide(static_cast<std::size_t>(index));
    slideshow2::ken_burns* motion = s && s->impl() ? s->impl()->ken_burns() : nullptr;
    const image_t& picture = cache_.get(index, count);
    // A slide without an open photo has no motion, and a photo that could not
    // be read has no pixels: either way nothing is drawn for it.
    if (!motion || picture.width() == 0 || picture.height() == 0) return false;
    motion->init(
        static_cast<std::int32_t>(target_.width()), static_cast<std::int32_t>(target_.height()),
        static_cast<std::int32_t>(picture.width()), static_cast<std::int32_t>(picture.height()));
    const ken_burns_transform s0 = motion->start_transform();
    const ken_burns_transform e0 = motion->end_transform();
    const double p = progress;
    layer.picture = boost::gil::const_view(picture);
    layer.a = (e0.a - s0.a) * p + s0.a;
    layer.b = (e0.b - s0.b) * p + s0.b;
    layer.c = (e0.c - s0.c) * p + s0.c;
    layer.d = (e0.d - s0.d) * p + s0.d;
    layer.e = (e0.e - s0.e) * p + s0.e;
    layer.f = (e0.f - s0.f) * p + s0.f;
    layer.alpha = alpha;
    return true;
}

void gil_slideshow_core::release_pictures() {
    boost::mutex::scoped_lock lock(mutex_);
    cache_.release();
}

// ----------------------------------------------------------------- cache

gil_slideshow_core::cache::cache(gil_slideshow_core* core)
    : core_(core),
      shared_(std::make_shared<shared_state>()),
      slots_(shared_->slots),
      clock_(&image::file_watch::steady_ms) {
    shared_->core = core;
}

gil_slideshow_core::cache::~cache() {
    shutdown();
}

void gil_slideshow_core::cache::set_answer_ms(std::int64_t ms) {
    answer_ms_ = std::max<std::int64_t>(ms, 1);
}

void gil_slideshow_core::cache::set_answer_clock(const image::file_watch::clock& clock) {
    boost::mutex::scoped_lock lock(cache_mutex_);
    clock_ = clock ? clock : image::file_watch::clock(&image::file_watch::steady_ms);
}

int gil_slideshow_core::cache::oldest() const {
    int best = 0;
    std::int32_t best_age = -1;
    for (int k = 0; k < slot_count; ++k) {
        boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
        if (slots_[k].age > best_age) {
            best_age = slots_[k].age;
            best = k;
        }
    }
    return best;
}

int gil_slideshow_core::cache::find(std::int32_t index) const {
    for (int k = 0; k < slot_count; ++k) {
        boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
        if (slots_[k].index == index) return k;
    }
    return -1;
}

bool gil_slideshow_core::cache::get_starts_load(std::int32_t index, std::int32_t count) const {
    return find(index) < 0 || (index + 1 < count && find(index + 1) < 0);
}

const gil_slideshow_core::image_t& gil_slideshow_core::cache::get(std::int32_t index,
                                                                  std::int32_t count) {
    int found = find(index);
    if (found >= 0) {
        {
            boost::mutex::scoped_lock lock(slots_[found].slot_mutex);
            slot_t& held = slots_[found];
            if (held.prepared)
                held.prepared = false;
            else
                held.started = true;
        }
        if (index + 1 < count && find(index + 1) < 0) request_load(index + 1, oldest());
    } else {
        found = oldest();
        request_load(index, found);
        if (index + 1 < count) request_load(index + 1, oldest());
    }

    slot_t& slot = slots_[found];
    boost::mutex::scoped_lock lock(slot.slot_mutex);
    // Only a load of this very request can make the slot ready, and no new
    // request can come while the core's mutex is held, so this ends unless
    // the file stops answering; a load given up is drawn as nothing, never
    // from the slot, which the load may still fill meanwhile.
    while (!slot.ready && !slot.given_up) slot.ready_changed.wait(lock);
    return slot.ready ? slot.picture : nothing_;
}

int gil_slideshow_core::cache::prepare(std::int32_t index) {
    const int found = find(index);
    if (found >= 0) return found;
    const int k = oldest();
    request_load(index, k);
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    slots_[k].prepared = true;
    return k;
}

void gil_slideshow_core::cache::wait_ready(int k, std::uint64_t generation) {
    slot_t& slot = slots_[k];
    boost::mutex::scoped_lock lock(slot.slot_mutex);
    while (!slot.ready && !slot.given_up && slot.generation == generation) {
        const std::int64_t bound = answer_ms_;
        std::int64_t left = bound;
        // Time spent decoding is no wait on the file: only a call under way
        // counts, from the moment it began.
        const std::int64_t due = slot.watch ? slot.watch->overdue_in(bound) : -1;
        if (due == 0) {
            log_warning.line("[gil_slideshow_core][wait_ready] slide ", slot.index,
                             ": the photo's file stopped answering");
            slot.given_up = true;
            note(*shared_, &shared_state::not_answering, slot.path);
            slot.ready_changed.notify_all();
            // The share is looked at: its other photos are refused once it is
            // found silent; the load itself may still fill the slot if its
            // call returns.
            const std::shared_ptr<image::file_watch> watch = slot.watch;
            lock.unlock();
            watch->note_held(bound);
            return;
        }
        if (due > 0) left = due;
        // A bound far away is looked at again now and then, never added to
        // the clock whole.
        slot.ready_changed.wait_for(lock,
                                    boost::chrono::milliseconds(std::min(left, kLongestWait)));
    }
}

std::uint64_t gil_slideshow_core::cache::slot_generation(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].generation;
}

bool gil_slideshow_core::cache::slot_awaited(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return !slots_[k].ready && !slots_[k].given_up;
}

bool gil_slideshow_core::cache::slot_drawn(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].ready && !slots_[k].given_up && slots_[k].picture.width() > 0;
}

void gil_slideshow_core::cache::request_load(std::int32_t index, int k) {
    std::uint64_t generation = 0;
    {
        boost::mutex::scoped_lock lock(cache_mutex_);
        for (slot_t& s : slots_) {
            boost::mutex::scoped_lock slot_lock(s.slot_mutex);
            ++s.age;
        }
    }
    std::shared_ptr<image::file_watch> watch;
    {
        boost::mutex::scoped_lock lock(cache_mutex_);
        watch = std::make_shared<image::file_watch>(clock_);
    }
    slot_t& slot = slots_[k];
    {
        boost::mutex::scoped_lock lock(slot.slot_mutex);
        slot.ready = false;
        slot.index = index;
        slot.age = 0;
        slot.started = false;
        slot.prepared = false;
        slot.watch = watch;
        slot.path.clear();
        slot.given_up = false;
        generation = ++slot.generation;
        // A caller waiting for what the slot held before asks again.
        slot.ready_changed.notify_all();
    }
    // The width is taken now, under the core's mutex, so the picture matches
    // the frame it was asked for even if the frame changes meanwhile.
    const std::uint64_t max_side = static_cast<std::uint64_t>(
        1.2 * static_cast<double>(static_cast<std::uint64_t>(core_->target_.width())));
    boost::mutex::scoped_lock lock(cache_mutex_);
    if (closing_) {
        // Shut down: nothing is read any more, but nobody may wait for ever.
        boost::mutex::scoped_lock slot_lock(slot.slot_mutex);
        slot.ready = true;
        slot.ready_changed.notify_all();
        return;
    }
    join_finished_locked();
    try {
        threads_.push_back(load_thread{
            boost::thread(&cache::load, shared_, index, k, generation, max_side, watch), watch});
    } catch (...) {
        // Without a thread nobody would ever make the slot ready: free it, so
        // a later request tries again.
        boost::mutex::scoped_lock slot_lock(slot.slot_mutex);
        slot.index = -1;
        ++slot.generation;
        throw;
    }
}

void gil_slideshow_core::cache::join_finished_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->thread.try_join_for(boost::chrono::milliseconds(0)))
            it = threads_.erase(it);
        else
            ++it;
    }
}

void gil_slideshow_core::cache::load(const std::shared_ptr<shared_state>& shared,
                                     std::int32_t index, int k, std::uint64_t generation,
                                     std::uint64_t max_side,
                                     const std::shared_ptr<image::file_watch>& watch) {
    slot_t& slot = shared->slots[k];
    auto stale = [&] {
        boost::mutex::scoped_lock lock(slot.slot_mutex);
        return slot.generation != generation;
    };

    image_t picture;
    {
        // The slot's previous picture is not drawn any more once the slot
        // was asked for another slide: it goes before the new one is read,
        // so the two are never held together.
        image_t previous;
        boost::mutex::scoped_lock lock(slot.slot_mutex);
        if (slot.generation == generation) slot.picture.swap(previous);
    }
    if (!stale()) {
        std::string path;
        try {
            // What the photo is, read through the core while it is there;
            // the slide and the photo are let go of before the file is read.
            bool has_photo = false;
            image::photo_desc desc;
            {
                boost::mutex::scoped_lock lock(shared->core_mutex);
                common_slideshow_settings_impl* owner =
                    shared->core ? shared->core->owner_ : nullptr;
                const slide_ptr s =
                    owner ? owner->get_slide(static_cast<std::size_t>(index)) : slide_ptr();
                const boost::shared_ptr<slideshow2::photo> p =
                    s && s->impl() ? s->impl()->photo() : boost::shared_ptr<slideshow2::photo>();
                if (p && p->impl()) {
                    desc = p->impl()->description();
                    has_photo = true;
                }
            }
            if (has_photo) {
                path = desc.url();
                {
                    boost::mutex::scoped_lock lock(slot.slot_mutex);
                    if (slot.generation == generation) slot.path = path;
                }
                image::gil::read_photo reader;
                reader.watch(watch);
                reader.read_fitted(desc, picture, static_cast<unsigned>(max_side),
                                   image::gil::fit_longer_side, image::gil::fit_height, 0);
            }
        } catch (const std::exception& e) {
            log_warning.line("[gil_slideshow_core][load] slide ", index, ": ", e.what());
            picture = image_t();
            note_unread(*shared, slot, generation, path);
        } catch (...) {
            log_warning.line("[gil_slideshow_core][load] slide ", index, ": unknown error");
            picture = image_t();
            note_unread(*shared, slot, generation, path);
        }
    }

    // A slide or photo that is missing, or a photo that failed, leaves an
    // empty picture: it draws nothing, and a waiting renderer goes on.
    boost::mutex::scoped_lock lock(slot.slot_mutex);
    if (slot.generation != generation) return;
    slot.picture.swap(picture);
    slot.index = index;
    slot.ready = true;
    slot.given_up = false;
    slot.ready_changed.notify_all();
}

void gil_slideshow_core::cache::note_unread(shared_state& shared, slot_t& slot,
                                            std::uint64_t generation, const std::string& path) {
    // A load belongs to the request it was started for: once the slot was
    // asked for anything since (a reset ends every reader's requests), or
    // the load was given up and its photo named so, a late failure (a held
    // read that ends in an error, perhaps during a later render) counts
    // against nobody.
    boost::mutex::scoped_lock lock(slot.slot_mutex);
    if (slot.generation == generation && !slot.given_up) note(shared, &shared_state::unread, path);
}

void gil_slideshow_core::cache::note(shared_state& shared,
                                     std::vector<std::string> shared_state::*list,
                                     const std::string& path) {
    if (path.empty()) return;
    boost::mutex::scoped_lock lock(shared.lists_mutex);
    std::vector<std::string>& paths = shared.*list;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

bool gil_slideshow_core::cache::listed(std::vector<std::string> shared_state::*list) const {
    boost::mutex::scoped_lock lock(shared_->lists_mutex);
    return !((*shared_).*list).empty();
}

std::vector<std::string> gil_slideshow_core::cache::take(
    std::vector<std::string> shared_state::*list) {
    std::vector<std::string> taken;
    boost::mutex::scoped_lock lock(shared_->lists_mutex);
    taken.swap((*shared_).*list);
    return taken;
}

bool gil_slideshow_core::cache::has_unread() const {
    return listed(&shared_state::unread);
}

std::vector<std::string> gil_slideshow_core::cache::take_unread() {
    return take(&shared_state::unread);
}

bool gil_slideshow_core::cache::has_not_answering() const {
    return listed(&shared_state::not_answering);
}

std::vector<std::string> gil_slideshow_core::cache::take_not_answering() {
    return take(&shared_state::not_answering);
}

void gil_slideshow_core::cache::reset() {
    for (slot_t& s : slots_) {
        boost::mutex::scoped_lock lock(s.slot_mutex);
        s.ready = false;
        s.index = -1;
        s.age = 0;
        s.started = false;
        s.prepared = false;
        s.given_up = false;
        ++s.generation;
        s.ready_changed.notify_all();
    }
}

void gil_slideshow_core::cache::release() {
    reset();
    for (slot_t& s : slots_) {
        image_t freed;
        boost::mutex::scoped_lock lock(s.slot_mutex);
        s.picture.swap(freed);
    }
    boost::mutex::scoped_lock lock(cache_mutex_);
    join_finished_locked();
}

void gil_slideshow_core::cache::shutdown() {
    reset();
    std::vector<load_thread> running;
    {
        boost::mutex::scoped_lock lock(cache_mutex_);
        closing_ = true;
        running.swap(threads_);
    }
    {
        // Waits at most for a load reading its slide from the list.
        boost::mutex::scoped_lock lock(shared_->core_mutex);
        shared_->core = nullptr;
    }
    for (load_thread& l : running) {
        // A load stopped outside a call into its file fails at its next one
        // and ends soon; one inside a call may wait on a share that stopped
        // answering for ever, and ends on its own, touching only what it
        // shares with the cache.
        if (l.watch->stop())
            l.thread.detach();
        else if (l.thread.joinable())
            l.thread.join();
    }
}

void gil_slideshow_core::cache::join_loads() {
    std::vector<load_thread> running;
    {
        boost::mutex::scoped_lock lock(cache_mutex_);
        running.swap(threads_);
    }
    for (load_thread& l : running)
        if (l.thread.joinable()) l.thread.join();
}

std::int32_t gil_slideshow_core::cache::slot_index(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].index;
}

bool gil_slideshow_core::cache::slot_ready(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].ready;
}

bool gil_slideshow_core::cache::slot_started(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].started;
}

bool gil_slideshow_core::cache::slot_has_picture(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].picture.width() > 0;
}

bool gil_slideshow_core::cache::slot_given_up(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].given_up;
}

bool gil_slideshow_core::cache::slot_load_waits(int k) const {
    boost::mutex::scoped_lock lock(slots_[k].slot_mutex);
    return slots_[k].watch && slots_[k].watch->waiting_since() >= 0;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
