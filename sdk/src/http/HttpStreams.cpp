/*
 * Holds the connection state of plain and TLS streams, answers questions about the response and
 * closes the sockets. The response accessors take the state mutex and treat the response as absent
 * until its header is fully parsed. Streams come from create, which gives them a weak pointer to
 * themselves, and their destructors close a socket that is still open. The overloads taking a
 * StateLock are for callers that already hold the mutex.
 */
#include "HttpStreams.h"

#include "CoroLog.h"
#include "corvane/make_shared_helper.h"

#include <openssl/ssl.h>
#include <boost/make_shared.hpp>

namespace corvane {
namespace http {
namespace detail {

namespace beast_http = boost::beast::http;

thread_local const HttpBase* StepMark::current_ = nullptr;

HttpBase::HttpBase(const DownloadStream::Options& options, const void* tag)
    : options_(options), tag_(tag), buffer_(readBufferLimit) {}

HttpBase::~HttpBase() = default;

beast_http::status HttpBase::status() {
    StateLock lock(mutex_);
    if (!parser_ || !parser_->is_header_done()) return beast_http::status::not_implemented;
    return beast_http::int_to_status(parser_->get().result_int());
}

// Keeps codes that status() loses: Beast has no name for 299, so status() gives unknown where this
// gives 299.
unsigned HttpBase::statusNumber() {
    StateLock lock(mutex_);
    if (!parser_ || !parser_->is_header_done())
        return static_cast<unsigned>(beast_http::status::not_implemented);
    return parser_->get().result_int();
}

// Tells a real 501 from the not_implemented that the two methods above return before a header is
// there.
bool HttpBase::hasResponse() {
    StateLock lock(mutex_);
    return parser_ && parser_->is_header_done();
}

AnswerConnection HttpBase::answerConnection() {
    StateLock lock(mutex_);
    // Comes first, since a proxy's refusal counts even when no response header was parsed.
    if (proxyRefused_) return AnswerConnection::proxyRefusal;
    if (!parser_ || !parser_->is_header_done()) return AnswerConnection::none;
    return route_;
}

// The reference points into the parser or to a shared empty header. The mutex is released on
// return, so it does not cover later reading.
const beast_http::response_header<>& HttpBase::response() {
    static const beast_http::response_header<> empty;
    StateLock lock(mutex_);
    if (!parser_ || !parser_->is_header_done()) return empty;
    return parser_->get().base();
}

// Each step runs whatever became of the one before and overwrites ec: if shutdown reports
// not_connected and close succeeds, the caller sees success. It takes no lock itself; its callers
// hold the mutex.
void HttpBase::closeSocket(TcpSocket& socket, logger_t<true>& logger,
                           boost::system::error_code& ec) {
    socket.cancel(ec);
    if (ec) logFormatted(logger, 1, "socket::cancel finished with ec = %1%, %2%", ec, ec.message());
    socket.shutdown(TcpSocket::shutdown_both, ec);
    if (ec)
        logFormatted(logger, 1, "socket::shutdown finished with ec = %1%, %2%", ec, ec.message());
    socket.close(ec);
    if (ec) logFormatted(logger, 1, "socket::close finished with ec = %1%, %2%", ec, ec.message());
}

// Called from the derived destructors, because the socket is their member and is gone by the time
// ~HttpBase runs.
void HttpBase::destroy(TcpSocket& socket, logger_t<true>& logger) {
    try {
        StateLock lock(mutex_);
        const bool open = socket.is_open();
        logFormatted(logger, 0, "destroying %1% stream", open ? "active" : "closed");
        if (open) {
            boost::system::error_code ignored;
            closeSocket(socket, logger, ignored);
        }
    } catch (...) {
        // A destructor reports nothing.
    }
}

HttpStream::HttpStream(boost::asio::io_context& io, const DownloadStream::Options& options,
                       const void* tag)
    : HttpBase(options, tag),
      logger_("http", "HttpStream", tag),
      socket_(io.get_executor()),
      guarded_(socket_, *this) {
    logger_.write(0, "new stream");
}

HttpStream::~HttpStream() {
    destroy(socket_, logger_);
}

boost::shared_ptr<HttpStream> HttpStream::create(boost::asio::io_context& io,
                                                 const DownloadStream::Options& options,
                                                 const void* tag) {
    boost::shared_ptr<HttpStream> stream =
        boost::make_shared<MakeSharedHelper<HttpStream>>(io, options, tag);
    // Set here because no shared_ptr owns the object while its constructor runs. A strong pointer
    // to itself would keep the stream alive for good.
    stream->weak_self_ = stream;
    return stream;
}

boost::shared_ptr<HttpBase> HttpStream::self() {
    return weak_self_.lock();
}

bool HttpStream::isOpen() {
    StateLock lock(mutex_);
    return isOpen(lock);
}

bool HttpStream::isOpen(const StateLock&) {
    return socket_.is_open();
}

void HttpStream::close(boost::system::error_code& ec) {
    StateLock lock(mutex_);
    close(lock, ec);
}

void HttpStream::close(const StateLock&, boost::system::error_code& ec) {
    closeSocket(socket_, logger_, ec);
}

namespace {
boost::asio::ssl::context makeTlsContext() {
    boost::asio::ssl::context context(boost::asio::ssl::context::tlsv12_client);
    context.set_options(boost::asio::ssl::context::default_workarounds);
    // Makes the handshake fail on a certificate chain that cannot be verified against the default
    // paths below. The host name is checked by a callback set when the stream is opened.
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    context.set_default_verify_paths();
    // Lets a read go on after a record without application data; mode bits already set are kept.
    SSL_CTX_set_mode(context.native_handle(),
                     SSL_CTX_get_mode(context.native_handle()) | SSL_MODE_AUTO_RETRY);
    return context;
}
}  // namespace

// One guard sits between TLS and the socket, the other above TLS, where the header exchange runs.
HttpSStream::HttpSStream(boost::asio::io_context& io, const DownloadStream::Options& options,
                         const void* tag)
    : HttpBase(options, tag),
      logger_("http", "HttpSStream", tag),
      context_(makeTlsContext()),
      socket_(io.get_executor()),
      tls_(GuardedStream<TcpSocket>(socket_, *this), context_),
      guarded_tls_(tls_, *this) {
    logger_.write(0, "new stream");
}

HttpSStream::~HttpSStream() {
    destroy(socket_, logger_);
}

boost::shared_ptr<HttpSStream> HttpSStream::create(boost::asio::io_context& io,
                                                   const DownloadStream::Options& options,
                                                   const void* tag) {
    boost::shared_ptr<HttpSStream> stream =
        boost::make_shared<MakeSharedHelper<HttpSStream>>(io, options, tag);
    stream->weak_self_ = stream;
    return stream;
}

boost::shared_ptr<HttpBase> HttpSStream::self() {
    return weak_self_.lock();
}

bool HttpSStream::isOpen() {
    StateLock lock(mutex_);
    return isOpen(lock);
}

bool HttpSStream::isOpen(const StateLock&) {
    return socket_.is_open();
}

void HttpSStream::close(boost::system::error_code& ec) {
    StateLock lock(mutex_);
    close(lock, ec);
}

// Works on the TCP socket below TLS, so no TLS closing message is sent or awaited.
void HttpSStream::close(const StateLock&, boost::system::error_code& ec) {
    closeSocket(socket_, logger_, ec);
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
