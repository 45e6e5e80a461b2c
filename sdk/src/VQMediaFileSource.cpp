// The media file source: one splitter feeding a packet queue per side, each
// side decoding and converting on demand inside its read().
#include "corvane/media/media_file_source.h"

#include "corvane/blocking_queue.h"
#include "corvane/media/audio_buffer.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/audio_track.h"
#include "corvane/media/decoder.h"
#include "corvane/media/media_packet.h"
#include "corvane/media/media_splitter.h"
#include "corvane/media/picture_convert.h"
#include "corvane/media/stream_info.h"
#include "corvane/media/video_data.h"

#include "VQMediaTiming.h"

#include <boost/exception/errinfo_file_name.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane {
namespace media {

namespace {

constexpr int kOutputWidth = 640;
constexpr vq_pixel_format_t kRgb24 = 2;
constexpr int kBicubic = 4;
constexpr int kOutputRate = 44100;

// Audio no music has: a rate no audio format carries (the resampler's
// set-up alone would cost memory and time in proportion to it), one so low
// that each sample becomes thousands, or more bytes a second than any music
// takes; all from a header of a few bytes. `sample_bytes` is 0 while the
// decoder's format is not known.
void refuse_audio(int rate, int channels, int sample_bytes, const char* path) {
    const std::string why = audio_track_file::refusal(rate, channels, sample_bytes);
    if (why.empty()) return;
    BOOST_THROW_EXCEPTION(errors::failure(why) << boost::errinfo_file_name(path ? path : ""));
}

// The height that keeps the aspect at 640 wide, truncated; 0 for a stream
// without a usable size (the picture converter then refuses it).
int output_height(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<int>(height * (static_cast<double>(kOutputWidth) / width));
}

class av_video_file_impl;

class av_video_file_video_source : public video_source {
public:
    explicit av_video_file_video_source(av_video_file_impl* owner) : owner_(owner) {}
    double duration() override;
    double position() override;
    double skip_to(double delta) override;
    bool is_enabled() override;
    void set_enabled(bool on) override;
    video_data_timed_ptr read() override;
    video_format_ptr format() override;
    double frame_rate() override;

private:
    av_video_file_impl* owner_;
};

class av_video_file_audio_source : public audio_source {
public:
    explicit av_video_file_audio_source(av_video_file_impl* owner) : owner_(owner) {}
    double duration() override;
    double position() override;
    double skip_to(double delta) override;
    bool is_enabled() override;
    void set_enabled(bool on) override;
    audio_data_timed_ptr read(double duration) override;
    audio_format_ptr format() override;

private:
    av_video_file_impl* owner_;
};

class av_video_file_impl : public av_source::Impl {
public:
    explicit av_video_file_impl(const char* path);

    media::video_source* video_source() override { return video_source_.get(); }
    media::audio_source* audio_source() override { return audio_source_.get(); }
    double seek(double time) override;
    void apply_settings(media_settings_ptr) override {}

    // The packet queues' owner hook: reads one packet and routes it.
    bool read_next_packet();

    video_data_timed_ptr read_video();
    double skip_video(double delta);
    void enable_video(bool on);
    audio_data_timed_ptr read_audio(double duration);
    double skip_audio(double delta);
    void enable_audio(bool on);

    // Declared in the order they are built; destroyed in reverse, so the
    // queues go first and the splitter last.
    media_splitter_ptr splitter_;
    video_format_ptr video_format_;
    audio_format_ptr audio_format_;
    audio_decoder_ptr audio_decoder_;
    video_decoder_ptr video_decoder_;
    picture_convert_ptr picture_converter_;
    audio_convert_ptr audio_converter_;
    std::int32_t audio_index_ = -1;
    std::int32_t video_index_ = -1;
    std::unique_ptr<av_video_file_video_source> video_source_;
    std::unique_ptr<av_video_file_audio_source> audio_source_;
    blocking_queue<media_packet> video_queue_;
    blocking_queue<media_packet> audio_queue_;
    double video_position_ = 0;
    double audio_position_ = 0;
    bool video_enabled_ = false;
    bool audio_enabled_ = false;
    double video_duration_ = 0;
    double audio_duration_ = 0;
    double frame_rate_ = 0;
    bool end_of_file_ = false;

