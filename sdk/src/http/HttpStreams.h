// The transport streams behind a download stream: plain TCP, TLS over TCP
// and a local file. One stream carries one opening of one URL and is never
// connected twice.
//
// HttpStream and HttpSStream keep every member under their state mutex:
// the public operations take it, the coroutines hold it for each step, and
// the overloads taking a lock expect the caller to hold it already. The
// stream's logger has no lock of its own and is used only under the mutex.
// FileStream has no lock: the download stream uses it from one thread.
#pragma once

#include "corvane/http/answer_connection.h"
#include "corvane/http/download_stream.h"
#include "corvane/log_sources.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/optional.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/throw_exception.hpp>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

namespace corvane {
namespace http {
namespace detail {

typedef boost::asio::ip::tcp::socket TcpSocket;
typedef boost::unique_lock<boost::mutex> StateLock;
typedef boost::beast::http::parser<false, boost::beast::http::buffer_body> ResponseParser;

// The response header's limit, which the interim answers before a final
// one share with it.
constexpr std::size_t responseHeaderLimit = 32768;
// The largest number of unparsed bytes a stream keeps while it reads a
// response header (a whole header of the limit fits, so a longer one fails
// on the limit, not on the buffer), and while it reads a body.
constexpr std::size_t readBufferLimit = responseHeaderLimit;
constexpr std::size_t bodyReadBufferLimit = 65536;
// The most bytes of TLS engine output a read keeps for a full socket.
constexpr std::size_t unsentLimit = 65536;

class HttpBase {
public:
    virtual ~HttpBase();

    // The stream itself; empty once its destruction has begun.
    virtual boost::shared_ptr<HttpBase> self() = 0;

    // 501 before a complete response header; 0 for a number Beast does not
    // know.
    boost::beast::http::status status();
    // The stream's response header, or an empty header before one was read.
    // Valid until the stream is destroyed.
    const boost::beast::http::response_header<>& response();
    // The status number exactly as the status line gave it; 501 (as
    // status()) before a complete response header.
    unsigned statusNumber();
    // True once a complete response header has been read.
    bool hasResponse();
    // Over which connection the response header came: the route the
    // connect chose once a header was read, the proxy's refusal when it
    // refused the tunnel, else none.
    AnswerConnection answerConnection();

    // The request of one exchange, its body a view into `options`. The
    // fields, in order: Connection (keep_alive), Host, the additional
    // fields, Proxy-Authorization (proxyRequest with proxy.user), Accept,
    // Accept-Encoding, Content-Length. Throws std::invalid_argument for a
    // TRACE request with content.
    typedef boost::beast::http::request<boost::beast::http::span_body<const char>> Request;
    static Request makeRequest(const std::string& target, const DownloadStream::Options& options,
                               bool proxyRequest);

    const DownloadStream::Options& options() const { return options_; }
    const void* tag() const { return tag_; }

    // Members below are used under the state mutex only.
    DownloadStream::Options options_;
    const void* tag_;
    boost::beast::flat_buffer buffer_;
    boost::optional<ResponseParser> parser_;
    boost::optional<bool> transparent_;
    // The route the connect chose, as the answer's connection once a
    // header comes over it; whether the proxy refused the tunnel.
    AnswerConnection route_ = AnswerConnection::none;
    bool proxyRefused_ = false;
    boost::optional<boost::asio::ip::tcp::resolver> resolver_;
    boost::mutex mutex_;
    // Message bytes the body reads have taken from the connection so far;
    // read without the mutex by the owner's low-speed check.
    std::atomic<std::uint64_t> received_{0};
    // Bytes the TLS engine wrote during a read that does not wait (a
    // renegotiation, an alert) and that the full socket did not take; the
    // read sends them before it reads on.
    std::string unsent_;

protected:
    HttpBase(const DownloadStream::Options& options, const void* tag);

