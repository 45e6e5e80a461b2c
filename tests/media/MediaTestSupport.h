// Support shared by the media tests: a temporary folder that goes away with
// its owner, shell commands (ffmpeg, ffprobe) with their output, clips made by
// the ffmpeg command, file contents, and the call name and code that FFmpeg
// failures carry, audio blocks over sample vectors. Header-only, so every test file of the
// executable may include it.
#pragma once

#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"

#include "../support/ScratchFolder.h"
#include "../support/TestData.h"

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/filesystem.hpp>
#include <boost/smart_ptr/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace media_test {

struct CommandResult {
    // The exit status; -1 when the command could not start or did not exit.
    int status = -1;
    std::string out;
};

// Runs a shell command and collects its standard output.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        result.out.append(chunk, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    const std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The code and the call name attached to an error, if any.
inline const int* errno_of(const boost::exception& e) {
    return boost::get_error_info<boost::errinfo_errno>(e);
}
inline std::string api_of(const boost::exception& e) {
    const char* const* api = boost::get_error_info<boost::errinfo_api_function>(e);
    return api ? *api : std::string("<none>");
}

// A scratch folder with the media tests' ffmpeg and shell helpers.
class TempDir : public corvane_test::ScratchFolder {
public:
    explicit TempDir(const std::string& prefix = "corvane-media") : ScratchFolder(prefix) {}

    std::string path() const { return folder().string(); }

    // Writes `name` with ffmpeg and `args` (inputs and codec options); returns
    // the path, or an empty text when ffmpeg failed. The clip is made once per
    // build and copied from the test data cache.
    std::string ffmpeg(const std::string& args, const std::string& name) const {
        return corvane_test::copy_of_generated(
            file(name), name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " {out}");
    }

    // Runs a shell command inside the folder; true on success.
    bool shell(const std::string& command) const {
        return std::system(("cd '" + path() + "' && " + command).c_str()) == 0;
    }
};

// A suite that makes the few clips it needs once, in a folder of its own
// (made by the suite's SetUpTestSuite) that goes away with the suite.
template <class Suite>
class ClipSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TempDir> dir_;
};

template <class Suite>
std::unique_ptr<TempDir> ClipSuite<Suite>::dir_;

// A block in format `f` holding a copy of the samples `v` (interleaved or
// plane after plane, as the format says).
template <class T>
corvane::media::audio_data_ptr block_of(const corvane::media::audio_format_ptr& f,
                                        const std::vector<T>& v) {
    return boost::make_shared<corvane::media::audio_data_common>(
        f.get(), reinterpret_cast<corvane::uint8_t*>(const_cast<T*>(v.data())),
        v.size() * sizeof(T), corvane::vq_buffer_copy);
}

// The block's bytes read as samples of type T.
template <class T>
std::vector<T> values_of(const corvane::media::audio_data_ptr& block) {
    const T* p = reinterpret_cast<const T*>(block->data());
    return std::vector<T>(p, p + block->byte_size() / sizeof(T));
}

// Root mean square of the sample frames [from, to) of an interleaved S16
// block; a negative `to` reads to the block's end.
inline double rms_s16(const corvane::media::audio_data_ptr& block, int from = 0, int to = -1) {
    const auto* s = reinterpret_cast<const std::int16_t*>(block->data());
    const int channels = block->channels();
    if (to < 0) to = block->sample_count();
    double sum = 0;
    for (int i = from * channels; i < to * channels; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / (double(to - from) * channels)) : 0;
}

// Inputs for the clips.
inline std::string clip_video(double seconds) {
    return "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t " + std::to_string(seconds);
}
inline std::string clip_tone(double seconds, int rate = 44100) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + " -t " +
           std::to_string(seconds);
}
// H.264 with two B-frames between references, a key frame every 30 pictures.
inline const char* h264_with_b_frames() {
    return " -c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p ";
}

}  // namespace media_test
