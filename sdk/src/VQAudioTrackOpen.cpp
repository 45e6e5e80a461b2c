// Opening a music file off the caller's thread: one detached thread per
// request, which opens the file track and hands it to the completion.
#include "corvane/media/audio_track.h"

#include "corvane/log.h"
#include "corvane/media/audio_format.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>

#include <atomic>
#include <exception>
#include <string>

namespace corvane {
namespace media {

namespace {

std::atomic<audio_track_request_t> last_request{0};

// The body of the thread. Any failure to open becomes an empty track; the
// completion runs outside that handling, and what it throws is logged
// rather than left to end the process.
void open_audio_track_job(const std::string& path, const audio_format_ptr& target, bool loop,
                          const audio_track_tagged_completion& completion,
                          audio_track_request_t request) {
    pthread_setname_np(pthread_self(), "vq-open-music");
    audio_track_ptr track;
    try {
        track = audio_track_file::create(path.c_str(), target.get(), loop);
    } catch (...) {
        track.reset();
    }
    if (!completion) return;
    try {
        completion(std::move(track), request);
    } catch (const std::exception& e) {
        log_error.line("[open_audio_track_job] completion failed: ", e.what());
    } catch (...) {
        log_error.line("[open_audio_track_job] completion failed");
    }
}

void forward_untagged(const audio_track_completion& completion, audio_track_ptr track,
                      audio_track_request_t) {
    completion(std::move(track));
}

}  // namespace

audio_track_request_t open_audio_track_async_tagged(
    const char* path, const audio_format* target, bool loop,
    const audio_track_tagged_completion& completion) {
    // The copy spares the caller keeping its format alive until the job has
    // read it.
    const audio_format_ptr target_copy = target ? audio_format::create(target) : audio_format_ptr();
    const audio_track_request_t request = ++last_request;
    boost::thread job(boost::bind(&open_audio_track_job, std::string(path ? path : ""), target_copy,
                                  loop, completion, request));
    job.detach();
    return request;
}

audio_track_request_t open_audio_track_async(const char* path, const audio_format* target,
                                             bool loop, const audio_track_completion& completion) {
    audio_track_tagged_completion tagged;
    if (completion)
        tagged = boost::bind(&forward_untagged, completion, boost::placeholders::_1,
                             boost::placeholders::_2);
    return open_audio_track_async_tagged(path, target, loop, tagged);
}

}  // namespace media
}  // namespace corvane
