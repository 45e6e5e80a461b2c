// Video encoders by name, and the registrations that tie the encoder keys to
// their classes.
//
// The registrars live here because this unit is always linked when anyone
// creates an encoder: a registrar alone in an encoder's own unit of a static
// library would be dropped by the linker with the unit.
#include "corvane/media/encoder.h"

#include "corvane/media_settings.h"
#include "ffmpeg/VQFFMPEGAudioEncoder.h"
#include "ffmpeg/VQFFMPEGVideoEncoder.h"
#include "ffmpeg/VQPPMEncoder.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <memory>
#include <vector>

namespace corvane {
namespace media {

namespace {

const register_encoder<ppm_encoder_impl, video_encoder_factory> ppm_registrar("ppm");
const register_encoder<ffmpeg_video_encoder, video_encoder_factory> ffmpeg_video_registrar(
    "ffmpeg");
const register_encoder<ffmpeg_audio_encoder, audio_encoder_factory> ffmpeg_audio_registrar(
    "ffmpeg");

video_encoder_queue_ptr create_video_queue(const std::string& name,
                                           const media_settings_ptr& settings) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, name, boost::algorithm::is_any_of("/"));
    if (parts.empty() || parts[0] != "corvane" || parts.size() < 2)
        BOOST_THROW_EXCEPTION(errors::invalid_operation());

    const video_encoder_factory::map_type* registry = video_encoder_factory::get();
    const auto found = registry->find(parts[1]);
    if (found == registry->end()) return video_encoder_queue_ptr();

    // Held until the front owns it, so a failed allocation does not leak it.
    std::unique_ptr<video_encoder_queue::Impl> impl(found->second(settings));
    video_encoder_queue_ptr queue =
        boost::make_shared<video_encoder_factory::concrete_encoder>(impl.get());
    impl.release();
    return queue;
}

}  // namespace

void video_encoder_queue::Impl::push(const video_data_timed_ptr& frame) {
    if (frame) send(frame->data);
}

video_encoder_queue::~video_encoder_queue() {
    delete impl_;
}

video_encoder_queue_ptr video_encoder_queue::create(const std::string& name,
                                                    const media_settings_ptr& settings) {
    return create_video_queue(name, settings);
}

video_encoder_queue_ptr video_encoder_queue::create(const char* name,
                                                    const media_settings_ptr& settings) {
    return create_video_queue(name ? std::string(name) : std::string(), settings);
}

video_encoder_queue_ptr video_encoder_queue::create(const media_settings_ptr& settings) {
    return create_video_queue(settings ? settings->get("video_encoder") : std::string(), settings);
}

video_encoder_queue_ptr video_encoder_queue::create(const char* name) {
    return create(name, media_settings_ptr());
}

}  // namespace media
}  // namespace corvane
