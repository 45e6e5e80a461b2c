// The FFmpeg container muxer.
#include "VQFFMediaMuxer.h"

#include "VQFFOptions.h"
#include "VQFFSetup.h"
#include "corvane/log.h"

#include <boost/algorithm/string/split.hpp>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace corvane {
namespace media {

namespace {

// Runs when the last holder of the context lets go. avformat_free_context does not close the I/O
// handle, so the file has to be closed first. avio_closep also nulls pb, so after close() has
// closed the file this finds nothing left to close. AVFMT_NOFILE formats do their own I/O, and
// their pb is left alone.
void _AVOutputFormatContextDestruct(AVFormatContext* context) {
    if (!context) return;
    if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE) && context->pb)
        avio_closep(&context->pb);
    avformat_free_context(context);
}

// Only the short name decides, never the path's extension: "mp4" with a path ending in .mkv still
// gives MP4. The result is a static libavformat object that nobody frees.
const AVOutputFormat* vq_av_guess_format(const std::string& short_name) {
    const AVOutputFormat* format = av_guess_format(short_name.c_str(), nullptr, nullptr);
    if (!format)
        BOOST_THROW_EXCEPTION(media_muxer::error_invalid_format()
                              << boost::errinfo_api_function("av_guess_format"));
    return format;
}

// The file name becomes the context's url: containers that reopen their
// output to finish it (the MP4 index moved to the front) need it.
AVFormatContextPtr vq_avformat_alloc_output_context2(const AVOutputFormat* format,
                                                     const std::string& file_name) {
    AVFormatContext* context = nullptr;
    const int rc = avformat_alloc_output_context2(&context, format, nullptr, file_name.c_str());
    // The holder takes the context before the check, so the throw below cannot leak it; the
    // deleter accepts null.
    AVFormatContextPtr holder(context, &_AVOutputFormatContextDestruct);
    if (rc < 0 || !context)
        CORVANE_THROW_CALL(media_muxer::error("failed"), rc < 0 ? rc : 0,
                           "avformat_alloc_output_context2");
    return holder;
}

AVFormatContextPtr vq_av_create_output_format_context(const std::string& format_name,
                                                      const std::string& file_name,
                                                      std::vector<void*> codecs) {
    AVFormatContextPtr context =
        vq_avformat_alloc_output_context2(vq_av_guess_format(format_name), file_name);
    // A null entry still gets its stream, which keeps stream i paired with entry i; open() is
    // where a null codec is refused.
    for (void* p : codecs) {
        if (!avformat_new_stream(context.get(), nullptr))
            BOOST_THROW_EXCEPTION(media_muxer::error("failed")
                                  << boost::errinfo_api_function("avformat_new_stream"));
        // With this flag an encoder puts its stream headers into extradata when it opens, and
        // open() later copies them from there into the stream's parameters. Set after the encoder
        // has opened, it would come too late.
        if (p && (context->oformat->flags & AVFMT_GLOBALHEADER))
            static_cast<AVCodecContext*>(p)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return context;
}

// libavformat takes over the packet's reference and may hold the data back until the other streams
// catch up in dts order. The caller is left with a blank packet, on failure too, so an error
// reported here can stem from a packet handed in earlier.
void do_interleaved_write_packet(AVPacket* packet, AVFormatContext* context) {
    const int rc = av_interleaved_write_frame(context, packet);
    if (rc < 0)
        CORVANE_THROW_CALL(media_muxer::error_write_packet(), rc, "av_interleaved_write_frame");
}

}  // namespace

ff_simple_media_muxer_impl::ff_simple_media_muxer_impl(const std::string& format_name,
                                                       const std::string& path,
                                                       std::vector<void*> codec_contexts)
    : formatContext_(vq_av_create_output_format_context(format_name, path, codec_contexts)),
      fileName_(path) {
    // Moved in the body, not in the initializer list: externalCodecs_ is declared before
    // formatContext_ and so is initialized first, and a move there would leave the builder an
    // empty vector and a container without streams.
    externalCodecs_ = std::move(codec_contexts);
}

// Without a prior close() no trailer is written; the context's deleter still closes the file.
ff_simple_media_muxer_impl::~ff_simple_media_muxer_impl() = default;

void ff_simple_media_muxer_impl::set_options(const media_settings_ptr& settings) {
    if (!formatContext_) BOOST_THROW_EXCEPTION(media_muxer::error("failed"));
    options_ = media_settings::copy(settings);
    // The values land directly on the context, which is why open() passes no option dictionary to
    // avformat_write_header. What the header depends on must therefore be set before open().
    apply_ffmpeg_options(formatContext_.get(), "muxer", settings);
}

void ff_simple_media_muxer_impl::set_metadata(const media_settings_ptr& settings) {
    if (!formatContext_) BOOST_THROW_EXCEPTION(media_muxer::error("failed"));
    const media_settings_ptr copy = media_settings::copy(settings);
    static const char prefix[] = "metadata:";
    for (const auto& entry : *copy) {
        const std::string& key = entry.first;
        // Compares the first 9 characters; a shorter key simply does not match.
        if (key.compare(0, sizeof prefix - 1, prefix) != 0) continue;
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, key, [](char c) { return c == ':'; });
        // "metadata:title" splits into "metadata" and "title", so the entry's value becomes the
        // tag title. av_dict_set copies both strings and replaces an earlier value of the same
        // tag.
        if (pieces.size() >= 2)
            av_dict_set(&formatContext_->metadata, pieces[1].c_str(), entry.second.c_str(), 0);
    }
}

