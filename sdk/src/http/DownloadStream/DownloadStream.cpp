/*
 * Puts one interface over a local file, a plain HTTP stream and a TLS stream, kept in one variant
 * at indexes 0, 1 and 2. createStream() picks the kind from the options and has to succeed before
 * openCurrent(), asyncRead() and closeCurrent() are used. File work is done at once and its result
 * posted, while web work is handed to the stream's own asynchronous calls. After a response,
 * checkRedirect() rewrites the URL and the shared options for the next request, so the order is
 * create, open, check, then close and create again for a redirect.
 */
#include "corvane/http/download_stream.h"

#include "../ErrorCodes.h"
#include "../HttpStreams.h"
#include "UrlReference.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/headers.h"
#include "corvane/log_sources.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/core/demangle.hpp>
#include <boost/format.hpp>
#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/get.hpp>
#include <boost/variant/static_visitor.hpp>

#include <typeinfo>

namespace corvane {
namespace http {

namespace beast_http = boost::beast::http;

namespace visitors {

// The status of a plain or TLS stream; a file stream has none.
struct HttpStatus : boost::static_visitor<beast_http::status> {
    // Throws, so checkRedirect() must not be called while the current stream is a file.
    beast_http::status operator()(const boost::shared_ptr<detail::FileStream>& stream) const {
        BOOST_THROW_EXCEPTION(
            std::logic_error((boost::format("unexpected type %1%") % typeid(stream).name()).str()));
    }
    template <class Stream>
    beast_http::status operator()(const boost::shared_ptr<Stream>& stream) const {
        // A null stream gives `unknown`, which is in no redirection class, so checkRedirect()
        // answers false for it.
        return stream ? stream->status() : beast_http::status::unknown;
    }
};

// Success for status 200, else the status number as received.
struct StatusAsErrorCode : boost::static_visitor<boost::system::error_code> {
    boost::system::error_code operator()(const boost::shared_ptr<detail::FileStream>&) const {
        BOOST_THROW_EXCEPTION(std::logic_error(BOOST_CURRENT_FUNCTION));
    }
    template <class Stream>
    boost::system::error_code operator()(const boost::shared_ptr<Stream>& stream) const {
        if (!stream) return genericError(boost::system::errc::owner_dead);
        const unsigned status = stream->statusNumber();
        // Any other success status counts as an error too: a 206 comes back as value 206 in the
        // HTTP category.
        if (status == 200) return boost::system::error_code();
        return boost::system::error_code(static_cast<int>(status), detail::httpCategory());
    }
};

}  // namespace visitors

void DownloadStream::setHandler(RedirectHandler handler) {
    redirect_ = std::move(handler);
}

bool DownloadStream::isFile() const {
    // Tests only which alternative is held, so a null file pointer counts as a file as well.
    return stream_.which() == 0;
}

const void* DownloadStream::currentStream() const {
    // The address only identifies the stream; it may be null and does not keep the stream alive.
    return boost::apply_visitor([](const auto& stream) -> const void* { return stream.get(); },
                                stream_);
}

std::uint64_t DownloadStream::bodyBytesReceived() const {
    return boost::apply_visitor(
        [](const auto& stream) -> std::uint64_t {
            // decltype does not evaluate its operand, so naming the type this way is fine for a
            // null pointer. The other visitors below rely on the same.
            typedef typename std::decay<decltype(*stream)>::type Type;
            if constexpr (std::is_same<Type, detail::FileStream>::value)
                return 0;
            else
                return stream ? stream->received_.load() : 0;
        },
        stream_);
}

bool DownloadStream::isOpen() {
    return boost::apply_visitor(
        [](const auto& stream) {
            typedef typename std::decay<decltype(*stream)>::type Type;
            if (!stream) return false;
            if constexpr (std::is_same<Type, detail::FileStream>::value)
                return stream->file().is_open();
            else
                return stream->isOpen();
        },
        stream_);
}

boost::system::error_code DownloadStream::close() {
    return boost::apply_visitor(
        [](const auto& stream) {
            typedef typename std::decay<decltype(*stream)>::type Type;
            if (!stream) return genericError(boost::system::errc::owner_dead);
            boost::system::error_code ec;
            if constexpr (std::is_same<Type, detail::FileStream>::value) {
                stream->file().close();
                // close() sets the fail bit when no file was open, and a read up to the end leaves
                // bits behind; both are wiped here. A file's close thus reports success.
                stream->file().clear();
            } else {
                stream->close(ec);
            }
            return ec;
        },
        stream_);
}

const beast_http::response_header<>& DownloadStream::response() {
    // Static because the function returns a reference, which has to outlive the call when there is
    // no header to show.
    static const beast_http::response_header<> empty;
    return boost::apply_visitor(
        [](const auto& stream) -> const beast_http::response_header<>& {
            typedef typename std::decay<decltype(*stream)>::type Type;
            if constexpr (std::is_same<Type, detail::FileStream>::value) {
                return empty;
            } else {
                if (!stream) return empty;
                return stream->response();
            }
        },
        stream_);
}

bool DownloadStream::hasResponse() {
    return boost::apply_visitor(
        [](const auto& stream) {
            typedef typename std::decay<decltype(*stream)>::type Type;
            if constexpr (std::is_same<Type, detail::FileStream>::value)
                return false;
            else
                return stream && stream->hasResponse();
        },
        stream_);
}

AnswerConnection DownloadStream::answerConnection() {
    return boost::apply_visitor(
        [](const auto& stream) {
            typedef typename std::decay<decltype(*stream)>::type Type;
            if constexpr (std::is_same<Type, detail::FileStream>::value)
                return AnswerConnection::none;
            else
                return stream ? stream->answerConnection() : AnswerConnection::none;
        },
        stream_);
}

AnswerSource DownloadStream::answerSource() {
    AnswerSource source;
    source.connection = answerConnection();
    // On a TLS stream, a proxy's refusal of the tunnel comes before any TLS with the host, so such
    // an answer is not marked as TLS.
    source.tls = stream_.which() == 2 && source.connection != AnswerConnection::none &&
                 source.connection != AnswerConnection::proxyRefusal;
    source.redirected = redirected_;
    return source;
}

boost::system::error_code DownloadStream::statusAsErrorCode() {
    return boost::apply_visitor(visitors::StatusAsErrorCode(), stream_);
}

void DownloadStream::warn(const std::string& text) const {
    log_channel(3, "http.download.stream", text);
}

// The kind of stream comes from the option "scheme"; `url` is used only for the warning, so the
// options have to be filled for the new URL beforehand.
bool DownloadStream::createStream(const std::string& url) {
    const std::string original = options_.get<std::string>("original_url", "(undefined)");
    if (isOpen()) {
        warn((boost::format("expected closed stream, original = %1%, new = %2%") % original % url)
                 .str());
        const auto ec = close();
        // A failed close is only logged, and the old stream is replaced all the same.
        if (ec) warn((boost::format("close error, ec = %1%") % ec).str());
    }
    const std::string scheme = options_.get<std::string>("scheme", "");
    if (boost::algorithm::iequals(scheme, "file")) {
        stream_ = boost::make_shared<detail::FileStream>(context_);
    } else if (boost::algorithm::iequals(scheme, "http")) {
        stream_ = detail::HttpStream::create(context_, options_, tag_);
    } else if (boost::algorithm::iequals(scheme, "https")) {
        stream_ = detail::HttpSStream::create(context_, options_, tag_);
    } else {
        // A missing or unknown scheme leaves stream_ holding the previous stream, closed if it was
        // open.
        return false;
    }
    return true;
}

// Returns true when the caller should go on to `url`, which is changed in place. When the redirect
// handler declines at the end, `url` and the options have already been changed.
bool DownloadStream::checkRedirect(std::string& url) {
    const auto status = boost::apply_visitor(visitors::HttpStatus(), stream_);
    if (beast_http::to_status_class(status) != beast_http::status_class::redirection) return false;
    const std::string original = options_.get<std::string>("original_url", "(undefined)");
    const auto& header = response();
    const auto location = header.find(beast_http::field::location);
    // A 304 is in the redirection class too, so one without a Location ends here with a warning.
    if (location == header.end()) {
        warn((boost::format("redirect to nowhere from %1%") % original).str());
        return false;
    }
    const std::string previous = url;
    const std::string written(location->value().data(), location->value().size());
    // A relative Location is resolved against the URL just fetched. If that gives nothing, the
    // text is taken as written and has to pass the scheme check below.
    const std::string target = detail::resolveReference(previous, written).value_or(written);

    // Only web URLs are followed: a server must not make us read a local
    // file or speak another protocol.
    const std::string scheme = detail::urlScheme(target);
    if (scheme != "http" && scheme != "https") {
        warn((boost::format("redirect to unsupported url %1% from %2%") % target % original).str());
        return false;
    }
    url = target;

    // Credentials stay with the origin they were given for.
    const auto from = detail::urlOrigin(previous);
    const auto to = detail::urlOrigin(url);
    // An origin that cannot be determined counts as a different one, so the credentials are
    // dropped in doubt.
    if (!from || !to || !(*from == *to)) {
        if (auto additional = options_.get_child_optional("additional")) {
            // erase() returns the following entry, so the iterator advances by itself only when
            // nothing was erased. Repeated headers are all removed.
            for (auto it = additional->begin(); it != additional->end();) {
                if (headerNameEquals(it->first, "Authorization") ||
                    headerNameEquals(it->first, "Cookie"))
                    it = additional->erase(it);
                else
                    ++it;
            }
        }
    }
    // A POST answered with 303 goes on as a GET without content, and a HEAD stays a HEAD. Other
    // redirects, 302 among them, keep method and content.
    if (status == beast_http::status::see_other) {
        const auto method = static_cast<beast_http::verb>(
            options_.get<int>("method", static_cast<int>(beast_http::verb::get)));
        if (method != beast_http::verb::head)
            options_.put("method", static_cast<int>(beast_http::verb::get));
        options_.erase("content");
    }
    // Without a handler the redirect is followed.
    return redirect_ ? redirect_(previous, url) : true;
}

void DownloadStream::post(Resume resume, boost::system::error_code ec) {
    // Posting keeps `resume` from running inside the caller, even when the result is already
    // known.
    boost::asio::post(context_, [resume = std::move(resume), ec] { resume(ec); });
}

// Call it only from within a catch block: rethrowing with no exception in flight terminates the
// program.
boost::system::error_code DownloadStream::exceptionCode() {
    try {
        throw;
    } catch (const boost::system::system_error& error) {
        return error.code();
    } catch (const std::bad_alloc&) {
        return genericError(boost::system::errc::not_enough_memory);
    } catch (...) {
        // Exceptions of other types lose their detail and become invalid_argument.
        return genericError(boost::system::errc::invalid_argument);
    }
}

// Uses the stream without a null check, so createStream() must have returned true before. For a
// file, `target` is the path and host and service are unused.
void DownloadStream::openCurrent(Resume resume) {
    const std::string host = options_.get<std::string>("host", "");
    const std::string service = options_.get<std::string>("service", "");
    const std::string target = options_.get<std::string>("target", "/");
    if (isFile()) {
        auto& file = boost::get<boost::shared_ptr<detail::FileStream>>(stream_)->file();
        file.clear();
        file.open(target, std::ios::binary | std::ios::in);
        // The open has already happened here; only its result is posted. Every failure, a denied
        // permission too, is reported as a missing file.
        return post(std::move(resume),
                    file.fail() || file.bad()
                        ? genericError(boost::system::errc::no_such_file_or_directory)
                        : boost::system::error_code());
    }
    if (stream_.which() == 1)
        return boost::get<boost::shared_ptr<detail::HttpStream>>(stream_)->asyncOpen(
            host, service, target, tag_, std::move(resume));
    boost::get<boost::shared_ptr<detail::HttpSStream>>(stream_)->asyncOpen(host, service, target,
                                                                           tag_, std::move(resume));
}

// Like openCurrent(), expects a stream that is not null. For a file the posted result is success.
void DownloadStream::closeCurrent(Resume resume) {
    switch (stream_.which()) {
        case 0: {
            auto& file = boost::get<boost::shared_ptr<detail::FileStream>>(stream_)->file();
            file.close();
            file.clear();
            return post(std::move(resume), {});
        }
        case 1:
            return boost::get<boost::shared_ptr<detail::HttpStream>>(stream_)->asyncClose(
                tag_, std::move(resume));
        default:
            return boost::get<boost::shared_ptr<detail::HttpSStream>>(stream_)->asyncClose(
                tag_, std::move(resume));
    }
}

// For a file the buffer is filled before this call returns and only the handler is put off. For a
// web stream the buffer goes to the stream's own read.
void DownloadStream::asyncRead(boost::asio::mutable_buffer buffer, ReadHandler handler) {
    switch (stream_.which()) {
        case 0: {
            const auto& stream = boost::get<boost::shared_ptr<detail::FileStream>>(stream_);
            if (!stream) {
                boost::asio::post(context_, [handler] { handler(systemError(ENOTCONN), 0); });
                return;
            }
            auto& file = stream->file();
            boost::system::error_code ec;
            std::size_t total = 0;
            // Catches a file that failed to open. A read that came up short also leaves the fail
            // bit set, so reading again after eof gives ENOTCONN.
            if (file.fail() || file.bad()) {
                ec = systemError(ENOTCONN);
            } else {
                file.read(static_cast<char*>(buffer.data()),
                          static_cast<std::streamsize>(buffer.size()));
                total = static_cast<std::size_t>(file.gcount());
                // The bad bit is tested first because a broken read also comes up short. With a
                // 4-byte buffer, a 10-byte file gives 4 and 4 bytes with need_buffer, then 2 with
                // eof; an 8-byte file gives 4 and 4 with need_buffer, then 0 with eof.
                if (file.bad())
                    ec = systemError(EIO);  // a failed read is no end of the file
                else if (total < buffer.size())
                    ec = boost::asio::error::eof;
                else if (file.fail())
                    ec = boost::system::error_code();
                else
                    ec = beast_http::error::need_buffer;
            }
            boost::asio::post(stream->io(), [handler, ec, total] { handler(ec, total); });
            return;
        }
        case 1: {
            const auto& stream = boost::get<boost::shared_ptr<detail::HttpStream>>(stream_);
            if (!stream) break;
            return stream->asyncRead(buffer, std::move(handler));
        }
        default: {
            const auto& stream = boost::get<boost::shared_ptr<detail::HttpSStream>>(stream_);
            if (!stream) break;
            return stream->asyncRead(buffer, std::move(handler));
        }
    }
    // Reached when a web stream is null: the branches above break out of the switch instead of
    // calling it.
    boost::asio::post(context_, [handler] { handler(systemError(ENOTCONN), 0); });
}

}  // namespace http
}  // namespace corvane
