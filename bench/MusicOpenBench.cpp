// What opening a music file costs when its header declares a sample rate
// and a channel count: for each pair a 16-bit WAV of 16 silent frames is
// written, then opened through the media file source (av_video_file) and
// through the music track (audio_track_file), each in a child process of its
// own. The table gives the wall time of the open and the child's peak
// resident size beside that of a child that opens a plain 44100 Hz file, and
// whether the file opened or what refused it.
//
// With --play, what SECONDS (default 10) of looping music cost instead: for
// files of a few frames, of many channels at a high rate, of a rate far
// below sound's and at the lowest rate music files use (4 kHz), and a plain 44100 Hz stereo file of
// one second, a child opens the music track and reads SECONDS of it in reads of 100 ms, converted
// to the render's 44100 Hz stereo 16-bit and in the file's own format. The table gives the wall
// time of open and reads, the peak resident size, and the outcome.
//
//   music_open_bench [RATE[:CHANNELS]...]     (2 channels unless given)
//   music_open_bench --play [SECONDS [TEXT]]  (only the files whose name holds TEXT)
#include "corvane/media/audio_data.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/audio_track.h"
#include "corvane/media/media_file_source.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t frames = 16;
    std::uint16_t format = 1;  // 1 integer PCM, 3 float
    std::uint16_t bits = 16;
};

void writeWav(const std::string& path, Case c) {
    const std::uint32_t frames = c.frames;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    const auto u16 = [&out](std::uint16_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    const std::uint16_t align = static_cast<std::uint16_t>(c.channels * (c.bits / 8u));
    const std::uint32_t data = frames * align;
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(c.format);
    u16(c.channels);
    u32(c.rate);
    u32(c.rate * align);  // wraps for absurd rates, as such files do
    u16(align);
    u16(c.bits);
    out << "data";
    u32(data);
    // Not silence: 0x11 in every byte.
    out << std::string(data, '\x11');
}

struct Result {
    double seconds = 0;
    double peakMb = 0;
    std::string outcome;
};

// Runs `work` in a child, which writes its outcome (or the error it threw)
// to a pipe: the time and peak memory are the child's alone.
Result inChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = std::string("refused: ") + e.what();
        }
        if (::write(fds[1], outcome.data(), outcome.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result result;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.outcome.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMb = usage.ru_maxrss / 1024.0;
    if (result.outcome.empty())
        result.outcome = "child ended with status " + std::to_string(status);
    return result;
}

// Opens the file as a music track or as a media file.
Result openInChild(const std::string& path, bool track) {
    return inChild([&] {
        if (track)
            corvane::media::audio_track_file::create(path.c_str(), nullptr, true);
        else
            corvane::media::av_video_file::create(path.c_str());
        return std::string("opened");
    });
}

// Opens the file as a looping music track and reads `seconds` of it.
Result playInChild(const std::string& path, bool converted, double seconds) {
    return inChild([&] {
        const corvane::media::audio_format_ptr render =
            corvane::media::audio_format::create(44100, corvane::media::vq_sample_fmt_s16, 2, 3);
        corvane::media::audio_track_ptr track = corvane::media::audio_track_file::create(
            path.c_str(), converted ? render.get() : nullptr, true);
        double played = 0;
        while (played < seconds * 1000) {
            const corvane::media::audio_data_timed_ptr block = track->read(100);
            if (!block) break;
            played += block->duration;
        }
        return "played " + std::to_string(played / 1000) + " s";
    });
}

int play(double seconds, const std::string& only) {
    const struct {
        const char* what;
        Case file;
    } cases[] = {
        {"plain: 1 s, 44.1 kHz stereo", {44100, 2, 44100}},
        {"one stereo frame", {44100, 2, 1}},
        {"16 stereo frames", {44100, 2, 16}},
        {"4 frames, 8 ch float, 768 kHz", {768000, 8, 4, 3, 32}},
        {"1 frame, 512 ch, 768 kHz", {768000, 512, 1}},
        {"1 frame, 2 ch float, 768 kHz", {768000, 2, 1, 3, 32}},
        {"4600 frames at 2 Hz", {2, 2, 4600}},
        {"4600 frames at 4 kHz", {4000, 2, 4600}},
        {"16 frames at 4 kHz", {4000, 2, 16}},
        {"1 s, 512 ch, 4 kHz", {4000, 512, 4000}},
        {"1 s, 8 ch 32-bit, 192 kHz", {192000, 8, 192000, 1, 32}},
    };
    char folder[] = "/tmp/music-play-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    std::printf("%-32s %-9s %9s %10s  %s\n", "file", "format", "time (s)", "peak (MB)", "outcome");
    for (const auto& c : cases) {
        if (std::string(c.what).find(only) == std::string::npos) continue;
        const std::string path = std::string(folder) + "/case.wav";
        writeWav(path, c.file);
        for (const bool converted : {true, false}) {
            const Result r = playInChild(path, converted, seconds);
            std::printf("%-32s %-9s %9.3f %10.1f  %s\n", c.what, converted ? "render" : "native",
                        r.seconds, r.peakMb, r.outcome.c_str());
        }
        std::remove(path.c_str());
    }
    ::rmdir(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--play") == 0)
        return play(argc > 2 ? std::strtod(argv[2], nullptr) : 10.0, argc > 3 ? argv[3] : "");
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        char* rest = nullptr;
        Case c{static_cast<std::uint32_t>(std::strtoul(argv[i], &rest, 10)), 2};
        if (*rest == ':')
            c.channels = static_cast<std::uint16_t>(std::strtoul(rest + 1, nullptr, 10));
        cases.push_back(c);
    }
    if (cases.empty())
        cases = {{1, 2},        {3999, 2},       {4000, 2},        {4000, 512},  {4000, 769},
                 {6000, 2},     {7350, 2},       {8000, 2},        {11025, 2},   {22050, 2},
                 {44100, 2},    {48000, 2},      {96000, 2},       {192000, 2},  {768000, 2},
                 {768001, 2},   {100000000u, 2}, {1140000000u, 2}, {768000, 64}, {768000, 65},
                 {768000, 512}, {768000, 513},   {768000, 65535}};

    char folder[] = "/tmp/music-open-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string plain = std::string(folder) + "/plain.wav";
    writeWav(plain, {44100, 2});

    std::printf("%-8s %12s %8s %9s %10s %10s  %s\n", "reader", "rate (Hz)", "channels", "open (s)",
                "peak (MB)", "vs plain", "outcome");
    for (const bool track : {false, true}) {
        const char* reader = track ? "track" : "source";
        const Result base = openInChild(plain, track);
        for (const Case& c : cases) {
            const std::string path = std::string(folder) + "/case.wav";
            writeWav(path, c);
            const Result r = openInChild(path, track);
            std::printf("%-8s %12u %8u %9.3f %10.1f %+10.1f  %s\n", reader, c.rate, c.channels,
                        r.seconds, r.peakMb, r.peakMb - base.peakMb, r.outcome.c_str());
            std::remove(path.c_str());
        }
    }
    std::remove(plain.c_str());
    ::rmdir(folder);
    return 0;
}