    // The empty packet that asks the video decoder for the pictures it holds
    // back; stamped like the stream's packets.
    media_packet_ptr video_drain_packet_;
    // Set once a side has taken out what its decoder or resampler held at
    // the end of the file; cleared by a seek.
    bool video_drained_ = false;
    bool audio_drained_ = false;
};

av_video_file_impl::av_video_file_impl(const char* path) {
    splitter_ = ff_media_splitter::create(path);
    const int count = splitter_->file_info()->streams_count();
    stream_info_ptr video_stream, audio_stream;
    video_decoder_info_ptr video_info;
    audio_decoder_info_ptr audio_info;
    for (int i = 0; i < count; ++i) {
        stream_info_ptr stream = splitter_->get_stream_info(static_cast<unsigned>(i));
        decoder_info_ptr description = stream ? stream->decoder_info() : decoder_info_ptr();
        if (!description) continue;
        if (description->media_type() == 0 && !video_stream) {
            video_info = boost::dynamic_pointer_cast<video_decoder_info>(description);
            if (video_info) {
                video_stream = stream;
                video_index_ = i;
            }
        } else if (description->media_type() == 1 && !audio_stream) {
            audio_info = boost::dynamic_pointer_cast<audio_decoder_info>(description);
            if (audio_info) {
                audio_stream = stream;
                audio_index_ = i;
            }
        }
    }

    if (audio_stream) refuse_audio(audio_info->sample_rate(), audio_info->channels(), 0, path);

    // A stream the decoder layer makes no decoder for counts as absent.
    if (video_stream) {
        video_decoder_ = video_decoder::create(video_info);
        if (!video_decoder_) {
            video_stream.reset();
            video_index_ = -1;
        }
    }
    if (audio_stream) {
        audio_decoder_ = audio_decoder::create(audio_info);
        if (!audio_decoder_) {
            audio_stream.reset();
            audio_index_ = -1;
        }
    }

    if (video_stream) {
        const vq_rational_t rate = video_stream->frame_rate();
        frame_rate_ = rate.den != 0 ? static_cast<double>(rate.num) / rate.den : 0;
        const int width = video_info->width();
        const int height = video_info->height();
        video_format_ = video_format::create(kOutputWidth, output_height(width, height), kRgb24);
        picture_converter_ = boost::make_shared<swscale_picture_convert>(
            width, height, video_info->pixel_format(), video_format_->width(),
            video_format_->height(), video_format_->pixel_format(), kBicubic);
        video_duration_ = timing::to_ms(video_stream->duration(), video_stream->time_base());

        auto drain = common_media_packet2_t<>::create();
        media_packet_properties_ptr p = drain->properties();
        p->set_stream_index(video_index_);
        p->set_media_type(0);
        p->set_time_base(video_stream->time_base());
        p->set_frame_rate(rate);
        video_drain_packet_ = drain;

        video_source_.reset(new av_video_file_video_source(this));
        video_enabled_ = true;
    }
    if (audio_stream) {
        // What the opened decoder delivers, which the converter insists on
        // (a layout the file leaves open is settled by the decoder).
        audio_decoder_info_ptr opened = audio_decoder_->info();
        if (!opened) opened = audio_info;
        const audio_format_ptr stream_format =
            audio_format::create(opened->sample_rate(), opened->sample_format(), opened->channels(),
                                 opened->channel_layout());
        refuse_audio(opened->sample_rate(), opened->channels(),
                     std::max(stream_format->bits_per_sample(), 8) / 8, path);
        audio_format_ = audio_format::create(kOutputRate, vq_sample_fmt_s16, 2, 3);
        audio_converter_ = audio_convert::create(audio_format_.get(), stream_format.get());
        audio_duration_ = timing::to_ms(audio_stream->duration(), audio_stream->time_base());
        audio_source_.reset(new av_video_file_audio_source(this));
        audio_enabled_ = true;
    }
    end_of_file_ = false;
}

bool av_video_file_impl::read_next_packet() {
    if (end_of_file_) return false;
    media_packet_ptr packet = splitter_->read_packet();
    if (!packet) {
        end_of_file_ = true;
        return false;
    }
    const int index = packet->stream_index();
    if (index == video_index_ && video_enabled_)
        video_queue_.push(packet);
    else if (index == audio_index_ && audio_enabled_)
        audio_queue_.push(packet);
    return true;
}

video_data_timed_ptr av_video_file_impl::read_video() {
    if (!video_enabled_) return video_data_timed_ptr();
    video_data_timed_ptr timed;
    while (!timed) {
        if (media_packet_ptr packet = video_queue_.pop(this)) {
            timed = video_decoder_->decode_timed(packet);
            continue;
        }
        // The end of the file: the decoder still holds the pictures it was
        // reordering; ask for them one by one until it has none.
        if (video_drained_) return video_data_timed_ptr();
        timed = video_decoder_->decode_timed(video_drain_packet_);
        if (!timed) {
            video_drained_ = true;
            return video_data_timed_ptr();
        }
    }
    video_data_ptr picture = picture_converter_->convert(timed->data);
    video_position_ = timed->time;
    return make_media_data_timed(picture, timed->duration, timed->time);
}

double av_video_file_impl::skip_video(double delta) {
    double total = 0;
    while (delta > total) {
        video_data_timed_ptr picture = read_video();
        if (!picture) break;
        total += picture->duration;
    }
    return video_position_;
}

void av_video_file_impl::enable_video(bool on) {
    if (!video_enabled_ && on) {
        video_queue_.clear();
        video_decoder_->reset();
    }
    video_enabled_ = on;
}

audio_data_timed_ptr av_video_file_impl::read_audio(double duration) {
    if (!audio_enabled_) return audio_data_timed_ptr();
    const std::int32_t wanted = timing::samples_for(duration, kOutputRate);
    while (audio_converter_->available() < static_cast<std::uint64_t>(wanted)) {
        media_packet_ptr packet = audio_queue_.pop(this);
        if (!packet) {
            // Push out what the resampler holds back, once per end of file.
            if (!audio_drained_) {
                audio_drained_ = true;
                audio_converter_->push_back(nullptr);
            }
            break;
        }
        audio_data_timed_ptr decoded = audio_decoder_->decode_timed(packet);
        if (decoded && decoded->data && decoded->data->sample_count() > 0)
            audio_converter_->push_back(decoded->data.get());
    }
    return timing::take_timed_block(*audio_converter_, wanted, kOutputRate, audio_position_);
}

double av_video_file_impl::skip_audio(double delta) {
    read_audio(delta);
    return audio_position_;
}

void av_video_file_impl::enable_audio(bool on) {
    if (!audio_enabled_ && on) {
        audio_queue_.clear();
        audio_decoder_->reset();
    }
    audio_enabled_ = on;
}

double av_video_file_impl::seek(double time) {
    video_queue_.clear();
    audio_queue_.clear();
    if (audio_converter_) timing::drain(*audio_converter_);
    // Decoders keep reference pictures and, after the end of the file, their
    // drained state; both belong to the old place in the stream.
    if (video_decoder_) video_decoder_->reset();
    if (audio_decoder_) audio_decoder_->reset();
    video_drained_ = false;
    audio_drained_ = false;

    const vq_rational_t base = splitter_->file_info()->time_base();
    if (base.num != 0) splitter_->seek(static_cast<vq_ts_t>(base.den * (time / 1000.0) / base.num));
    end_of_file_ = false;
    audio_position_ = time;
    return time;
}

double av_video_file_video_source::duration() {
    return owner_->video_duration_;
}
double av_video_file_video_source::position() {
    return owner_->video_position_;
}
double av_video_file_video_source::skip_to(double delta) {
    return owner_->skip_video(delta);
}
bool av_video_file_video_source::is_enabled() {
    return owner_->video_enabled_;
}
void av_video_file_video_source::set_enabled(bool on) {
    owner_->enable_video(on);
}
video_data_timed_ptr av_video_file_video_source::read() {
    return owner_->read_video();
}
video_format_ptr av_video_file_video_source::format() {
    return owner_->video_format_;
}
double av_video_file_video_source::frame_rate() {
    return owner_->frame_rate_;
}

double av_video_file_audio_source::duration() {
    return owner_->audio_duration_;
}
double av_video_file_audio_source::position() {
    return owner_->audio_position_;
}
double av_video_file_audio_source::skip_to(double delta) {
    return owner_->skip_audio(delta);
}
bool av_video_file_audio_source::is_enabled() {
    return owner_->audio_enabled_;
}
void av_video_file_audio_source::set_enabled(bool on) {
    owner_->enable_audio(on);
}
audio_data_timed_ptr av_video_file_audio_source::read(double duration) {
    return owner_->read_audio(duration);
}
audio_format_ptr av_video_file_audio_source::format() {
    return owner_->audio_format_;
}

}  // namespace

av_video_file::av_video_file(const char* path) : av_source(new av_video_file_impl(path)) {}

av_video_file_ptr av_video_file::create(const char* path) {
    return boost::make_shared<av_video_file>(path);
}

}  // namespace media
}  // namespace corvane
