// Sinks of download bodies: memory, a file opened at once, a file opened on
// the first byte, and the decoding pipeline a downloader puts in front of a
// sink when the response carries a Content-Encoding.
//
// A sink belongs to one download at a time and is used on that download's
// I/O thread; none takes a lock. All are made with boost::make_shared.
#pragma once

#include "corvane/file_utils.h"

#include <boost/optional/optional.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {

class OutputStream {
public:
    virtual ~OutputStream();
    // Consumes `size` bytes; returns how many were taken. Fewer than `size`
    // means the sink failed.
    virtual std::size_t write(std::size_t size, const char* data) = 0;
    virtual void close() = 0;
    // Pushes buffered bytes on. A sink that cannot store them throws
    // boost::system::system_error with EIO (generic category).
    virtual void flush() = 0;
    // The body is announced to take `size` bytes (its Content-Length): a
    // sink may make room for it at once, and a bounded one refuses a size
    // above its limit() by throwing.
    virtual void expect(std::uint64_t size);
    // The most bytes the sink takes; a pipeline in front of it bounds the
    // coded bytes by the same. Unbounded unless a sink says otherwise.
    virtual std::uint64_t limit() const;
    // The body was refused for its size: a file sink removes its file and
    // takes nothing more. Nothing by default.
    virtual void discard();
};

// Appends to a string stream that its creator keeps and reads after the
// download. Without a stream the bytes are dropped (and still counted).
class StringOutputStream : public OutputStream {
public:
    explicit StringOutputStream(boost::shared_ptr<std::stringstream> stream);
    std::size_t write(std::size_t size, const char* data) override;
    void close() override;
    void flush() override;

private:
    boost::shared_ptr<std::stringstream> stream_;
};

// Collects a body in memory, at most `limit` bytes: a write that would pass
// the limit, or an announced size above it, takes nothing and throws
// boost::system::system_error with http::error::content_too_large, which
// ends the download and, in front of a decoder, stops the inflation. take()
// hands the bytes over without a copy.
class BoundedStringOutputStream : public OutputStream {
public:
    explicit BoundedStringOutputStream(std::uint64_t limit);
    std::size_t write(std::size_t size, const char* data) override;
    void close() override;
    void flush() override;
    // Room for the whole body within the limit, taken at once, so that a
    // large body is not moved as the text grows.
    void expect(std::uint64_t size) override;
    std::uint64_t limit() const override { return limit_; }

    // Empties the text and sets the limit of the next body.
    void reset(std::uint64_t limit);
    const std::string& text() const { return text_; }
    std::string take();

private:
    std::string text_;
    std::uint64_t limit_;
};

// The most bytes a download writes into a file unless its creator sets
// another bound: above any file the application fetches.
constexpr std::uint64_t defaultFileLimit = std::uint64_t(4) << 30;

// A file opened by the constructor. With a count n of 0 the file is
// truncated; otherwise an existing file is cut or zero-extended to n bytes
// and written after them. Construction throws errors::invalid_operation
// naming the file and the failed call ("boost::filesystem::resize_file",
// "vq_fopen").
//
// At most `limit` bytes are written after the first n: a write past it, or
// an announced size above it, takes nothing and throws
// boost::system::system_error with http::error::content_too_large; the
// downloader then calls discard(), which removes what the stream wrote: the
// whole file with a count of 0, else what follows the first n bytes.
class FileStream : public OutputStream {
public:
    FileStream(const std::string& path, std::uint64_t count,
               std::uint64_t limit = defaultFileLimit);
    std::size_t write(std::size_t size, const char* data) override;
    // Lets go of the file; it closes when no other holder remains.
    void close() override;
    void flush() override;
    void expect(std::uint64_t size) override;
    std::uint64_t limit() const override { return limit_; }
    // Closes and removes what this stream wrote (the file, or the bytes
    // after the first n); later writes throw content_too_large.
    void discard() override;

private:
    std::string path_;
    FILEPtr file_;
    std::uint64_t limit_;
    // The bytes that were there before this stream (n).
    std::uint64_t start_;
    std::uint64_t written_ = 0;
    bool discarded_ = false;
};

