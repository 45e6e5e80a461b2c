#include "corvane/file_utils.h"

#include "corvane/log_sources.h"
#include "corvane/path_utils.h"
#include "corvane/text_convert.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane {

namespace {

struct fclose_ {
    void operator()(FILE* stream) const {
        if (stream) std::fclose(stream);
    }
};

constexpr std::size_t read_chunk = 16384;

// The streams waiting to be closed and the thread that closes them. Never
// destroyed: the thread may still wait in a close when the process ends.
struct background_closer {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<FILE*> streams;
    bool running = false;

    void run() {
        for (;;) {
            FILE* stream = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                queued.wait(lock, [this] { return !streams.empty(); });
                stream = streams.front();
                streams.pop_front();
            }
            std::fclose(stream);
        }
    }
};

background_closer& closer() {
    static background_closer* const instance = new background_closer;
    return *instance;
}

}  // namespace

void fclose_in_background(FILE* stream) {
    if (!stream) return;
    background_closer& c = closer();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.running) {
            try {
                std::thread([&c] { c.run(); }).detach();
                c.running = true;
            } catch (const std::system_error&) {
            }
        }
        if (c.running) {
            c.streams.push_back(stream);
            stream = nullptr;
        }
    }
    c.queued.notify_one();
    // No thread could be made: closed here after all.
    if (stream) std::fclose(stream);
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
    FILE* stream = std::fopen(path.c_str(), mode.c_str());
    try {
        return FILEPtr(stream, fclose_());
    } catch (...) {
        fclose_()(stream);
        throw;
    }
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
