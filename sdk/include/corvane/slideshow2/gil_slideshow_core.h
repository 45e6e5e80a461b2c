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
// and the cache's locks; the one exception to the order is the cache's guard
// of the core, which a load takes before the list mutex (nothing takes it
// after). The destructor waits for the loads, except for those held in a call
// into their file: they are left to end on their own.
#pragma once

#include "corvane/image/file_watch.h"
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
#include <memory>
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
    // Stops the load threads first and joins those not held in a call into
    // their file (a stale load is dropped unread where possible), then
    // releases the rest.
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
    // left as it is. May wait for slide pictures being loaded and then for
    // the face detection of the slides drawn, both without mutex(). A
    // picture whose file has not answered a call for picture_answer_ms is
    // given up: the frame is drawn without it and its photo is named not
    // answering. A detection held as long is given up too: its slide plays
    // the photo's own motion. Errors of the slide list and the slides pass
    // through.
    void frame_at(double t);

    // How long (ms, 10 s to begin with) a frame waits for a picture whose
    // file does not answer; at least 1.
    void set_picture_answer_ms(std::int64_t ms) { cache_.set_answer_ms(ms); }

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
    // started for. The slots and the lists of failed photos are shared with
    // the load threads, which read the slide through the core only while the
    // cache is not shut down: a load held by its file may outlive the cache.
    class cache {
    public:
        static constexpr int slot_count = 3;

        explicit cache(gil_slideshow_core* core);
        ~cache();
        cache(const cache&) = delete;
        cache& operator=(const cache&) = delete;

        // The picture of slide `index` of a show of `count` slides, loading it
        // (and the next slide) when no slot holds it; waits until it is
        // ready. A picture that could not be read, or whose load was given
        // up, is empty. The reference stays valid while the core's mutex is
        // held. Throws boost::thread_resource_error when a load thread cannot
        // start.
        const image_t& get(std::int32_t index, std::int32_t count);
        // Whether get(index, count) would start a load now.
        bool get_starts_load(std::int32_t index, std::int32_t count) const;
        // The slot that holds or loads slide `index`, starting its load
        // when none does; never waits.
        int prepare(std::int32_t index);
        // Waits until slot `slot` is ready or was asked for something else
        // since `generation` (slot_generation), or until its load's file has
        // not answered a call for the answer bound: the load is given up
        // then (slot_given_up) and its photo noted not answering. Takes no
        // mutex of the core.
        void wait_ready(int slot, std::uint64_t generation);
        std::uint64_t slot_generation(int slot) const;
        // Whether a frame still waits for slot `slot`: neither ready nor
        // given up.
        bool slot_awaited(int slot) const;
        // Whether slot `slot` holds a picture to draw.
        bool slot_drawn(int slot) const;
        // Sends every slot back to free; running loads are dropped.
        void reset();
        // As reset, and the slots' pictures are freed; load threads that
        // have ended are joined.
        void release();
        // Asks slide `index` into slot `slot` on a new load thread.
        void request_load(std::int32_t index, int slot);
        // Drops every running load's result and stops them; joins the load
        // threads except those held in a call into their file, which are
        // left to end on their own. No load starts afterwards.
        void shutdown();
        // Joins the load threads started so far, letting them publish.
        void join_loads();
        // The paths of the photos whose loads failed since the last call,
        // each once; the list starts anew.
        std::vector<std::string> take_unread();
        // Whether a load failed since the list last started anew.
        bool has_unread() const;
        // As take_unread and has_unread, for the photos whose loads were
        // given up because their file stopped answering.
        std::vector<std::string> take_not_answering();
        bool has_not_answering() const;
        // See gil_slideshow_core::set_picture_answer_ms.
        void set_answer_ms(std::int64_t ms);
        std::int64_t answer_ms() const { return answer_ms_; }
        // The clock of the loads started afterwards (steady ms by default).
        void set_answer_clock(const image::file_watch::clock& clock);

        // For tests: the slide index a slot holds or loads (-1 for none),
        // whether it is ready and whether it was handed out, whether its
        // load was given up and whether that load waits in a call into its
        // file now.
        std::int32_t slot_index(int slot) const;
        bool slot_ready(int slot) const;
        bool slot_started(int slot) const;
        bool slot_has_picture(int slot) const;
        bool slot_given_up(int slot) const;
        bool slot_load_waits(int slot) const;
        // For tests: expires once the cache and every load thread have let
        // go of what they share.
        std::weak_ptr<const void> shared_with_loads() const { return shared_; }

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
            // The calls into the file of this generation's load, and its
            // photo once the load knows it.
            std::shared_ptr<image::file_watch> watch;
            std::string path;
            // A frame stopped waiting for this generation's load: frames
            // draw without it until it ends.
            bool given_up = false;
        };

        // What the cache shares with its load threads.
        struct shared_state {
            std::array<slot_t, slot_count> slots;
            // Guards core, which is null once the cache is shut down.
            boost::mutex core_mutex;
            gil_slideshow_core* core = nullptr;
            mutable boost::mutex lists_mutex;
            // Guarded by lists_mutex.
            std::vector<std::string> unread;
            std::vector<std::string> not_answering;
        };

        struct load_thread {
            boost::thread thread;
            std::shared_ptr<image::file_watch> watch;
        };

        // Load thread body.
        static void load(const std::shared_ptr<shared_state>& shared, std::int32_t index, int slot,
                         std::uint64_t generation, std::uint64_t max_side,
                         const std::shared_ptr<image::file_watch>& watch);
        static void note(shared_state& shared, std::vector<std::string> shared_state::*list,
                         const std::string& path);
        // Notes a failed load of slot `slot` unless its request is over.
        static void note_unread(shared_state& shared, slot_t& slot, std::uint64_t generation,
                                const std::string& path);
        // Whether `list` names a photo; the names it held, leaving it empty.
        bool listed(std::vector<std::string> shared_state::*list) const;
        std::vector<std::string> take(std::vector<std::string> shared_state::*list);
        int oldest() const;
        // The slot whose index is `index`, -1 when none.
        int find(std::int32_t index) const;
        void join_finished_locked();

        gil_slideshow_core* core_;
        const std::shared_ptr<shared_state> shared_;
        std::array<slot_t, slot_count>& slots_;
        // Drawn for a slot whose load was given up.
        const image_t nothing_;
        std::atomic<std::int64_t> answer_ms_{10000};
        mutable boost::mutex cache_mutex_;
        // Guarded by cache_mutex_.
        std::vector<load_thread> threads_;
        bool closing_ = false;
        image::file_watch::clock clock_;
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
