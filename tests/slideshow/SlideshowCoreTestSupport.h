// Test helpers for the rendering core and the slideshow's audio-video source:
// a temporary folder of generated photos, a slideshow whose slides are test
// doubles (a photo and a motion set by the test), and a few motions.
#pragma once

#include "SlideshowTestSupport.h"

#include "../support/LogCapture.h"

#include "corvane/log.h"
#include "corvane/media_settings.h"
#include "corvane/slideshow2/common_slideshow_impl.h"
#include "corvane/slideshow2/gil_slideshow_av_source.h"
#include "corvane/slideshow2/gil_slideshow_core.h"
#include "corvane/slideshow2/ken_burns.h"
#include "corvane/slideshow2/photo.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace core_test {

using namespace corvane;
using namespace corvane::media;
using namespace corvane::media::slideshow2;

using temp_folder = slideshow_test::TempDir;

// A plain photo of one colour, with a red square in its top-left corner.
inline std::string make_colour_photo(const temp_folder& dir, const std::string& name, int w, int h,
                                     const std::string& colour) {
    std::ostringstream args;
    args << "-size " << w << "x" << h << " xc:" << colour << " -fill red -draw 'rectangle 0,0 "
         << w / 8 << "," << h / 8 << "' -quality 95";
    return slideshow_test::convert_photo(dir, name, args.str());
}

// Puts the picture where it is, unscaled, for the whole slide.
class identity_motion : public ken_burns_impl {
public:
    std::string name() const override { return "identity"; }
    ken_burns_transform start_transform() const override {
        return ken_burns_transform(1, 0, 0, 1, 0, 0);
    }
    ken_burns_transform end_transform() const override {
        return ken_burns_transform(1, 0, 0, 1, 0, 0);
    }
};

// A slide whose photo and motion the test sets.
class fake_slide_impl : public slide::Impl {
public:
    ControllerPtr open_photo(const std::string&, media_settings_ptr, slide::open_completion,
                             const std::string&) override {
        return ControllerPtr();
    }
    std::string get_properties() const override { return ""; }
    void rotate(int) override {}
    video_data_ptr thumbnail() const override { return video_data_ptr(); }
    slideshow2::ken_burns* ken_burns() override {
        ++motion_requests;
        return motion.get();
    }
    boost::shared_ptr<slideshow2::photo> photo() const override { return picture; }

    boost::shared_ptr<slideshow2::photo> picture;
    ken_burns_ptr motion;
    int motion_requests = 0;
};

inline fake_slide_impl& fake(const slide_ptr& s) {
    return *static_cast<fake_slide_impl*>(s->impl());
}

// A slideshow over test slides with a real rendering core and source.
class test_slideshow : public common_slideshow_settings_impl {
public:
    test_slideshow() {
        set_slide_factory([] { return boost::make_shared<slide>(new fake_slide_impl); });
        core_.set_owner(this);
        source_ = new gil_slideshow_av_source(&core_);
        holder_ = av_source_ptr(source_);
    }
    ~test_slideshow() override {
        holder_.reset();
        core_.picture_cache().shutdown();
    }

    av_source_ptr av_source() override { return holder_; }
    void set_audio_track(audio_track_ptr track) override { core_.set_audio_track(track); }
    void set_read_ahead(bool on) override { source_->set_read_ahead(on); }
    void on_change_timeline() override {
        ++timeline_changes;
        core_.on_change_timeline();
    }
    void on_change_video_format() override { core_.on_change_video_format(); }

    void apply(const std::map<std::string, std::string>& values) {
        media_settings_ptr s = media_settings::create();
        for (const auto& kv : values) s->set(kv.first, kv.second);
        apply_settings(s);
    }

    // Adds a slide showing `photo_path` (empty: no photo) with `motion`
    // (null: the identity).
    slide_ptr add(const std::string& photo_path, ken_burns_ptr motion = ken_burns_ptr()) {
        slide_ptr s = insert_slide(added_++);
        if (!photo_path.empty()) fake(s).picture = boost::make_shared<gil_photo>(photo_path, false);
        fake(s).motion = motion ? motion : boost::make_shared<identity_motion>();
        return s;
    }

    gil_slideshow_core& core() { return core_; }
    gil_slideshow_av_source& source() { return *source_; }
    int timeline_changes = 0;

private:
    gil_slideshow_core core_;
    gil_slideshow_av_source* source_;
    av_source_ptr holder_;
    std::size_t added_ = 0;
};

using log_capture = corvane_test::LevelLogCapture;

// The frame's bytes, row by row.
inline std::vector<std::uint8_t> frame_bytes(gil_slideshow_core& core) {
    const auto& img = core.target();
    const auto v = boost::gil::const_view(img);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(img.width() * img.height() * 3));
    for (std::ptrdiff_t y = 0; y < v.height(); ++y)
        for (std::ptrdiff_t x = 0; x < v.width(); ++x) {
            const auto p = v(x, y);
            out.push_back(p[0]);
            out.push_back(p[1]);
            out.push_back(p[2]);
        }
    return out;
}

inline boost::gil::rgb8_pixel_t pixel(gil_slideshow_core& core, int x, int y) {
    return boost::gil::const_view(core.target())(x, y);
}

inline bool is_black(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes)
        if (b) return false;
    return true;
}

}  // namespace core_test
