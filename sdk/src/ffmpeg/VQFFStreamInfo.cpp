// FFmpeg stream and file descriptions.
#include "VQFFStreamInfo.h"

#include "VQFFCodec.h"
#include "VQFFDecoderInfo.h"
#include "corvane/errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace corvane {
namespace media {

namespace {

// Translates FFmpeg's stream and format structures into the library's descriptions. A stream
// description copies its fields once, in the constructor, works out a duration when the stream has
// none, and takes codec details from a temporary codec context. A file description keeps only a
// pointer and asks the format context at each call, so that context has to outlive it. The checked
// helpers refuse null pointers before they are dereferenced.
vq_rational_t rational(AVRational r) {
    return {r.num, r.den};
}

// FFmpeg 5 keeps a stream's codec parameters, not a codec context: the
// description is taken from a temporary context filled from them.
decoder_info_ptr stream_decoder_info(const AVStream* stream) {
    AVCodecContextPtr context = vq_create_codec_context();
    // A stream without codec parameters is described from the freshly made context as it is.
    if (stream->codecpar) {
        const int rc = avcodec_parameters_to_context(context.get(), stream->codecpar);
        if (rc < 0) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    }
    return create_ff_decoder_info(context.get());
}

const AVStream* checked(const AVStream* stream) {
    if (!stream) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    return stream;
}

}  // namespace

vq_ts_t ff_stream_duration(vq_ts_t stream_duration, vq_rational_t time_base,
                           std::int64_t file_duration) {
    if (stream_duration != vq_nopts_value) return stream_duration;
    // A zero numerator would divide by zero below.
    if (file_duration == vq_nopts_value || time_base.num == 0) return vq_nopts_value;
    // Microseconds become seconds, then ticks; the added 0.5 makes the cut round positive values
    // to the nearest tick. 1000000 µs in a 1001/30000 base gives 29.97 + 0.5 = 30.47, so 30.
    const double d =
        static_cast<double>(file_duration) / 1000000.0 * time_base.den / time_base.num + 0.5;
    // Beyond 64 bits the conversion would be undefined.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return vq_nopts_value;
    return static_cast<vq_ts_t>(d);
}

// checked runs in the initialiser of index_, the first member declared, so the later reads of
// stream follow the null test. time_base_ must stay declared before duration_, which reads it. A
// null context is accepted and only removes the fallback duration.
ff_stream_info_impl::ff_stream_info_impl(const AVFormatContext* context, const AVStream* stream)
    : index_(checked(stream)->index),
      id_(stream->id),
      frame_rate_(rational(stream->r_frame_rate)),
      // Not public in FFmpeg 5.
      first_dts_(vq_nopts_value),
      time_base_(rational(stream->time_base)),
      start_time_(stream->start_time),
      duration_(ff_stream_duration(stream->duration, time_base_,
                                   context ? context->duration : vq_nopts_value)),
      frame_count_(stream->nb_frames),
      sample_aspect_ratio_(rational(stream->sample_aspect_ratio)),
      average_frame_rate_(rational(stream->avg_frame_rate)),
      decoder_info_(stream_decoder_info(stream)) {}

ff_stream_info::ff_stream_info(const AVFormatContext* context, const AVStream* stream)
    : stream_info(new ff_stream_info_impl(context, stream)) {}

std::string ff_file_info_general_impl::file_name() const {
    // A std::string cannot be built from a null pointer, so a missing url becomes empty text.
    return context_->url ? context_->url : "";
}
int ff_file_info_general_impl::streams_count() const {
    return static_cast<int>(context_->nb_streams);
}
int ff_file_info_general_impl::chapters_count() const {
    return static_cast<int>(context_->nb_chapters);
}
int ff_file_info_general_impl::programs_count() const {
    return static_cast<int>(context_->nb_programs);
}
std::string ff_file_info_general_impl::format_name() const {
    return context_->iformat && context_->iformat->name ? context_->iformat->name : "";
}
std::string ff_file_info_general_impl::format_long_name() const {
    return context_->iformat && context_->iformat->long_name ? context_->iformat->long_name : "";
}
std::int64_t ff_file_info_general_impl::start_time() const {
    // In microseconds, or AV_NOPTS_VALUE when FFmpeg does not know it.
    return context_->start_time;
}
std::int64_t ff_file_info_general_impl::duration() const {
    return context_->duration;
}
std::int64_t ff_file_info_general_impl::bit_rate() const {
    return context_->bit_rate;
}

namespace {
const AVFormatContext* checked(const AVFormatContext* context) {
    if (!context) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    return context;
}
}  // namespace

ff_file_info_general::ff_file_info_general(const AVFormatContext* context)
    : file_info_general(new ff_file_info_general_impl(checked(context))) {}

void ff_file_info_general::reset(const AVFormatContext* context) {
    // checked throws before set_impl is called, so a null context leaves the current description
    // in place.
    set_impl(new ff_file_info_general_impl(checked(context)));
}

}  // namespace media
}  // namespace corvane
