// FFmpeg's process-wide set-up.
//
// Every unit of the library that talks to FFmpeg includes this header, whose
// hook below calls init_ffmpeg() from that unit's static initialisation, so
// the set-up is done before main() whichever unit comes first. FFmpeg 5
// registers its formats and codecs itself and has no lock manager; what is
// left is the log threshold.
#pragma once

namespace corvane {
namespace media {

// Sets FFmpeg's log level to info (verbose and debug messages suppressed,
// FFmpeg's own callback prints to standard error), once per process; later
// calls do nothing. Safe from any thread.
void init_ffmpeg();

namespace {
// One per unit that includes this header (hence the unnamed namespace).
const bool ffmpeg_ready = (init_ffmpeg(), true);
}  // namespace

}  // namespace media
}  // namespace corvane
