// The raw-file muxer.
#include "VQRAWFile.h"

#include <cerrno>
#include <cstdio>

namespace corvane {
namespace media {

namespace {

// Reports errno as it stands on entry, so callers must make sure it still belongs to the failed
// call.
[[noreturn]] void throw_write_error(const char* call) {
    BOOST_THROW_EXCEPTION(media_muxer::error_write_packet()
                          << boost::errinfo_errno(errno) << boost::errinfo_api_function(call));
}

}  // namespace

raw_file_impl::raw_file_impl(FILEPtr file) : file_(std::move(file)) {
    if (!file_ || !file_.get()) BOOST_THROW_EXCEPTION(media_muxer::error_create_file());
}

void raw_file_impl::write_packet(media_packet_ptr packet, int) {
    if (!file_) BOOST_THROW_EXCEPTION(errors::unexpected());
    if (!packet) return;
    const int size = packet->size();
    if (size <= 0) return;
    const uint8_t* data = packet->data();
    if (!data) BOOST_THROW_EXCEPTION(media_muxer::error_write_packet());
    errno = 0;
    // The payload is written as one item, so a partial write returns 0 and counts as a failure;
    // errno was cleared to keep an older value out of the report.
    if (std::fwrite(data, static_cast<std::size_t>(size), 1, file_.get()) != 1)
        throw_write_error("fwrite");
}

void raw_file_impl::close() {
    if (!file_) return;
    // The handle's deleter closes without looking at the result, so the
    // buffered bytes are pushed out (and checked) here first.
    FILEPtr file;
    // Emptying file_ before anything can throw makes a second close() return at once and a later
    // write_packet() throw.
    file.swap(file_);
    errno = 0;
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    // Releasing the handle may change errno, so the flush's value is kept and restored before
    // throwing.
    const int saved = errno;
    file.reset();
    if (!flushed) {
        errno = saved;
        throw_write_error("fflush");
    }
}

// Constructing a std::string from a null pointer is undefined, so null becomes an empty path.
raw_file::raw_file(const char* path) : raw_file(std::string(path ? path : "")) {}

raw_file::raw_file(const std::string& path)
    : media_muxer(new raw_file_impl(vq_fopen(path, "wb"))) {}

}  // namespace media
}  // namespace corvane
