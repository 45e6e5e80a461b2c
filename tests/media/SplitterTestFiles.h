// Media files made with the ffmpeg command for the splitter, stream and
// decoder tests. Each suite makes the few clips it needs once, in a folder of
// its own that goes away with the suite.
#pragma once

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace splitter_test {

class MediaDir {
public:
    MediaDir() {
        path_ = boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("corvane-decode-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
    }
    ~MediaDir() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(path_, ec);
    }
    MediaDir(const MediaDir&) = delete;
    MediaDir& operator=(const MediaDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Runs ffmpeg with `args` (inputs and codec options) writing `name`;
    // returns the path, or an empty text when ffmpeg failed.
    std::string ffmpeg(const std::string& args, const std::string& name) const {
        const std::string out = file(name);
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out + "' 2>&1";
        return std::system(command.c_str()) == 0 ? out : std::string();
    }

    // Runs a shell command inside the folder; true on success.
    bool shell(const std::string& command) const {
        return std::system(("cd '" + path_.string() + "' && " + command).c_str()) == 0;
    }

private:
    boost::filesystem::path path_;
};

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

}  // namespace splitter_test
