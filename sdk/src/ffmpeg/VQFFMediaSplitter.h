// The FFmpeg demultiplexer behind ff_media_splitter and its call wrappers.
//
// Internal to corvane_media: it exposes libavformat types.
#pragma once

#include "VQFFMediaPacket.h"
#include "corvane/media/media_splitter.h"

#include <vector>

namespace corvane {
namespace media {

namespace details {

// The next packet, owning its bytes, retrying at once while FFmpeg asks to.
// At the end of the input or on an I/O error: `eof` true and an empty
// pointer. Throws errors::invalid_operation for a null context and
// media_splitter::error ("av_read_frame", negated result) for any other
// failure.
AVPacketPtr vq_av_read_frame(AVFormatContext* context, bool& eof);
// av_seek_frame; errors::invalid_operation for a null context,
// media_splitter::error ("av_seek_frame", negated result) when refused.
void vq_av_seek_frame(AVFormatContext* context, int stream_index, vq_ts_t time_stamp, int flags);

}  // namespace details

class av_media_splitter_impl : public media_splitter::Impl {
public:
    // Opens the input (see ff_media_splitter) and builds the per-stream
    // tables.
    explicit av_media_splitter_impl(const char* path);
    av_media_splitter_impl(const InputStreamPtr& stream, const std::string& format,
                           const std::string& name = std::string());
    explicit av_media_splitter_impl(const AVFormatContextPtr& context);
    ~av_media_splitter_impl() override;

    media_packet_ptr read_packet() override;
    void seek(vq_ts_t time_stamp) override;
    file_info_general_ptr file_info() override { return fileInfo_; }
    stream_info_ptr get_stream_info(unsigned int index) const override;
    bool eof() override { return eof_; }

private:
    void set_up(const AVFormatContextPtr& context, bool find_stream_info);
    // Adds table entries for streams the demuxer found after set-up.
    void extend_tables();

    AVFormatContextPtr formatContext_;
    file_info_general_ptr fileInfo_;
    bool eof_ = false;
    std::vector<int> codecTypes_;
    std::vector<vq_rational_t> timeBases_;
    std::vector<vq_rational_t> frameRates_;
};

}  // namespace media
}  // namespace corvane
