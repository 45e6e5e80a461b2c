// A slideshow that keeps every settings object handed to apply_settings and
// forwards everything to a real engine slideshow, so a test sees both what
// the preferences sent and what the engine made of it.
#pragma once

#include "AppTestSupport.h"

#include <corvane/media_settings.h>
#include <corvane/slideshow2/slideshow.h>

#include <boost/make_shared.hpp>

#include <map>
#include <string>
#include <vector>

namespace app_test {

using SettingsRecord = std::map<std::string, std::string>;

class RecordingSlideshowImpl : public corvane::media::slideshow2::slideshow::Impl {
public:
    explicit RecordingSlideshowImpl(corvane::media::slideshow2::slideshow_ptr real)
        : real_(std::move(real)) {}

    corvane::media::av_source_ptr av_source() override { return real_->av_source(); }
    corvane::media::slideshow2::slide_ptr insert_slide(std::size_t index) override {
        return real_->insert_slide(index);
    }
    void move_slide(std::size_t from, std::size_t to) override { real_->move_slide(from, to); }
    void remove_slide(std::size_t index) override { real_->remove_slide(index); }
    corvane::media::slideshow2::slide_ptr get_slide(std::size_t index) override {
        return real_->get_slide(index);
    }
    std::size_t slides_count() override { return real_->slides_count(); }
    std::size_t index_of(corvane::media::slideshow2::slide_ptr slide) const override {
        return real_->index_of(slide);
    }
    void clear_slides() override { real_->clear_slides(); }
    void set_audio_track(corvane::media::audio_track_ptr track) override {
        real_->set_audio_track(track);
    }
    void apply_settings(corvane::media_settings_ptr settings) override {
        SettingsRecord record;
        for (const auto& entry : *settings) record[entry.first] = entry.second;
        applied.push_back(record);
        real_->apply_settings(settings);
    }
    void set_read_ahead(bool on) override { real_->set_read_ahead(on); }
    void on_change_timeline() override {}
    void on_change_video_format() override {}

    std::vector<SettingsRecord> applied;

private:
    corvane::media::slideshow2::slideshow_ptr real_;
};

// The front and a view of its recording implementation.
struct RecordingSlideshow {
    RecordingSlideshow() : impl(new RecordingSlideshowImpl(makeSlideshow())) {
        front = boost::make_shared<corvane::media::slideshow2::slideshow>(impl);
    }
    RecordingSlideshowImpl* impl;
    corvane::media::slideshow2::slideshow_ptr front;
};

}  // namespace app_test
