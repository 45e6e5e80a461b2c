// The music file track: splitter → packet queue → audio decoder → converter.
//
// Everything runs on the caller's thread inside read(); packets are pulled
// from the file only until the converter holds the samples one read wants.
#include "corvane/media/audio_track.h"

#include "corvane/media/audio_buffer.h"
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/decoder.h"
#include "corvane/media/media_packet.h"
#include "corvane/media/media_splitter.h"
#include "corvane/media/stream_info.h"

#include "VQMediaTiming.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace corvane {
namespace media {

audio_track_file::audio_track_file(const std::string& path, const audio_format* target, bool loop)
    : loop_(loop) {
    try {
        splitter_ = ff_media_splitter::create(path.c_str());
        const int count = splitter_->file_info()->streams_count();
        stream_info_ptr chosen;
        audio_decoder_info_ptr info;
        for (int i = 0; i < count && !chosen; ++i) {
            stream_info_ptr stream = splitter_->get_stream_info(static_cast<unsigned>(i));
            decoder_info_ptr description = stream ? stream->decoder_info() : decoder_info_ptr();
            if (!description || description->media_type() != 1) continue;
            info = boost::dynamic_pointer_cast<audio_decoder_info>(description);
            if (!info) continue;
            chosen = stream;
            decoder_info_ = description;
            stream_index_ = i;
        }
        if (!chosen) BOOST_THROW_EXCEPTION(error("no audio"));

        decoder_ = audio_decoder::create(info);
        // A stream the decoder layer declines to decode is as good as none.
        if (!decoder_) BOOST_THROW_EXCEPTION(error("no audio"));
        // The opened decoder's own description: decoders settle their output
        // (a mono stream without a layout comes out as front centre, say),
        // and the converter refuses blocks that differ from its input format.
        audio_decoder_info_ptr opened = decoder_->info();
        if (!opened) opened = info;
        const audio_format_ptr source =
            audio_format::create(opened->sample_rate(), opened->sample_format(), opened->channels(),
                                 opened->channel_layout());
        target_format_ = audio_format::create(target ? target : source.get());
        // A rate no real music has would turn every read into millions of
        // samples wanted from a file that holds a handful.
        for (const audio_format_ptr& f : {source, target_format_})
            if (f->sample_rate() < min_sample_rate || f->sample_rate() > max_sample_rate)
                BOOST_THROW_EXCEPTION(
                    error("unsupported sample rate " + std::to_string(f->sample_rate()) + " Hz"));
        converter_ = audio_convert::create(target_format_.get(), source.get());
        duration_ = timing::to_ms(chosen->duration(), chosen->time_base());
    } catch (const media_splitter::error&) {
        // The splitter's own text says nothing a user of a music track can act on.
        BOOST_THROW_EXCEPTION(error("media_splitter fail"));
    }
}

audio_track_file::~audio_track_file() = default;

audio_track_ptr audio_track_file::create(const char* path, const audio_format* target, bool loop) {
    return boost::make_shared<audio_track_file>(path ? path : "", target, loop);
}

double audio_track_file::duration() {
    return duration_;
}
double audio_track_file::position() {
    return position_;
}
audio_format_ptr audio_track_file::format() {
    return target_format_;
}

bool audio_track_file::read_next_packet() {
    if (end_of_input_) return false;
    if (media_packet_ptr packet = splitter_->read_packet()) {
        if (packet->stream_index() == stream_index_) packets_.push(packet);
        return true;
    }
    // A whole pass from a rewind to the end that gave no samples (no packet
    // at all, only other streams' packets, or audio packets that decode to
    // nothing) would give none the next time either: the track is over.
    if (loop_ && !(rewound_ && !pass_gave_audio_)) {
        splitter_->seek(0);
        rewound_ = true;
        pass_gave_audio_ = false;
        return read_next_packet();
    }
    end_of_input_ = true;
    return false;
}

audio_data_timed_ptr audio_track_file::read(double max) {
    const int rate = target_format_->sample_rate();
    const std::int32_t wanted = timing::samples_for(max, rate);
    while (converter_->available() < static_cast<std::uint64_t>(wanted)) {
        media_packet_ptr packet = packets_.pop(this);
        if (!packet) {
            // The resampler holds back the last few samples of the stream;
            // push the drain once so the end of the music is not cut off.
            if (end_of_input_ && !drained_) {
                drained_ = true;
                converter_->push_back(nullptr);
            }
            break;
        }
        audio_data_ptr samples = decoder_->decode(packet);
        if (samples && samples->sample_count() > 0) {
            pass_gave_audio_ = true;
            converter_->push_back(samples.get());
        }
    }
    return timing::take_timed_block(*converter_, wanted, rate, position_);
}

double audio_track_file::skip(double delta) {
    read(delta);
    return position_;
}

double audio_track_file::seek(double time) {
    packets_.clear();
    timing::drain(*converter_);
    decoder_ =
        audio_decoder::create(boost::dynamic_pointer_cast<audio_decoder_info>(decoder_info_));

    // A time before the start is the start: blocks are stamped from the
    // position, and the file has nothing earlier to give.
    double t = std::max(0.0, time);
    if (loop_ && duration_ > 0) {
        position_ = t;
        t -= duration_ * std::floor(t / duration_);
    } else if (t > duration_) {
        t = duration_;
        position_ = duration_;
    } else {
        position_ = t;
    }
    end_of_input_ = false;
    drained_ = false;
    // The pass from here to the end is not a whole one.
    rewound_ = false;
    pass_gave_audio_ = false;

    const vq_rational_t base = splitter_->file_info()->time_base();
    if (base.num == 0) return 0;
    splitter_->seek(static_cast<vq_ts_t>(base.den * (t / 1000.0) / base.num));
    return position_;
}

}  // namespace media
}  // namespace corvane
