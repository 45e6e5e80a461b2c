#include "corvane/file_utils.h"

#include "corvane/background_queue.h"
#include "corvane/log_sources.h"
#include "corvane/path_utils.h"
#include "corvane/text_convert.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

struct fclose_ {
    void operator()(FILE* stream) const {
        if (stream) std::fclose(stream);
    }
};

constexpr std::size_t read_chunk = 16384;

}  // namespace

namespace {

// The file system of an open stream, told by the kernel without asking the
// file system itself, which may have stopped answering; 0 when unknown.
std::uint64_t file_system_of(FILE* stream) {
    struct statx about {};
    if (statx(fileno(stream), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &about) != 0) return 0;
    return (std::uint64_t(about.stx_dev_major) << 32 | about.stx_dev_minor) + 1;
}

}  // namespace

void fclose_in_background(FILE* stream) {
    if (stream)
        background_closes().post(file_system_of(stream), [stream] { std::fclose(stream); });
}

FILEPtr vq_fopen(const std::string& path, const std::string& mode) {
    // Native paths are bytes on this platform, so the UTF-8 text is used as
    // is; going through wide text and the environment's locale would reject
    // non-ASCII names under a C locale.
    namespace fs = boost::filesystem;
    fs::path directory;
    try {
        directory = fs::absolute(fs::path(path), fs::current_path()).parent_path();
    } catch (...) {
        return FILEPtr();
    }
    if (!create_parent_directories(directory)) return FILEPtr();
    // Close-on-exec: a program started later never holds the file (a close
    // of it there would wait on a share that stopped answering).
    const std::string closing_mode = mode.find('e') == std::string::npos ? mode + "e" : mode;
    // Should the shared count fail to allocate, the pointer's constructor
    // closes the stream itself before it throws.
    return FILEPtr(std::fopen(path.c_str(), closing_mode.c_str()), fclose_());
}

FILEPtr vq_fopen(const std::wstring& path, const std::wstring& mode) {
    return vq_fopen(wide_to_utf8(path), wide_to_utf8(mode));
}

FILEPtr vq_fopen(const std::wstring& path, const std::string& mode) {
    return vq_fopen(wide_to_utf8(path), mode);
}

std::vector<unsigned char> read_file(FILE* stream) {
    std::vector<unsigned char> bytes;
    if (!stream) return bytes;
    unsigned char buffer[read_chunk];
    while (!std::feof(stream)) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer && std::ferror(stream)) {
            // Without this a failing stream that never reaches its end
            // would be read for ever.
            log_trivial(3, std::string("Cannot read file: ") + std::strerror(errno));
            break;
        }
    }
    return bytes;
}

bool write_file(const std::vector<unsigned char>& bytes, FILE* stream) {
    if (!stream) return false;
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), bytes.size(), 1, stream) == 1;
}

}  // namespace corvane
