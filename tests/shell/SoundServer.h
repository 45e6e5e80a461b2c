// A private PulseAudio server for the audio preview tests: its own runtime
// folder in a scratch folder, a null sink that takes audio at real-time pace
// like a sound card, the native protocol on a socket in that folder and no
// autospawn. ALSA's default device is pointed at it through an .asoundrc in
// the process's scratch HOME, so PortAudio's default output reaches the sink.
// A recorder on the sink's monitor keeps exactly what players wrote.
#pragma once

#include "support/ScratchFolder.h"
#include "support/WaitBound.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace app_test {

// Runs argv with the process's environment plus `extra` (NAME=value);
// returns the child's pid, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                   const std::string& output = std::string()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output.empty() ? std::string("/dev/null") : output;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Sends `signal` and reaps the child within a few seconds, then kills it.
inline void stopChild(pid_t pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        QTest::qWait(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

inline bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline long long fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Points ALSA's default device at `server` and keeps the pulse client
// library from starting a server of its own.
inline void routeAlsaTo(const std::string& server, const corvane_test::ScratchFolder& folder) {
    const char* home = std::getenv("HOME");
    std::ofstream(std::string(home) + "/.asoundrc")
        << "pcm.!default { type pulse server \"" << server << "\" }\n"
        << "ctl.!default { type pulse server \"" << server << "\" }\n";
    const std::string client = folder.file("client.conf");
    std::ofstream(client) << "autospawn = no\n";
    qputenv("PULSE_CLIENTCONFIG", QByteArray::fromStdString(client));
    qputenv("PULSE_SERVER", QByteArray::fromStdString(server));
    qputenv("JACK_NO_START_SERVER", "1");
}

class SoundServer {
public:
    static constexpr const char* sink = "preview";

    SoundServer() : folder_("sound-server") {
        runtime_ = folder_.file("runtime");
        ::mkdir(runtime_.c_str(), 0700);
        socket_ = runtime_ + "/native";
        address_ = "unix:" + socket_;
        routeAlsaTo(address_, folder_);
        // The server lives as long as the test process: it ends with it,
        // however it ends, and never by itself while a slow test prepares
        // its first stream.
        pid_ = spawn({"setpriv", "--pdeathsig", "KILL", "pulseaudio", "-n", "--daemonize=no",
                      "--exit-idle-time=-1",
                      "--use-pid-file=no", "--log-target=stderr", "-L",
                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket_, "-L",
                      std::string("module-null-sink format=float32le rate=44100 channels=2 "
                                  "sink_name=") +
                          sink},
                     {"XDG_RUNTIME_DIR=" + runtime_, "PULSE_RUNTIME_PATH=" + runtime_,
                      "PULSE_STATE_PATH=" + folder_.file("state")});
        QDeadlineTimer deadline(corvane_test::kRequestWaitBound);
        while (!ready() && !deadline.hasExpired()) QTest::qWait(20);
    }
    ~SoundServer() { stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // True once the server answers on its socket.
    bool ready() const {
        if (pid_ <= 0 || !fileExists(socket_)) return false;
        const pid_t probe = spawn({"pactl", "-s", address_, "info"}, {});
        int status = -1;
        return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    bool running() const { return pid_ > 0; }
    const std::string& address() const { return address_; }

    // Ends the server at once, as a crash would.
    void kill() {
        stopChild(pid_, SIGKILL);
        pid_ = -1;
    }
    void stop() {
        stopChild(pid_);
        pid_ = -1;
    }

private:
    corvane_test::ScratchFolder folder_;
    std::string runtime_, socket_, address_;
    pid_t pid_ = -1;
};

// ALSA's default device pointed at a server that does not exist.
class NoSoundServer {
public:
    NoSoundServer() : folder_("no-sound-server") {
        routeAlsaTo("unix:" + folder_.file("missing/native"), folder_);
    }

private:
    corvane_test::ScratchFolder folder_;
};

// Records the sink's monitor as interleaved 32-bit float stereo.
class Recorder {
public:
    explicit Recorder(const SoundServer& server) : folder_("sound-recording") {
        file_ = folder_.file("monitor.raw");
        pid_ = spawn(
            {"parec", "-s", server.address(), "-d", std::string(SoundServer::sink) + ".monitor",
             "--raw", "--format=float32le", "--rate=44100", "--channels=2", "--latency-msec=20"},
            {}, file_);
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    long long bytes() const { return fileSize(file_); }
    // Waits until `seconds` more of sound have arrived; false after the bound.
    bool waitForMore(double seconds, int limitMs = 10000) const {
        const long long target = bytes() + static_cast<long long>(seconds * 44100) * 8;
        QDeadlineTimer deadline(limitMs);
        while (bytes() < target) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(10);
        }
        return true;
    }
    void stop() {
        stopChild(pid_, SIGINT);
        pid_ = -1;
    }
    // The samples recorded so far, left and right interleaved.
    std::vector<float> samples() const {
        std::vector<float> out;
        std::ifstream in(file_, std::ios::binary);
        float pair[2];
        while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) {
            out.push_back(pair[0]);
            out.push_back(pair[1]);
        }
        return out;
    }

private:
    corvane_test::ScratchFolder folder_;
    std::string file_;
    pid_t pid_ = -1;
};

}  // namespace app_test
