/*
 * Checks how a slideshow turns text settings into typed values, and which hooks it calls on the
 * way. recording_slideshow notes each hook call, and the fixture catches the info log, so a test
 * can see the order of the keys and where a bad value stopped them. The last test calls the aspect
 * parser directly.
 */
#include "corvane/slideshow2/common_slideshow_impl.h"

#include "corvane/errors.h"
#include "corvane/log.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <sstream>
#include <string>
#include <vector>

using namespace corvane::media::slideshow2;
using corvane::media_settings;

namespace {

// Records every hook with the durations it saw.
class recording_slideshow : public common_slideshow_settings_impl {
public:
    corvane::media::av_source_ptr av_source() override { return {}; }
    void set_audio_track(corvane::media::audio_track_ptr) override {}
    void set_read_ahead(bool) override {}
    void on_change_timeline() override {
        // The durations are read from inside the hook, so an entry also proves that the new value
        // was stored before the hook ran. They are milliseconds, cut to whole numbers.
        calls.push_back("timeline " + std::to_string(static_cast<int>(settings().slide_duration)) +
                        " " + std::to_string(static_cast<int>(settings().transition_duration)));
    }
    void on_change_video_format() override { calls.push_back("format"); }
    std::vector<std::string> calls;
};

class SlideshowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // log_info is shared by the whole process. The old stream must be put back in TearDown,
        // because info_ dies with the fixture and later log lines would go to a destroyed stream.
        old_ = corvane::log_info.stream();
        corvane::log_info.set_stream(&info_);
    }
    void TearDown() override { corvane::log_info.set_stream(old_); }

    void apply(std::initializer_list<std::pair<const char*, const char*>> keys) {
        corvane::media_settings_ptr s = media_settings::create();
        for (const auto& kv : keys)
            s->set(kv.first, kv.second);
        show_.apply_settings(s);
    }

    recording_slideshow show_;
    std::ostringstream info_;
    std::ostream* old_ = nullptr;
};

} // namespace

TEST_F(SlideshowSettings, DefaultsUntilApplied) {
    const slideshow_settings& r = show_.settings();
    EXPECT_EQ(r.video_frame_rate, 0);
    EXPECT_EQ(r.frame_aspect.load().num, 0);
    EXPECT_EQ(r.frame_aspect.load().den, 1);
    EXPECT_EQ(r.limit_slides, -1);
    EXPECT_FALSE(r.ken_burns);
    // Neither a null pointer nor settings without a known key may call a hook or write to the log.
    show_.apply_settings(corvane::media_settings_ptr());
    apply({{"unrelated", "1"}});
    EXPECT_TRUE(show_.calls.empty());
    EXPECT_EQ(info_.str(), "");
}

TEST_F(SlideshowSettings, ValuesAreConvertedAndStored) {
    // Durations are given in seconds and kept in milliseconds: 4 becomes 4000. The comma in "2,5"
    // below counts as a decimal point and gives 2500.
    apply({{"slide-duration", "4"}});
    EXPECT_EQ(show_.settings().slide_duration, 4000);
    EXPECT_EQ(show_.calls, (std::vector<std::string>{"timeline 4000 0"}));
    apply({{"slide-duration", "2,5"}, {"frame-height", "720"}, {"ken-burns", "1"},
           {"face-detect", "0"}, {"align-to-audio", "1"}, {"limit-slides", "0"},
           {"frame-aspect", "16/9"}});
    const slideshow_settings& r = show_.settings();
    EXPECT_EQ(r.slide_duration, 2500);
    EXPECT_EQ(r.frame_height, 720.0);
    EXPECT_TRUE(r.ken_burns);
    EXPECT_FALSE(r.face_detect);
    EXPECT_TRUE(r.align_to_audio);
    // 0 is a limit of its own, distinct from the default of -1.
    EXPECT_EQ(r.limit_slides, 0);
    EXPECT_EQ(r.frame_aspect.load().num, 16);
    EXPECT_EQ(r.frame_aspect.load().den, 9);
}

TEST_F(SlideshowSettings, KeysAreTakenInTheirFixedOrder) {
    // The keys are handed over in one order and taken in another: frame rate, slide duration,
    // transition. "timeline 0 0" was recorded before any duration was stored, so it belongs to the
    // frame rate, which calls both hooks.
    apply({{"transition-duration", "1"}, {"slide-duration", "5"}, {"video-frame-rate", "25"}});
    EXPECT_EQ(show_.settings().video_frame_rate, 25);
    EXPECT_EQ(show_.calls, (std::vector<std::string>{"format", "timeline 0 0", "timeline 5000 0",
                                                     "timeline 5000 1000"}));
    EXPECT_EQ(info_.str().find("slide-duration") < info_.str().find("transition-duration"), true);
    EXPECT_NE(info_.str().find("[common_slideshow_settings_impl] video-frame-rate\n"), std::string::npos)
        << info_.str();
}

