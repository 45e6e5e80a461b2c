// The rendering core of the slideshow.
//
// gil_slideshow_core turns a moment of the show into its picture: it asks the
// timeline which one or two slides are visible, moves each slide's picture by
// the slide's pan-and-zoom motion and adds it, weighted by the cross-fade,
// into one reused RGB frame. Slide pictures are read at frame size by short
// load threads into a cache of three slots, the next slide ahead of time. The
// core also owns the music chain the slideshow plays: a replaceable track
// behind a proxy, wrapped in the fade-out at the end of the show.
//
// The concrete slideshow holds the core and forwards its list and settings
// changes; the slideshow's audio-video source reads frames, durations and
// music from it.
//
// Threads: frame_at, the change hooks and the source's frame reads are
// serialised by mutex() (not recursive); any thread may call them. Lock order:
// the slideshow's settings mutexes, mutex(), music_mutex(), the slide-list
// mutex, then the cache's own locks. Load threads take only the list mutex
// and the cache's locks; the destructor waits for them.
#pragma once

#include "corvane/media/audio_track.h"
#include "corvane/slideshow2/compose_frame.h"
#include "corvane/slideshow2/timeline.h"

#include <boost/function.hpp>
#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

class common_slideshow_settings_impl;

class gil_slideshow_core {
public:
    typedef boost::gil::rgb8_image_t image_t;

    // Empty frame, no owner, an endless silent music track (44.1 kHz, signed
    // 16-bit, stereo) behind the proxy, timeline D = 4, T = 1.
    gil_slideshow_core();
    // Stops and joins the load threads first (a stale load is dropped
    // unread where possible), then releases the rest.
    ~gil_slideshow_core();
    gil_slideshow_core(const gil_slideshow_core&) = delete;
    gil_slideshow_core& operator=(const gil_slideshow_core&) = delete;

    // Not owned; set once by the slideshow before any other call.
    void set_owner(common_slideshow_settings_impl* owner) { owner_ = owner; }
    common_slideshow_settings_impl* owner() const { return owner_; }

    // Puts `track` (or, when empty, a new endless silent track) behind the
    // music proxy and moves the fade-out to the show's end. Takes the music
    // lock, not mutex(), so it may be called while frames are rendered.
    void set_audio_track(const audio_track_ptr& track);

    // Recomputes the timeline and the fade-out and empties the cache, so the
    // next frames read their pictures anew.
    void on_change_timeline();
    // Rebuilds the frame from the owner's frame height and aspect. An aspect
    // or height that gives no frame of positive size (zero denominator,
    // ratio of 0 or below, height below 2) or one that is absurdly large is
    // refused with a warning and the frame keeps its size.
    void on_change_video_format();

    // Renders moment `t` (ms) into target(). Without an owner the frame is
    // left as it is. May wait for slide pictures being loaded and for a
    // slide's face detection, with mutex() held. Errors of the slide list and
    // the slides pass through.
    void frame_at(double t);

    // The show's length in ms (the music's length when aligning to it).
    double duration();
    // duration() / number of slides.
    double slide_duration();
    // The music proxy's duration question (see audio_track_proxy).
    double music_duration(bool flag);
    // Places the fade-out two transitions before the end.
    void update_music_fade_out();
    // The owner's frames per second, 0 without an owner.
    double frame_rate();

    // The output frame: packed RGB, rows of exactly 3 x width bytes. Read
    // and written under mutex().
    image_t& target() { return target_; }
    boost::mutex& mutex() { return mutex_; }
    // The track the slideshow plays, and the lock its readers take across
    // each read, seek and skip (the audio source's users) and the track
    // exchange. Durations and the fade-out's placement do not take it: a
    // read held by a slow file never holds a timeline change.
    audio_track& music_fade_out() { return music_fade_out_; }
    boost::mutex& music_mutex() { return music_mutex_; }

    // Called after a timeline or frame-size change, under mutex(); empty
    // unless someone sets it.
    boost::function<void()> on_change;

    // The cache of decoded slide pictures. get() runs under the core's
    // mutex; load threads publish a picture only into the request they were
    // started for.
    class cache {
    public:
        static constexpr int slot_count = 3;

