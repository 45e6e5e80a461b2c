// The arithmetic of slideshow time.
//
// Pure functions on doubles: how long the show lasts, which one or two slides
// are visible at a moment, with which weights and at which local times, and
// where the music fades out. Times are milliseconds. The rendering core keeps
// one slideshow_timeline (the per-slide and the transition duration) and calls
// these under its own lock; nothing here locks or allocates.
#pragma once

#include <cstdint>

namespace corvane {
namespace media {
namespace slideshow2 {

// What is visible at one moment. An index of -1 (or one outside 0..N-1)
// names no slide; the caller draws only slides inside the show.
struct timeline_state {
    std::int32_t out_index = -1; // the slide that is ending
    std::int32_t in_index = -1;  // the slide that starts or shows alone
    double out_alpha = 0;
    double in_alpha = 0;
    double out_local = 0; // ms since the ending slide's own start
    double in_local = 0;  // negative while the other slide has not started
};

// Slide number and local time of a moment.
struct slide_position {
    std::int32_t index;
    double local;
};

// The weight of an incoming slide at x ms after its start, h being half the
// effective transition: 0 before -h/10, 1 from h on, linear between.
double fade_in_alpha(double x, double h);
// The weight of an ending slide at y ms relative to its end. An ordinary slide
// falls from 1 at -h to 0 at h/10; the last slide (last true) to 0 at 0.
double fade_out_alpha(bool last, double y, double h);

// The per-slide duration D and the transition duration T.
struct slideshow_timeline {
    double slide_duration = 4.0;
    double transition_duration = 1.0;

    slide_position slide_at(double t) const;
    // The slides of moment t in a show of `slides` slides.
    timeline_state timeline_at(double t, std::int32_t slides) const;
};

// N x Ds, the length of the slides alone.
double nominal_duration(std::uint64_t slides, double slide_duration_ms);
// The video length: the music's length when aligning to audio and the music
// has a finite positive length, else the nominal duration.
double show_duration(std::uint64_t slides, double slide_duration_ms, bool align_to_audio,
                     double music_duration_ms);
// show duration / N (not finite for N = 0).
double per_slide_duration(double show_duration_ms, std::uint64_t slides);
// The answer to the music proxy's duration question (see audio_track_proxy):
// the nominal duration, or 0 when asked for the music's own length while the
// show aligns to it.
double music_duration_answer(bool flag, bool align_to_audio, double nominal_duration_ms);

// The music fade-out: gain 1 at start, `level` at start + length.
struct music_fade {
    double start;
    double length;
    double level;
};
// Starts two transitions before the end and ends a fifth of one before it.
music_fade music_fade_out_for(double show_duration_ms, double transition_duration_ms);

} // namespace slideshow2
} // namespace media
} // namespace corvane