TEST_F(SlideshowSettings, BadValueStopsAtItsKey) {
    struct row {
        const char* key;
        const char* value;
    };
    // Switches take 0 or 1 and no words, and the height and the slide limit must be whole numbers.
    // "16:9" has no slash, so it is read as one number and fails.
    const row rows[] = {{"slide-duration", "abc"}, {"slide-duration", "4 s"}, {"slide-duration", ""},
                        {"frame-height", "720.5"}, {"ken-burns", "true"},    {"ken-burns", "2"},
                        {"limit-slides", "1,5"},   {"frame-aspect", "16:9"}, {"frame-aspect", "/"}};
    for (const row& r : rows) {
        // A new slideshow for each row, so calls left by one row cannot hide or cause a failure in
        // the next.
        recording_slideshow show;
        corvane::media_settings_ptr s = media_settings::create();
        s->set(r.key, r.value);
        EXPECT_THROW(show.apply_settings(s), boost::bad_lexical_cast) << r.key << "=" << r.value;
        EXPECT_TRUE(show.calls.empty());
    }
    // Keys before the bad one are applied, keys after it are not read.
    apply({{"slide-duration", "3"}});
    show_.calls.clear();
    corvane::media_settings_ptr s = media_settings::create();
    // The height comes before ken-burns in the fixed order and is kept. The transition and the
    // slide limit come after it and stay at 0 and -1, although they were set first and third here.
    s->set("transition-duration", "2")->set("ken-burns", "x")->set("limit-slides", "3")->set(
        "frame-height", "480");
    EXPECT_THROW(show_.apply_settings(s), boost::bad_lexical_cast);
    EXPECT_EQ(show_.settings().frame_height, 480);
    EXPECT_EQ(show_.settings().slide_duration, 3000);
    EXPECT_EQ(show_.settings().transition_duration, 0);
    EXPECT_EQ(show_.settings().limit_slides, -1);
    // The key is logged before its value is converted, so the log names the key that failed.
    EXPECT_NE(info_.str().find("ken-burns"), std::string::npos);
    // The mutexes were released on the way out.
    apply({{"limit-slides", "3"}});
    EXPECT_EQ(show_.settings().limit_slides, 3);
}

TEST_F(SlideshowSettings, InvalidAspectIsRefused) {
    corvane::media_settings_ptr s = media_settings::create();
    s->set("frame-aspect", "4/3/1");
    // A second slash raises invalid_operation, not a failed cast, and the stored 0/1 stays
    // untouched.
    EXPECT_THROW(show_.apply_settings(s), corvane::errors::invalid_operation);
    EXPECT_EQ(show_.settings().frame_aspect.load().den, 1);
    EXPECT_TRUE(show_.calls.empty());
}

TEST(ParseAspect, FractionsAndDecimals) {
    struct row {
        const char* text;
        int num, den;
    };
    // A decimal becomes a fraction in lowest terms: 1,5 gives 3/2. A zero denominator passes
    // through as 1/0, so callers of the parser must expect it. The numbers in the "4:3" row are
    // not compared, as that text throws.
    const row rows[] = {{"16/9", 16, 9}, {"1.7777777777777777", 16, 9}, {"1,5", 3, 2}, {"2", 2, 1},
                        {"-4/+3", -4, 3}, {"1/0", 1, 0},                 {"4:3", 0, 0}};
    for (const row& r : rows) {
        if (std::string(r.text) == "4:3") {
            EXPECT_THROW(parse_aspect_str(r.text), boost::bad_lexical_cast);
            continue;
        }
        const corvane::vq_rational_t q = parse_aspect_str(r.text);
        EXPECT_EQ(q.num, r.num) << r.text;
        EXPECT_EQ(q.den, r.den) << r.text;
    }
    // The slashes are counted before any number is converted: "//" has no digits at all and still
    // gives invalid_operation. With a single slash, a missing or unreadable side is a failed cast.
    for (const char* bad : {"4/3/1", "//", "1/2/"})
        EXPECT_THROW(parse_aspect_str(bad), corvane::errors::invalid_operation) << bad;
    for (const char* bad : {"a/b", "/", "16/", "/9"})
        EXPECT_THROW(parse_aspect_str(bad), boost::bad_lexical_cast) << bad;
}
