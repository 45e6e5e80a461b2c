#include "app/viewmodels/Player.h"

#include <corvane/media_settings.h>

#include <algorithm>
#include <string>

namespace ViewModel {

namespace {

constexpr int kMaxSurfaceHeight = 480;

void applySetting(const corvane::media::slideshow2::slideshow_ptr& slideshow, const char* key,
                  const std::string& value) {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set(key, value);
    slideshow->apply_settings(settings);
}

}  // namespace

Player::Player(const corvane::media::slideshow2::slideshow_ptr& slideshow) : slideshow_(slideshow) {
    setSurfaceHeight(kMaxSurfaceHeight);
}

void Player::setSurface(Multimedia::Qml::VideoSurface* surface) {
    surface_ = surface;
    player_.setSurface(surface);
}

void Player::setSurfaceHeight(int height) {
    height = std::min(height, kMaxSurfaceHeight);
    if (height == surfaceHeight_) return;
    surfaceHeight_ = height;
    applySetting(slideshow_, "frame-height", std::to_string(height));
}

Player::~Player() {
    letGo();
}

void Player::initialize() {
    applySetting(slideshow_, "video-frame-rate", "25");
    const corvane::media::av_source_ptr source = slideshow_->av_source();
    // On the player's worker, before it opens the source: a seek may wait for
    // the music's file, and the read-ahead must not change under a read. A
    // render still reading the source is waited for there.
    player_.runOnWorker([slideshow = slideshow_, source, holds = holdsSource_] {
        if (!*holds) {
            slideshow->source_use().acquire();
            *holds = true;
        }
        if (source) source->seek(0);
        slideshow->set_read_ahead(true);
    });
    // The source lives in the slideshow: the player's worker holds both.
    if (source) player_.setSource(corvane::media::av_source_ptr(slideshow_, source.get()));
}

void Player::deinitialize() {
    player_.pause();
    player_.setTime(0);
    player_.setSource(corvane::media::av_source_ptr());
    letGo();
}

void Player::letGo() {
    // After the player's worker let go of the source.
    player_.runOnWorker([slideshow = slideshow_, holds = holdsSource_] {
        if (!*holds) return;
        slideshow->set_read_ahead(false);
        *holds = false;
        slideshow->source_use().release();
    });
}

}  // namespace ViewModel
