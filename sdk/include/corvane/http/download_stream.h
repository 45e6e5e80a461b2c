// The download stream: the front of the HTTP transport, one per download.
//
// It is configured by an option tree (keys compared without regard to
// case, dotted paths for nested keys):
//   URL keys, written only by setUrl at each opening: scheme, host,
//     service (the port, else the scheme), target (path and query, "/" when
//     both are empty), original_url;
//   request keys: method (Beast's verb number, default GET), version (11),
//     keep_alive, content, additional.<name> (extra header fields, may
//     repeat);
//   proxy keys: proxy (bool), proxy.type (0 HTTP, 1 HTTPS, 2 SOCKS4,
//     3 SOCKS5), proxy.address, proxy.port, proxy.user, proxy.password;
//   max_redirects (unsigned, default 0), and interruptOnHeaders and
//     interruptOnFinishRange, which only the downloader reads.
// Values are stored as text (bool as "true"/"false", enumerations as their
// numbers); a value that does not convert on reading counts as absent.
//
// Opening (OpenCoro) writes the URL keys, creates the transport stream the
// scheme asks for ("http", "https" or "file"), connects, sends the request,
// reads the response header and follows redirects up to max_redirects. It
// completes once with one code: success for status 200 or an opened file,
// a "corvane.http" code carrying any other final status, "too many
// redirects" when a redirect beyond a non-zero max_redirects comes, or the
// failure.
// The body is then read with asyncRead, and close() drops the connection.
//
// Redirects go only to http and https URLs; a relative Location is resolved
// against the URL it came from; a redirect to another origin (scheme, host
// or port) drops the Authorization and Cookie fields before the redirect
// callback sees it, and a 303 turns the request into a GET without body.
//
// Threads: the download stream has no lock. Its owner writes the options
// and starts an opening; the opening runs on the I/O context's threads; the
// owner must not call it from another thread while an opening runs, except
// close(), which may cancel a pending body read from any thread. The owner
// holds the only strong reference; an opening holds it weakly and ends with
// EOWNERDEAD once it is gone.
#pragma once

#include "corvane/http/answer_connection.h"
#include "corvane/http/error_categories.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/throw_exception.hpp>
#include <boost/variant/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace corvane {
namespace http {

namespace detail {
class FileStream;
class HttpStream;
class HttpSStream;
}  // namespace detail

class DownloadStream : public boost::enable_shared_from_this<DownloadStream> {
public:
    typedef boost::property_tree::iptree Options;
    // The current transport stream, by kind: a file, plain TCP or TLS.
    typedef boost::variant<boost::shared_ptr<detail::FileStream>,
                           boost::shared_ptr<detail::HttpStream>,
                           boost::shared_ptr<detail::HttpSStream>>
        Stream;
    // (previous URL, new URL) of a redirect; true follows it.
    typedef boost::function<bool(const std::string&, const std::string&)> RedirectHandler;
    // One step of an opening, resumed with the code of what it waited for.
    typedef boost::function<void(boost::system::error_code)> Resume;
    // (code, bytes placed at the start of the buffer).
    typedef boost::function<void(const boost::system::error_code&, std::size_t)> ReadHandler;

    template <class Handler>
    class OpenCoro;

    virtual ~DownloadStream();

    // Replaces the redirect callback. It runs on the I/O thread and may
    // call addHeader for the new URL.
    void setHandler(RedirectHandler handler);

    // Drops the current connection at once (pending operations end with
    // ECANCELED); EOWNERDEAD without a stream.
    boost::system::error_code close();
    bool isOpen();
    // The current stream's response header; an empty header for a file or
    // before an opening.
    const boost::beast::http::response_header<>& response();
    // True once the current plain or TLS stream has read a response
    // header; always false for a file.
    bool hasResponse();
    // Over which connection the current stream's response header came (none
    // for a file, or before a header or the proxy's refusal).
    AnswerConnection answerConnection();
    // Who could have written the current stream's response header: its
    // connection, whether it came inside TLS, and whether this opening
    // followed a redirect before it.
    AnswerSource answerSource();
    // Success for status 200, else the status number in "corvane.http".
    // Throws std::logic_error for a file stream.
    boost::system::error_code statusAsErrorCode();
    // The address of the current transport stream, null without one.
    const void* currentStream() const;
    // Message bytes the body reads of the current stream have taken from
    // its connection; 0 for a file or without a stream. Grows during a
    // read, before the read completes.
    std::uint64_t bodyBytesReceived() const;

    // Reads the next body bytes into `buffer`; the handler runs once,
    // never inside this call: need-buffer (Beast's http::error::need_buffer)
    // with the buffer full and more to come, asio::error::eof with the last
    // bytes, ECANCELED after close(), or the failure. The buffer must stay
    // valid until then. One read at a time.
    void asyncRead(boost::asio::mutable_buffer buffer, ReadHandler handler);

    // Steps of an opening.
    // If the current response is a redirect with a Location, sets `url` to
    // its target and answers whether to follow it.
    bool checkRedirect(std::string& url);
    // Makes the stream that the scheme of the options asks for; false for
    // an unknown scheme.
    bool createStream(const std::string& url);