// A FileStream made by the first write, so that a body of no bytes leaves
// no file behind. The first write lets FileStream's exception out. Bounded
// as FileStream is, before the file exists too.
class FileStreamLazy : public OutputStream {
public:
    FileStreamLazy(std::string path, std::uint64_t count, std::uint64_t limit = defaultFileLimit);
    ~FileStreamLazy() override;
    std::size_t write(std::size_t size, const char* data) override;
    void close() override;
    void flush() override;
    void expect(std::uint64_t size) override;
    std::uint64_t limit() const override { return limit_; }
    void discard() override;

private:
    std::string path_;
    std::uint64_t count_;
    std::uint64_t limit_;
    boost::shared_ptr<FileStream> stream_;
    bool discarded_ = false;
};

namespace http {
namespace detail {

// One content decoder of the pipeline.
class ContentDecoder;

// Decoders in front of a downstream sink. write() decodes as the bytes come
// and passes decoded bytes on in pieces of up to 4096; flush() passes on
// what is buffered and flushes the downstream; close() ends every decoder
// and throws when a compressed stream is incomplete, then flushes.
// Failures throw boost::system::system_error: corrupt data out of write()
// and a cut stream out of close() with an error::coding_errors code naming
// the coding; coded bytes beyond the downstream's limit() out of write(),
// and a larger announced size out of expect(), with
// error::content_too_large; a downstream that takes fewer bytes than given
// makes write() and flush() throw EIO.
class PipelineStreamImpl : public OutputStream {
public:
    PipelineStreamImpl();
    ~PipelineStreamImpl() override;
    std::size_t write(std::size_t size, const char* data) override;
    void close() override;
    void flush() override;
    void expect(std::uint64_t size) override;
    std::uint64_t limit() const override;
    void discard() override;

    // The decoder applied first to incoming bytes is pushed first.
    void push(std::unique_ptr<ContentDecoder> decoder);
    void setDownstream(boost::shared_ptr<OutputStream> downstream);
    std::size_t decoders() const { return decoders_.size(); }

private:
    void deliver(const char* data, std::size_t size);
    // Buffers decoded bytes for the downstream.
    void keep(const char* data, std::size_t size);
    void drain();

    std::vector<std::unique_ptr<ContentDecoder>> decoders_;
    // One output buffer per decoder.
    std::vector<char> outputs_;
    boost::shared_ptr<OutputStream> downstream_;
    std::vector<char> buffer_;
    // Coded bytes taken so far.
    std::uint64_t received_ = 0;
    bool closed_ = false;
};

// The most codings one Content-Encoding value may list; no server applies
// more, and a longer list only costs the client.
constexpr std::size_t maxContentCodings = 5;

// The pipeline for a Content-Encoding value (the field's lines joined by
// commas) over `downstream`: gzip and x-gzip, deflate (zlib-wrapped or raw,
// told by its first two bytes) and identity, any case, decoded last-applied
// first. The value is a comma-separated list of tokens with blanks and tabs
// around them; empty elements are skipped. An element that is not a token
// ("gzip;p=1", a quoted "gzip"), any other coding, or more than
// maxContentCodings of them gives an empty pointer: a body whose codings
// cannot all be undone is never passed on as decoded.
boost::shared_ptr<PipelineStreamImpl> makePipeline(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream);
boost::shared_ptr<OutputStream> makePipelineStream(const std::string& encoding,
                                                   boost::shared_ptr<OutputStream> downstream);

// The transfer codings of a Transfer-Encoding value (the field's lines joined
// by commas) that are left in a body once the parser has taken off a last
// "chunked", in the order applied: gzip, x-gzip, deflate and identity, which
// a pipeline undoes after the content codings. Nothing when an element is no
// token, when "chunked" stands anywhere but last, for any other coding, or
// for more than maxContentCodings codings besides a last "chunked": such a
// body cannot be read as sent.
boost::optional<std::vector<std::string>> transferCodingsToUndo(const std::string& value);

}  // namespace detail
}  // namespace http
}  // namespace corvane