    // Cancel, shut down and close `socket`; `ec` is the close's result.
    void closeSocket(TcpSocket& socket, logger_t<true>& logger, boost::system::error_code& ec);
    void destroy(TcpSocket& socket, logger_t<true>& logger);
};

// EBADF of the system category: the code of a stream that has gone away.
inline boost::system::error_code badDescriptor() {
    return boost::system::error_code(EBADF, boost::system::system_category());
}

// One resumption of a coroutine that holds its stream weakly: locks the
// stream and its state mutex into `lock`; a stream that has gone away turns
// a success into EBADF and leaves an error as it was.
template <class Stream>
boost::shared_ptr<Stream> lockForStep(const boost::weak_ptr<Stream>& weak, StateLock& lock,
                                      boost::system::error_code& ec) {
    boost::shared_ptr<Stream> owner = weak.lock();
    if (owner)
        lock = StateLock(owner->mutex_);
    else if (!ec)
        ec = badDescriptor();
    return owner;
}

// Marks the thread that runs a step of a stream while it holds the stream's
// state mutex, so that GuardedStream knows the mutex is held already.
class StepMark {
public:
    explicit StepMark(const HttpBase& stream) : previous_(current_) { current_ = &stream; }
    ~StepMark() { current_ = previous_; }
    StepMark(const StepMark&) = delete;
    StepMark& operator=(const StepMark&) = delete;
    static bool holds(const HttpBase& stream) { return current_ == &stream; }

private:
    static thread_local const HttpBase* current_;
    const HttpBase* previous_;
};

// The stream's socket (or TLS stream) as Beast's composed reads and writes
// see it, and the layer under the TLS stream. Their later reads and writes
// start outside any coroutine step; this takes the state mutex around each
// of those, so that a close from another thread never meets a read or write
// being started. The stream must outlive every operation started here.
template <class Next>
class GuardedStream {
public:
    typedef typename Next::executor_type executor_type;
    typedef typename Next::lowest_layer_type lowest_layer_type;

    GuardedStream(Next& next, HttpBase& owner) : next_(next), owner_(owner) {}

    executor_type get_executor() { return next_.get_executor(); }
    Next& next_layer() { return next_; }
    lowest_layer_type& lowest_layer() { return next_.lowest_layer(); }

    // Reads and writes that do not wait (the socket is non-blocking while
    // a body is read); only from a step that holds the state mutex.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        return next_.read_some(buffers, ec);
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        return next_.read_some(buffers);
    }
    // A write that would wait keeps the bytes in the owner's unsent bytes
    // and reports them written: the TLS engine has let go of them already.
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
        const std::size_t size = boost::asio::buffer_size(buffers);
        if (owner_.unsent_.empty()) {
            const std::size_t written = next_.write_some(buffers, ec);
            if (ec != boost::asio::error::would_block) return written;
        }
        if (owner_.unsent_.size() + size > unsentLimit) {
            ec = boost::asio::error::no_buffer_space;
            return 0;
        }
        const std::size_t kept = owner_.unsent_.size();
        owner_.unsent_.resize(kept + size);
        boost::asio::buffer_copy(boost::asio::buffer(&owner_.unsent_[kept], size), buffers);
        ec = {};
        return size;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t written = write_some(buffers, ec);
        if (ec) boost::throw_exception(boost::system::system_error(ec));
        return written;
    }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        guarded(handler, [&] { next_.async_read_some(buffers, std::move(handler)); });
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        guarded(handler, [&] { next_.async_write_some(buffers, std::move(handler)); });
    }

private:
    template <class Handler, class Start>
    void guarded(Handler& handler, Start start) {
        if (StepMark::holds(owner_)) return start();
        StateLock lock(owner_.mutex_);
        if (!next_.lowest_layer().is_open()) {
            // Closed between two reads or writes of one operation: it ends
            // as the close would have ended it had it been pending.
            lock.unlock();
            boost::asio::post(
                next_.get_executor(),
                boost::beast::bind_front_handler(
                    std::move(handler), boost::asio::error::operation_aborted, std::size_t(0)));
            return;
        }
        StepMark mark(owner_);
        start();
    }

