// FFmpeg's process-wide set-up.
#include "VQFFSetup.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace corvane {
namespace media {

void init_ffmpeg() {
    static std::once_flag done;
    std::call_once(done, [] { av_log_set_level(AV_LOG_INFO); });
}

}  // namespace media
}  // namespace corvane
