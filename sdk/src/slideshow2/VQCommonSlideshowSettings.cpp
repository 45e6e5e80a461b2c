// apply_settings: one key at a time, in a fixed order, each logged, stored
// and announced to the rendering core under the settings mutex.
#include "corvane/slideshow2/common_slideshow_impl.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

// Decimal text; a second try reads every "," as ".".
double to_decimal(const std::string& text) {
    try {
        // The whole text must be a number, so "1,5" throws here and reaches the retry.
        return boost::lexical_cast<double>(text);
    } catch (const boost::bad_lexical_cast&) {
        // "1,5" becomes "1.5". Text that still isn't a number, such as "1,234.5" turned into
        // "1.234.5", throws out to the caller.
        return boost::lexical_cast<double>(boost::replace_all_copy(text, ",", "."));
    }
}

double decimal(const media_settings& s, const std::string& key) { return to_decimal(s.get(key)); }
int integer(const media_settings& s, const std::string& key) {
    return boost::lexical_cast<int>(s.get(key));
}
// Takes digits only: "1" and "0" convert, while "true" or "false" throws bad_lexical_cast.
bool boolean(const media_settings& s, const std::string& key) {
    return boost::lexical_cast<bool>(s.get(key));
}

} // namespace

// A text with a slash keeps its two integers unreduced, so "32/18" gives {32, 18}. Other text is
// read as a decimal and approximated by a fraction, so "1.5" or "1,5" gives {3, 2}.
vq_rational_t parse_aspect_str(const std::string& text) {
    if (text.find('/') != std::string::npos) {
        std::vector<std::string> pieces;
        boost::split(pieces, text, boost::is_any_of("/"));
        // Split keeps empty pieces: "16/" passes this check, then fails in the cast of its empty
        // denominator.
        if (pieces.size() != 2)
            BOOST_THROW_EXCEPTION(errors::invalid_operation());
        const int den = boost::lexical_cast<int>(pieces[1]);
        const int num = boost::lexical_cast<int>(pieces[0]);
        return vq_rational_t{num, den};
    }
    // 255 caps both numerator and denominator of the approximation.
    const AVRational q = av_d2q(to_decimal(text), 255);
    return vq_rational_t{q.num, q.den};
}

// Not all-or-nothing: when a value fails to convert, the exception leaves the function, keys
// already taken stay stored and announced, and later keys are not looked at.
void common_slideshow_settings_impl::apply_settings(media_settings_ptr settings) {
    if (!settings)
        return;
    const media_settings& s = *settings;
    slideshow_settings& r = settings_;

    // Takes one key: log, lock (the second mutex too when asked), convert
    // and store, notify, unlock. A conversion that throws stores nothing and
    // notifies nobody.
    auto take = [&](const char* key, bool second, auto&& store, auto&& notify) {
        // An absent key leaves its field unchanged and triggers no hook.
        if (!s.has(key))
            return;
        // Logged before the conversion, so after a failure the last key logged here is the one
        // that threw.
        log_info.line("[common_slideshow_settings_impl] ", key);
        boost::mutex::scoped_lock lock(settings_mutex_);
        // Deferred so that most keys skip it; when taken, it always comes after settings_mutex_.
        // Other code holding both must keep that order or risk deadlock.
        boost::mutex::scoped_lock second_lock(second_settings_mutex_, boost::defer_lock);
        if (second)
            second_lock.lock();
        store(key);
        // Both locks are still held and boost::mutex is not recursive, so a hook must not lock
        // them again on this thread.
        notify();
    };
    auto video_format = [this] { on_change_video_format(); };
    auto timeline = [this] { on_change_timeline(); };

    take("video-frame-rate", false, [&](const char* k) { r.video_frame_rate = decimal(s, k); },
         [this] {
             on_change_video_format();
             on_change_timeline();
         });
    take("frame-aspect", false, [&](const char* k) { r.frame_aspect = parse_aspect_str(s.get(k)); },
         video_format);
    // Parsed as an integer though stored as a double: "720" gives 720.0, "720.5" throws.
    take("frame-height", false,
         [&](const char* k) { r.frame_height = static_cast<double>(integer(s, k)); }, video_format);
    // Stored multiplied by 1000: "2.5" becomes 2500.
    take("slide-duration", true, [&](const char* k) { r.slide_duration = decimal(s, k) * 1000; },
         timeline);
    take("ken-burns", false, [&](const char* k) { r.ken_burns = boolean(s, k); }, timeline);
    take("face-detect", false, [&](const char* k) { r.face_detect = boolean(s, k); }, timeline);
    take("align-to-audio", true, [&](const char* k) { r.align_to_audio = boolean(s, k); }, timeline);
    take("transition-duration", false,
         [&](const char* k) { r.transition_duration = decimal(s, k) * 1000; }, timeline);
    // Stored unclamped, so zero and negative values are kept.
    take("limit-slides", true, [&](const char* k) { r.limit_slides = integer(s, k); }, timeline);
}

} // namespace slideshow2
} // namespace media
} // namespace corvane
