// Opening media inputs with libavformat.
#include "VQFFInput.h"

#include "VQFFSetup.h"
#include "corvane/errors.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <memory>

namespace corvane {
namespace media {

// Opens media inputs by path or over an InputStream, and ties the clean-up to the returned
// pointer. For a stream, FFMPEGInputContext gives FFmpeg an I/O context whose callbacks find their
// way back through `this`, so the object must stay at one address while FFmpeg uses it. The opener
// shares it with the format context's deleter, which closes the input and then calls free_io.
// vq_av_find_stream_info is for a context already opened.
FFMPEGInputContext::FFMPEGInputContext(InputStreamPtr stream) : inputStream_(std::move(stream)) {
    if (!inputStream_) BOOST_THROW_EXCEPTION(errors::invalid_pointer());
    buffer_ = static_cast<uint8_t*>(av_malloc(static_cast<std::size_t>(bufferSize_)));
    if (!buffer_) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    ioContext_ = avio_alloc_context(buffer_, bufferSize_, 0, this, &FFMPEGInputContext::readPacket,
                                    nullptr, &FFMPEGInputContext::seek);
    if (!ioContext_) {
        // A constructor that throws gets no destructor call, so the buffer has to be freed here.
        av_freep(&buffer_);
        BOOST_THROW_EXCEPTION(errors::bad_alloc());
    }
}

FFMPEGInputContext::~FFMPEGInputContext() {
    free_io();
}

void FFMPEGInputContext::detach() {
    ioContext_ = nullptr;
    buffer_ = nullptr;
}

void FFMPEGInputContext::free_io() {
    if (ioContext_) {
        // avio_context_free leaves the buffer alone, so it goes first, taken from the I/O context
        // because buffer_ may be out of date.
        av_freep(&ioContext_->buffer);
        avio_context_free(&ioContext_);
    } else if (buffer_) {
        av_free(buffer_);
    }
    // Clearing both pointers turns a second call, such as the destructor's after the deleter, into
    // a no-op.
    detach();
}

int FFMPEGInputContext::readPacket(void* opaque, uint8_t* buffer, int size) {
    // Negative results pass to FFmpeg unchanged, as error codes.
    const int n = static_cast<FFMPEGInputContext*>(opaque)->inputStream_->read(buffer, size);
    // FFmpeg 5 takes 0 as "nothing yet", not as the end, and would keep asking.
    return n == 0 ? AVERROR_EOF : n;
}

std::int64_t FFMPEGInputContext::seek(void* opaque, std::int64_t offset, int whence) {
    InputStream& stream = *static_cast<FFMPEGInputContext*>(opaque)->inputStream_;
    // AVSEEK_SIZE asks for the stream's length and is no position to move to.
    if (whence == AVSEEK_SIZE) return stream.size(offset, whence);
    return stream.seek(offset, whence);
}

namespace details {

AVFormatContextPtr vq_av_open_input_file(const char* path, const AVInputFormat* format,
                                         AVDictionary** options) {
    AVFormatContext* context = nullptr;
    // On failure FFmpeg frees the context and nulls the pointer, leaving nothing to release here.
    const int rc = avformat_open_input(&context, path, format, options);
    if (rc < 0) CORVANE_THROW_CALL(errors::failure("could't open file"), rc, "av_open_input_file");
    // When the count block cannot be allocated, the deleter closes the input.
    return AVFormatContextPtr(context, &_AVFormatContextDestruct);
}

AVFormatContextPtr vq_av_open_input_file(const InputStreamPtr& stream, const AVInputFormat* format,
                                         AVDictionary** options, const char* name) {
    std::shared_ptr<FFMPEGInputContext> input = std::make_shared<FFMPEGInputContext>(stream);
    AVFormatContext* context = avformat_alloc_context();
    if (!context) BOOST_THROW_EXCEPTION(errors::bad_alloc());
    // Set before opening, so that FFmpeg reads through it and does not try to open `name` as a
    // file.
    context->pb = input->ioContext();
    // On failure FFmpeg frees the format context but never an I/O context
    // its caller supplied.
    const int rc = avformat_open_input(&context, name, format, options);
    if (rc < 0) {
        input->free_io();
        CORVANE_THROW_CALL(errors::failure("could't open stream"), rc, "av_open_input_file");
    }
    auto close = [input](AVFormatContext* c) {
        // Closing comes first because the demuxer may still use the I/O context until then.
        if (c) avformat_close_input(&c);
        input->free_io();
    };
    return AVFormatContextPtr(context, close);
}

void vq_av_find_stream_info(AVFormatContext* context) {
    // Reads ahead in the input, so for a byte source this runs the read and seek callbacks.
    const int rc = avformat_find_stream_info(context, nullptr);
    if (rc < 0)
        CORVANE_THROW_CALL(errors::failure("could't receive stream info"), rc,
                           "av_find_stream_info");
}

}  // namespace details

}  // namespace media
}  // namespace corvane
