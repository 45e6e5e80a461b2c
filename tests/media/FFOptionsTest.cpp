/*
 * Drives `apply_ffmpeg_options` and `ffmpeg_option_regex` against a real, unopened x264 context
 * and checks both what reaches the context and what is logged. Settings keys carry a kind, an
 * option name and a type in brackets; the first test pins that grammar, the others fill a settings
 * object, redirect the info log and apply it. Results are read back from the context's fields or
 * through FFmpeg's option API, while the number of log lines tells how far the walk over the keys
 * got.
 */
#include "ffmpeg/VQFFOptions.h"

#include "corvane/log.h"
#include "corvane/media_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvane::media_settings;
using corvane::media_settings_ptr;
using corvane::media::apply_ffmpeg_options;
using corvane::media::ffmpeg_option_regex;

// Points the info level at a string for the test's lifetime.
class CapturedInfo {
public:
    // The old stream is remembered before the switch and put back in the destructor body, which
    // runs before `text_` is destroyed, so the logger never points at a dead string.
    CapturedInfo() : saved_(corvane::log_info.stream()) { corvane::log_info.set_stream(&text_); }
    ~CapturedInfo() { corvane::log_info.set_stream(saved_); }
    // A closing newline yields no extra empty entry, so the size equals the number of logged
    // lines, and it is zero when nothing was logged.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The text after the level prefix "[corvane][info][time][thread]".
    static std::string message(const std::string& line) {
        // Each round moves just past the next `]`. After four rounds the level prefix is gone, and
        // a bracket that belongs to the message itself, as in "[ffmpeg video encoder]", is kept.
        std::size_t pos = 0;
        for (int i = 0; i < 4; ++i) pos = line.find(']', pos) + 1;
        return line.substr(pos);
    }

private:
    std::ostream* saved_;
    std::ostringstream text_;
};

struct ContextDeleter {
    // FFmpeg wants the address of the pointer so it can null it; here that is the by-value
    // parameter, not the one inside the `unique_ptr`.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
typedef std::unique_ptr<AVCodecContext, ContextDeleter> ContextPtr;

// An x264 context: it has generic options (threads, b) and private ones
// (crf, profile) reached through AV_OPT_SEARCH_CHILDREN.
ContextPtr x264_context() {
    // An FFmpeg built without libx264 gives an empty pointer, which the tests assert on. Passing
    // the codec to the allocation is what creates the private options with their defaults before
    // the encoder is opened.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    return ContextPtr(codec ? avcodec_alloc_context3(codec) : nullptr);
}

std::string option_text(void* object, const char* name) {
    uint8_t* value = nullptr;
    // On success FFmpeg hands over an allocated string that the caller must free, so the text is
    // copied before `av_free`.
    if (av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN, &value) < 0) return "<unset>";
    std::string text(reinterpret_cast<char*>(value));
    av_free(value);
    return text;
}

TEST(FFOptionsKey, GrammarTable) {
    struct Case {
        const char* kind;
        const char* key;
        bool matches;
        const char* name;
        const char* type;
    };
    // The whole key has to match: a character before "ffmpeg" or after the closing bracket refuses
    // it, and so does another kind or upper case. The name needs at least one character, while the
    // type between the brackets may be empty.
    const Case cases[] = {
        {"video", "ffmpeg/video/threads[int]", true, "threads", "int"},
        {"video", "ffmpeg/video/x264-params[str]", true, "x264-params", "str"},
        {"video", "ffmpeg/video/a:b_c[_x:y-z]", true, "a:b_c", "_x:y-z"},
        {"video", "ffmpeg/video/crf[]", true, "crf", ""},
        {"muxer", "ffmpeg/muxer/movflags[str]", true, "movflags", "str"},
        {"muxer", "ffmpeg/video/threads[int]", false, "", ""},
        {"video", "ffmpeg/video/threads[int]x", false, "", ""},
        {"video", "xffmpeg/video/threads[int]", false, "", ""},
        {"video", "ffmpeg/video/[int]", false, "", ""},
        {"video", "ffmpeg/video/thr eads[int]", false, "", ""},
        {"video", "ffmpeg/video/thr.eads[int]", false, "", ""},
        {"video", "ffmpeg/video/threads[in t]", false, "", ""},
        {"video", "ffmpeg/video/threads", false, "", ""},
        {"video", "FFMPEG/video/threads[int]", false, "", ""},
    };
    for (const Case& c : cases) {
        // Marker values show that a refused key leaves both output strings as they were.
        std::string name = "untouched";
        std::string type = "untouched";
        EXPECT_EQ(ffmpeg_option_regex(c.kind, c.key, name, type), c.matches) << c.key;
        EXPECT_EQ(name, c.matches ? c.name : "untouched") << c.key;
        EXPECT_EQ(type, c.matches ? c.type : "untouched") << c.key;
    }
}

