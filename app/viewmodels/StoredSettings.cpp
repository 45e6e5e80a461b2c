/*
 * Turns stored text into preferences within limits, and those into the engine's key and text
 * pairs. Reading works in two stages: storedDuration() rejects what is unusable and reports it,
 * then the lower limit and the half-slide rule adjust what remains without a report.
 * engineSettings() applies no limits of its own and writes the values as it gets them.
 */
#include "app/viewmodels/StoredSettings.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace ViewModel {

namespace {

// A stored duration; one that is no finite number or exceeds `maximum`
// gives `fallback`.
double storedDuration(const QSettings& settings, const QString& key, double fallback,
                      double maximum, QStringList* problems) {
    // A missing key is normal and is not reported as a problem.
    if (!settings.contains(key)) return fallback;
    bool ok = false;
    const QVariant stored = settings.value(key);
    const double value = stored.toDouble(&ok);
    // Negative numbers pass here and are raised by the caller: a stored slide duration of -3
    // becomes 0.5. The finite test is still needed, as minus infinity is below any maximum.
    if (ok && std::isfinite(value) && value <= maximum) return value;
    if (problems)
        *problems << QStringLiteral("%1 = \"%2\" is no duration up to %3 s: %4 is used")
                         .arg(key, stored.toString())
                         .arg(maximum)
                         .arg(fallback);
    return fallback;
}

// Seventeen significant digits bring back the same double when read; 6.0 becomes "6". The longest
// such text fits well within the buffer.
std::string decimalText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

}  // namespace

double limitedTransition(double seconds, double slideDuration) {
    // With 6 s slides, 4 gives 3 and -1 gives 0. The order of the arguments to max makes a NaN 0
    // as well.
    return std::min(std::max(0.0, seconds), 0.5 * slideDuration);
}

SlideshowPreferences readSlideshowPreferences(const QSettings& settings, QStringList* problems) {
    SlideshowPreferences read;
    const SlideshowPreferences defaults;
    read.useAudioDuration = settings.value(kUseAudioDurationKey, false).toBool();
    read.useKenBurns = settings.value(kUseKenBurnsKey, true).toBool();
    read.useFaceDetection = settings.value(kUseFaceDetectionKey, true).toBool();
    read.slideDuration =
        std::max(kMinSlideDuration, storedDuration(settings, kSlideDurationKey,
                                                   defaults.slideDuration, kMaxSlideDuration,
                                                   problems));
    // Needs the final slide duration, so it is read second: a stored 0.2 s slide becomes 0.5 s,
    // and the default transition of 1.2 s is then cut to 0.25 s.
    read.transitionDuration = limitedTransition(
        storedDuration(settings, kTransitionDurationKey, defaults.transitionDuration,
                       kMaxSlideDuration, problems),
        read.slideDuration);
    return read;
}

corvane::media_settings_ptr engineSettings(const SlideshowPreferences& preferences,
                                           double frameAspect) {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("slide-duration", decimalText(preferences.slideDuration));
    settings->set("transition-duration", decimalText(preferences.transitionDuration));
    settings->set("align-to-audio", preferences.useAudioDuration ? "1" : "0");
    settings->set("ken-burns", preferences.useKenBurns ? "1" : "0");
    settings->set("face-detect", preferences.useFaceDetection ? "1" : "0");
    settings->set("frame-aspect", decimalText(frameAspect));
    return settings;
}

}  // namespace ViewModel
