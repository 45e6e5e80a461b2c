// A small HTTP/1.1 peer that misbehaves on purpose, for tests of what a
// client does with a server it cannot trust. It listens on 127.0.0.1 (a
// free port), in clear or over TLS, serves one request per connection on a
// thread of its own and closes the connection after each answer.
//
// Routes (the path picks the behaviour; numbers come from the query):
//   /cut-head                 half a response header, then the drop
//   /cut?length=N&send=M      Content-Length N, then M body bytes, then the
//                             connection drops (over TLS without close_notify)
//   /cut-chunked?send=M       chunked; one chunk of M bytes and no last chunk
//   /close-delimited?send=M   no length, no chunks: M bytes ended by the drop
//   /bomb?size=N              Content-Encoding gzip; inflates to N zero bytes
//   /endless                  chunked, chunks of 16 KiB for ever
//   /empty-gzip?framing=F&length=N&mark=M
//                             Content-Encoding gzip: empty gzip members (each
//                             decodes to nothing) for ever, at full speed;
//                             framed by F: "length" (Content-Length N,
//                             default 10000000000), "chunked" or "close"
//                             (the default: ended by the drop); the time the
//                             bytes sent pass M is kept (markPassed())
//   /loop?n=K                 302 to /loop?n=K+1, for ever
//   /drip?every=MS&length=N   Content-Length N (default 1 MiB), then one byte
//                             every MS milliseconds (default 100)
//   /stall?length=N&send=M    Content-Length N (default 1 MiB), M body bytes
//                             (default 1000), then nothing until the client
//                             goes away (counted by stallsLeft())
//   any path given to answer()  the status, headers and body set for it,
//                             framed as the answer says
//   anything else             404
// Body bytes of /cut, /cut-chunked, /close-delimited and /drip follow
// bodyBytes(), so a test can check which bytes arrived.
//
// Threads: the peer's own; every public call may be made from any thread.
// The destructor drops every open connection and joins the threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane_test {

class HostilePeer {
public:
    struct Tls {
        std::string certificate;  // PEM file
        std::string key;          // PEM file
    };
    enum class Framing {
        length,   // Content-Length, then the body and a clean close
        chunked,  // chunks of `piece` bytes and the last chunk
        close,    // no length: the body ended by the drop
    };
    struct Answer {
        int status = 200;
        // In order; repeated names (Set-Cookie) are sent as given.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Raw bytes sent before the status line (interim answers).
        std::string interim;
        Framing framing = Framing::length;
        std::size_t piece = 16384;
    };

    HostilePeer();
    explicit HostilePeer(const Tls& tls);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:port" or "https://localhost:port" followed by target.
    std::string url(const std::string& target) const;
    // Sets (or replaces) the answer of `path`.
    void answer(const std::string& path, Answer answer);
    // An answer with one Set-Cookie header per value, and a Location when
    // `location` is not empty (give a 3xx status with it).
    void setCookies(const std::string& path, const std::vector<std::string>& cookies,
                    int status = 200, const std::string& location = std::string());
    // Request heads received so far, in order of arrival.
    std::vector<std::string> requests() const;
    // Connections accepted so far.
    std::size_t connections() const { return accepted_; }
    // Stalled answers whose client closed the connection.
    std::size_t stallsLeft() const { return stallsLeft_; }
    // When an endless answer's bytes sent last passed its mark; false when
    // none did.
    bool markPassed(std::chrono::steady_clock::time_point* when) const;

    static std::string bodyBytes(std::size_t size, std::size_t offset = 0);
    // `size` zero bytes gzipped `layers` times over (zlib at its best
    // compression): 1 GiB twice over takes under 2 KB.
    static std::string zeroBomb(std::size_t size, int layers);

private:
    class Connection;

    void start();
    void acceptLoop();
    void serve(int fd);
    void forget(int fd);

    std::shared_ptr<void> context_;  // SSL_CTX, when over TLS
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> stallsLeft_{0};
    std::chrono::steady_clock::time_point marked_{};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace corvane_test
