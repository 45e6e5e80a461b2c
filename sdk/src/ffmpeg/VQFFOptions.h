// Raw FFmpeg options carried in media settings.
//
// A settings key "ffmpeg/<kind>/<name>[<type>]" asks that the FFmpeg option
// <name> be set, with the key's value, on the FFmpeg object of that kind: the
// video encoder's codec context ("video") or the muxer's format context
// ("muxer"). Type words: "string"/"str", "int"/"integer", "float"/"double";
// any other word (or none) is logged and sets nothing.
//
// Internal to corvane_media. Runs on the caller's thread; the settings must
// not change during a walk.
#pragma once

#include "corvane/media_settings.h"

#include <string>

namespace corvane {
namespace media {

// Full match of `key` against the option-key pattern of `kind` (put into the
// pattern unescaped). On a match returns true and sets `name` and `type`;
// otherwise returns false and leaves them untouched. A failing regex engine
// throws corvane::CurrentRegexError.
bool ffmpeg_option_regex(const std::string& kind, const std::string& key, std::string& name,
                         std::string& type);

// Applies every matching key of `settings`, in key order, to `object`, which
// must be an FFmpeg structure with an AVClass (AVCodecContext,
// AVFormatContext). Each match writes one info line first. FFmpeg's answer is
// ignored: an unknown option or a refused value changes nothing. A value that
// does not convert in full to its type throws boost::bad_lexical_cast; keys
// before it stay applied. A null `settings` applies nothing.
void apply_ffmpeg_options(void* object, const std::string& kind,
                          const media_settings_ptr& settings);

}  // namespace media
}  // namespace corvane
