#include "HostilePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace corvane_test {

namespace {

// The value of `name` in the query of `target`, or `fallback`.
std::string queryText(const std::string& target, const std::string& name,
                      const std::string& fallback) {
    // The first matching pair wins, and nothing is percent-decoded. For "length" in
    // "/cut?send=5&length=9" the pair "send=5" is passed over and "length=9" gives "9". After the
    // last pair `end` is the target's size, so the step past it ends the loop.
    const std::size_t query = target.find('?');
    if (query == std::string::npos) return fallback;
    std::size_t at = query + 1;
    while (at < target.size()) {
        const std::size_t end = std::min(target.find('&', at), target.size());
        const std::string pair = target.substr(at, end - at);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return fallback;
}

// A missing parameter and an empty one ("send=") both give the fallback, since the empty text
// stands for both.
std::size_t queryNumber(const std::string& target, const std::string& name, std::size_t fallback) {
    const std::string text = queryText(target, name, std::string());
    return text.empty() ? fallback : std::stoull(text);
}

// A gzip member of no bytes.
std::string emptyGzipMember() {
    z_stream stream{};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of its own. With no
    // input the member is 20 bytes long, so one call and the 64-byte buffer are enough.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    unsigned char out[64];
    stream.next_out = out;
    stream.avail_out = sizeof out;
    deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    return std::string(reinterpret_cast<char*>(out), sizeof out - stream.avail_out);
}

// The gzip form of `bytes`.
std::string gzipText(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst case for this stream's settings, so a single deflate call with
    // Z_FINISH has room to finish.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so that the stream's memory is released before the throw.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// `size` zero bytes in gzip form, made once per size.
const std::string& gzipBomb(std::size_t size) {
    static std::mutex mutex;
    static std::map<std::size_t, std::string> made;
    // Held while the bytes are made: a second connection asking for the same size waits and then
    // finds them. The returned reference stays good after the lock is gone, because map entries do
    // not move and none is erased here.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = made.find(size);
    if (found != made.end()) return found->second;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> chunk(1 << 16);
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    // Input goes in by parts of at most 1 MiB, so the zeros never exist in memory as a whole. A
    // size of 2.5 MiB takes three rounds, the third with Z_FINISH; a size of 0 takes one round
    // with no input and still gives a complete gzip member.
    do {
        const std::size_t part = std::min(left, zeros.size());
        left -= part;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(part);
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            deflate(&stream, flush);
            // A chunk filled to the end may mean that deflate has more to give, so the inner loop
            // goes on until some room is left over.
            out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return made.emplace(size, std::move(out)).first->second;
}

}  // namespace

// The first layer is the gzip of the zeros, and each further one compresses the result again: 3
// layers run gzipText twice. A count of 1 or less gives the single layer.
std::string HostilePeer::zeroBomb(std::size_t size, int layers) {
    std::string bytes = gzipBomb(size);
    for (int layer = 1; layer < layers; ++layer) bytes = gzipText(bytes);
    return bytes;
}

namespace {

std::string statusLine(int status) {
    const char* reason = status == 200   ? "OK"
                         : status == 302 ? "Found"
                         : status == 404 ? "Not Found"
                                         : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

// The size line is hexadecimal: 16384 bytes are announced as "4000". Empty bytes give "0\r\n\r\n",
// which is the mark that ends a chunked body.
std::string chunk(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

}  // namespace

// One accepted connection, in clear or over TLS. Every failure to write
// (the client went away) is reported as false; nothing throws.
class HostilePeer::Connection {
public:
    // A null context means a connection in clear. The TLS handshake runs here, on the connection's
    // own thread, so a client that is slow at it does not hold up the accept loop.
    Connection(int fd, SSL_CTX* context) : fd_(fd) {
        if (!context) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) != 1) failed_ = true;
    }
    ~Connection() {
        // Frees the TLS state but leaves the descriptor open; forget() closes that afterwards.
        if (ssl_) SSL_free(ssl_);
    }

    bool ok() const { return !failed_; }

    // The request head, up to the empty line; empty when none came.
    std::string readHead() {
        std::string head;
        char c;
        // Read byte by byte, so that nothing after the empty line is taken from the stream. A head
        // that breaks off or reaches 64 KiB without its empty line comes back empty, and serve()
        // then neither logs nor answers it.
        while (head.size() < 65536) {
            const int got = ssl_ ? SSL_read(ssl_, &c, 1) : static_cast<int>(::recv(fd_, &c, 1, 0));
            if (got <= 0) return std::string();
            head += c;
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
        }
        return std::string();
    }

    bool write(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Parts of at most 64 KiB fit the int that SSL_write takes. The call blocks while the
            // client does not read; the destructor's shutdown of the socket ends such a wait.
            const int part = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 16));
            const int done =
                ssl_ ? SSL_write(ssl_, bytes.data() + sent, part)
                     : static_cast<int>(::send(fd_, bytes.data() + sent,
                                               static_cast<std::size_t>(part), MSG_NOSIGNAL));
            if (done <= 0) return false;
            sent += static_cast<std::size_t>(done);
        }
        return true;
    }

