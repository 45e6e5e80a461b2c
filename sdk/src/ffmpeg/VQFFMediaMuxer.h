// The FFmpeg container muxer.
//
// Writes encoded packets into a container file through libavformat. It
// never encodes: each output stream copies its parameters from one encoder's
// codec context at open(), and packets are then only re-stamped from their
// own time base to the stream's and interleaved. Internal to corvane_media.
#pragma once

#include "VQFFHandles.h"
#include "corvane/media/media_muxer.h"
#include "corvane/media_settings.h"

#include <string>
#include <vector>

namespace corvane {
namespace media {

class ff_simple_media_muxer_impl : public media_muxer::Impl {
public:
    // Builds the output context for the libavformat short name `format_name`
    // and one stream per codec context (AVCodecContext*, owned by encoders;
    // entry i feeds stream i). Codec contexts of containers that want global
    // headers get AV_CODEC_FLAG_GLOBAL_HEADER here, before their encoders
    // open. Throws media_muxer::error_invalid_format for an unknown name and
    // media_muxer::error "failed" when FFmpeg cannot make the context or a
    // stream. Nothing is created on disk.
    ff_simple_media_muxer_impl(const std::string& format_name, const std::string& path,
                               std::vector<void*> codec_contexts);
    ~ff_simple_media_muxer_impl() override;

    // Keys "ffmpeg/muxer/<option>[<type>]" go to the format context and the
    // container's private options; unknown options are ignored, a value that
    // does not convert throws boost::bad_lexical_cast.
    void set_options(const media_settings_ptr& settings) override;
    // Keys "metadata:<tag>" set the file's tag <tag>.
    void set_metadata(const media_settings_ptr& settings) override;
    // Stream parameters, file creation (an existing file is overwritten),
    // header. Throws media_muxer::error (inconsistent streams or codecs, or
    // already opened or closed), error_create_file, error_write_header.
    void open() override;
    using media_muxer::Impl::write_packet;
    // Throws media_muxer::error "failed" before open() or after close(),
    // media_muxer::error for a stream index the muxer does not have, and
    // error_write_packet when FFmpeg refuses the packet (the muxer stays
    // usable). A null packet writes nothing.
    void write_packet(media_packet_ptr packet, int stream_index) override;
    // Trailer, then the file and context are released. A failed trailer
    // throws error_write_trailer after the file has been released (FFmpeg
    // cannot be asked for the trailer twice). A second call does nothing.
    void close() override;

    AVFormatContext* format_context() const { return formatContext_.get(); }

private:
    std::vector<void*> externalCodecs_;
    AVFormatContextPtr formatContext_;
    std::string fileName_;
    bool opened_ = false;
    media_settings_ptr options_;
};

class ff_simple_media_muxer : public media_muxer {
public:
    ff_simple_media_muxer(const std::string& format_name, const std::string& path,
                          std::vector<void*> codec_contexts);
};

}  // namespace media
}  // namespace corvane