        explicit cache(gil_slideshow_core* core);
        ~cache();
        cache(const cache&) = delete;
        cache& operator=(const cache&) = delete;

        // The picture of slide `index` of a show of `count` slides, loading it
        // (and the next slide) when no slot holds it; waits until it is
        // ready. A picture that could not be read is empty. The reference
        // stays valid while the core's mutex is held. Throws
        // boost::thread_resource_error when a load thread cannot start.
        const image_t& get(std::int32_t index, std::int32_t count);
        // Whether get(index, count) would start a load now.
        bool get_starts_load(std::int32_t index, std::int32_t count) const;
        // The slot that holds or loads slide `index`, starting its load
        // when none does; never waits.
        int prepare(std::int32_t index);
        // Waits until slot `slot` is ready or was asked for something else
        // since `generation` (slot_generation); takes no mutex of the core.
        void wait_ready(int slot, std::uint64_t generation);
        std::uint64_t slot_generation(int slot) const;
        // Sends every slot back to free; running loads are dropped.
        void reset();
        // As reset, and the slots' pictures are freed; load threads that
        // have ended are joined.
        void release();
        // Asks slide `index` into slot `slot` on a new load thread.
        void request_load(std::int32_t index, int slot);
        // Load thread body.
        void load(std::int32_t index, int slot, std::uint64_t generation, std::uint64_t max_side);
        // Drops every running load's result and joins the load threads; no
        // load starts afterwards.
        void shutdown();
        // Joins the load threads started so far, letting them publish.
        void join_loads();
        // The paths of the photos whose loads failed since the last call,
        // each once; the list starts anew.
        std::vector<std::string> take_unread();
        // Whether a load failed since the list last started anew.
        bool has_unread() const;

        // For tests: the slide index a slot holds or loads (-1 for none),
        // whether it is ready and whether it was handed out.
        std::int32_t slot_index(int slot) const;
        bool slot_ready(int slot) const;
        bool slot_started(int slot) const;
        bool slot_has_picture(int slot) const;

    private:
        struct slot_t {
            image_t picture;
            bool ready = false;
            mutable boost::mutex slot_mutex;
            boost::condition_variable ready_changed;
            std::int32_t index = -1;
            std::int32_t age = 0;
            bool started = false;
            // Loaded by prepare() for the frame that asks for it next: that
            // ask does not count as finding it.
            bool prepared = false;
            // Bumped by every request and reset; a load publishes only while
            // the slot still carries the generation it was started with.
            std::uint64_t generation = 0;
        };

        void note_unread(const std::string& path);
        int oldest() const;
        // The slot whose index is `index`, -1 when none.
        int find(std::int32_t index) const;
        void join_finished_locked();

        gil_slideshow_core* core_;
        std::array<slot_t, slot_count> slots_;
        mutable boost::mutex cache_mutex_;
        // Guarded by cache_mutex_.
        std::vector<boost::thread> threads_;
        bool closing_ = false;
        mutable boost::mutex unread_mutex_;
        // Guarded by unread_mutex_.
        std::vector<std::string> unread_;
    };

    cache& picture_cache() { return cache_; }
    // Frees the cached pictures under mutex(), so no frame is drawn from
    // them meanwhile; they are read again when next drawn.
    void release_pictures();
    // The stored per-slide and transition durations (ms), under mutex().
    const slideshow_timeline& timeline() const { return timeline_; }

private:
    // Fills `layer` with slide `index` moved to `progress` of its motion;
    // false when the slide draws nothing.
    bool slide_layer(std::int32_t index, std::int32_t count, double alpha, double progress,
                     gil_compose_frame::layer& layer);
    void create_target_frame(std::int32_t width, std::int32_t height);
    double nominal();
    std::int32_t slide_count();

    common_slideshow_settings_impl* owner_ = nullptr;
    audio_track_proxy music_;
    audio_track_fade_out music_fade_out_;
    boost::mutex music_mutex_;
    image_t target_;
    boost::mutex mutex_;
    gil_compose_frame composer_;
    cache cache_;
    slideshow_timeline timeline_;
    // The transition duration of timeline_, readable without mutex_ (the
    // fade-out is also moved by set_audio_track, which does not take it).
    std::atomic<double> transition_{1.0};
};

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
