// Audio encoders by name.
//
// The audio encoder learns the format of the blocks it will be fed through
// four settings keys; creation writes them from the caller's input format
// into a private copy of the caller's settings.
#include "corvane/media/encoder.h"

#include "corvane/media/audio_format.h"
#include "corvane/media_settings.h"
#include "ffmpeg/VQFFMPEGAudioEncoder.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <memory>
#include <vector>

namespace corvane {
namespace media {

namespace {

// Also registered with the video encoders; whichever unit runs first wins and
// the other is a no-op. Kept here so that a program creating only audio
// encoders still links the registration.
const register_encoder<ffmpeg_audio_encoder, audio_encoder_factory> audio_only_ffmpeg_registrar(
    "ffmpeg");

audio_encoder_queue_ptr create_audio_queue(const std::string& name, const audio_format* input,
                                           const media_settings_ptr& settings) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, name, boost::algorithm::is_any_of("/"));
    if (parts.empty() || parts[0] != "corvane" || parts.size() < 2)
        BOOST_THROW_EXCEPTION(errors::invalid_operation());

    media_settings_ptr encoder_settings = media_settings::copy(settings);
    encoder_settings->merge(audio_format::to_settings(input));

    const audio_encoder_factory::map_type* registry = audio_encoder_factory::get();
    const auto found = registry->find(parts[1]);
    if (found == registry->end()) return audio_encoder_queue_ptr();

    std::unique_ptr<audio_encoder_queue::Impl> impl(found->second(encoder_settings));
    audio_encoder_queue_ptr queue =
        boost::make_shared<audio_encoder_factory::concrete_encoder>(impl.get());
    impl.release();
    return queue;
}

}  // namespace

audio_encoder_queue::~audio_encoder_queue() {
    delete impl_;
}

audio_encoder_queue_ptr audio_encoder_queue::create(const std::string& name,
                                                    const audio_format* input,
                                                    const media_settings_ptr& settings) {
    return create_audio_queue(name, input, settings);
}

}  // namespace media
}  // namespace corvane
