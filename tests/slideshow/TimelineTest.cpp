#include "corvane/slideshow2/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane::media::slideshow2;

namespace {

slideshow_timeline make_timeline(double D, double T) {
    slideshow_timeline tl;
    tl.slide_duration = D;
    tl.transition_duration = T;
    return tl;
}

} // namespace

TEST(Timeline, StartsWithFourAndOne) {
    slideshow_timeline tl;
    EXPECT_EQ(tl.slide_duration, 4.0);
    EXPECT_EQ(tl.transition_duration, 1.0);
    const timeline_state fresh;
    EXPECT_EQ(fresh.out_index, -1);
    EXPECT_EQ(fresh.in_index, -1);
}

// D = 4000, T = 1000 (h = 500), three slides.
TEST(Timeline, MomentsOfAThreeSlideShow) {
    const slideshow_timeline tl = make_timeline(4000, 1000);
    struct row {
        double t;
        int out_index, in_index;
        double out_alpha, in_alpha, out_local, in_local;
    };
    const row rows[] = {
        {0, -1, 0, 0, 1, 0, 0},
        {3750, 0, 1, 300.0 / 550, 0, 3750, -250},
        {3990, 0, 1, 60.0 / 550, 40.0 / 550, 3990, -10},
        {4000, 0, 1, 50.0 / 550, 50.0 / 550, 4000, 0},
        {6000, -1, 1, 0, 1, 0, 2000},
        {11750, 2, 3, 0.5, 0, 3750, -250},
        {11990, 2, 3, 0.02, 40.0 / 550, 3990, -10},
        // The very end: the last slide still shows at the ordinary weight.
        {12000, 2, 3, 1.0 / 11, 1.0 / 11, 4000, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t);
        const timeline_state s = tl.timeline_at(r.t, 3);
        EXPECT_EQ(s.out_index, r.out_index);
        EXPECT_EQ(s.in_index, r.in_index);
        EXPECT_NEAR(s.out_alpha, r.out_alpha, 1e-12);
        EXPECT_NEAR(s.in_alpha, r.in_alpha, 1e-12);
        EXPECT_NEAR(s.out_local, r.out_local, 1e-9);
        EXPECT_NEAR(s.in_local, r.in_local, 1e-9);
    }
}

TEST(Timeline, TransitionLongerThanASlide) {
    const slideshow_timeline tl = make_timeline(4000, 5000);  // h = 2000
    const timeline_state at = tl.timeline_at(2000, 3);
    EXPECT_EQ(at.out_index, -1);
    EXPECT_EQ(at.in_index, 0);
    EXPECT_EQ(at.in_alpha, 1);
    const timeline_state after = tl.timeline_at(2001, 3);
    EXPECT_EQ(after.out_index, 0);
    EXPECT_EQ(after.in_index, 1);
    EXPECT_NEAR(after.out_alpha, 2199.0 / 2200, 1e-12);
    EXPECT_EQ(after.in_alpha, 0);
}

TEST(Timeline, NoTransitionDrawsBothSlidesFullyAtABoundary) {
    const slideshow_timeline tl = make_timeline(4000, 0);
    const timeline_state s = tl.timeline_at(4000, 3);
    EXPECT_EQ(s.out_index, 0);
    EXPECT_EQ(s.in_index, 1);
    EXPECT_EQ(s.out_alpha, 1);
    EXPECT_EQ(s.in_alpha, 1);
    const timeline_state mid = tl.timeline_at(5000, 3);
    EXPECT_EQ(mid.out_index, -1);
    EXPECT_EQ(mid.in_index, 1);
}

TEST(Timeline, EmptyShowNamesNoSlide) {
    const double D = per_slide_duration(show_duration(0, 4000, false, 0), 0);
    EXPECT_FALSE(std::isfinite(D));
    const slideshow_timeline tl = make_timeline(D, 1000);
    // Every moment of an infinite slide length is "not a number" of local
    // time: the indices it turns into must be made without undefined
    // behaviour (the sanitizer build stops on a bad float conversion). No
    // index of a show of 0 slides names a slide.
    for (double t : {0.0, 10.0, 5000.0}) tl.timeline_at(t, 0);
}

TEST(Timeline, SlideAtTruncates) {
    const slideshow_timeline tl = make_timeline(4000, 1000);
    EXPECT_EQ(tl.slide_at(0).index, 0);
    EXPECT_EQ(tl.slide_at(3999.5).index, 0);
    EXPECT_EQ(tl.slide_at(8000).index, 2);
    EXPECT_EQ(tl.slide_at(8000).local, 0);
    EXPECT_EQ(tl.slide_at(9500).local, 1500);
}

TEST(TimelineCurves, FadeInAndOut) {
    const double h = 500;
    struct row {
        double x, in;
    };
    // From 0 at -h/10 up to 1 at h.
    const row in_rows[] = {{-60, 0}, {-50, 0}, {0, 50.0 / 550}, {250, 300.0 / 550}, {500, 1}, {900, 1}};
    for (const row& r : in_rows)
        EXPECT_NEAR(fade_in_alpha(r.x, h), r.in, 1e-12) << r.x;
    // An ordinary slide: 1 at -h, 0 from h/10 after its end on.
    const row out_rows[] = {{-600, 1}, {-500, 1}, {-250, 300.0 / 550}, {0, 50.0 / 550}, {50, 0}, {60, 0}};
    for (const row& r : out_rows)
        EXPECT_NEAR(fade_out_alpha(false, r.x, h), r.in, 1e-12) << r.x;
    // The last slide: down to black exactly at its end.
    const row last_rows[] = {{-500, 1}, {-250, 0.5}, {-10, 0.02}, {0, 0}, {1, 0}};
    for (const row& r : last_rows)
        EXPECT_NEAR(fade_out_alpha(true, r.x, h), r.in, 1e-12) << r.x;
}

TEST(TimelineDurations, NominalMusicAndFade) {
    EXPECT_EQ(nominal_duration(3, 4000), 12000);
    EXPECT_EQ(show_duration(3, 4000, false, 30000), 12000);
    EXPECT_EQ(show_duration(3, 4000, true, 30000), 30000);
    // No music: the proxy reports an endless silent track.
    EXPECT_EQ(show_duration(3, 4000, true, std::numeric_limits<double>::max()), 12000);
    EXPECT_EQ(show_duration(3, 4000, true, 0), 12000);
    EXPECT_EQ(per_slide_duration(30000, 3), 10000);
    EXPECT_EQ(music_duration_answer(false, true, 12000), 12000);
    EXPECT_EQ(music_duration_answer(true, true, 12000), 0);
    EXPECT_EQ(music_duration_answer(true, false, 12000), 12000);
    const music_fade fade = music_fade_out_for(12000, 2000);
    EXPECT_EQ(fade.start, 8000);
    EXPECT_EQ(fade.length, 3600);
    EXPECT_EQ(fade.level, 0.0);
}
