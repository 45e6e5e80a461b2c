/*
 * Checks the description of an audio stream and its translation to other forms. An audio_format
 * keeps rate, sample format, channel count and layout as given and derives bit depth and frame
 * size from them. Free functions translate sample formats and channel layouts to names, counts and
 * back, with fixed codes for whatever has no match. The settings tests combine these:
 * to_settings() writes a format as text entries, and from_settings() reads them back, with
 * defaults for some keys and errors for others.
 */
#include "corvane/media/audio_format.h"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace corvane::media;

TEST(AudioFormat, DerivedSizesFollowTheSampleFormat) {
    // Frame size is bits / 8 * channels: 32 bits and 6 channels give 24 bytes, so 1024 frames take
    // 24576. A sample format outside 0 to 9 has -1 bits and a frame size of 0, which callers must
    // not divide by. Six channels with layout 0 are accepted: the layout is neither derived from
    // the count nor checked against it.
    struct Case {
        int rate, sample_format, channels;
        std::int64_t layout;
        int bits;
        std::int64_t frame_size, bytes_for_1024;
    } cases[] = {
        {44100, 1, 2, 3, 16, 4, 4096}, {48000, 8, 6, 0, 32, 24, 24576},
        {22050, 0, 1, 0, 8, 1, 1024},  {96000, 9, 2, 3, 64, 16, 16384},
        {44100, 10, 2, 3, -1, 0, 0},   {44100, -1, 2, 3, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_format);
        audio_format_ptr f = audio_format::create(c.rate, c.sample_format, c.channels, c.layout);
        EXPECT_EQ(f->sample_rate(), c.rate);
        EXPECT_EQ(f->sample_format(), c.sample_format);
        EXPECT_EQ(f->channels(), c.channels);
        EXPECT_EQ(f->channel_layout(), c.layout);
        EXPECT_EQ(f->bits_per_sample(), c.bits);
        EXPECT_EQ(f->frame_size(), c.frame_size);
        EXPECT_EQ(f->bytes_for(1024), c.bytes_for_1024);
    }
    EXPECT_EQ(audio_format::create(48000, 8, 6)->channel_layout(), 0);

    // A layout of -5 is stored and copied as it is; creating a format does not validate it.
    audio_format_ptr original = audio_format::create(44100, 1, 2, -5);
    audio_format_ptr copy = audio_format::create(original.get());
    // Compares pointers: the copy has to be an object of its own.
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->channel_layout(), -5);
    EXPECT_EQ(copy->sample_rate(), 44100);
    // The cast picks the overload that copies a format. A null source gives a null result and no
    // exception.
    EXPECT_FALSE(audio_format::create(static_cast<const audio_format*>(nullptr)));
}

TEST(AudioFormat, SampleFormatNamesRoundTrip) {
    // The position in this array is the numeric code, so the order matters. Each planar format
    // follows its interleaved partner by 5, such as S16 at 1 and S16P at 6.
    const char* names[] = {"U8", "S16", "S32", "FLT", "DBL", "U8P", "S16P", "S32P", "FLTP", "DBLP"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sample_format_name(i), names[i]);
        EXPECT_EQ(sample_format_from_name(names[i]), i);
        EXPECT_EQ(sample_format_from_name(std::string(names[i])), i);
    }
    for (int unknown : {-1, -7, 10, 1000}) EXPECT_EQ(sample_format_name(unknown), "");
    // Sample format names must match exactly: lower case, a trailing space or an extra character
    // all give -1.
    for (const char* text : {"dblp", "flt", "", "S16 ", "FLTP2"})
        EXPECT_EQ(sample_format_from_name(text), -1) << text;
    // The cast selects the overload for C strings, which has to accept null; a std::string must
    // not be built from a null pointer.
    EXPECT_EQ(sample_format_from_name(static_cast<const char*>(nullptr)), -1);
}

