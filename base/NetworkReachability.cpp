/*
 * Tells whether the network can be reached by sending a HEAD request to the first configured URL
 * that connects, then pausing and starting over. A loop goes from resolving through connecting, an
 * optional TLS handshake and the request to a verdict, each step being started by the completion
 * of the one before. Completions pass through State::resume, which takes the mutex and ends loops
 * that a newer check has replaced. The verdict is kept in an atomic flag and told through two
 * callbacks. The destructor cancels what is pending and waits until each loop has ended.
 */
#include "base/NetworkReachability.h"

#include "base/Dispatch.h"
#include "base/NetworkReachabilityTls.h"

#include "corvane/http/application_context.h"
#include "corvane/http/uri.h"
#include "corvane/log_sources.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/format.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Base {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The numbers agree with Log::Level; only the severities used here are listed.
enum Severity { Trace = 0, Info = 2, Warning = 3, Error = 4 };

// Feeds the arguments to boost::format from left to right, which the braced list guarantees. When
// pattern and arguments do not fit together boost::format throws, and the bare pattern is logged
// instead, so a bad log text cannot break a completion.
template <class... Args>
std::string format(const char* pattern, const Args&... args) {
    try {
        boost::format text(pattern);
        (void)std::initializer_list<int>{((text % args), 0)...};
        return text.str();
    } catch (const std::exception&) {
        return pattern;
    }
}

}  // namespace

// Splits a URL into what the resolver and the request need. The outputs are written only on
// success. Scheme https, host h, path /a and query b=1 give target "/a?b=1", port "https" and
// secure true. A URL without a scheme needs a port and is probed without TLS.
bool parseUrl(const std::string& url, std::string& host, std::string& target, std::string& port,
              bool& secure) {
    const boost::optional<corvane::http::UriParts> parts = corvane::http::parseUri(url);
    if (!parts) return false;
    const std::string& scheme = parts->scheme;
    if (parts->host.empty() || (scheme.empty() && parts->port.empty())) return false;
    host = parts->host;
    target = parts->path;
    if (!parts->query.empty()) target += "?" + parts->query;
    if (target.empty()) target = "/";
    // The scheme stands in for a missing port: the resolver accepts a service name such as "http"
    // as well as a number.
    port = parts->port.empty() ? scheme : parts->port;
    // Compares with HTTPS regardless of case. The length test comes first and keeps the index
    // inside the literal; the cast is needed because toupper is undefined for negative char
    // values.
    secure = scheme.size() == 5;
    for (std::size_t i = 0; secure && i < scheme.size(); ++i)
        secure = std::toupper(static_cast<unsigned char>(scheme[i])) == "HTTPS"[i];
    return true;
}

// The probe: a loop of iterations on the context's I/O thread. Every step
// runs under `mutex_`; a loop ends at its first resumption after a newer loop
// was started or the object began to end (its generation is then stale).
class DefaultNetworkReachability {
public:
    DefaultNetworkReachability(const corvane::http::HttpApplicationContext& context,
                               const QStringList& urls, std::function<void()> onChanged,
                               std::function<void()> onUpdated, const ReachabilityTimings& timings);
    virtual ~DefaultNetworkReachability();