TEST(FFOptionsApply, SetsEachTypeAndLogsEachMatch) {
    ContextPtr context = x264_context();
    ASSERT_TRUE(context);
    media_settings_ptr settings = media_settings::create();
    // The six video keys use each accepted spelling of a type once: int, str, float, integer,
    // double and string.
    settings->set("ffmpeg/video/threads[int]", "4");
    settings->set("ffmpeg/video/profile[str]", "high");
    settings->set("ffmpeg/video/crf[float]", "23.5");
    settings->set("ffmpeg/video/g[integer]", "-7");
    settings->set("ffmpeg/video/qcomp[double]", "0.25");
    settings->set("ffmpeg/video/preset[string]", "veryfast");
    // This key sorts before the video one, so a 9 applied by mistake would be overwritten by the
    // 4. The count of six log lines is what would reveal it.
    settings->set("ffmpeg/muxer/threads[int]", "9");
    settings->set("video-codec", "libx264");

    CapturedInfo log;
    apply_ffmpeg_options(context.get(), "video", settings);

    EXPECT_EQ(context->thread_count, 4);
    EXPECT_EQ(context->gop_size, -7);
    EXPECT_FLOAT_EQ(context->qcompress, 0.25f);
    EXPECT_EQ(option_text(context.get(), "profile"), "high");
    EXPECT_EQ(option_text(context.get(), "preset"), "veryfast");
    // The crf value lives in the encoder's private options and has no field in the context. 23.5
    // is exact in binary, so an equality check holds even if it is stored as a float.
    double crf = 0;
    ASSERT_GE(av_opt_get_double(context.get(), "crf", AV_OPT_SEARCH_CHILDREN, &crf), 0);
    EXPECT_DOUBLE_EQ(crf, 23.5);

    // Key order: crf, g, preset, profile, qcomp, threads; the muxer key and
    // the plain key do not take part.
    const std::vector<std::string> lines = log.lines();
    // Fatal on purpose, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("[corvane][info][", 0), 0u);
    EXPECT_EQ(CapturedInfo::message(lines[0]),
              "[ffmpeg video encoder] : set param \"crf\" : \"23.5\"");
    EXPECT_EQ(CapturedInfo::message(lines[5]),
              "[ffmpeg video encoder] : set param \"threads\" : \"4\"");
}

TEST(FFOptionsApply, UnknownTypesAndOptionsAreLoggedAndSkipped) {
    ContextPtr context = x264_context();
    ASSERT_TRUE(context);
    // Compared with the context's own default instead of a fixed number, which would tie the test
    // to that default.
    const int threads_before = context->thread_count;
    media_settings_ptr settings = media_settings::create();
    settings->set("ffmpeg/video/a-no-such-option[int]", "3");
    // An empty type, "bool" and the upper-case "INT" fit the key grammar but name no known type,
    // so none of 5, 6 or 7 may reach the thread count.
    settings->set("ffmpeg/video/threads[]", "5");
    settings->set("ffmpeg/video/threads[bool]", "6");
    settings->set("ffmpeg/video/threads[INT]", "7");
    // Refused by FFmpeg (out of range): ignored, the walk goes on.
    settings->set("ffmpeg/video/crf[double]", "-100");
    // Sorts after the unknown option and the refused crf, so a gop size of 12 proves that neither
    // ended the walk.
    settings->set("ffmpeg/video/g[int]", "12");

    CapturedInfo log;
    EXPECT_NO_THROW(apply_ffmpeg_options(context.get(), "video", settings));
    // One line for each key, including the five that had no effect.
    EXPECT_EQ(log.lines().size(), 6u);
    EXPECT_EQ(context->thread_count, threads_before);
    EXPECT_EQ(context->gop_size, 12);
}

TEST(FFOptionsApply, BadNumberStopsTheWalkAfterEarlierKeys) {
    struct Case {
        const char* type;
        const char* value;
        bool converts;
    };
    // Integers are converted as 64-bit: the first row is the lowest such value, the second is one
    // above the highest. Trailing text, an empty string, an unfinished exponent and a decimal
    // comma all fail, whereas infinities are accepted in either case.
    const Case cases[] = {
        {"int", "-9223372036854775808", true},
        {"int", "9223372036854775808", false},
        {"int", "12abc", false},
        {"int", "", false},
        {"integer", "1.5", false},
        {"double", "1e", false},
        {"double", "INF", true},
        {"float", "-infinity", true},
        {"float", "0,5", false},
    };
    for (const Case& c : cases) {
        ContextPtr context = x264_context();
        ASSERT_TRUE(context);
        media_settings_ptr settings = media_settings::create();
        // Sorted around the tested key: "b..." before, "zz..." after.
        settings->set("ffmpeg/video/bf[int]", "5");
        settings->set(std::string("ffmpeg/video/x[") + c.type + "]", c.value);
        settings->set("ffmpeg/video/zz[int]", "1");
        settings->set("ffmpeg/video/zzz-threads[int]", "1");
        // Makes the rows that convert throw as well, only later. Both branches therefore expect
        // the same exception, and the line count alone tells which key raised it.
        settings->set("ffmpeg/video/zzzz[int]", "x");
        CapturedInfo log;
        if (c.converts) {
            // The last key is never a number: the walk must reach it.
            EXPECT_THROW(apply_ffmpeg_options(context.get(), "video", settings),
                         boost::bad_lexical_cast)
                << c.value;
            // bf, x, zz, zzz-threads and zzzz: the failing key is counted too, since its line is
            // written before its value is converted.
            EXPECT_EQ(log.lines().size(), 5u) << c.value;
        } else {
            EXPECT_THROW(apply_ffmpeg_options(context.get(), "video", settings),
                         boost::bad_lexical_cast)
                << c.value;
            // Only bf and the tested key were reached.
            EXPECT_EQ(log.lines().size(), 2u) << c.value;
        }
        // Options set before the exception stay set; nothing is rolled back.
        EXPECT_EQ(context->max_b_frames, 5) << c.value;
    }
}

TEST(FFOptionsApply, NothingToApply) {
    ContextPtr context = x264_context();
    ASSERT_TRUE(context);
    CapturedInfo log;
    apply_ffmpeg_options(context.get(), "video", media_settings::create());
    // A null settings pointer is accepted and behaves like an empty settings object.
    apply_ffmpeg_options(context.get(), "video", media_settings_ptr());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
