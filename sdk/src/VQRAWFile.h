// The muxer that needs no container: every packet's payload appended, byte
// for byte and in call order, to one plain file (the PPM encoder's images end
// up back to back). No streams, time stamps, header or trailer.
#pragma once

#include "corvane/file_utils.h"
#include "corvane/media/media_muxer.h"

#include <string>

namespace corvane {
namespace media {

class raw_file_impl : public media_muxer::Impl {
public:
    // Keeps `file`; a handle without a stream throws
    // media_muxer::error_create_file.
    explicit raw_file_impl(FILEPtr file);

    // Appends the payload; the stream index is ignored and a null packet
    // writes nothing. Throws errors::unexpected after close() and
    // media_muxer::error_write_packet when the bytes do not all get written.
    void write_packet(media_packet_ptr packet, int stream_index) override;
    using media_muxer::Impl::write_packet;
    // Flushes and closes the file; a failed flush throws
    // media_muxer::error_write_packet (the file is released all the same).
    // A second call does nothing.
    void close() override;

private:
    FILEPtr file_;
};

// Creates (or empties) the file at once, making missing directories; throws
// media_muxer::error_create_file when it cannot.
class raw_file : public media_muxer {
public:
    explicit raw_file(const char* path);
    explicit raw_file(const std::string& path);
};

}  // namespace media
}  // namespace corvane