TEST(AudioFormat, ChannelCountsAndLayouts) {
    // One channel gets the same layout as two, so a count of 1 does not survive the way there and
    // back: it returns as 2. Counts outside 1 to 8 give -2, the unknown layout.
    struct Case {
        int channels;
        std::int32_t layout;
    } from_count[] = {{1, 3},    {2, 3},    {3, 7},  {4, 15},  {5, 1543}, {6, 1551},
                      {7, 1807}, {8, 1847}, {0, -2}, {-1, -2}, {9, -2}};
    for (const Case& c : from_count)
        EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_count(c.channels)), c.layout)
            << c.channels;

    // Codes that stand for no definite set of speakers, such as -2, -1 and 0, count as 0 channels,
    // and so do values without a match such as 4 and 1848.
    struct Back {
        std::int32_t layout;
        int channels;
    } to_count[] = {{3, 2},    {7, 3}, {15, 4}, {1543, 5}, {1551, 6}, {1807, 7},
                    {1847, 8}, {4, 0}, {0, 0},  {-1, 0},   {-2, 0},   {1848, 0}};
    for (const Back& c : to_count)
        EXPECT_EQ(channel_count_from_layout(static_cast<channel_layout_t>(c.layout)), c.channels)
            << c.layout;

    // A count-derived layout widens to a 64-bit mask unchanged.
    const std::int64_t mask = channel_layout_from_count(6);
    EXPECT_EQ(mask, 1551);
}

TEST(AudioFormat, ChannelLayoutNames) {
    struct Case {
        std::int32_t code;
        const char* name;
    } rows[] = {{-2, "unknown"}, {-1, "any"},   {0, ""},       {3, "stereo"}, {7, "3.0"},
                {15, "3.1"},     {1543, "5.0"}, {1551, "5.1"}, {1807, "6.1"}, {1847, "8.0"}};
    for (const Case& c : rows) {
        const channel_layout_t code = static_cast<channel_layout_t>(c.code);
        EXPECT_EQ(channel_layout_name(code), c.name);
        EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_name(c.name)), c.code) << c.name;
        // There are two forms of the lookup, one returning the code and one writing it to a
        // reference. Both must agree for every row.
        channel_layout_t out = channel_layout_none;
        channel_layout_from_name(c.name, out);
        EXPECT_EQ(static_cast<std::int32_t>(out), c.code);
    }
    // Codes without a name share the text "unknown". Reading that text back gives -2, so the
    // original code is lost.
    EXPECT_EQ(channel_layout_name(static_cast<channel_layout_t>(4)), "unknown");
    EXPECT_EQ(channel_layout_name(static_cast<channel_layout_t>(1848)), "unknown");
    // Layout names ignore case, unlike the sample format names. Spaces still count, so "5.1 " is
    // not found, and "mono" is no known name although one channel is a valid count.
    EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_name("STEREO")), 3);
    EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_name("Any")), -1);
    EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_name("mono")), -2);
    EXPECT_EQ(static_cast<std::int32_t>(channel_layout_from_name("5.1 ")), -2);
}