// The encoders must be open by now, since the parameters copied here include the extradata they
// produce on opening.
void ff_simple_media_muxer_impl::open() {
    static const char tag[] = "[ff_simple_media_muxer_impl::open] ";
    // A second open, or one after close, is outside the muxer's life cycle.
    if (!formatContext_ || opened_) BOOST_THROW_EXCEPTION(media_muxer::error("failed"));
    AVFormatContext* context = formatContext_.get();
    // Equal counts let one index serve both lists in the loop below.
    if (context->nb_streams != externalCodecs_.size()) {
        const std::string text = std::string(tag) + "nb_streams and externalCodecs_ must be same";
        log_error.line(text);
        BOOST_THROW_EXCEPTION(media_muxer::error(text));
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (!stream) {
            log_error.line(tag, "null stream (", i, ")");
            BOOST_THROW_EXCEPTION(media_muxer::error(std::string(tag) + "null stream"));
        }
        auto* codec = static_cast<AVCodecContext*>(externalCodecs_[i]);
        if (!codec) {
            log_error.line(tag, "null codec (", i, ")");
            BOOST_THROW_EXCEPTION(media_muxer::error(std::string(tag) + "null codec"));
        }
        // Only a request: avformat_write_header may pick another time base for the stream, so
        // write_packet reads it back from the stream for each packet.
        stream->time_base = codec->time_base;
        const int rc = avcodec_parameters_from_context(stream->codecpar, codec);
        if (rc < 0) {
            log_error.line(tag, "avcodec_parameters_from_context failed (", rc, ")");
            CORVANE_THROW_CALL(media_muxer::error_write_header(), rc,
                               "avcodec_parameters_from_context");
        }
        // The stream keeps its own pixel aspect ratio beside the one the call above put into
        // codecpar.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
            stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    }
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        const int rc =
            avio_open2(&context->pb, fileName_.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (rc < 0) {
            log_error.line(tag, "avio_open failed (", rc, ")");
            CORVANE_THROW_CALL(media_muxer::error_create_file(), rc, "avio_open");
        }
    }
    const int rc = avformat_write_header(context, nullptr);
    if (rc < 0) {
        log_error.line(tag, "avformat_write_header failed (", rc, ")");
        CORVANE_THROW_CALL(media_muxer::error_write_header(), rc, "avformat_write_header");
    }
    // Set only once the header is written, because av_write_trailer may not run without one. After
    // a failed open(), close() just releases the context.
    opened_ = true;
}

void ff_simple_media_muxer_impl::write_packet(media_packet_ptr packet, int stream_index) {
    if (!opened_) BOOST_THROW_EXCEPTION(media_muxer::error("failed"));
    if (!packet) return;
    AVFormatContext* context = formatContext_.get();
    if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context->nb_streams)
        BOOST_THROW_EXCEPTION(media_muxer::error("invalid stream index"));
    const int size = packet->size();
    const uint8_t* data = packet->data();
    if (size > 0 && !data) BOOST_THROW_EXCEPTION(media_muxer::error_write_packet());

    // The payload is copied into a buffer of the packet's own, so libavformat can queue it after
    // the caller's packet is gone.
    const AVPacketPtr out = details::vq_av_create_packet();
    const int rc = av_new_packet(out.get(), size);
    if (rc < 0) CORVANE_THROW_CALL(media_muxer::error("failed"), rc, "av_new_packet");
    if (size > 0) std::memcpy(out->data, data, static_cast<std::size_t>(size));
    out->pts = packet->pts();
    out->dts = packet->dts();
    out->duration = packet->duration();
    out->flags = packet->flags();
    out->stream_index = stream_index;
    const vq_rational_t from = packet->time_base();
    // With a packet base of 1/25 and a stream base of 1/1000, pts 50 becomes 2000 and duration 1
    // becomes 40. Unset time stamps stay unset.
    av_packet_rescale_ts(out.get(), AVRational{from.num, from.den},
                         context->streams[stream_index]->time_base);
    do_interleaved_write_packet(out.get(), context);
}

void ff_simple_media_muxer_impl::close() {
    AVFormatContext* context = formatContext_.get();
    if (context && context->pb && context->pb->write_flag && opened_) {
        // av_write_trailer tears the container's state down whatever its
        // result, so it is never called twice: a failed trailer still ends
        // the muxer and releases the file before the failure is reported.
        opened_ = false;
        // Also writes out the packets still waiting to be interleaved, so it must come before the
        // file is closed.
        const int rc = av_write_trailer(context);
        if (rc < 0) {
            formatContext_.reset();
            CORVANE_THROW_CALL(media_muxer::error_write_trailer(), rc, "av_write_trailer");
        }
        // The last buffered bytes go out with the close, which tells
        // whether they were written.
        if (!(context->oformat->flags & AVFMT_NOFILE)) {
            const int closed = avio_closep(&context->pb);
            if (closed < 0) {
                // Dropping the context before the throw makes a later close() do nothing and a
                // later write_packet() or open() throw.
                formatContext_.reset();
                CORVANE_THROW_CALL(media_muxer::error_write_trailer(), closed, "avio_closep");
            }
        }
    }
    formatContext_.reset();
}

// The impl builds its context at once, so an unknown format name already throws from this
// constructor.
ff_simple_media_muxer::ff_simple_media_muxer(const std::string& format_name,
                                             const std::string& path,
                                             std::vector<void*> codec_contexts)
    : media_muxer(new ff_simple_media_muxer_impl(format_name, path, std::move(codec_contexts))) {}

}  // namespace media
}  // namespace corvane
