// Reads body bytes of an opened stream into one caller buffer through the
// stream's read buffer and response parser: what the connection holds
// already is taken without waiting, and only an empty connection is waited
// for. Completes with need-buffer when the buffer is full and more
// follows, with end-of-file when the body is complete, or with the error
// met. Holds the stream strongly.
#pragma once

#include "CoroLog.h"
#include "HttpStreams.h"
#include "Truncation.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

namespace corvane {
namespace http {
namespace detail {

template <class Handler, class Stream>
class ReadCoro : public boost::beast::async_base<Handler, boost::asio::any_io_executor>,
                 public boost::asio::coroutine {
public:
    ReadCoro(Handler&& handler, boost::shared_ptr<HttpBase> owner, StateLock& lock, Stream& stream,
             boost::asio::mutable_buffer buffer)
        : boost::beast::async_base<Handler, boost::asio::any_io_executor>(std::move(handler),
                                                                          stream.get_executor()),
          owner_(std::move(owner)),
          stream_(stream),
          buffer_(buffer) {
        boost::system::error_code ec;
        if (!owner_)
            ec = badDescriptor();
        else if (!owner_->parser_)
            ec = boost::system::error_code(ENOTCONN, boost::system::system_category());
        else if (owner_->parser_->is_done())
            ec = boost::asio::error::eof;
        if (ec) {
            lock.unlock();
            this->complete(false, ec, std::size_t(0));
            return;
        }
        // The header was read through a small buffer, which receives take
        // no more than its capacity: the body takes large receives.
        if (owner_->buffer_.max_size() < bodyReadBufferLimit) {
            owner_->buffer_.max_size(bodyReadBufferLimit);
            owner_->buffer_.reserve(bodyReadBufferLimit);
        }
        // Reads without waiting answer would-block on an empty connection;
        // pending operations are not affected.
        auto& socket = boost::beast::get_lowest_layer(stream_);
        if (!socket.non_blocking()) {
            boost::system::error_code ignored;
            socket.non_blocking(true, ignored);
        }
        step(lock, {}, false);
    }

    ReadCoro(ReadCoro&&) = default;

    void operator()(boost::system::error_code ec, std::size_t bytes = 0) {
        StateLock lock(owner_->mutex_);
        step(lock, ec, true, bytes);
    }

private:
    void step(StateLock& lock, boost::system::error_code ec, bool continuation,
              std::size_t bytes = 0) {
        BOOST_ASIO_CORO_REENTER(*this) {
            while (!owner_->parser_->is_done()) {
                {
                    auto& body = owner_->parser_->get().body();
                    if (body.data == nullptr) {
                        body.data = buffer_.data();
                        body.size = buffer_.size();
                        body.more = true;
                    }
                }
                owner_->parser_->eager(true);
                bytes =
                    boost::beast::http::read_some(stream_, owner_->buffer_, *owner_->parser_, ec);
                // Output the TLS engine made meanwhile goes before any wait
                // for input: the peer may wait for it.
                if (ec == boost::asio::error::would_block && owner_->unsent_.empty()) {
                    owner_->received_ += bytes;
                    // Piece by piece, so that the owner sees the body move
                    // while the buffer fills.
                    BOOST_ASIO_CORO_YIELD {
                        StepMark mark(*owner_);
                        boost::beast::http::async_read_some(stream_, owner_->buffer_,
                                                            *owner_->parser_, std::move(*this));
                        lock.unlock();
                        return;
                    }
                }
                owner_->received_ += bytes;
                if (!owner_->parser_) {
                    ec = boost::system::error_code(ENOTCONN, boost::system::system_category());
                    break;
                }
                total_ = buffer_.size() - owner_->parser_->get().body().size;
                ec = bodyTruncation(*owner_->parser_, ec);
                if (!owner_->unsent_.empty()) {
                    if (ec && ec != boost::beast::http::error::need_buffer &&
                        ec != boost::asio::error::would_block) {
                        owner_->unsent_.clear();
                        break;
                    }
                    readEc_ = ec;
                    logUnsent();
                    BOOST_ASIO_CORO_YIELD {
                        StepMark mark(*owner_);
                        boost::asio::async_write(socketLayer(stream_),
                                                 boost::asio::buffer(owner_->unsent_),
                                                 std::move(*this));
                        lock.unlock();
                        return;
                    }
                    owner_->unsent_.clear();
                    if (ec) break;
                    ec = readEc_;
                }
                if (ec == boost::asio::error::would_block) continue;
                if (ec == boost::beast::http::error::need_buffer) {
                    auto& body = owner_->parser_->get().body();
                    body.data = nullptr;
                    body.size = 0;
                    body.more = true;
                    break;
                }
                if (ec) break;
                // A close between two pieces (it holds the state mutex too)
                // cancels the read as it would cancel a pending one.
                if (!owner_->parser_->is_done() &&
                    !boost::beast::get_lowest_layer(stream_).is_open()) {
                    ec = boost::asio::error::operation_aborted;
                    break;
                }
            }
            finish(lock, ec, continuation);
        }
    }

    static GuardedStream<TcpSocket>& socketLayer(GuardedStream<TcpSocket>& stream) {
        return stream;
    }
    static GuardedStream<TcpSocket>& socketLayer(GuardedStream<TlsStream>& stream) {
        return stream.next_layer().next_layer();
    }

    void logUnsent() {
        CoroLogger logger = makeCoroLogger("ReadCoro", owner_->tag_, owner_.get());
        logFormatted(logger, 0, "engine output waits for room, %1% bytes", owner_->unsent_.size());
    }

    void finish(StateLock& lock, boost::system::error_code ec, bool continuation) {
        const bool done = owner_->parser_ && owner_->parser_->is_done();
        if (lock.owns_lock()) lock.unlock();
        if (ec && ec != boost::beast::http::error::need_buffer) {
            // Made only here: building a logger's attributes costs more than
            // a whole read.
            CoroLogger logger = makeCoroLogger("ReadCoro", owner_->tag_, owner_.get());
            logFinished(logger, "coro finished with ec = %1%, %2%", ec);
        }
        if (done) ec = boost::asio::error::eof;
        this->complete(continuation, ec, total_);
    }

    boost::shared_ptr<HttpBase> owner_;
    Stream& stream_;
    boost::asio::mutable_buffer buffer_;
    std::size_t total_ = 0;
    boost::system::error_code readEc_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
