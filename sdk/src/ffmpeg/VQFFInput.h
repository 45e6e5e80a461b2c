// Opening media inputs with libavformat: from a path, or from an InputStream
// read through a custom I/O context. Only the splitter uses these routines.
//
// FFmpeg objects leave here only inside AVFormatContextPtr, whose deleter
// closes the input (and, for a byte source, frees the custom I/O context).
// Internal to corvane_media: it exposes libavformat types. No locks: FFmpeg
// calls the I/O callbacks on the thread that is calling into FFmpeg for that
// format context.
#pragma once

#include "VQFFHandles.h"
#include "corvane/media/media_splitter.h"

#include <cstdint>

struct AVDictionary;
struct AVIOContext;
struct AVInputFormat;

namespace corvane {
namespace media {

// The bridge between FFmpeg's reads and seeks and an InputStream. It makes a
// 4096-byte buffer and a read-only AVIOContext over itself; whoever installs
// the I/O context into a format context calls free_io() once FFmpeg is done
// with it (after a failed open, or after closing the input).
class FFMPEGInputContext {
public:
    // Throws errors::invalid_pointer for a null stream and errors::bad_alloc
    // when the buffer or the I/O context cannot be allocated.
    explicit FFMPEGInputContext(InputStreamPtr stream);
    // Frees the I/O context and its buffer unless free_io() or detach() ran.
    ~FFMPEGInputContext();
    FFMPEGInputContext(const FFMPEGInputContext&) = delete;
    FFMPEGInputContext& operator=(const FFMPEGInputContext&) = delete;

    AVIOContext* ioContext() const { return ioContext_; }
    // Forgets the I/O context and the buffer without freeing them.
    void detach();
    // Frees the I/O context and the buffer it uses now (FFmpeg may have
    // replaced the first one while probing), then forgets both.
    void free_io();

    // The I/O callbacks; `opaque` is the input context. The end of the
    // stream (a read of 0 bytes) is reported as AVERROR_EOF.
    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

private:
    InputStreamPtr inputStream_;
    int bufferSize_ = 4096;
    uint8_t* buffer_ = nullptr;
    AVIOContext* ioContext_ = nullptr;
};

namespace details {

// Opens `path` (UTF-8); a null format lets FFmpeg probe, null options pass
// none. Throws errors::failure "could't open file" with the call
// "av_open_input_file" and the negated result.
AVFormatContextPtr vq_av_open_input_file(const char* path, const AVInputFormat* format,
                                         AVDictionary** options);
// The same over a byte source, under the file name `name` (which the probe
// weighs as a path's); the context holds the stream until it is closed.
// Throws errors::failure "could't open stream" (call "av_open_input_file"),
// errors::invalid_pointer for a null stream, errors::bad_alloc when out of
// memory.
AVFormatContextPtr vq_av_open_input_file(const InputStreamPtr& stream, const AVInputFormat* format,
                                         AVDictionary** options, const char* name = "inputstream");
// Reads the stream information. Throws errors::failure "could't receive
// stream info" with the call "av_find_stream_info" and the negated result.
void vq_av_find_stream_info(AVFormatContext* context);

}  // namespace details

}  // namespace media
}  // namespace corvane
