/*
 * Describes raw audio: an immutable format object holds the sample rate, sample format number,
 * channel count and layout code, and free functions translate those numbers to and from names. The
 * create overloads and from_settings build formats, and to_settings writes the same four keys
 * back. Size calculations start from the bit width in the sample format table, while layout
 * queries compare raw codes. Construction checks nothing, so a sample format number outside the
 * table shows up only later, as -1 bits and a size of 0.
 */
#include "corvane/media/audio_format.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cstring>

namespace corvane {
namespace media {

class audio_format::Impl : public impl_base {
public:
    Impl(int sample_format, std::int64_t channel_layout, int channels, int sample_rate)
        : sample_format(sample_format),
          channel_layout(channel_layout),
          channels(channels),
          sample_rate(sample_rate) {}

    const int sample_format;
    const std::int64_t channel_layout;
    const int channels;
    const int sample_rate;
};

namespace {

struct sample_format_row {
    const char* name;
    int bits;
};

// A sample format number is the index of its row: S16 is 1 and FLTP is 8. Inserting or moving a
// row renumbers the ones after it.
const sample_format_row sample_formats[] = {
    {"U8", 8},  {"S16", 16},  {"S32", 32},  {"FLT", 32},  {"DBL", 64},
    {"U8P", 8}, {"S16P", 16}, {"S32P", 32}, {"FLTP", 32}, {"DBLP", 64},
};
constexpr int sample_format_count = sizeof(sample_formats) / sizeof(sample_formats[0]);

struct layout_row {
    channel_layout_t code;
    const char* name;
    // Zero marks a row without a channel count of its own; channel_layout_from_count passes over
    // such rows.
    std::int32_t channels;
};

// Constant tables need no run-time construction, so first use from several
// threads is safe without a guard. Kept in ascending code order.
const layout_row layouts[] = {
    {channel_layout_unknown, "unknown", 0}, {channel_layout_any, "any", 0},
    {channel_layout_none, "", 0},           {channel_layout_stereo, "stereo", 2},
    {channel_layout_3_0, "3.0", 3},         {channel_layout_3_1, "3.1", 4},
    {channel_layout_5_0, "5.0", 5},         {channel_layout_5_1, "5.1", 6},
    {channel_layout_6_1, "6.1", 7},         {channel_layout_8_0, "8.0", 8},
};

// The casts matter: operator== for layouts lets any equal each code except unknown, so comparing
// the enums directly would stop at the any row when asked for stereo or 5.1. Returns null for a
// code without a row.
const layout_row* find_layout(channel_layout_t code) {
    for (const layout_row& row : layouts)
        if (static_cast<std::int32_t>(row.code) == static_cast<std::int32_t>(code)) return &row;
    return nullptr;
}

constexpr std::int32_t layout_end_marker = 1848;

}  // namespace

// The order here differs from that of Impl's constructor. The arguments are all integers, so a
// mix-up would still compile.
audio_format::audio_format(int sample_rate, int sample_format, int channels,
                           std::int64_t channel_layout)
    : impl_(new Impl(sample_format, channel_layout, channels, sample_rate)) {}

audio_format::~audio_format() = default;

audio_format_ptr audio_format::create(int sample_rate, int sample_format, int channels,
                                      std::int64_t channel_layout) {
    return boost::make_shared<audio_format>(sample_rate, sample_format, channels, channel_layout);
}

audio_format_ptr audio_format::create(int sample_rate, int sample_format, int channels) {
    return create(sample_rate, sample_format, channels, 0);
}

// Null in gives null out; otherwise the result is a separate object with the same four values.
audio_format_ptr audio_format::create(const audio_format* other) {
    if (!other) return audio_format_ptr();
    return create(other->sample_rate(), other->sample_format(), other->channels(),
                  other->channel_layout());
}

audio_format_ptr audio_format::from_settings(const media_settings_ptr& settings) {
    const media_settings_ptr own = media_settings::copy(settings);
    const std::int64_t layout =
        static_cast<std::int64_t>(own->get_uint64("audio-channel-layout", 0));
    const int channels = own->get_int("audio-channels-count");
    // A name that is not in the table becomes -1 and is stored as it is; the format is still
    // created.
    const int sample_format = sample_format_from_name(own->get("audio-sample-format"));
    const int sample_rate = own->get_int("audio-sample-rate");
    return create(sample_rate, sample_format, channels, layout);
}

// A null format gives empty settings rather than a null pointer. The sample format travels by
// name, not by number, to match what from_settings looks up.
media_settings_ptr audio_format::to_settings(const audio_format* format) {
    media_settings_ptr settings = media_settings::create();
    if (!format) return settings;
    settings->set("audio-sample-rate", boost::lexical_cast<std::string>(format->sample_rate()));
    settings->set("audio-sample-format", sample_format_name(format->sample_format()));
    settings->set("audio-channels-count", boost::lexical_cast<std::string>(format->channels()));
    settings->set("audio-channel-layout",
                  boost::lexical_cast<std::string>(format->channel_layout()));
    return settings;
}

int audio_format::sample_format() const {
    return impl_->sample_format;
}
std::int64_t audio_format::channel_layout() const {
    return impl_->channel_layout;
}
int audio_format::channels() const {
    return impl_->channels;
}
int audio_format::sample_rate() const {
    return impl_->sample_rate;
}
int audio_format::bits_per_sample() const {
    return sample_format_bits(impl_->sample_format);
}

// Bytes for one sample of each channel, summed over the planes of a planar format: S16 stereo
// gives 16 / 8 * 2 = 4, FLTP with six channels 32 / 8 * 6 = 24. It is 0 for a format outside the
// table, so check before dividing by it.
std::int64_t audio_format::frame_size() const {
    const int bits = bits_per_sample();
    if (bits < 0) return 0;
    return static_cast<std::int64_t>(bits / 8) * impl_->channels;
}

// The count is per channel: 1000 samples of S16 stereo are 16000 / 8 = 2000 bytes for one channel,
// 4000 in total.
std::int64_t audio_format::bytes_for(std::uint64_t samples) const {
    const int bits = bits_per_sample();
    if (bits < 0) return 0;
    return impl_->channels * static_cast<std::int64_t>((samples * bits) / 8);
}

int sample_format_bits(int sample_format) {
    if (sample_format < 0 || sample_format >= sample_format_count) return -1;
    return sample_formats[sample_format].bits;
}

std::string sample_format_name(int sample_format) {
    if (sample_format < 0 || sample_format >= sample_format_count) return std::string();
    return sample_formats[sample_format].name;
}

// The match is exact and case-sensitive, unlike that of layout names. Null and unlisted names give
// -1, which sample_format_bits and sample_format_name also refuse.
int sample_format_from_name(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < sample_format_count; ++i)
        if (std::strcmp(sample_formats[i].name, name) == 0) return i;
    return -1;
}

int sample_format_from_name(const std::string& name) {
    return sample_format_from_name(name.c_str());
}

channel_layout_t channel_layout_from_count(std::int32_t channels) {
    if (channels == 1) return channel_layout_stereo;
    // The first row with the count wins, so 6 gives 5.1 and 9 falls through to unknown. The test
    // above zero keeps a count of 0 from matching the rows that have no count.
    for (const layout_row& row : layouts)
        if (row.channels > 0 && row.channels == channels) return row.code;
    return channel_layout_unknown;
}

std::int32_t channel_count_from_layout(channel_layout_t layout) {
    const layout_row* row = find_layout(layout);
    return row ? row->channels : 0;
}

std::string channel_layout_name(channel_layout_t layout) {
    const layout_row* row = find_layout(layout);
    return row ? row->name : "unknown";
}

// Only the argument is lowered, so names in the table must be lower case to be found. A failed
// lookup and the name "unknown" give the same answer.
channel_layout_t channel_layout_from_name(const std::string& name) {
    const std::string lower = boost::algorithm::to_lower_copy(name);
    for (const layout_row& row : layouts)
        if (lower == row.name) return row.code;
    return channel_layout_unknown;
}

void channel_layout_from_name(const std::string& name, channel_layout_t& out) {
    out = channel_layout_from_name(name);
}

bool channel_layout_is_unknown(channel_layout_t layout) {
    return static_cast<std::int32_t>(layout) == channel_layout_unknown;
}

bool channel_layout_is_placeholder(channel_layout_t layout) {
    // Taken as an integer because the layout operator== would make the comparison with any true
    // for stereo and the other real layouts.
    const std::int32_t code = layout;
    return code == channel_layout_unknown || code == channel_layout_any ||
           code == channel_layout_none || code == layout_end_marker;
}

// These are the table's layouts with three or more channels; a new row of that size needs a case
// here too.
bool channel_layout_is_surround(channel_layout_t layout) {
    switch (static_cast<std::int32_t>(layout)) {
        case channel_layout_3_0:
        case channel_layout_3_1:
        case channel_layout_5_0:
        case channel_layout_5_1:
        case channel_layout_6_1:
        case channel_layout_8_0:
            return true;
        default:
            return false;
    }
}

// Any acts as a wildcard for each code except unknown, which equals only itself. Equality is
// therefore not transitive: stereo == any and any == 5.1, yet stereo != 5.1. Do not use it for
// keys or exact lookups.
bool operator==(channel_layout_t a, channel_layout_t b) {
    // Integers keep the comparisons below from calling this operator again.
    const std::int32_t x = a, y = b;
    if (x == channel_layout_unknown || y == channel_layout_unknown) return x == y;
    if (x == channel_layout_any || y == channel_layout_any) return true;
    return x == y;
}

bool operator!=(channel_layout_t a, channel_layout_t b) {
    return !(a == b);
}
// The ordering operators use raw codes and know no wildcard, so any and stereo compare equal while
// one is still less than the other.
bool operator<(channel_layout_t a, channel_layout_t b) {
    return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
}
bool operator>(channel_layout_t a, channel_layout_t b) {
    return static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
}
bool operator<=(channel_layout_t a, channel_layout_t b) {
    return static_cast<std::int32_t>(a) <= static_cast<std::int32_t>(b);
}
bool operator>=(channel_layout_t a, channel_layout_t b) {
    return static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b);
}

}  // namespace media
}  // namespace corvane
