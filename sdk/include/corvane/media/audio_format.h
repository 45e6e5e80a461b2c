// Description of a stream of uncompressed audio samples.
//
// Every audio component speaks in audio_format: decoders describe what they
// deliver, sample buffers and converters are built for one, filters derive a
// work format from it and the audio encoder receives its input format through
// media settings. Sample formats and channel masks use FFmpeg's numbering so a
// format goes to FFmpeg without translation; nothing here validates values.
//
// A format is immutable once made and may be shared between threads.
#pragma once

#include "corvane/errors.h"
#include "corvane/media_settings.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {
namespace media {

class audio_format;
typedef boost::shared_ptr<audio_format> audio_format_ptr;

// Sample-format numbers (AVSampleFormat). 5 to 9 are planar.
enum vq_sample_format_t : int {
    vq_sample_fmt_none = -1,
    vq_sample_fmt_u8 = 0,
    vq_sample_fmt_s16 = 1,
    vq_sample_fmt_s32 = 2,
    vq_sample_fmt_flt = 3,
    vq_sample_fmt_dbl = 4,
    vq_sample_fmt_u8p = 5,
    vq_sample_fmt_s16p = 6,
    vq_sample_fmt_s32p = 7,
    vq_sample_fmt_fltp = 8,
    vq_sample_fmt_dblp = 9,
};

// True for the planar sample formats (one plane per channel).
inline bool sample_format_is_planar(int sample_format) {
    return sample_format >= vq_sample_fmt_u8p && sample_format <= vq_sample_fmt_dblp;
}

class audio_format : public interface_base {
public:
    class Impl;

    // Belongs to the format's interface; raised by components that need a
    // usable format (a known sample format and at least one channel).
    class invalid_format : public virtual errors::error {
    public:
        invalid_format() : errors::vq_error("invalid audio format") {}
    };

    // New formats holding exactly the given values (layout 0 when omitted).
    static audio_format_ptr create(int sample_rate, int sample_format, int channels,
                                   std::int64_t channel_layout);
    static audio_format_ptr create(int sample_rate, int sample_format, int channels);
    // A copy of `other`; a null `other` gives an empty pointer.
    static audio_format_ptr create(const audio_format* other);

    // Reads "audio-sample-rate", "audio-sample-format", "audio-channels-count"
    // and "audio-channel-layout" (default 0) from a private copy of `settings`.
    // An absent or unknown format name gives sample format -1. An absent or bad
    // rate or channel count, or a bad layout, throws boost::bad_lexical_cast.
    static audio_format_ptr from_settings(const media_settings_ptr& settings);
    // A new settings object with those four keys; empty for a null format.
    static media_settings_ptr to_settings(const audio_format* format);

    int sample_format() const;
    std::int64_t channel_layout() const;
    int channels() const;
    int sample_rate() const;
    // 8, 16, 32, 32, 64 for the packed formats and their planar twins; -1 else.
    int bits_per_sample() const;
    // Bytes of one sample of every channel; 0 for an unknown sample format.
    std::int64_t frame_size() const;
    // Bytes that `samples` sample frames take; 0 for an unknown sample format.
    std::int64_t bytes_for(std::uint64_t samples) const;

    audio_format(int sample_rate, int sample_format, int channels, std::int64_t channel_layout);
    ~audio_format() override;
    audio_format(const audio_format&) = delete;
    audio_format& operator=(const audio_format&) = delete;

private:
    std::unique_ptr<Impl> impl_;
};

// Bits of one sample of `sample_format`; -1 outside 0 to 9.
int sample_format_bits(int sample_format);
// "U8" ... "DBLP" for 0 to 9; the empty text for any other number.
std::string sample_format_name(int sample_format);
// The number whose name equals `name` exactly (case counts); -1 otherwise,
// also for a null text.
int sample_format_from_name(const char* name);
int sample_format_from_name(const std::string& name);

// Channel-layout codes: FFmpeg masks for the known layouts plus three special
// states. An unscoped enum so a code widens to a 64-bit mask where a format
// wants one; == and != treat "any" as matching every layout except "unknown".
enum channel_layout_t : std::int32_t {
    channel_layout_unknown = -2,
    channel_layout_any = -1,
    channel_layout_none = 0,
    channel_layout_stereo = 3,
    channel_layout_3_0 = 7,
    channel_layout_3_1 = 15,
    channel_layout_5_0 = 1543,
    channel_layout_5_1 = 1551,
    channel_layout_6_1 = 1807,
    channel_layout_8_0 = 1847,
};

// 1 and 2 → stereo (there is no mono code), 3 → "3.0" ... 8 → "8.0";
// anything else → unknown.
channel_layout_t channel_layout_from_count(std::int32_t channels);
// The channel count of a known layout code; 0 for any other code.
std::int32_t channel_count_from_layout(channel_layout_t layout);
// "stereo", "5.1", "any", "" (none), ...; "unknown" for a code not listed.
std::string channel_layout_name(channel_layout_t layout);
// The code whose name equals `name` in lower case; unknown when none does.
channel_layout_t channel_layout_from_name(const std::string& name);
void channel_layout_from_name(const std::string& name, channel_layout_t& out);

bool channel_layout_is_unknown(channel_layout_t layout);
// unknown, any, none and the end marker 1848.
bool channel_layout_is_placeholder(channel_layout_t layout);
// The known layouts beyond stereo.
bool channel_layout_is_surround(channel_layout_t layout);

bool operator==(channel_layout_t a, channel_layout_t b);
bool operator!=(channel_layout_t a, channel_layout_t b);
bool operator<(channel_layout_t a, channel_layout_t b);
bool operator>(channel_layout_t a, channel_layout_t b);
bool operator<=(channel_layout_t a, channel_layout_t b);
bool operator>=(channel_layout_t a, channel_layout_t b);

}  // namespace media
}  // namespace corvane