    // An orderly end over TLS (close_notify), then the end of the stream.
    void closeCleanly() {
        // Has to come before drop(), which shuts the sending side, after which close_notify could
        // no longer go out.
        if (ssl_) SSL_shutdown(ssl_);
        drop();
    }

    // Waits until the client closes its side (true), or the peer stops.
    bool waitForClientClose(const std::atomic<bool>& stopping) {
        char sink[4096];
        while (!stopping) {
            // The wait is cut into 50 ms steps so that a stop is noticed even when the client
            // stays silent.
            pollfd wait{fd_, POLLIN, 0};
            const int ready = ::poll(&wait, 1, 50);
            if (ready < 0) return false;
            if (ready == 0) continue;
            const int got = ssl_ ? SSL_read(ssl_, sink, sizeof sink)
                                 : static_cast<int>(::recv(fd_, sink, sizeof sink, 0));
            // The destructor's own shutdown also ends the read, so an end seen while stopping does
            // not count as the client's close.
            if (got <= 0) return !stopping;
        }
        return false;
    }

    // The end of the stream without close_notify: the client sees the
    // connection end in the middle of the TLS session.
    void drop() {
        ::shutdown(fd_, SHUT_WR);
        // Wait for the client's own close, so that it never meets a reset.
        pollfd wait{fd_, POLLIN, 0};
        // Closing a socket with unread input makes the kernel send a reset, so what the client
        // still sends is read and thrown away. It is read from the socket itself even under TLS,
        // since only the end matters. A silent client is given 100 rounds of 50 ms, about 5
        // seconds.
        char sink[4096];
        for (int rounds = 0; rounds < 100 && ::poll(&wait, 1, 50) >= 0; ++rounds) {
            if ((wait.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            if (::recv(fd_, sink, sizeof sink, 0) <= 0) break;
        }
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
};

HostilePeer::HostilePeer() {
    start();
}

HostilePeer::HostilePeer(const Tls& tls) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) throw std::runtime_error("SSL_CTX_new failed");
    // Owned from here on, so the throw below frees the context. It must also be set before
    // start(), as connection threads read it without a lock.
    context_.reset(context, [](void* p) { SSL_CTX_free(static_cast<SSL_CTX*>(p)); });
    if (SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls.key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot load the peer's certificate or key");
    start();
}

void HostilePeer::start() {
    // A client that goes away mid-write must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, so the system picks a free one at bind, and getsockname reads it back into
    // the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener is ready and the port is known.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() {
    stopping_ = true;
    // Once the acceptor has ended, no descriptor or thread can be added, so the lists taken below
    // are complete.
    acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes every read and write that still waits on a client.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    // Joined without the mutex: each of these threads ends in forget(), which needs it, and would
    // wait forever otherwise.
    for (auto& thread : threads) thread.join();
    ::close(listener_);
}

// The target is appended as it stands, so it begins with "/" and may carry a query.
std::string HostilePeer::url(const std::string& target) const {
    return (context_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + target;
}

// Replaces an earlier answer for the same path, also while the peer runs. The path is compared
// without its query. Paths with a behaviour of their own in serve(), such as "/cut", are tested
// first and never get here.
void HostilePeer::answer(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
}

void HostilePeer::setCookies(const std::string& path, const std::vector<std::string>& cookies,
                             int status, const std::string& location) {
    Answer answer;
    answer.status = status;
    // One header per cookie, since Set-Cookie values cannot be joined into one line.
    for (const auto& cookie : cookies) answer.headers.emplace_back("Set-Cookie", cookie);
    if (!location.empty()) answer.headers.emplace_back("Location", location);
    // The local variable hides the method of the same name, hence `this->`.
    this->answer(path, std::move(answer));
}

// Returns a copy, in the order in which the heads were completely read; each entry is a whole
// head, from request line to empty line.
std::vector<std::string> HostilePeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// The zero time point stands for "not passed yet"; `when` is written in that case too.
bool HostilePeer::markPassed(std::chrono::steady_clock::time_point* when) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *when = marked_;
    return marked_ != std::chrono::steady_clock::time_point();
}

// The alphabet repeats by position in the whole body, so a body sent in pieces equals one sent at
// once: offset 25 and size 3 give "zab".
std::string HostilePeer::bodyBytes(std::size_t size, std::size_t offset) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
}

void HostilePeer::acceptLoop() {
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before any handshake or request, so connections that send nothing are included.
        ++accepted_;
        std::lock_guard<std::mutex> lock(mutex_);
        // Listed before its thread starts, so that forget() finds it however soon the connection
        // ends. Finished threads stay in the list until the destructor joins them.
        open_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

// Removal and close happen under one lock. Otherwise the system could reuse the number in between,
// and the destructor would shut down, or this would remove, a descriptor that belongs to another
// connection.
void HostilePeer::forget(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::close(fd);
}

void HostilePeer::serve(int fd) {
    {
        // The inner block ends the Connection, and with it the TLS state, before forget() closes
        // the descriptor under it.
        Connection connection(fd, static_cast<SSL_CTX*>(context_.get()));
        const std::string head = connection.ok() ? connection.readHead() : std::string();
        if (!head.empty()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(head);
            }
            // For "GET /cut?send=5 HTTP/1.1" `begin` is 4 and the next space is at 15, which gives
            // the target "/cut?send=5" and the path "/cut".
            const std::size_t begin = head.find(' ') + 1;
            const std::string target = head.substr(begin, head.find(' ', begin) - begin);
            const std::string path = target.substr(0, target.find('?'));
            const auto number = [&target](const char* name, std::size_t fallback) {
                return queryNumber(target, name, fallback);
            };
            const std::string close = "Connection: close\r\n";

            if (path == "/cut-head") {
                // The stream ends inside a header name, before the head is complete.
                connection.write("HTTP/1.1 200 OK\r\nContent-Le");
                connection.drop();
            } else if (path == "/cut") {
                // Unless the request names a length, one byte more is announced than is sent:
                // "send=5" announces 6 and delivers "abcde".
                const std::size_t send = number("send", 0);
                connection.write(statusLine(200) +
                                 "Content-Length: " + std::to_string(number("length", send + 1)) +
                                 "\r\n" + close + "\r\n" + bodyBytes(send));
                connection.drop();
            } else if (path == "/cut-chunked") {
                // With `send` above 0 the chunk is whole, but the zero-size chunk that would end
                // the body does not follow.
                connection.write(statusLine(200) + "Transfer-Encoding: chunked\r\n" + close +
                                 "\r\n" + chunk(bodyBytes(number("send", 0))));
                connection.drop();
            } else if (path == "/close-delimited") {
                // No length and no chunks: the end of the connection is the only end of the body.
                // As drop() leaves out close_notify, a TLS client cannot tell this from a cut.
                connection.write(statusLine(200) + close + "\r\n" + bodyBytes(number("send", 0)));
                connection.drop();
            } else if (path == "/bomb") {
                // `size` counts the bytes after decompression, while Content-Length gives the much
                // smaller compressed size.
                const std::string& body = gzipBomb(number("size", 1 << 20));
                connection.write(statusLine(200) + "Content-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n" + close + "\r\n" + body);
                connection.closeCleanly();
            } else if (path == "/endless") {
                const std::string piece = chunk(std::string(16384, 'e'));
                bool open = connection.write(statusLine(200) + "Transfer-Encoding: chunked\r\n" +
                                             close + "\r\n");
                while (open && !stopping_) open = connection.write(piece);
                connection.drop();
            } else if (path == "/empty-gzip") {
                // The body is an unending row of empty gzip members, so it decodes to nothing
                // however much arrives, and a limit on decoded bytes alone would not stop it. Any
                // framing other than "length" or "chunked" leaves the end to the connection. An
                // announced length does not stop the sending.
                const std::string framing = queryText(target, "framing", "close");
                std::string head = statusLine(200) + "Content-Encoding: gzip\r\n";
                if (framing == "length")
                    head += "Content-Length: " + std::to_string(number("length", 10000000000ull)) +
                            "\r\n";
                else if (framing == "chunked")
                    head += "Transfer-Encoding: chunked\r\n";
                std::string members;
                // Whole members only, so that pieces can follow one another: at 20 bytes each,
                // 3277 of them make 65540 bytes.
                for (const std::string member = emptyGzipMember(); members.size() < 65536;)
                    members += member;
                const std::string piece = framing == "chunked" ? chunk(members) : members;
                const std::size_t mark = number("mark", 0);
                if (mark != 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Clears the time of an earlier request, so that markPassed() tells of this
                    // one. Without a mark the earlier time stays.
                    marked_ = std::chrono::steady_clock::time_point();
                }
                std::size_t sent = 0;
                bool open = connection.write(head + close + "\r\n");
                // `sent` counts body bytes with any chunk framing, but not the head. With pieces
                // of 65540 bytes and a mark of 100000, the first piece stays below it and the
                // second, reaching 131080, sets the time; later pieces start above the mark and
                // leave it alone.
                while (open && !stopping_) {
                    // Kept before the bytes that pass the mark can arrive.
                    if (sent < mark && sent + piece.size() >= mark) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        marked_ = std::chrono::steady_clock::now();
                    }
                    open = connection.write(piece);
                    sent += piece.size();
                }
                connection.drop();
            } else if (path == "/loop") {
                // The number grows with every hop ("/loop" leads to "/loop?n=1", then "n=2"), so
                // no address repeats, and a client that looks only for repeated addresses would
                // keep following.
                connection.write(statusLine(302) +
                                 "Location: /loop?n=" + std::to_string(number("n", 0) + 1) +
                                 "\r\nContent-Length: 0\r\n" + close + "\r\n");
                connection.closeCleanly();
            } else if (path == "/drip") {
                const auto every = std::chrono::milliseconds(number("every", 100));
                const std::size_t length = number("length", 1 << 20);
                bool open =
                    connection.write(statusLine(200) + "Content-Length: " + std::to_string(length) +
                                     "\r\n" + close + "\r\n");
                for (std::size_t i = 0; open && i < length && !stopping_; ++i) {
                    // The pause precedes each byte, the first included, and is counted from the
                    // end of the write before. It is slept in steps of at most 5 ms, so that a
                    // long `every` does not delay the destructor.
                    const auto next = std::chrono::steady_clock::now() + every;
                    for (auto now = std::chrono::steady_clock::now(); !stopping_ && now < next;
                         now = std::chrono::steady_clock::now())
                        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                            next - now, std::chrono::milliseconds(5)));
                    open = connection.write(bodyBytes(1, i));
                }
                connection.drop();
            } else if (path == "/stall") {
                const std::size_t send = number("send", 1000);
                const bool open = connection.write(statusLine(200) + "Content-Length: " +
                                                   std::to_string(number("length", 1 << 20)) +
                                                   "\r\n" + close + "\r\n" + bodyBytes(send));
                // After the first `send` bytes the connection stays open and silent. The count
                // rises when the client gives up by itself, not when the peer is stopped.
                if (open && connection.waitForClientClose(stopping_)) ++stallsLeft_;
            } else {
                // The stored answer is copied under the lock and written after its release, so a
                // slow client does not block other connections. A path without one keeps the
                // status 404.
                Answer found;
                found.status = 404;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    const auto it = answers_.find(path);
                    if (it != answers_.end()) found = it->second;
                }
                // The interim text goes out unchanged ahead of the final status line, so it has to
                // bring its own line ends and empty line.
                std::string text = found.interim + statusLine(found.status);
                for (const auto& header : found.headers)
                    text += header.first + ": " + header.second + "\r\n";
                switch (found.framing) {
                    case Framing::length:
                        text += "Content-Length: " + std::to_string(found.body.size()) + "\r\n" +
                                close + "\r\n" + found.body;
                        break;
                    case Framing::chunked:
                        text += "Transfer-Encoding: chunked\r\n" + close + "\r\n";
                        // At least 1, since a piece of 0 would never move `at` forward. A body of
                        // 5 bytes with a piece of 2 goes out as chunks of 2, 2 and 1.
                        for (std::size_t at = 0, piece = std::max<std::size_t>(found.piece, 1);
                             at < found.body.size(); at += piece)
                            text += chunk(found.body.substr(at, piece));
                        text += "0\r\n\r\n";
                        break;
                    case Framing::close:
                        // Here the end of the connection also ends the body, but the orderly close
                        // below lets a TLS client see that it is complete.
                        text += close + "\r\n" + found.body;
                        break;
                }
                connection.write(text);
                connection.closeCleanly();
            }
        }
    }
    // Reached by every kind of answer and also after a failed handshake or an incomplete head, so
    // the descriptor is closed exactly once.
    forget(fd);
}

}  // namespace corvane_test