    // Puts `value` at the path `name` (the first node there, created when
    // missing). Throws std::logic_error "reserved option <name>" for a URL
    // key and then leaves the tree as it was.
    template <class T>
    void setOption(const std::string& name, const T& value) {
        checkOptionName(name);
        options_.put(name, storable(value));
    }

    // As setOption, but always adds a new node, so the key may repeat.
    template <class T>
    void addOption(const std::string& name, const T& value) {
        checkOptionName(name);
        options_.add(name, storable(value));
    }

    // Adds the request field `name: value` as option "additional.<name>".
    // Throws std::logic_error "header name shouldn't contain dots" or
    // "unexpected header <name>" for a field the transport sets itself.
    void addHeader(const std::string& name, const std::string& value);

    // Splits an absolute URL into the URL keys. Nothing is decoded. The
    // host is kept without brackets for an IPv6 literal; a URL without a
    // host leaves the previous host. A URL that does not parse leaves an
    // empty scheme, so that no stream kind matches it.
    void setUrl(const std::string& url);

    // scheme, host, service, target, original_url (any case).
    static bool isReservedOption(const std::string& name);
    // connection, proxy-connection, content-length, transfer-encoding,
    // upgrade (any case).
    static bool isForbiddenHeader(const std::string& name);

    const Options& options() const { return options_; }
    // Replaces the whole tree, URL keys included, with `options`: an owner
    // that kept options() before an opening starts again from them, as
    // they were before redirects changed the request. Not while an opening
    // runs.
    void replaceOptions(const Options& options);

protected:
    DownloadStream(boost::asio::io_context& context, const void* tag);
    DownloadStream(boost::asio::io_context& context, const Options& options, const void* tag);

private:
    static void checkOptionName(const std::string& name);

    bool isFile() const;
    // Starts the current stream's open; `resume` runs once with its code.
    void openCurrent(Resume resume);
    // Starts the orderly close of the current stream before a redirect.
    void closeCurrent(Resume resume);
    // Posts `resume` with `ec` to the I/O context.
    void post(Resume resume, boost::system::error_code ec);
    // The code an exception leaving an opening step is reported with.
    static boost::system::error_code exceptionCode();
    void warn(const std::string& text) const;

    template <class T>
    static auto storable(const T& value) {
        if constexpr (std::is_enum<T>::value)
            return static_cast<typename std::underlying_type<T>::type>(value);
        else
            return value;
    }

    boost::asio::io_context& context_;
    Stream stream_;
    Options options_;
    RedirectHandler redirect_;
    const void* tag_;
    // The current opening followed a redirect to the URL now open.
    bool redirected_ = false;
};

// One opening of `url`, completed by `handler(error_code)` exactly once.
// Make it with boost::make_shared and call it once with no code; it holds
// the download stream weakly.
template <class Handler>
class DownloadStream::OpenCoro : public boost::enable_shared_from_this<OpenCoro<Handler>> {
public:
    OpenCoro(const boost::shared_ptr<DownloadStream>& owner, std::string url, Handler handler)
        : owner_(owner), url_(std::move(url)), handler_(std::move(handler)) {}

    void operator()(boost::system::error_code ec = {}) {
        if (point_ == finished) return;
        if (ec) return complete(ec);
        const boost::shared_ptr<DownloadStream> owner = owner_.lock();
        if (!owner)
            return complete(boost::system::errc::make_error_code(boost::system::errc::owner_dead));
        try {
            step(*owner);
        } catch (...) {
            // A stream that cannot be made, a request that cannot be built
            // or a throwing redirect callback: reported like any failure.
            owner->post(resumer(), exceptionCode());
        }
    }

private:
    enum Point { start, afterOpen, afterClose, finished };

    Resume resumer() {
        auto self = this->shared_from_this();
        return [self](boost::system::error_code ec) { (*self)(ec); };
    }

    void step(DownloadStream& owner) {
        if (point_ == afterOpen) {
            if (owner.isFile()) return complete({});
            if (!owner.checkRedirect(url_)) return complete(owner.statusAsErrorCode());
            const std::size_t count = redirects_++;
            const auto limit = owner.options_.template get<unsigned long long>("max_redirects", 0);
            if (count >= limit) {
                // 0 asks for the redirect itself; past a limit the chain
                // is a loop or as bad as one.
                return complete(limit == 0 ? owner.statusAsErrorCode()
                                           : make_error_code(error::too_many_redirects));
            }
            point_ = afterClose;
            return owner.closeCurrent(resumer());
        }
        owner.redirected_ = point_ == afterClose;
        owner.setUrl(url_);
        if (!owner.createStream(url_)) {
            return owner.post(resumer(), boost::system::errc::make_error_code(
                                             boost::system::errc::operation_not_supported));
        }
        point_ = afterOpen;
        owner.openCurrent(resumer());
    }

    void complete(const boost::system::error_code& ec) {
        point_ = finished;
        Handler handler(std::move(handler_));
        handler(ec);
    }

    boost::weak_ptr<DownloadStream> owner_;
    std::size_t redirects_ = 0;
    std::string url_;
    Handler handler_;
    Point point_ = start;
};

}  // namespace http
}  // namespace corvane
