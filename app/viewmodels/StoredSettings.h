// The slideshow preferences of the group "Settings" as read back at start,
// and the engine settings they stand for. Reading keeps each value within
// what the engine can play: a stored duration that is no finite number, or
// beyond an hour per photo, gives its default and is named in `problems`.
//
// Stateless; any thread.
#pragma once

#include <corvane/media_settings.h>

#include <QString>
#include <QStringList>

class QSettings;

namespace ViewModel {

inline const QString kUseAudioDurationKey = QStringLiteral("Settings/useAudioDuration");
inline const QString kUseKenBurnsKey = QStringLiteral("Settings/useKenBurns");
inline const QString kUseFaceDetectionKey = QStringLiteral("Settings/useFaceDetection");
inline const QString kSlideDurationKey = QStringLiteral("Settings/slideDuration");
inline const QString kTransitionDurationKey = QStringLiteral("Settings/transitionDuration");

constexpr double kMinSlideDuration = 0.5;
constexpr double kMaxSlideDuration = 3600.0;

struct SlideshowPreferences {
    bool useAudioDuration = false;
    bool useKenBurns = true;
    bool useFaceDetection = true;
    double slideDuration = 6.0;       // seconds, kMinSlideDuration .. kMaxSlideDuration
    double transitionDuration = 1.2;  // seconds, 0 .. half the slide duration
};

SlideshowPreferences readSlideshowPreferences(const QSettings& settings, QStringList* problems);

// A transition of `seconds` limited to 0 .. half of `slideDuration`.
double limitedTransition(double seconds, double slideDuration);

// The engine's settings for these preferences and the output's frame aspect;
// numbers as "%.*g" at precision 17, switches as "1" or "0".
corvane::media_settings_ptr engineSettings(const SlideshowPreferences& preferences,
                                           double frameAspect);

}  // namespace ViewModel
