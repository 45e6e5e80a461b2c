// The FFmpeg demultiplexer.
#include "VQFFMediaSplitter.h"

#include "VQFFInput.h"
#include "VQFFStreamInfo.h"
#include "corvane/errors.h"

#include <boost/smart_ptr/make_shared.hpp>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace corvane {
namespace media {

namespace details {

// Opens an input through FFmpeg and turns it into a run of packets, each tagged with the media
// type, time base and frame rate of its stream. The constructors all go through set_up, which
// fills three tables indexed by stream number; read_packet pulls a frame, looks its stream up
// there and wraps both. The end of input comes back as an empty pointer plus a flag, while other
// failures throw. A splitter built over an empty context can exist, but reading or seeking with it
// throws.
AVPacketPtr vq_av_read_frame(AVFormatContext* context, bool& eof) {
    if (!context) BOOST_THROW_EXCEPTION(errors::invalid_operation());
    eof = false;
    AVPacketPtr packet = vq_av_create_packet();
    int rc;
    do {
        // One packet serves every retry, as av_read_frame leaves it blank when it fails.
        rc = av_read_frame(context, packet.get());
    } while (rc == AVERROR(EAGAIN));
    if (rc >= 0) {
        // Demuxers hand out counted buffers already; this only makes sure.
        av_packet_make_refcounted(packet.get());
        return packet;
    }
    if (rc == AVERROR_EOF || rc == AVERROR(EIO)) {
        eof = true;
        return AVPacketPtr();
    }
    CORVANE_THROW_CALL(media_splitter::error(), rc, "av_read_frame");
}

void vq_av_seek_frame(AVFormatContext* context, int stream_index, vq_ts_t time_stamp, int flags) {
    if (!context) BOOST_THROW_EXCEPTION(errors::invalid_operation());
    const int rc = av_seek_frame(context, stream_index, time_stamp, flags);
    if (rc < 0) CORVANE_THROW_CALL(media_splitter::error(), rc, "av_seek_frame");
}

}  // namespace details

namespace {

const AVInputFormat* find_format(const std::string& name) {
    // An unknown name gives no format, so FFmpeg probes.
    return name.empty() ? nullptr : av_find_input_format(name.c_str());
}

}  // namespace

av_media_splitter_impl::av_media_splitter_impl(const char* path) {
    set_up(details::vq_av_open_input_file(path, nullptr, nullptr), true);
}

av_media_splitter_impl::av_media_splitter_impl(const InputStreamPtr& stream,
                                               const std::string& format, const std::string& name) {
    set_up(details::vq_av_open_input_file(stream, find_format(format), nullptr,
                                          name.empty() ? "inputstream" : name.c_str()),
           true);
}

av_media_splitter_impl::av_media_splitter_impl(const AVFormatContextPtr& context) {
    set_up(context, false);
}

av_media_splitter_impl::~av_media_splitter_impl() {
    // The file description reads the context; let it go first.
    fileInfo_.reset();
    formatContext_.reset();
}

void av_media_splitter_impl::set_up(const AVFormatContextPtr& context, bool find_stream_info) {
    // Probing reads ahead and can fill in codec parameters and rates, so it has to come before the
    // tables copy them.
    if (context && find_stream_info) details::vq_av_find_stream_info(context.get());
    if (context) fileInfo_ = boost::make_shared<ff_file_info_general>(context.get());
    codecTypes_.clear();
    timeBases_.clear();
    frameRates_.clear();
    formatContext_ = context;
    extend_tables();
    eof_ = false;
}

void av_media_splitter_impl::extend_tables() {
    if (!formatContext_) return;
    const AVFormatContext* context = formatContext_.get();
    // Starting at the current table length keeps the old entries and adds the rest: with 2 entries
    // and nb_streams 3, only stream 2 is appended. The three tables grow together, so the size of
    // one stands for all.
    for (unsigned i = static_cast<unsigned>(codecTypes_.size()); i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        codecTypes_.push_back(stream->codecpar ? stream->codecpar->codec_type : 0);
        timeBases_.push_back({stream->time_base.num, stream->time_base.den});
        frameRates_.push_back({stream->r_frame_rate.num, stream->r_frame_rate.den});
    }
}

media_packet_ptr av_media_splitter_impl::read_packet() {
    for (;;) {
        bool eof = false;
        AVPacketPtr packet = details::vq_av_read_frame(formatContext_.get(), eof);
        // Stored on every read that returns, so a successful read after a seek clears an earlier
        // end.
        eof_ = eof;
        if (!packet) return media_packet_ptr();
        // Demuxers such as MPEG-PS add streams while reading.
        const int index = packet->stream_index;
        // Index 2 against tables of 2 entries triggers an extension; if the context now has 3
        // streams the packet goes through, otherwise it is dropped and the loop reads the next
        // one. A negative index is dropped at once.
        if (index >= 0 && static_cast<std::size_t>(index) >= codecTypes_.size()) extend_tables();
        if (index < 0 || static_cast<std::size_t>(index) >= codecTypes_.size()) continue;
        return boost::make_shared<ff_media_packet>(packet, codecTypes_[index], timeBases_[index],
                                                   frameRates_[index]);
    }
}

void av_media_splitter_impl::seek(vq_ts_t time_stamp) {
    // Stream -1 lets FFmpeg choose the reference stream and makes the time stamp count in
    // AV_TIME_BASE units, microseconds: 2.5 seconds is 2500000. eof_ keeps its value until the
    // next read.
    details::vq_av_seek_frame(formatContext_.get(), -1, time_stamp, 0);
}

stream_info_ptr av_media_splitter_impl::get_stream_info(unsigned int index) const {
    if (!formatContext_) BOOST_THROW_EXCEPTION(errors::invalid_operation());
    const AVFormatContext* context = formatContext_.get();
    // Checked against the live stream count, not the tables, so a stream found while reading can
    // be described even before the tables list it.
    if (index >= context->nb_streams) BOOST_THROW_EXCEPTION(errors::invalid_argument());
    return boost::make_shared<ff_stream_info>(context, context->streams[index]);
}

ff_media_splitter::ff_media_splitter(const char* path)
    : media_splitter(new av_media_splitter_impl(path)) {}

ff_media_splitter::ff_media_splitter(const InputStreamPtr& stream)
    : media_splitter(new av_media_splitter_impl(stream, std::string())) {}

ff_media_splitter::ff_media_splitter(const InputStreamPtr& stream, const std::string& format,
                                     const std::string& name)
    : media_splitter(new av_media_splitter_impl(stream, format, name)) {}

ff_media_splitter::ff_media_splitter(const AVFormatContextPtr& context)
    : media_splitter(new av_media_splitter_impl(context)) {}

media_splitter_ptr ff_media_splitter::create(const char* path) {
    return boost::make_shared<ff_media_splitter>(path);
}

media_splitter_ptr ff_media_splitter::create(const InputStreamPtr& stream,
                                             const std::string& format, const std::string& name) {
    return boost::make_shared<ff_media_splitter>(stream, format, name);
}

}  // namespace media
}  // namespace corvane
