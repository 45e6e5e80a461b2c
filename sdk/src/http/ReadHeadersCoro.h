// Writes the request built from the stream's options and reads the
// response header into the stream's response parser. Interim answers (1xx
// but 101) that come before the final one are read and passed over, at
// most maxInterimAnswers of them and all within the header limit. Holds
// the stream strongly until the exchange has finished.
#pragma once

#include "CoroLog.h"
#include "HeaderExchange.h"
#include "HttpStreams.h"
#include "Truncation.h"

#include <boost/asio/coroutine.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <limits>

namespace corvane {
namespace http {
namespace detail {

constexpr unsigned maxInterimAnswers = 8;

// True for an interim answer: 1xx, but for 101, which ends the exchange.
inline bool isInterimStatus(unsigned status) {
    // 100 and 103 are interim; 101 and 200 are not.
    return status / 100 == 1 && status != 101;
}

// The constructor runs the first step under the caller's lock; later steps enter through
// operator(), which takes the state mutex again. The object is moved into each pending operation,
// so the request and the parsers live in stable storage, whose addresses survive the moves until
// completion.
template <class Handler, class Stream>
class ReadHeadersCoro
    : public boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>,
      public boost::asio::coroutine {
    typedef boost::beast::http::response_parser<boost::beast::http::empty_body> HeaderParser;

public:
    ReadHeadersCoro(Handler&& handler, Stream& stream, boost::shared_ptr<HttpBase> owner,
                    StateLock& lock, std::string target, const void* tag)
        : boost::beast::stable_async_base<Handler, boost::asio::any_io_executor>(
              std::move(handler), stream.get_executor()),
          owner_(std::move(owner)),
          stream_(stream),
          target_(std::move(target)),
          parser_(&boost::beast::allocate_stable<HeaderParser>(*this)),
          logger_(makeCoroLogger("ReadHeaders", tag, owner_.get())) {
        logger_.write(0, "starting coro");
        // Checked before step, which dereferences the owner without a test of its own.
        if (!owner_) {
            logger_.write(3, "bad owner, target = " + target_);
            lock.unlock();
            this->complete(false, badDescriptor());
            return;
        }
        parser_->header_limit(responseHeaderLimit);
        // Beast compares Content-Length with this limit while it reads the header, so its default
        // would refuse a large body here already.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        step(lock, {}, false);
    }

    ReadHeadersCoro(ReadHeadersCoro&&) = default;

    void operator()(boost::system::error_code ec, std::size_t bytes = 0) {
        StateLock lock(owner_->mutex_);
        step(lock, ec, true, bytes);
    }

private:
    void step(StateLock& lock, boost::system::error_code ec, bool continuation,
              std::size_t bytes = 0) {
        // Each resume jumps to the point after the last yield. Locals of step are lost in between,
        // so whatever must outlast a wait is a member.
        BOOST_ASIO_CORO_REENTER(*this) {
            try {
                request_ = &boost::beast::allocate_stable<HttpBase::Request>(
                    *this,
                    HttpBase::makeRequest(target_, owner_->options_, !*owner_->transparent_));
            } catch (const std::exception& error) {
                // A request Beast cannot frame (TRACE with a body).
                logger_.write(3, std::string("request refused: ") + error.what());
                // Nothing has been started yet, so continuation is still false and the handler is
                // posted, not run inside the constructor.
                return finish(
                    lock,
                    boost::system::errc::make_error_code(boost::system::errc::invalid_argument),
                    continuation);
            }
            logLazily(logger_, 0, [&] { return "emitting request:\n" + requestDump(*request_); });
            // Once *this has been moved from, only the lock, which belongs to the caller, may be
            // touched. It is released after the operation has started, so a completion on another
            // thread waits in operator() until then.
            BOOST_ASIO_CORO_YIELD {
                StepMark mark(*owner_);
                boost::beast::http::async_write(stream_, *request_, std::move(*this));
                lock.unlock();
                return;
            }
            if (ec) return finish(lock, ec, continuation);

            // Drops what an earlier exchange left, so that parsing starts at this response. It
            // must stay outside the loop: a final header may arrive together with an interim one
            // and already be in the buffer.
            owner_->buffer_.consume(owner_->buffer_.size());
            for (;;) {
                BOOST_ASIO_CORO_YIELD {
                    StepMark mark(*owner_);
                    boost::beast::http::async_read_header(stream_, owner_->buffer_, *parser_,
                                                          std::move(*this));
                    lock.unlock();
                    return;
                }
                if (ec) return finish(lock, headerTruncation(*parser_, ec), continuation);
                logLazily(logger_, 0,
                          [&] { return "got response:\n" + responseDump(parser_->get().base()); });
                if (!isInterimStatus(parser_->get().result_int())) break;
                // The final answer follows in the same stream; its header
                // is read by a fresh parser from the bytes left over.
                headerBytes_ += bytes;
                // Eight interim answers pass and the ninth fails. The size test also keeps the
                // subtraction below from reaching zero or wrapping.
                if (++interim_ > maxInterimAnswers || headerBytes_ >= responseHeaderLimit) {
                    logger_.write(3, "too many interim answers");
                    return finish(lock, boost::beast::http::error::header_limit, continuation);
                }
                parser_ = &boost::beast::allocate_stable<HeaderParser>(*this);
                // All headers share one allowance: after 300 bytes of interim answers, the next
                // header may take responseHeaderLimit - 300.
                parser_->header_limit(
                    static_cast<std::uint32_t>(responseHeaderLimit - headerBytes_));
                parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
            }
            // Must precede finish, since completing frees the stable storage. ReadCoro goes on
            // with this parser and with the body bytes left in the owner's buffer. After a failure
            // the owner's parser is not replaced.
            owner_->parser_.emplace(std::move(*parser_));
            finish(lock, ec, continuation);
        }
    }

    void finish(StateLock& lock, const boost::system::error_code& ec, bool continuation) {
        // Released before the handler runs, since the handler may start another operation that
        // takes the same mutex.
        if (lock.owns_lock()) lock.unlock();
        if (ec) logFinished(logger_, "coro finished with ec = %1%, %2%, target = %3%", ec, target_);
        this->complete(continuation, ec);
    }

    boost::shared_ptr<HttpBase> owner_;
    Stream& stream_;
    std::string target_;
    // Points to the current parser; replaced ones stay allocated until completion, nine in all at
    // most.
    HeaderParser* parser_;
    HttpBase::Request* request_ = nullptr;
    unsigned interim_ = 0;
    // Sum of the interim headers only; the final one is not added.
    std::size_t headerBytes_ = 0;
    CoroLogger logger_;
};

}  // namespace detail
}  // namespace http
}  // namespace corvane
