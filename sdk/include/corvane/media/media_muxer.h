// Muxers: the last stage of a render.
//
// A muxer receives encoded packets of one or more streams in the order the
// caller produces them and writes them into one output file. Callers get one
// by name from media_muxer_creator (an FFmpeg container, "ffmpeg/<short
// name>", or the raw concatenation of payloads, "corvane/ppm") and never name
// an implementation.
//
// Calling order: creation, optionally set_options and set_metadata, open, any
// number of write_packet, then close. close() reports a failed finish (for
// instance a trailer that cannot be written); dropping the last handle
// without close() still finishes the file, but can only log a failure. One
// muxer is used by one thread at a time and for one file.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/media_packet.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace corvane {

class media_settings;
typedef boost::shared_ptr<media_settings> media_settings_ptr;

namespace media {

class media_muxer;
typedef boost::shared_ptr<media_muxer> media_muxer_ptr;

class media_muxer : public interface_base {
public:
    // Every muxer failure; the sub-kinds tell the cause apart.
    class error : public errors::error {
    public:
        explicit error(const std::string& message) : errors::vq_error("muxer : " + message) {}

    protected:
        error() = default;
    };
    class error_create_file : public error {
    public:
        error_create_file() : errors::vq_error("muxer : create file error") {}
    };
    class error_invalid_format : public error {
    public:
        error_invalid_format() : errors::vq_error("muxer : invalid format") {}
    };
    class error_write_header : public error {
    public:
        error_write_header() : errors::vq_error("muxer : write header error") {}
    };
    class error_write_packet : public error {
    public:
        error_write_packet() : errors::vq_error("muxer : write packet error") {}
    };
    class error_write_trailer : public error {
    public:
        error_write_trailer() : errors::vq_error("muxer : write trailer error") {}
    };

    class Impl : public impl_base {
    public:
        // Defaults throw errors::not_implemented.
        virtual void set_options(const media_settings_ptr& settings);
        virtual void set_metadata(const media_settings_ptr& settings);
        virtual void open() {}
        // Writes to the packet's own stream.
        virtual void write_packet(media_packet_ptr packet);
        virtual void write_packet(media_packet_ptr packet, int stream_index) = 0;
        virtual void close() {}
    };

    // Takes ownership of `impl`.
    explicit media_muxer(Impl* impl) : impl_(impl) {}
    // Closes the muxer; a failure is logged ("[media_muxer::~media_muxer]
    // close failed") and goes no further.
    ~media_muxer() override;
    media_muxer(const media_muxer&) = delete;
    media_muxer& operator=(const media_muxer&) = delete;

    // Muxer options; before open(). Throws errors::not_implemented where the
    // muxer has none.
    void set_options(const media_settings_ptr& settings) { impl_->set_options(settings); }
    // File metadata ("metadata:<tag>" keys); before open().
    void set_metadata(const media_settings_ptr& settings) { impl_->set_metadata(settings); }
    // Creates the output and writes what precedes the packets.
    void open() { impl_->open(); }
    void write_packet(media_packet_ptr packet) { impl_->write_packet(std::move(packet)); }
    // Video is stream 0 and audio stream 1 as the renderer uses them.
    void write_packet(media_packet_ptr packet, int stream_index) {
        impl_->write_packet(std::move(packet), stream_index);
    }
    // Writes what follows the packets and releases the file. Throws
    // error_write_trailer (or error_write_packet for the raw file) when the
    // file cannot be finished. A second close does nothing.
    void close() {
        if (impl_) impl_->close();
    }

    // Replaces the implementation, deleting the previous one first.
    void reset_impl(Impl* impl);

private:
    Impl* impl_;
};

// Muxers by name: "corvane/ppm" (raw file; codec contexts ignored) or
// "ffmpeg/<libavformat short name>" (one stream per codec context, in order;
// each is an encoder's AVCodecContext, which the muxer keeps but never frees).
// Further "/" parts are ignored; letter case matters.
class media_muxer_creator {
public:
    // Not a media_muxer::error: a name of no known form.
    class error_invalid_format : public virtual errors::error {
    public:
        error_invalid_format() = default;
    };

    // Throws error_invalid_format before anything is created for a name of
    // no known form; the muxers' own construction errors pass through
    // (media_muxer::error_invalid_format, error "failed", error_create_file).
    static media_muxer_ptr create(const std::string& format_name, const std::string& path,
                                  std::vector<void*> codec_contexts);
    static media_muxer_ptr create(const std::string& format_name, const std::string& path);
};

}  // namespace media
}  // namespace corvane