    bool reachable() const;
    void checkNow();

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace {

// One connection attempt: a fresh socket and TLS object for every endpoint,
// and the deadline of its current step. A plain socket with a timer of its
// own, not Beast's timed stream: every operation over that stream is a
// template of its own, which made this file the slowest of the build.
struct Attempt {
    Attempt(asio::io_context& io, asio::ssl::context& ssl) : stream(io, ssl), deadline(io) {}
    asio::ip::tcp::socket& tcp() { return stream.next_layer(); }
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    asio::steady_timer deadline;
    // The deadline passed and cancelled the step's operation.
    bool timedOut = false;
};

// Gives the attempt's next operations `duration`; when it passes first,
// they are cancelled and end with Beast's timeout error (see resume()). The
// wait holds only the attempt, which may outlive the probe's state.
void expiresAfter(const std::shared_ptr<Attempt>& attempt, std::chrono::milliseconds duration) {
    // Called again at each new step of an attempt. Setting a new expiry cancels the earlier wait,
    // so a step gets its full duration whatever the one before used up.
    attempt->timedOut = false;
    attempt->deadline.expires_after(duration);
    attempt->deadline.async_wait([attempt](error_code ec) {
        // A wait that had already expired when the timer was set again still arrives without an
        // error. The expiry then lies in the future, and this test keeps the old wait from
        // cancelling the new step.
        if (ec || attempt->deadline.expiry() > asio::steady_timer::clock_type::now()) return;
        attempt->timedOut = true;
        // The cancelled operation ends with operation_aborted; the flag set just before lets
        // resume() tell a timeout from a cancelled check.
        attempt->tcp().cancel(ec);
    });
}

// The connect step of one iteration: walks the URLs until one is connected.
struct ConnectStep {
    ConnectStep() : log("NetworkReachability", "Connect", this) {}
    corvane::logger_t<false> log;
    // The error of the last failed attempt, reported when no URL connects.
    error_code carried;
};

// The HEAD request of one iteration and what it reads into.
struct TransactStep {
    TransactStep() : log("NetworkReachability", "Transact", this) {}
    corvane::logger_t<false> log;
    probe::HeadRequest request;
    // This is the largest size the buffer may grow to, not its initial size. A response header
    // that does not fit ends the read with an error and so counts as unreachable.
    beast::flat_buffer buffer{8192};
    probe::HeadParser parser;
};

// What one loop carries from step to step.
struct Loop {
    Loop() : log("NetworkReachability", "Loop", this) {}
    corvane::logger_t<false> log;
    // Copied from the state when the loop starts and never changed, so one comparison shows
    // whether the loop is still the current one.
    std::uint64_t generation = 0;
    std::size_t url = 0;
    std::string host, target, port;
    bool secure = false;
    std::vector<tcp::endpoint> endpoints;
    std::size_t endpoint = 0;
    std::shared_ptr<Attempt> attempt;
    // At most one of the two step objects exists at a time, and neither does during the pause.
    // endLoop() reads from this which step was cut short.
    std::unique_ptr<ConnectStep> connecting;
    std::unique_ptr<TransactStep> transacting;
};

using LoopPtr = std::shared_ptr<Loop>;

// Takes IPv4 and IPv6 texts alike. The overload with an error code is used because a host name is
// the normal case here and must not throw.
bool isAddressLiteral(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

struct DefaultNetworkReachability::State {
    State(const corvane::http::HttpApplicationContext& context, std::vector<std::string> urls,
          std::function<void()> onChanged, std::function<void()> onUpdated,
          const ReachabilityTimings& timings)
        : context_(context),
          urls_(std::move(urls)),
          onChanged_(std::move(onChanged)),
          onUpdated_(std::move(onUpdated)),
          timings_(timings),
          resolver_(context_.ioContext()),
          sslContext_(asio::ssl::context::tls_client),
          waitTimer_(context_.ioContext()),
          logger_("NetworkReachability", "Impl", this) {}

    // Declared before the resolver and the timer, which are built from its I/O context; members
    // are initialised in order of declaration.
    corvane::http::HttpApplicationContext context_;
    std::vector<std::string> urls_;
    std::function<void()> onChanged_;
    std::function<void()> onUpdated_;
    ReachabilityTimings timings_;
    tcp::resolver resolver_;
    asio::ssl::context sslContext_;
    asio::steady_timer waitTimer_;
    // Starts as true, so a first check that succeeds reports an update but no change, while one
    // that fails reports both. It is atomic because reachable() reads it without the mutex.
    std::atomic<bool> reachable_{true};
    // The attempt of the newest loop, through which cancel() reaches the socket without knowing
    // the loop.
    std::shared_ptr<Attempt> current_;
    std::uint64_t generation_ = 0;
    bool ending_ = false;
    // Counts loops that have started and not yet ended, including replaced ones whose last
    // completion is still to come. The destructor waits for zero.
    int loops_ = 0;
    std::condition_variable loopsEnded_;
    std::mutex mutex_;
    corvane::logger_t<false> logger_;

    using Lock = std::unique_lock<std::mutex>;

    void log(int severity, const std::string& text) { logger_.write(severity, text); }

    // Wraps a completion: takes the mutex, ends a stale loop, else runs `step`.
    // The completion handlers' types are erased (what follows the error code
    // is `Rest`), so each Asio and Beast operation is compiled once.
    template <class... Rest, class Step>
    std::function<void(error_code, Rest...)> resume(LoopPtr loop, Step step) {
        // The bare `this` stays valid because a loop that waits for a completion is still counted
        // in loops_, and the destructor does not return before that count is zero. The captured
        // LoopPtr keeps alive the buffers and the request that the operation works on.
        return [this, loop, step](error_code ec, Rest... rest) {
            Lock lock(mutex_);
            // Cancelling alone is not enough: an operation may have succeeded already, with its
            // completion queued. The generation stops such a loop too.
            if (loop->generation != generation_ || ending_) {
                endLoop(*loop);
                return;
            }
            if (ec && loop->attempt && loop->attempt->timedOut) ec = beast::error::timeout;
            step(*loop, loop, ec, std::move(rest)...);
        };
    }

    // A superseded loop ends where it stood, saying which step it cut short.
    void endLoop(Loop& loop) {
        if (loop.connecting) {
            loop.connecting->log.write(Trace, "cancelled");
            connectCompleted(loop, asio::error::operation_aborted);
        }
        if (loop.transacting) {
            loop.transacting->log.write(Trace, "cancelled");
            loop.transacting.reset();
        }
        dropAttempt(loop);
        loop.log.write(Trace, "loop completed");
        // Matches the increment in initiate(). The waiting destructor goes on once the caller has
        // released the mutex.
        if (--loops_ == 0) loopsEnded_.notify_all();
    }

    // Closes the loop's connection; the pause holds no socket open.
    void dropAttempt(Loop& loop) {
        if (!loop.attempt) return;
        // The pending wait holds a reference to the attempt; cancelling it lets the attempt go now
        // rather than at the deadline.
        loop.attempt->deadline.cancel();
        error_code ignored;
        loop.attempt->tcp().close(ignored);
        // A replaced loop may end after the new one has set its own attempt. If the old loop holds
        // A and current_ is already B, B must stay reachable for cancel().
        if (current_ == loop.attempt) current_.reset();
        loop.attempt.reset();
    }

    // Needs the mutex held. Nothing ends here: the cancelled operations complete later on the I/O
    // thread, where resume() finds the older generation and ends the loop.
    void cancel() {
        log(Trace, "cancelled");
        ++generation_;
        resolver_.cancel();
        if (current_) {
            error_code ignored;
            current_->tcp().cancel(ignored);
        }
        waitTimer_.cancel();
    }

    // Needs the mutex held, and after a cancel() so that the loop takes the new generation. Each
    // call adds one loop, which leaves loops_ again only through endLoop().
    void initiate() {
        log(Trace, "initiate");
        auto loop = std::make_shared<Loop>();
        loop->generation = generation_;
        ++loops_;
        loop->log.write(Trace, "starting loop");
        startIteration(loop);
    }

    void startIteration(const LoopPtr& loop) {
        loop->log.write(Trace, "connecting to host");
        // Each iteration begins with the first URL again, even when a later one connected last
        // time.
        loop->url = 0;
        loop->connecting = std::make_unique<ConnectStep>();
        loop->connecting->log.write(Trace, "starting connect");
        nextUrl(loop);
    }

    void setReachable(bool verdict) {
        // The exchange succeeds only if the flag held the opposite. With the flag true, a verdict
        // of false stores it and calls both callbacks; a second false calls onUpdated_ alone. The
        // flag is stored first, so a listener that asks reachable() gets the new verdict. Both run
        // with the mutex held, so a callback must not call checkNow() directly: it would lock the
        // same mutex twice.
        bool expected = !verdict;
        if (reachable_.compare_exchange_strong(expected, verdict)) onChanged_();
        onUpdated_();
    }

    // Goes on from loop->url, passing over URLs that do not parse, and returns as soon as one
    // resolution is under way. Its completion either connects or raises the index and calls this
    // again. When no URL is left, the iteration ends as unreachable with the last error.
    void nextUrl(const LoopPtr& loop) {
        ConnectStep& step = *loop->connecting;
        for (; loop->url < urls_.size(); ++loop->url) {
            const std::string& url = urls_[loop->url];
            if (!parseUrl(url, loop->host, loop->target, loop->port, loop->secure)) {
                step.log.write(Error, format("can't parse url %1%", url));
                step.carried = asio::error::host_not_found;
                continue;
            }
            step.log.write(Trace, format("resolving %1%@%2%", loop->port, loop->host));
            resolver_.async_resolve(
                loop->host, loop->port,
                resume<tcp::resolver::results_type>(
                    loop, [this](Loop& l, const LoopPtr& self, error_code ec,
                                 tcp::resolver::results_type results) {
                        ConnectStep& c = *l.connecting;
                        if (ec) {
                            c.log.write(Warning, format("can't resolve %1%@%2%, ec = %3%, %4%",
                                                        l.port, l.host, ec.value(), ec.message()));
                            c.carried = ec;
                        } else {
                            c.log.write(Trace, format("%1%@%2% resolved to %3% endpoints", l.port,
                                                      l.host, results.size()));
                            if (!results.empty()) {
                                // The endpoints are copied into the loop because the connect
                                // completions walk them one by one after this handler has
                                // returned.
                                l.endpoints.assign(results.begin(), results.end());
                                l.endpoint = 0;
                                connect(self);
                                return;
                            }
                            // A resolution without an error but with no endpoint counts as a
                            // failure of its own.
                            c.carried = asio::error::host_not_found;
                        }
                        ++l.url;
                        nextUrl(self);
                    }));
            return;
        }
        connectCompleted(*loop, step.carried);
        publish(loop, false);
    }

    // Ends the connect step on success, failure and cancellation alike.
    void connectCompleted(Loop& loop, const error_code& ec) {
        loop.connecting->log.write(
            Trace,
            format("connect completed, host = %1%, target = %2%, secure = %3%, ec = %4%, %5%",
                   loop.host, loop.target, loop.secure ? 1 : 0, ec.value(), ec.message()));
        // `ec` may refer to the `carried` error inside the step freed here, so it must not be read
        // after this line.
        loop.connecting.reset();
    }

    void connect(const LoopPtr& loop) {
        // Loop and state share the same attempt, which is what the comparison in dropAttempt()
        // relies on.
        loop->attempt = current_ = std::make_shared<Attempt>(context_.ioContext(), sslContext_);
        expiresAfter(loop->attempt, timings_.connect);
        loop->attempt->tcp().async_connect(
            loop->endpoints[loop->endpoint],
            resume(loop, [this](Loop& l, const LoopPtr& self, error_code ec) {
                if (!ec) {
                    if (l.secure)
                        handshake(self);
                    else
                        connected(self);
                    return;
                }
                const tcp::endpoint& endpoint = l.endpoints[l.endpoint];
                l.connecting->log.write(Warning, format("can't connect to %1%:%2%, ec = %3%, %4%",
                                                        endpoint.address().to_string(),
                                                        endpoint.port(), ec.value(), ec.message()));
                l.connecting->carried = ec;
                // With two endpoints, a failure at index 0 tries index 1; a failure there makes
                // the index 2, and the next URL is resolved instead.
                if (++l.endpoint < l.endpoints.size()) {
                    connect(self);
                } else {
                    ++l.url;
                    nextUrl(self);
                }
            }));
    }

    void handshake(const LoopPtr& loop) {
        auto& stream = loop->attempt->stream;
        // The host name goes out as SNI so that a host with several names
        // presents the certificate of the one asked for.
        if (!isAddressLiteral(loop->host))
            SSL_set_tlsext_host_name(stream.native_handle(), loop->host.c_str());
        // Together with verify_peer on the context, this makes a certificate issued for another
        // name fail the handshake.
        stream.set_verify_callback(asio::ssl::host_name_verification(loop->host));
        expiresAfter(loop->attempt, timings_.handshake);
        probe::asyncHandshake(
            stream, resume(loop, [this](Loop& l, const LoopPtr& self, error_code ec) {
                if (!ec) {
                    connected(self);
                    return;
                }
                l.connecting->log.write(Warning, format("can't perform handshake ec = %1%, %2%",
                                                        ec.value(), ec.message()));
                l.connecting->carried = ec;
                // A failed handshake gives up the whole URL; its remaining endpoints are not
                // tried.
                ++l.url;
                nextUrl(self);
            }));
    }

    void connected(const LoopPtr& loop) {
        const tcp::endpoint& endpoint = loop->endpoints[loop->endpoint];
        loop->connecting->log.write(
            Info, format("connected to %1%:%2% for %3%@%4%", endpoint.address().to_string(),
                         endpoint.port(), loop->port, loop->host));
        // The connect step must be gone before transact() makes its own, so that a later
        // cancellation does not report both.
        connectCompleted(*loop, error_code());
        loop->log.write(Trace, "emitting http request");
        transact(loop);
    }

    void transact(const LoopPtr& loop) {
        loop->transacting = std::make_unique<TransactStep>();
        // The request and the buffer live in the step, not on the stack, because the asynchronous
        // operations use them after this method has returned.
        TransactStep& step = *loop->transacting;
        step.log.write(Trace, "started");
        auto& request = step.request;
        request.method(http::verb::head);
        request.target(loop->target);
        request.version(11);
        request.set(http::field::accept, "*/*");
        request.set(http::field::accept_encoding, "gzip, deflate");
        request.set(http::field::host, loop->host);
        request.set(http::field::user_agent, context_.userAgent());
        // Asks the server to close after the response; the next iteration opens a new connection.
        request.keep_alive(false);
        request.prepare_payload();
        expiresAfter(loop->attempt, timings_.transaction);
        auto written = resume<std::size_t>(
            loop, [this](Loop&, const LoopPtr& self, error_code ec, std::size_t) {
                if (ec)
                    transactCompleted(self, ec);
                else
                    readHeader(self);
            });
        if (loop->secure)
            probe::asyncWrite(loop->attempt->stream, step.request, std::move(written));
        else
            http::async_write(loop->attempt->tcp(), step.request, std::move(written));
    }

    void readHeader(const LoopPtr& loop) {
        TransactStep& step = *loop->transacting;
        // The response to HEAD may announce a length for a body that never follows; skipping makes
        // the message end with its header.
        step.parser.skip(true);
        // Writing and reading get the full duration each: with 10 s, a request may take close to
        // 20 s. The TLS shutdown has what the read left over.
        expiresAfter(loop->attempt, timings_.transaction);
        auto read = resume<std::size_t>(
            loop, [this](Loop& l, const LoopPtr& self, error_code ec, std::size_t) {
                // The status is not looked at: a 404 proves the network as well as a 200. A plain
                // connection has no shutdown to wait for and finishes here.
                if (ec || !l.secure) {
                    transactCompleted(self, ec);
                    return;
                }
                // A failing TLS shutdown leaves the verdict as it is.
                probe::asyncShutdown(l.attempt->stream,
                                     resume(self, [this](Loop&, const LoopPtr& me, error_code) {
                                         transactCompleted(me, error_code());
                                     }));
            });
        if (loop->secure)
            probe::asyncReadHeader(loop->attempt->stream, step.buffer, step.parser,
                                   std::move(read));
        else
            http::async_read_header(loop->attempt->tcp(), step.buffer, step.parser,
                                    std::move(read));
    }

    void transactCompleted(const LoopPtr& loop, const error_code& ec) {
        loop->transacting->log.write(Trace, "completed");
        loop->transacting.reset();
        // Once a URL has connected, a failing request decides the iteration; the URLs after it are
        // not tried.
        publish(loop, !ec);
    }

    // The end of each completed iteration, whether no URL connected or the request finished. The
    // connection is closed before the listeners hear the verdict and before the pause begins.
    void publish(const LoopPtr& loop, bool verdict) {
        dropAttempt(*loop);
        loop->log.write(Info, std::string("network is ") + (verdict ? "reachable" : "unreachable"));
        setReachable(verdict);
        waitTimer_.expires_after(reachable_ ? timings_.reachablePause : timings_.unreachablePause);
        // The handler can ignore the error: the timer is cancelled only in cancel(), which also
        // raises the generation, so resume() ends the loop before this step runs.
        waitTimer_.async_wait(resume(loop, [this](Loop& l, const LoopPtr& self, error_code) {
            l.log.write(Trace, "moving to next iteration");
            startIteration(self);
        }));
    }
};

DefaultNetworkReachability::DefaultNetworkReachability(
    const corvane::http::HttpApplicationContext& context, const QStringList& urls,
    std::function<void()> onChanged, std::function<void()> onUpdated,
    const ReachabilityTimings& timings) {
    std::vector<std::string> list;
    for (const QString& url : urls) list.push_back(url.toStdString());
    // Keeps the list from being empty, so an iteration has at least one URL to try and an error to
    // report when it fails.
    if (list.empty()) list.push_back(timings.defaultUrl);
    auto state = std::make_unique<State>(context, std::move(list), std::move(onChanged),
                                         std::move(onUpdated), timings);
    state->context_.setUserAgent(context.userAgent());
    state->sslContext_.set_options(asio::ssl::context::default_workarounds |
                                   asio::ssl::context::no_compression);
    state->sslContext_.set_verify_mode(asio::ssl::verify_peer);
    error_code ec;
    state->sslContext_.set_default_verify_paths(ec);
    if (ec) throw boost::system::system_error(ec, "set_default_verify_paths");
    // The state is handed over only after the certificate paths are set. If that throws, no loop
    // has started and there is nothing to wait for.
    state_ = std::move(state);
    // Completions may arrive on the I/O thread at once; the lock holds them back until the loop is
    // set up.
    State::Lock lock(state_->mutex_);
    state_->initiate();
}

DefaultNetworkReachability::~DefaultNetworkReachability() {
    // Every loop ends on the I/O thread; the state is freed here, never there.
    State::Lock lock(state_->mutex_);
    state_->ending_ = true;
    state_->cancel();
    // Waiting releases the mutex, which lets the cancelled completions in. They need the I/O
    // context still running, and a thread other than this one to run them; otherwise the count
    // never reaches zero.
    state_->loopsEnded_.wait(lock, [&] { return state_->loops_ == 0; });
    state_->current_.reset();
}

bool DefaultNetworkReachability::reachable() const {
    return state_->reachable_.load();
}

// The order matters. If the generation is 3, cancel() makes it 4 and the new loop starts with 4;
// the old loop ends at its next completion with 3. Started before the cancel, the new loop would
// end as well. A check cut short this way reports no verdict.
void DefaultNetworkReachability::checkNow() {
    State::Lock lock(state_->mutex_);
    state_->cancel();
    state_->initiate();
}

class NetworkReachabilityImpl : public DefaultNetworkReachability {
public:
    using DefaultNetworkReachability::DefaultNetworkReachability;
};

// reachableChanged is tied to changes of the verdict, reachableUpdated to each finished check,
// changed or not.
NetworkReachability::NetworkReachability(const corvane::http::HttpApplicationContext& context,
                                         const QStringList& urls,
                                         const ReachabilityTimings& timings)
    : impl_(new NetworkReachabilityImpl(
          context, urls, Dispatch::bind(&NetworkReachability::reachableChanged, this),
          Dispatch::bind(&NetworkReachability::reachableUpdated, this), timings)) {}

NetworkReachability::~NetworkReachability() {
    // Blocks until the probe's loops have ended, so it must not run on the I/O thread.
    delete impl_;
}

bool NetworkReachability::reachable() const {
    return impl_->reachable();
}

void NetworkReachability::checkNow() {
    impl_->checkNow();
}

}  // namespace Base
