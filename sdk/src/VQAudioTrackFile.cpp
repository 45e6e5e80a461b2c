// The music file track: watched file → splitter → packet queue → audio
// decoder → converter.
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

extern "C" {
#include <libavformat/avio.h>
}

#include <boost/exception/errinfo_file_name.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace corvane {
namespace media {

namespace {

// Source frames handed to the converter at a time when the pass plays from
// memory.
constexpr std::uint64_t memory_feed_frames = 4096;

// The music file as the splitter reads it: each call into the file is one
// call on the watch. Answers are FFmpeg's: byte counts and positions, or
// negated errno values.
class watched_input : public InputStream {
public:
    // Throws errors::failure "could't open file" (call "open") when the file
    // does not open, or when the watch was stopped (ECANCELED).
    watched_input(const std::string& path, std::shared_ptr<image::file_watch> watch)
        : watch_(std::move(watch)) {
        int number = ECANCELED;
        if (watch_->begin_call()) {
            file_ = std::fopen(path.c_str(), "rbe");
            number = errno;
            watch_->end_call();
        }
        if (!file_)
            CORVANE_THROW_CALL(
                errors::failure("could't open file") << boost::errinfo_file_name(path), -number,
                "open");
    }
    // On the thread that lets the track go, as the track's users expect
    // (they let a track on a share that may not answer go aside).
    ~watched_input() override { std::fclose(file_); }
    watched_input(const watched_input&) = delete;
    watched_input& operator=(const watched_input&) = delete;

    int read(uint8_t* bytes, int size) override {
        // One read of the descriptor: each answer of the file counts, however
        // little it brings.
        return static_cast<int>(call([&] { return ::read(fileno(file_), bytes, size); }));
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        return call([&] { return ::lseek(fileno(file_), offset, whence & ~AVSEEK_FORCE); });
    }
    std::int64_t size(std::int64_t, int) override {
        struct stat about;
        const std::int64_t got = call([&] { return ::fstat(fileno(file_), &about); });
        if (got < 0) return got;
        // A pipe or a device tells no size.
        return S_ISREG(about.st_mode) ? static_cast<std::int64_t>(about.st_size) : -ENOSYS;
    }

private:
    // `system` under the watch, retried when a signal cut it short: its
    // result, or the negated errno of its failure.
    template <class Call>
    std::int64_t call(const Call& system) {
        if (!watch_->begin_call()) return -ECANCELED;
        std::int64_t got = system();
        while (got < 0 && errno == EINTR) got = system();
        const int number = errno;
        watch_->end_call();
        return got < 0 ? -number : got;
    }

