// The demultiplexer: opens a media file, describes it and its streams, and
// hands out its compressed packets one at a time in file order.
//
// The music track and the media file source read packets from a splitter and
// route them to decoders by stream index; they seek by converting
// milliseconds with file_info()'s time_base. The only implementation is the
// FFmpeg one, made by ff_media_splitter::create.
//
// A splitter holds no lock: one thread at a time (its owner's reading thread)
// uses it and everything it hands out that reads the open file
// (file_info_general).
#pragma once

#include "corvane/errors.h"
#include "corvane/media/media_packet.h"
#include "corvane/media/stream_info.h"
#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

struct AVFormatContext;

namespace corvane {
namespace media {

// ------------------------------------------------------------ file information

class file_info_general;
typedef boost::shared_ptr<file_info_general> file_info_general_ptr;

// The opened file as a whole. The FFmpeg implementation reads the splitter's
// open format context at each call, so it must not be used after its
// splitter is destroyed.
class file_info_general : public interface_base {
public:
    typedef std::map<std::string, std::string> metadata_map;

    class Impl : public impl_base {
    public:
        // UTF-8.
        virtual std::string file_name() const = 0;
        virtual int streams_count() const = 0;
        virtual int chapters_count() const = 0;
        virtual int programs_count() const = 0;
        virtual std::string format_name() const = 0;
        virtual std::string format_long_name() const = 0;
        virtual std::int64_t start_time() const = 0;
        virtual std::int64_t duration() const = 0;
        virtual std::int64_t reserved_value() const = 0;
        virtual std::int64_t bit_rate() const = 0;
        virtual metadata_map metadata() const = 0;
        virtual vq_rational_t time_base() const = 0;
    };

    ~file_info_general() override = 0;
    file_info_general(const file_info_general&) = delete;
    file_info_general& operator=(const file_info_general&) = delete;

    // The name the file was opened with; the empty text when it is not valid
    // UTF-8 as a whole.
    std::wstring file_name() const;
    int streams_count() const { return impl_->streams_count(); }
    int chapters_count() const { return impl_->chapters_count(); }
    int programs_count() const { return impl_->programs_count(); }
    // Short and descriptive names of the container format; empty when
    // unknown.
    std::string format_name() const { return impl_->format_name(); }
    std::string format_long_name() const { return impl_->format_long_name(); }
    // In time_base units; vq_nopts_value when the container does not state
    // them.
    std::int64_t start_time() const { return impl_->start_time(); }
    std::int64_t duration() const { return impl_->duration(); }
    // Always 0.
    std::int64_t reserved_value() const { return impl_->reserved_value(); }
    // Bits per second.
    std::int64_t bit_rate() const { return impl_->bit_rate(); }
    // Always empty.
    metadata_map metadata() const { return impl_->metadata(); }
    // Unit of start_time, duration and of media_splitter::seek: 1/1000000.
    vq_rational_t time_base() const { return impl_->time_base(); }

protected:
    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit file_info_general(Impl* impl);
    // Deletes the current implementation, then takes ownership of `impl`.
    void set_impl(Impl* impl);

private:
    Impl* impl_;
};

// ------------------------------------------------------------- byte sources

class InputStream;
typedef boost::shared_ptr<InputStream> InputStreamPtr;

// A byte source the splitter reads through FFmpeg's custom I/O. Answers as
// FFmpeg expects of its I/O callbacks: read returns a byte count (0 at the
// end) or a negative error code; seek takes SEEK_SET, SEEK_CUR or SEEK_END
// (possibly or-ed with AVSEEK_FORCE) and returns the new position or a
// negative code; size returns the total size or a negative code.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual int read(uint8_t* bytes, int size) = 0;
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t size(std::int64_t offset, int whence) = 0;
};

// -------------------------------------------------------------------- splitter

class media_splitter;
typedef boost::shared_ptr<media_splitter> media_splitter_ptr;

class media_splitter : public interface_base {
public:
    // Reading or seeking failed; the failing call ("av_read_frame",
    // "av_seek_frame") and its negated result are attached.
    class error : public virtual errors::media::error {
    public:
        error() = default;
    };

    class Impl : public impl_base {
    public:
        virtual media_packet_ptr read_packet() = 0;
        virtual void seek(vq_ts_t time_stamp) = 0;
        virtual file_info_general_ptr file_info() = 0;
        virtual stream_info_ptr get_stream_info(unsigned int index) const = 0;
        virtual bool eof() = 0;
    };

    ~media_splitter() override;
    media_splitter(const media_splitter&) = delete;
    media_splitter& operator=(const media_splitter&) = delete;

    // The next packet of any stream, carrying its stream's index, media type,
    // time base and frame rate; it owns its bytes. Empty at the end of the
    // file and on an input error (eof() then answers true). Throws
    // media_splitter::error for any other read failure.
    media_packet_ptr read_packet() { return impl_->read_packet(); }
    // Moves every stream to `time_stamp`, counted in file_info()'s time base.
    // Throws media_splitter::error when the demuxer refuses.
    void seek(vq_ts_t time_stamp) { impl_->seek(time_stamp); }
    file_info_general_ptr file_info() { return impl_->file_info(); }
    // A new description of stream `index` (0 to streams_count - 1); any
    // other index throws errors::invalid_argument.
    stream_info_ptr get_stream_info(unsigned int index) const {
        return impl_->get_stream_info(index);
    }
    // Whether the last read_packet met the end of the file.
    bool eof() { return impl_->eof(); }

protected:
    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit media_splitter(Impl* impl);

private:
    Impl* impl_;
};

// A format context shared between its holders; its maker chooses the deleter.
typedef boost::shared_ptr<AVFormatContext> AVFormatContextPtr;

// The FFmpeg demultiplexer. Every constructor opens the input and reads its
// stream information at once (the one from an open context takes it as it
// is); a failure leaves nothing open and throws errors::failure:
// "could't open file" or "could't open stream" (call "av_open_input_file"),
// "could't receive stream info" (call "av_find_stream_info"), each with
// FFmpeg's negated result.
class ff_media_splitter : public media_splitter {
public:
    // `path` in UTF-8.
    static media_splitter_ptr create(const char* path);
    // Reads from `stream`; `format` names FFmpeg's input format, empty or
    // unknown to let FFmpeg probe. `name`, when not empty, is the file name
    // the stream's bytes come from (UTF-8), which FFmpeg's probe weighs as it
    // does a path's. The splitter holds the stream.
    static media_splitter_ptr create(const InputStreamPtr& stream, const std::string& format,
                                     const std::string& name = std::string());

    explicit ff_media_splitter(const char* path);
    explicit ff_media_splitter(const InputStreamPtr& stream);
    ff_media_splitter(const InputStreamPtr& stream, const std::string& format,
                      const std::string& name = std::string());
    // Over an input already open; its stream information is not searched.
    explicit ff_media_splitter(const AVFormatContextPtr& context);
};

}  // namespace media
}  // namespace corvane
