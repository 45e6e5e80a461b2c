// The ways an import reaches the tests' photo service: straight to its TLS
// port, through tinyproxy's CONNECT tunnel, or through dante as a SOCKS5
// proxy. tinyproxy and dante hand each tunnel on to the service's own proxy
// listener, so the client's TLS still ends at the service.
#pragma once

#include "../http/TlsProxyServers.h"
#include "FakePhotoService.h"
#include "corvane/http/connection_settings.h"

#include <memory>
#include <string>

namespace corvane_test {

enum class ServiceRoute { direct, connectTunnel, socks5 };

inline const char* describe(ServiceRoute route) {
    return route == ServiceRoute::direct          ? "direct"
           : route == ServiceRoute::connectTunnel ? "through tinyproxy"
                                                  : "through dante";
}

// dante as a SOCKS5 proxy without authentication whose every connection
// goes on through the HTTP proxy on `upstreamPort`. It resolves the
// service's names itself, to addresses the service knows them by.
class ChainedDante : public Dante {
public:
    ChainedDante(FakePhotoService& service, unsigned short upstreamPort)
        : Dante(
              "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 log: connect }\n"
              "route { from: 0.0.0.0/0 to: 0.0.0.0/0 via: 127.0.0.1 port = " +
                  std::to_string(upstreamPort) + " proxyprotocol: http_v1.0 }\n",
              "127.0.0.1 localhost\n127.0.0.2 www.photos.test photos.test\n"
              "127.0.0.3 cdn.photos.test\n") {
        service.nameAddress("127.0.0.2", "www.photos.test");
        service.nameAddress("127.0.0.3", "cdn.photos.test");
    }
};

// The three routes to one service, each ready to be taken.
class ServiceRoutes {
public:
    explicit ServiceRoutes(FakePhotoService& service)
        : service_(service),
          tinyproxy_("viewer", "secret",
                     "Upstream http 127.0.0.1:" + std::to_string(service.proxyPort()) + "\n"),
          dante_(service, service.proxyPort()) {}

    // Points `connection` at the service by `route`; a direct route also
    // makes the service's names resolve to its TLS port for as long as it
    // is taken.
    void take(ServiceRoute route, corvane::http::HttpConnectionSettings& connection) {
        names_.reset();
        auto& proxy = connection.proxy;
        proxy.address = "127.0.0.1";
        proxy.user.clear();
        proxy.password.clear();
        proxy.enabled = route != ServiceRoute::direct;
        switch (route) {
            case ServiceRoute::direct:
                names_.reset(new LocalServiceNames(service_.directPort()));
                break;
            case ServiceRoute::connectTunnel:
                proxy.type = corvane::http::ProxyType::HTTP;
                proxy.port = std::to_string(tinyproxy_.port());
                proxy.user = "viewer";
                proxy.password = "secret";
                break;
            case ServiceRoute::socks5:
                proxy.type = corvane::http::ProxyType::SOCKS5;
                proxy.port = std::to_string(dante_.port());
                break;
        }
    }
    // Back to the service's own proxy listener.
    void leave(corvane::http::HttpConnectionSettings& connection) {
        names_.reset();
        auto& proxy = connection.proxy;
        proxy.enabled = true;
        proxy.type = corvane::http::ProxyType::HTTP;
        proxy.address = "127.0.0.1";
        proxy.port = std::to_string(service_.proxyPort());
        proxy.user.clear();
        proxy.password.clear();
    }
    std::string logs() const { return tinyproxy_.log() + dante_.log(); }

private:
    FakePhotoService& service_;
    Tinyproxy tinyproxy_;
    ChainedDante dante_;
    std::unique_ptr<LocalServiceNames> names_;
};

}  // namespace corvane_test
