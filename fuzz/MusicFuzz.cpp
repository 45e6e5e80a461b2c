// Media files from arbitrary bytes through the music track (with and
// without looping, with and without a target format) and the media file
// source. Every read is bounded; a read that does not return is what the
// run's -timeout catches. Failures must be the library's errors.
#include "corvane/errors.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/audio_track.h"
#include "corvane/media/media_file_source.h"
#include "corvane/media/media_source.h"

#include "FuzzInput.h"
#include "ffmpeg/VQFFSetup.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>

using namespace corvane::media;

namespace {

void play_track(const std::string& path, std::uint8_t choice) {
    const audio_format_ptr target = audio_format::create(44100, vq_sample_fmt_s16, 2, 3);
    audio_track_ptr track =
        audio_track_file::create(path.c_str(), (choice & 1) ? target.get() : nullptr, choice & 2);
    track->duration();
    // A looping track goes on for ever; read a bounded stretch of it.
    for (int i = 0; i < 8 && track->read(250); ++i) {
    }
    track->seek((choice & 4) ? 100 : 0);
    track->skip(100);
    track->read(250);
}

void play_source(const std::string& path) {
    av_video_file_ptr file = av_video_file::create(path.c_str());
    if (video_source* video = file->video_source())
        for (int i = 0; i < 10 && video->read(); ++i) {
        }
    if (audio_source* audio = file->audio_source())
        for (int i = 0; i < 10 && audio->read(250); ++i) {
        }
    file->seek(0);
    if (audio_source* audio = file->audio_source()) audio->read(250);
    if (video_source* video = file->video_source()) video->read();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane_fuzz::quiet_logs();
    // After the library's own set-up, which would raise the level again.
    corvane::media::init_ffmpeg();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    corvane_fuzz::memory_file file(data + 1, size - 1);
    if (!file.ok()) return 0;
    try {
        play_track(file.path(), data[0]);
    } catch (const corvane::errors::vq_error&) {
    }
    if (data[0] & 8) {
        try {
            play_source(file.path());
        } catch (const corvane::errors::vq_error&) {
        }
    }
    return 0;
}