TEST(AudioFormat, ChannelLayoutClassesAndEquality) {
    const auto L = [](std::int32_t code) { return static_cast<channel_layout_t>(code); };
    // 3 and 4 belong to neither class, so a layout that is not a placeholder need not be surround.
    // 1848 is a placeholder although it has no name of its own.
    for (std::int32_t code : {-2, -1, 0, 3, 7, 15, 1543, 1551, 1807, 1847, 1848, 4}) {
        const bool surround =
            code == 7 || code == 15 || code == 1543 || code == 1551 || code == 1807 || code == 1847;
        const bool placeholder = code == -2 || code == -1 || code == 0 || code == 1848;
        EXPECT_EQ(channel_layout_is_unknown(L(code)), code == -2) << code;
        EXPECT_EQ(channel_layout_is_placeholder(L(code)), placeholder) << code;
        EXPECT_EQ(channel_layout_is_surround(L(code)), surround) << code;
    }

    // -1 acts as a wildcard: it equals 1551 and also 0. It does not equal -2, which matches itself
    // but neither -1 nor 3. Equality is therefore not transitive, since 0 and 3 both fit the
    // wildcard's role as ordinary codes yet differ from each other; do not rely on it for keys in
    // a container.
    struct Case {
        std::int32_t a, b;
        bool equal;
    } pairs[] = {{-2, -2, true},   {-2, -1, false},  {-1, -2, false}, {-2, 3, false},
                 {-1, 1551, true}, {1551, -1, true}, {-1, -1, true},  {-1, 0, true},
                 {3, 7, false},    {3, 3, true},     {0, 0, true},    {0, 3, false}};
    for (const Case& c : pairs) {
        EXPECT_EQ(L(c.a) == L(c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(L(c.a) != L(c.b), !c.equal) << c.a << " " << c.b;
    }
    // The order follows the plain numeric codes, so -2 comes before -1 and the larger masks come
    // last.
    EXPECT_TRUE(L(-2) < L(-1));
    EXPECT_TRUE(L(1551) > L(3));
    EXPECT_TRUE(L(3) <= L(3));
    EXPECT_TRUE(L(7) >= L(3));
    EXPECT_FALSE(L(-1) > L(0));
}

TEST(AudioFormat, SettingsRoundTrip) {
    audio_format_ptr f = audio_format::create(44100, 1, 2, 3);
    corvane::media_settings_ptr s = audio_format::to_settings(f.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), 4u);
    EXPECT_EQ(s->get("audio-sample-rate"), "44100");
    // The sample format travels by name, the other three entries as decimal numbers.
    EXPECT_EQ(s->get("audio-sample-format"), "S16");
    EXPECT_EQ(s->get("audio-channels-count"), "2");
    EXPECT_EQ(s->get("audio-channel-layout"), "3");

    audio_format_ptr back = audio_format::from_settings(s);
    EXPECT_EQ(back->sample_rate(), 44100);
    EXPECT_EQ(back->sample_format(), 1);
    EXPECT_EQ(back->channels(), 2);
    EXPECT_EQ(back->channel_layout(), 3);

    // A mask with the top bit set travels as a negative number and comes back
    // with the same bits.
    const std::int64_t top = static_cast<std::int64_t>(0x8000000000000003ULL);
    s = audio_format::to_settings(audio_format::create(48000, 8, 2, top).get());
    EXPECT_EQ(s->get("audio-channel-layout"), boost::lexical_cast<std::string>(top));
    EXPECT_EQ(audio_format::from_settings(s)->channel_layout(), top);

    // An unknown sample format is written as the empty text and read as -1.
    s = audio_format::to_settings(audio_format::create(8000, 42, 1).get());
    EXPECT_EQ(s->get("audio-sample-format"), "");
    EXPECT_EQ(audio_format::from_settings(s)->sample_format(), -1);

    // A null format gives an empty settings object, not a null pointer, so the result can be used
    // directly.
    EXPECT_TRUE(audio_format::to_settings(nullptr)->empty());
}

TEST(AudioFormat, FromSettingsDefaultsAndErrors) {
    corvane::media_settings_ptr s = corvane::media_settings::create();
    // Rate and channel count are the two required keys. Without the others the layout becomes 0
    // and the sample format -1.
    s->set("audio-sample-rate", "48000")->set("audio-channels-count", "2");
    audio_format_ptr f = audio_format::from_settings(s);
    EXPECT_EQ(f->channel_layout(), 0);
    EXPECT_EQ(f->sample_format(), -1);
    EXPECT_EQ(f->sample_rate(), 48000);

    const char* required[] = {"audio-sample-rate", "audio-channels-count"};
    for (const char* missing : required) {
        corvane::media_settings_ptr partial = corvane::media_settings::create();
        partial->set("audio-sample-rate", "48000")->set("audio-channels-count", "2");
        corvane::media_settings_ptr without = corvane::media_settings::create();
        // Copies every entry but one, so each pass fails because of that single key.
        for (const auto& entry : *partial)
            if (entry.first != missing) without->set(entry.first, entry.second);
        EXPECT_THROW(audio_format::from_settings(without), boost::bad_lexical_cast) << missing;
        // The same key is now present but is not a number, which raises the same exception as a
        // missing one.
        without->set(missing, "many");
        EXPECT_THROW(audio_format::from_settings(without), boost::bad_lexical_cast) << missing;
    }
    // The layout may be left out, but if it is there it must be a number. Layout names are not
    // understood here.
    s->set("audio-channel-layout", "stereo");
    EXPECT_THROW(audio_format::from_settings(s), boost::bad_lexical_cast);
    // A null settings pointer ends like settings without the required keys, as a failed
    // conversion.
    EXPECT_THROW(audio_format::from_settings(corvane::media_settings_ptr()),
                 boost::bad_lexical_cast);

    // Reading works on a copy: the caller's object is left as it was.
    corvane::media_settings_ptr mine = audio_format::to_settings(f.get());
    audio_format::from_settings(mine);
    // f has no known sample format, yet to_settings() writes that key too, so four entries are
    // expected before and after the read.
    EXPECT_EQ(mine->size(), 4u);
}

}  // namespace
