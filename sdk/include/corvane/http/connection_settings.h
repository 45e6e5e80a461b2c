// The connection settings that travel with an HTTP application context:
// proxy, time-outs, the pause while the bandwidth limit is reached, the
// redirect limit and the bounds on what a server may make a request do.
//
// One settings object is shared (boost::shared_ptr) by everything that runs
// on a context and read without lock on the context's I/O thread; its owner
// changes it before handing the context out. A downloader reads the proxy and
// the redirect limit once when it is made, the time-outs and the delay each
// time it needs them.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace corvane {
namespace http {

enum class ProxyType : std::int32_t {
    AutoDetect = -1,
    HTTP = 0,
    HTTPS = 1,
    SOCKS4 = 2,
    SOCKS5 = 3
};

struct HttpProxySettings {
    ProxyType type = ProxyType::HTTP;
    std::string address;
    // A port number or a service name.
    std::string port = "http";
    std::string user;
    std::string password;
    bool enabled = true;
};

class HttpConnectionSettings {
public:
    HttpConnectionSettings() = default;
    // Copies the values; the copy's proxyChanged has no connections.
    HttpConnectionSettings(const HttpConnectionSettings& other);
    HttpConnectionSettings& operator=(const HttpConnectionSettings& other);
    virtual ~HttpConnectionSettings();

    HttpProxySettings proxy;
    // Connect, send the request and read the response head, in ms.
    std::int64_t openTimeout = 120000;
    // The window of the low-speed rule, in ms: a body that moves fewer than
    // lowSpeedBytes in one window ends with ETIMEDOUT.
    std::int64_t readTimeout = 120000;
    std::int64_t lowSpeedBytes = 1024;
    // The pause before the next read while the bandwidth limit is reached, ms.
    std::int64_t limitDelay = 100;
    // Redirects one request may follow; one more ends it with "too many
    // redirects". 0 follows none and reports the redirect's own status.
    std::uint64_t maxRedirects = 20;
    // The largest decoded answer kept in memory (the synchronous request,
    // the pool, the performers), and the most coded bytes of one with a
    // content coding; a larger one, or a Content-Length above it, ends with
    // error::content_too_large. Downloads into files are not bounded.
    std::uint64_t maxContentSize = 64 * 1024 * 1024;
    boost::signals2::signal<void(const HttpProxySettings&)> proxyChanged;
};

}  // namespace http
}  // namespace corvane
