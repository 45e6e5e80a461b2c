// Servers the transport tests talk to, each started by the test on
// 127.0.0.1 with a free port and its files in a scratch folder: nginx,
// tinyproxy, and a small in-process TCP peer for what no server does
// (silence, early close, oversized headers, capturing the request bytes).
#pragma once

#include "../support/FreePort.h"
#include "../support/ScratchFolder.h"
#include "../support/WaitBound.h"

#include <gtest/gtest.h>
#include <boost/asio.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Bytes that do not compress to nothing and differ from position to
// position.
inline std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Waits up to `seconds` for `condition`; false when it never held.
inline bool waitFor(const std::function<bool()>& condition,
                    double seconds = kRequestWaitBound.count()) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline bool accepts(unsigned short port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

// A child process in its own process group, stopped with it.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& output) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t pid_ = -1;
};

// `argv` with a view of its own of /etc/hosts: the file `hosts`, bound in
// its place in a mount namespace of its own, so that names only that
// process knows resolve there. Needs root, as the tests have in their
// network namespace.
inline std::vector<std::string> withHosts(const std::string& hosts,
                                          const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped = {"/usr/bin/unshare",
                                        "--mount",
                                        "--",
                                        "/bin/sh",
                                        "-c",
                                        "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                        hosts};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// nginx serving `root()` with the locations the transport tests need; its
// access log records method, URI, Cookie, Authorization and Content-Length,
// a second one the URI, the Host field and the TLS server name ("-" where
// there is none).
// `extra_servers` are further server blocks, serving the same root. With more
// than one worker a master process runs them (as root when we are root, so
// that they can read the scratch folder), each taking 1024 connections.
class Nginx {
public:
    explicit Nginx(const std::string& extra_locations = "", const std::string& extra_servers = "",
                   unsigned workers = 1)
        : folder_("nginx"), port_(freePort()), workers_(workers) {
        boost::filesystem::create_directories(folder_.file("root"));
        boost::filesystem::create_directories(folder_.file("logs"));
        writeFile(folder_.file("nginx.conf"), config(extra_locations, extra_servers));
        process_.reset(new ChildProcess(
            {"/usr/sbin/nginx", "-p", folder_.folder().string(), "-e",
             folder_.file("logs/error.log"), "-c", folder_.file("nginx.conf"), "-g", "daemon off;"},
            folder_.file("logs/stdout.log")));
        if (!waitFor([&] { return accepts(port_); }))
            ADD_FAILURE() << "nginx did not start: " << readFile(folder_.file("logs/error.log"));
    }

    unsigned short port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string root() const { return folder_.file("root"); }
    std::string file(const std::string& name) const { return folder_.file("root/" + name); }
    std::string accessLog() const { return readFile(folder_.file("logs/access.log")); }
    // Waits until the access log has a line holding `text` and returns it.
    std::string logLine(const std::string& text) const { return lineOf("access.log", text); }
    // The same in the log of Host fields and server names.
    std::string namesLine(const std::string& text) const { return lineOf("names.log", text); }
    // Every file, log and error of the server.
    std::string allLogs() const { return accessLog() + readFile(folder_.file("logs/error.log")); }

private:
    std::string lineOf(const std::string& log_name, const std::string& text) const {
        std::string found;
        waitFor([&] {
            std::istringstream log(readFile(folder_.file("logs/" + log_name)));
            for (std::string line; std::getline(log, line);) {
                if (line.find(text) != std::string::npos) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::string config(const std::string& extra, const std::string& servers) const {
        const std::string dir = folder_.folder().string();
        std::ostringstream conf;
        if (workers_ > 1)
            conf << "master_process on;\n"
                 << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes " << workers_
                 << ";\n";
        else
            conf << "master_process off;\n"
                 << "worker_processes 1;\n";
        conf << "pid " << dir << "/logs/nginx.pid;\n"
             << "error_log " << dir << "/logs/error.log info;\n"
             << "events { worker_connections " << (workers_ > 1 ? 1024 : 64) << "; }\n"
             << "http {\n"
             << "  default_type application/octet-stream;\n"
             << "  client_body_temp_path " << dir << "/body;\n"
             << "  proxy_temp_path " << dir << "/proxy;\n"
             << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
             << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
             << "  scgi_temp_path " << dir << "/scgi;\n"
             << "  log_format capture '$request_method $request_uri cookie=$http_cookie "
                "auth=$http_authorization length=$http_content_length';\n"
             << "  log_format names '$request_uri host=$http_host sni=$ssl_server_name';\n"
             << "  access_log " << dir << "/logs/access.log capture;\n"
             << "  access_log " << dir << "/logs/names.log names;\n"
             << "  root " << dir << "/root;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << dir << "/root;\n"
             << "    location /gzip/ { gzip on; gzip_types *; gzip_min_length 0;\n"
             << "                      gzip_http_version 1.0; }\n"
             << "    location = /no-content { return 204; }\n"
             << "    location = /echo { return 200 'echo'; }\n"
             << "    location = /r/one { return 302 /r/two; }\n"
             << "    location = /r/two { return 301 /r/three; }\n"
             << "    location = /r/three { return 302 /echo; }\n"
             << "    location = /r/relative { absolute_redirect off; return 302 ../echo; }\n"
             << "    location = /r/see-other { return 303 /echo; }\n"
             << "    location = /r/nowhere { return 304; }\n"
             << extra << "  }\n"
             << servers << "}\n";
        return conf.str();
    }

    ScratchFolder folder_;
    unsigned short port_;
    unsigned workers_;
    std::unique_ptr<ChildProcess> process_;
};

// tinyproxy with Basic authentication and the `extra` configuration lines;
// its log goes to the scratch folder. Non-empty `hosts` is its /etc/hosts.
class Tinyproxy {
public:
    Tinyproxy(const std::string& user, const std::string& password, const std::string& extra = "",
              const std::string& hosts = "")
        : folder_("tinyproxy"), port_(freePort()) {
        std::ostringstream conf;
        conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
             << "MaxClients 20\nBasicAuth " << user << " " << password << "\n"
             << extra;
        writeFile(folder_.file("tinyproxy.conf"), conf.str());
        std::vector<std::string> argv = {"/usr/bin/tinyproxy", "-d", "-c",
                                         folder_.file("tinyproxy.conf")};
        if (!hosts.empty()) {
            writeFile(folder_.file("hosts"), hosts);
            argv = withHosts(folder_.file("hosts"), argv);
        }
        process_.reset(new ChildProcess(argv, folder_.file("tinyproxy.log")));
        if (!waitFor([&] { return accepts(port_); }))
            ADD_FAILURE() << "tinyproxy did not start: " << readFile(folder_.file("tinyproxy.log"));
    }
    unsigned short port() const { return port_; }
    std::string log() const { return readFile(folder_.file("tinyproxy.log")); }

private:
    ScratchFolder folder_;
    unsigned short port_;
    std::unique_ptr<ChildProcess> process_;
};

// One in-process TCP peer on 127.0.0.1: accepts connections one by one,
// reads each request up to the end of its header and hands the socket and
// the bytes to `serve`. Runs on its own thread until destroyed.
class RawPeer {
public:
    typedef std::function<void(boost::asio::ip::tcp::socket&, const std::string& request)> Serve;

    explicit RawPeer(Serve serve, bool read_request = true)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          serve_(std::move(serve)),
          read_request_(read_request),
          thread_([this] { run(); }) {}

    ~RawPeer() {
        stopping_ = true;
        boost::system::error_code ignored;
        // Wake the accept with a connection of our own.
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket waker(io);
        waker.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    // The request bytes seen so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void run() {
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            std::string request;
            if (read_request_) {
                boost::asio::read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n",
                                        ec);
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            serve_(socket, request);
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Serve serve_;
    bool read_request_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace corvane_test