    Next& next_;
    HttpBase& owner_;
};

// TLS over the stream's socket; its socket reads and writes take the state
// mutex as above.
typedef boost::asio::ssl::stream<GuardedStream<TcpSocket>> TlsStream;

class HttpStream : public HttpBase {
public:
    static boost::shared_ptr<HttpStream> create(boost::asio::io_context& io,
                                                const DownloadStream::Options& options,
                                                const void* tag);
    ~HttpStream() override;

    boost::shared_ptr<HttpBase> self() override;

    bool isOpen();
    bool isOpen(const StateLock& lock);
    void close(boost::system::error_code& ec);
    void close(const StateLock& lock, boost::system::error_code& ec);

    // The opening (connection and header exchange), a body read and the
    // orderly close, each completing once into its handler; they take the
    // state mutex. Compiled once, in PlainTransport.cpp.
    void asyncOpen(std::string host, std::string service, std::string target, const void* tag,
                   DownloadStream::Resume resume);
    void asyncRead(boost::asio::mutable_buffer buffer, DownloadStream::ReadHandler handler);
    void asyncClose(const void* tag, DownloadStream::Resume resume);

    TcpSocket& socket() { return socket_; }
    GuardedStream<TcpSocket>& guarded() { return guarded_; }
    logger_t<true>& logger() { return logger_; }

protected:
    HttpStream(boost::asio::io_context& io, const DownloadStream::Options& options,
               const void* tag);

private:
    logger_t<true> logger_;
    TcpSocket socket_;
    GuardedStream<TcpSocket> guarded_;
    boost::weak_ptr<HttpStream> weak_self_;
};

class HttpSStream : public HttpBase {
public:
    static boost::shared_ptr<HttpSStream> create(boost::asio::io_context& io,
                                                 const DownloadStream::Options& options,
                                                 const void* tag);
    ~HttpSStream() override;

    boost::shared_ptr<HttpBase> self() override;

    bool isOpen();
    bool isOpen(const StateLock& lock);
    void close(boost::system::error_code& ec);
    void close(const StateLock& lock, boost::system::error_code& ec);

    // As HttpStream's; compiled once, the opening in TlsOpen.cpp and the
    // rest in TlsBody.cpp.
    void asyncOpen(std::string host, std::string service, std::string target, const void* tag,
                   DownloadStream::Resume resume);
    void asyncRead(boost::asio::mutable_buffer buffer, DownloadStream::ReadHandler handler);
    void asyncClose(const void* tag, DownloadStream::Resume resume);

    TlsStream& tls() { return tls_; }
    TcpSocket& socket() { return socket_; }
    GuardedStream<TlsStream>& guardedTls() { return guarded_tls_; }
    GuardedStream<TcpSocket>& guarded() { return tls_.next_layer(); }
    logger_t<true>& logger() { return logger_; }

protected:
    HttpSStream(boost::asio::io_context& io, const DownloadStream::Options& options,
                const void* tag);

private:
    logger_t<true> logger_;
    boost::asio::ssl::context context_;
    TcpSocket socket_;
    TlsStream tls_;
    GuardedStream<TlsStream> guarded_tls_;
    boost::weak_ptr<HttpSStream> weak_self_;
};

// A body read over the plain socket of `owner` (a plain stream, or a TLS
// stream whose request went in clear to a proxy) under `lock`.
void readBody(const boost::shared_ptr<HttpBase>& owner, StateLock& lock,
              GuardedStream<TcpSocket>& stream, boost::asio::mutable_buffer buffer,
              DownloadStream::ReadHandler handler);

// A local file read as a body.
class FileStream {
public:
    explicit FileStream(boost::asio::io_context& io) : io_(io) {}

    boost::asio::io_context& io() { return io_; }
    std::ifstream& file() { return file_; }

private:
    boost::asio::io_context& io_;
    std::ifstream file_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
