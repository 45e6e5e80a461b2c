// A media file offered as an audio-video source.
//
// av_video_file opens a file and serves its first video stream as pictures
// 640 pixels wide in packed 24-bit RGB (height in proportion, truncated) and
// its first audio stream as 44100 Hz signed 16-bit stereo. It has no thread
// of its own: a reader whose side has no packet queued makes the source read
// the next packet of the file, which lands in the video or the audio queue,
// and decodes and converts inside read(). At the end of the file the pictures
// and samples the decoder and resampler still hold are delivered before the
// side reports its end. The application previews music files through it.
//
// One thread at a time uses a file source and both of its sides (a read on
// one side may demultiplex for the other). Pictures returned by the video
// side share the converter's one destination picture: the next video read or
// skip overwrites it, so a reader that keeps a picture clones it.
//
// Video time stamps are the stream's own; audio time stamps count the
// samples delivered since the last seek (from the seek's time). Errors of the
// splitter, decoders and converters pass out of read() and seek() unchanged.
#pragma once

#include "corvane/media/media_source.h"

#include <boost/shared_ptr.hpp>

namespace corvane {
namespace media {

class av_video_file;
typedef boost::shared_ptr<av_video_file> av_video_file_ptr;

class av_video_file : public av_source {
public:
    // Opens `path` (UTF-8, handed to the demultiplexer unchanged). A side
    // whose stream is missing is null; a file with neither is a valid, empty
    // source. Throws the splitter's errors (errors::failure for a file that
    // cannot be opened or analysed), errors::failure with the text of
    // audio_track_file::refusal() and the path as boost::errinfo_file_name
    // for an audio stream that no music track plays (its rate and channels
    // before any decoder or resampler is set up, its sample size once the
    // decoder is open), and decoder::create_error when a chosen stream's
    // decoder is missing or refuses to open.
    explicit av_video_file(const char* path);

    // A new source in a shared pointer; errors as for the constructor.
    static av_video_file_ptr create(const char* path);
};

}  // namespace media
}  // namespace corvane
