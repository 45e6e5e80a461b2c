// Launch statistics: the launch count kept in the settings, the launch
// report sent to analytics at start-up, the thanks page after a version
// change and the store page shown on some launches. GUI thread.
#pragma once

namespace Feedback {

// Reports this launch (when `send` and analytics exist), opens the thanks
// page 1000 ms after start, or after the agreement is accepted, when a newer
// version runs (when `checkNewVersion`), and stores the new count and the
// running version.
void reportLaunchStatistics(bool checkNewVersion, bool send);
// The launches so far, this one included once the report ran; read from
// the settings on the first call of the process and kept.
int runCount();
// Opens the store page 1000 ms from now on the 2nd, 4th and every fifth
// launch from the 10th, unless the agreement is still pending.
void scheduleShowOnRunPage();

namespace detail {
// Forgets the kept launch count, so the next runCount reads the settings.
void resetRunCount();
}  // namespace detail

}  // namespace Feedback
