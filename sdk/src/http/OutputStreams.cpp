/*
 * Takes response bytes into a string stream, a bounded string or a file, and refuses a body that
 * would pass the sink's limit. The bounded sinks send both announced sizes and actual writes
 * through one check, which throws content_too_large before anything is stored. The lazy file sink
 * puts off opening its file until the first write and then forwards to an inner file stream.
 * Discarding a file sink undoes its output and makes later writes throw.
 */
#include "corvane/errors.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/output_stream.h"
#include "corvane/text_convert.h"

#include "ErrorCodes.h"

#include <boost/exception/errinfo_file_name.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <limits>
#include <string>

namespace corvane {

OutputStream::~OutputStream() = default;

void OutputStream::expect(std::uint64_t) {}

// The largest value stands for no bound, so a caller can compare against it or subtract from it
// without a special case.
std::uint64_t OutputStream::limit() const {
    return std::numeric_limits<std::uint64_t>::max();
}

void OutputStream::discard() {}

namespace {

[[noreturn]] void refuse(std::uint64_t limit) {
    throw boost::system::system_error(http::error::content_too_large,
                                      "more than " + std::to_string(limit) + " bytes");
}

// A write of `size` bytes after `written`, or an announced `size`, past the
// limit: the bound's error.
void checkRoom(std::uint64_t written, std::uint64_t size, std::uint64_t limit) {
    // Testing size first keeps limit - size from wrapping below zero. With limit 10 and 7 written,
    // 3 more bytes pass (7 > 7 is false) and 4 are refused (7 > 6).
    if (size > limit || written > limit - size) refuse(limit);
}

}  // namespace

StringOutputStream::StringOutputStream(boost::shared_ptr<std::stringstream> stream)
    : stream_(std::move(stream)) {}

// Without a stream the bytes are dropped but still reported as taken, so the caller sees no short
// write.
std::size_t StringOutputStream::write(std::size_t size, const char* data) {
    if (stream_) stream_->write(data, static_cast<std::streamsize>(size));
    return size;
}

void StringOutputStream::close() {}

void StringOutputStream::flush() {
    if (stream_) stream_->flush();
}

BoundedStringOutputStream::BoundedStringOutputStream(std::uint64_t limit) : limit_(limit) {}

std::size_t BoundedStringOutputStream::write(std::size_t size, const char* data) {
    checkRoom(text_.size(), size, limit_);
    text_.append(data, size);
    return size;
}

void BoundedStringOutputStream::expect(std::uint64_t size) {
    checkRoom(0, size, limit_);
    // Reached only after the bound check, so an oversized announcement never causes an allocation.
    if (size > text_.size()) text_.reserve(static_cast<std::size_t>(size));
}

void BoundedStringOutputStream::close() {}

void BoundedStringOutputStream::flush() {}

void BoundedStringOutputStream::reset(std::uint64_t limit) {
    text_.clear();
    limit_ = limit;
}

// The swap leaves the sink empty with its limit unchanged, so the next write counts from zero
// again.
std::string BoundedStringOutputStream::take() {
    std::string taken;
    taken.swap(text_);
    return taken;
}

FileStream::FileStream(const std::string& path, std::uint64_t count, std::uint64_t limit)
    : path_(path), limit_(limit), start_(count) {
    std::string mode = "wb";
    if (count != 0) {
        const boost::filesystem::path file(utf8_to_wide(path));
        boost::system::error_code ec;
        // Cuts the file to exactly count bytes, so that append mode continues at that offset and
        // not after leftovers.
        boost::filesystem::resize_file(file, count, ec);
        if (ec) {
            BOOST_THROW_EXCEPTION(errors::invalid_operation()
                                  << boost::errinfo_file_name(path)
                                  << boost::errinfo_api_function("boost::filesystem::resize_file"));
        }
        mode = "ab";
    }
    file_ = vq_fopen(path, mode);
    if (!file_ || !file_.get()) {
        BOOST_THROW_EXCEPTION(errors::invalid_operation()
                              << boost::errinfo_file_name(path)
                              << boost::errinfo_api_function("vq_fopen"));
    }
}

std::size_t FileStream::write(std::size_t size, const char* data) {
    if (discarded_) refuse(limit_);
    checkRoom(written_, size, limit_);
    if (!file_ || !file_.get()) return 0;
    const std::size_t taken = std::fwrite(data, 1, size, file_.get());
    // Counts only this stream's bytes, not the count already in the file. After close() the write
    // returns 0, which PipelineStreamImpl::drain() turns into an I/O error.
    written_ += taken;
    return taken;
}

void FileStream::close() {
    file_.reset();
}

void FileStream::expect(std::uint64_t size) {
    checkRoom(0, size, limit_);
}

void FileStream::discard() {
    discarded_ = true;
    // The handle is let go before the path is removed or shortened, so this stream adds nothing to
    // the file afterwards.
    close();
    boost::system::error_code ignored;
    const boost::filesystem::path file(utf8_to_wide(path_));
    // A stream that continued after bytes already there takes back only
    // what it wrote.
    if (start_ == 0)
        boost::filesystem::remove(file, ignored);
    else
        boost::filesystem::resize_file(file, start_, ignored);
}

void FileStream::flush() {
    if (file_ && file_.get() && std::fflush(file_.get()) != 0) http::throwIoError();
}

FileStreamLazy::FileStreamLazy(std::string path, std::uint64_t count, std::uint64_t limit)
    : path_(std::move(path)), count_(count), limit_(limit) {}

FileStreamLazy::~FileStreamLazy() {
    close();
}

std::size_t FileStreamLazy::write(std::size_t size, const char* data) {
    if (!stream_) {
        // A refused body, or a first write past the bound, makes no file.
        if (discarded_) refuse(limit_);
        checkRoom(0, size, limit_);
        // If opening throws, stream_ stays empty and a later write tries again.
        stream_ = boost::make_shared<FileStream>(path_, count_, limit_);
    }
    return stream_->write(size, data);
}

void FileStreamLazy::expect(std::uint64_t size) {
    checkRoom(0, size, limit_);
}

void FileStreamLazy::discard() {
    // Remembered here too, because without an inner stream nothing else would stop a later write
    // from creating the file.
    discarded_ = true;
    if (stream_) stream_->discard();
}

void FileStreamLazy::close() {
    if (stream_) stream_->close();
}

void FileStreamLazy::flush() {
    if (stream_) stream_->flush();
}

}  // namespace corvane