    std::shared_ptr<image::file_watch> watch_;
    std::FILE* file_ = nullptr;
};

}  // namespace

std::string audio_track_file::refusal(int rate, int channels, int sample_bytes) {
    if (rate < min_sample_rate || rate > max_sample_rate)
        return "unsupported sample rate " + std::to_string(rate) + " Hz";
    // A file of a few bytes may declare hundreds of channels at the highest
    // rate: every second would then cost what minutes of music do.
    const std::int64_t frame = static_cast<std::int64_t>(std::max(channels, 1)) *
                               static_cast<std::int64_t>(std::max(sample_bytes, 1));
    if (frame <= max_bytes_per_second / rate) return std::string();
    const std::string size =
        sample_bytes > 0 ? " of " + std::to_string(sample_bytes) + "-byte samples" : "";
    return "unsupported audio of " + std::to_string(channels) + " channels" + size + " at " +
           std::to_string(rate) + " Hz";
}

audio_track_file::audio_track_file(const std::string& path, const audio_format* target, bool loop,
                                   const image::file_watch::clock& clock)
    : watch_(std::make_shared<image::file_watch>(clock)), loop_(loop) {
    const auto refuse = [&path](int rate, int channels, int sample_bytes) {
        const std::string why = refusal(rate, channels, sample_bytes);
        if (!why.empty()) BOOST_THROW_EXCEPTION(error(why) << boost::errinfo_file_name(path));
    };
    try {
        // The path is the name the probe weighs, as when FFmpeg opens it.
        splitter_ = ff_media_splitter::create(boost::make_shared<watched_input>(path, watch_),
                                              std::string(), path);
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

        // Before a decoder or a converter is set up for it.
        refuse(info->sample_rate(), info->channels(), 0);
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
        // samples wanted from a file that holds a handful, or a handful of
        // samples into millions.
        for (const audio_format_ptr& f : {source, target_format_})
            refuse(f->sample_rate(), f->channels(), std::max(f->bits_per_sample(), 8) / 8);
        converter_ = audio_convert::create(target_format_.get(), source.get());
        source_format_ = source;
        recording_ = loop_;
        duration_ = timing::to_ms(chosen->duration(), chosen->time_base());
    } catch (const media_splitter::error&) {
        // The splitter's own text says nothing a user of a music track can act on.
        BOOST_THROW_EXCEPTION(error("media_splitter fail"));
    }
}

audio_track_file::~audio_track_file() = default;

audio_track_ptr audio_track_file::create(const char* path, const audio_format* target, bool loop,
                                         const image::file_watch::clock& clock) {
    return boost::make_shared<audio_track_file>(path ? path : "", target, loop, clock);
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
    if (end_of_input_ || from_memory_) return false;
    at_start_ = false;
    if (media_packet_ptr packet = splitter_->read_packet()) {
        if (packet->stream_index() == stream_index_) packets_.push(packet);
        return true;
    }
    // A whole pass held in memory plays from there: a file of a few frames
    // would otherwise be rewound thousands of times a second. The file stays
    // open until the track goes: a read never waits for a close, which a
    // share that stopped answering holds.
    if (loop_ && recording_ && pass_gave_audio_ && pass_frames_ != 0) {
        recording_ = false;
        from_memory_ = true;
        memory_at_ = 0;
        return false;
    }
    // A whole pass from a rewind to the end that gave no samples (no packet
    // at all, only other streams' packets, or audio packets that decode to
    // nothing) would give none the next time either: the track is over.
    if (loop_ && !(rewound_ && !pass_gave_audio_)) {
        splitter_->seek(0);
        at_start_ = true;
        rewound_ = true;
        pass_gave_audio_ = false;
        forget_pass();
        recording_ = !pass_too_large_;
        return read_next_packet();
    }
    end_of_input_ = true;
    return false;
}

void audio_track_file::forget_pass() {
    recording_ = false;
    std::vector<std::vector<std::uint8_t>>().swap(pass_);
    pass_bytes_ = 0;
    pass_frames_ = 0;
}

void audio_track_file::record(const audio_data& samples) {
    const std::int64_t frame = source_format_->frame_size();
    const std::int64_t size = samples.byte_size();
    if (frame <= 0 || size < frame) return;
    const std::uint64_t frames = static_cast<std::uint64_t>(size / frame);
    const std::uint64_t bytes = frames * static_cast<std::uint64_t>(frame);
    if (pass_bytes_ + bytes > max_memory_pass_bytes) {
        forget_pass();
        pass_too_large_ = true;
        return;
    }
    const std::size_t planes = sample_format_is_planar(source_format_->sample_format())
                                   ? static_cast<std::size_t>(source_format_->channels())
                                   : 1;
    if (pass_.empty()) pass_.resize(planes);
    const std::uint64_t plane = bytes / planes;
    for (std::size_t p = 0; p < planes; ++p) {
        const std::uint8_t* from = samples.data() + p * plane;
        pass_[p].insert(pass_[p].end(), from, from + plane);
    }
    pass_bytes_ += bytes;
    pass_frames_ += frames;
}

void audio_track_file::feed_from_memory() {
    const std::size_t planes = pass_.size();
    const std::uint64_t frame_bytes = pass_[0].size() / pass_frames_;
    const std::uint64_t count = memory_feed_frames;
    std::vector<std::uint8_t> block(planes * count * frame_bytes);
    for (std::size_t p = 0; p < planes; ++p) {
        const std::uint8_t* from = pass_[p].data();
        std::uint8_t* to = block.data() + p * count * frame_bytes;
        std::uint64_t at = memory_at_;
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t part = std::min(count - done, pass_frames_ - at);
            std::memcpy(to + done * frame_bytes, from + at * frame_bytes, part * frame_bytes);
            done += part;
            at = (at + part) % pass_frames_;
        }
    }
    memory_at_ = (memory_at_ + count) % pass_frames_;
    const audio_data_common samples(source_format_.get(), block.data(), block.size(),
                                    vq_buffer_borrow);
    converter_->push_back(&samples);
}

audio_data_timed_ptr audio_track_file::read(double max) {
    const int rate = target_format_->sample_rate();
    const std::int32_t wanted = timing::samples_for(max, rate);
    while (converter_->available() < static_cast<std::uint64_t>(wanted)) {
        media_packet_ptr packet = packets_.pop(this);
        if (!packet && from_memory_) {
            feed_from_memory();
            continue;
        }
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
            if (recording_) record(*samples);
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
    if (from_memory_) {
        // Looping: the time folds into the pass held.
        const double t = std::max(0.0, time);
        position_ = t;
        const double into = duration_ > 0 ? t - duration_ * std::floor(t / duration_) : t;
        memory_at_ = static_cast<std::uint64_t>(into / 1000.0 * source_format_->sample_rate()) %
                     pass_frames_;
        drained_ = false;
        return position_;
    }
    decoder_ =
        audio_decoder::create(boost::dynamic_pointer_cast<audio_decoder_info>(decoder_info_));
    // The pass from here is not recorded: the next rewind starts a whole one.
    forget_pass();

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

    // Where the splitter stands already: no call into the file, which may
    // not answer, or not seek at all (a pipe).
    if (t == 0 && at_start_) return position_;
    const vq_rational_t base = splitter_->file_info()->time_base();
    if (base.num == 0) return 0;
    const vq_ts_t stamp = static_cast<vq_ts_t>(base.den * (t / 1000.0) / base.num);
    at_start_ = false;
    splitter_->seek(stamp);
    at_start_ = stamp == 0;
    return position_;
}

}  // namespace media
}  // namespace corvane
