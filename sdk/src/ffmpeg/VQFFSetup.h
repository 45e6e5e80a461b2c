// FFmpeg's process-wide set-up.
//
// Every unit of the library that talks to FFmpeg calls init_ffmpeg() from its
// static initialisation, so the set-up is done before main() whichever unit
// comes first. FFmpeg 5 registers its formats and codecs itself and has no
// lock manager; what is left is the log threshold.
#pragma once

namespace corvane {
namespace media {

// Sets FFmpeg's log level to info (verbose and debug messages suppressed,
// FFmpeg's own callback prints to standard error), once per process; later
// calls do nothing. Safe from any thread.
void init_ffmpeg();

}  // namespace media
}  // namespace corvane
