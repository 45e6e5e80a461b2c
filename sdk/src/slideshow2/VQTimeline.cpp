// Timeline lookups. Every expression keeps the grouping it has here so that
// weights and times agree to the last bit wherever they are recomputed.
#include "corvane/slideshow2/timeline.h"

#include <limits>

namespace corvane {
namespace media {
namespace slideshow2 {

double fade_in_alpha(double x, double h) {
    const double c = (-h) * 0.1;
    if (x < c)
        return 0;
    if (x >= h)
        return 1;
    const double k = 1 / (h - c);
    return (1 - h * k) + x * k;
}

double fade_out_alpha(bool last, double y, double h) {
    if (!last) {
        const double c = (-h) * 0.1;
        if (c > -y)
            return 0;
        if (-y >= h)
            return 1;
        const double k = 1 / (h - c);
        return (1 - h * k) + (-y) * k;
    }
    if (y > 0)
        return 0;
    if (-y >= h)
        return 1;
    const double k = 1 / h;
    return (1 - h * k) + (-y) * k;
}

slide_position slideshow_timeline::slide_at(double t) const {
    const double D = slide_duration;
    // Truncation toward zero; a quotient outside int32 (N = 0 gives an
    // infinite D and t/D = 0, but a zero D gives infinity) is pinned so the
    // conversion stays defined and names no slide.
    const double q = t / D;
    std::int32_t f;
    if (q >= 2147483647.0)
        f = std::numeric_limits<std::int32_t>::max();
    else if (q <= -2147483648.0 || q != q)
        f = std::numeric_limits<std::int32_t>::min();
    else
        f = static_cast<std::int32_t>(q);
    return {f, t - static_cast<double>(f) * D};
}

timeline_state slideshow_timeline::timeline_at(double t, std::int32_t slides) const {
    const double D = slide_duration;
    const double T = transition_duration;
    const double h = (T < D ? T : D) * 0.5;
    timeline_state s;
    const slide_position p = slide_at(t);
    const std::int32_t f = p.index;
    const double e = p.local;
    if (e <= h) {
        s.in_index = f;
        s.in_local = e;
        s.in_alpha = 1;
        if (f > 0) {
            s.out_index = f - 1;
            s.out_local = D + e;
            s.in_alpha = fade_in_alpha(e, h);
            s.out_alpha = fade_out_alpha(false, s.out_local - D, h);
        }
    } else if (e < D - h) {
        s.in_index = f;
        s.in_local = e;
        s.in_alpha = 1;
    } else {
        s.out_index = f;
        s.out_local = e;
        // f + 1 would overflow only for a pinned f, which names no slide.
        s.in_index = f < std::numeric_limits<std::int32_t>::max() ? f + 1 : f;
        s.in_local = e - D;
        s.in_alpha = fade_in_alpha(e - D, h);
        s.out_alpha = fade_out_alpha(static_cast<std::int64_t>(f) + 1 == slides, e - D, h);
    }
    return s;
}

double nominal_duration(std::uint64_t slides, double slide_duration_ms) {
    return static_cast<double>(slides) * slide_duration_ms;
}

double show_duration(std::uint64_t slides, double slide_duration_ms, bool align_to_audio,
                     double music_duration_ms) {
    if (align_to_audio) {
        const double d = music_duration_ms;
        // The music proxy reports an endless track with more than half the
        // largest double.
        if (d > 0 && d <= std::numeric_limits<double>::max() / 2)
            return d;
    }
    return nominal_duration(slides, slide_duration_ms);
}

double per_slide_duration(double show_duration_ms, std::uint64_t slides) {
    return show_duration_ms / static_cast<double>(slides);
}

double music_duration_answer(bool flag, bool align_to_audio, double nominal_duration_ms) {
    if (flag && align_to_audio)
        return 0;
    return nominal_duration_ms;
}

music_fade music_fade_out_for(double show_duration_ms, double transition_duration_ms) {
    const double x = transition_duration_ms;
    return {show_duration_ms - 2 * x, (x + x) - x / 5, 0.0};
}

} // namespace slideshow2
} // namespace media
} // namespace corvane
