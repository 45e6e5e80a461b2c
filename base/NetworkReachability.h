#pragma once

#include "base/SafeSingleton.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <string>

namespace corvane {
namespace http {
class HttpApplicationContext;
}
}  // namespace corvane

namespace Base {

// Limits and the fallback URL of the reachability probe.
struct ReachabilityTimings {
    std::chrono::milliseconds connect{4000};      // TCP connect, per endpoint
    std::chrono::milliseconds handshake{8000};    // TLS handshake
    std::chrono::milliseconds transaction{8000};  // request write, then header read
    std::chrono::milliseconds reachablePause{60000};
    std::chrono::milliseconds unreachablePause{10000};
    // Probed when the URL list is empty.
    std::string defaultUrl = "http://connectivitycheck.gstatic.com/generate_204";
};

// Splits a probe URL; the outputs are written only on success. `port` is the
// URL's port or, without one, its scheme (a service name for the resolver).
bool parseUrl(const std::string& url, std::string& host, std::string& target, std::string& port,
              bool& secure);

class NetworkReachabilityImpl;

// Whether the internet can be reached, probed on the HTTP context's I/O thread.
class NetworkReachability : public SafeSingletonWithArgs<NetworkReachability> {
    Q_OBJECT
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged)

public:
    NetworkReachability(const corvane::http::HttpApplicationContext& context,
                        const QStringList& urls,
                        const ReachabilityTimings& timings = ReachabilityTimings());
    ~NetworkReachability() override;

    virtual bool reachable() const;
    Q_INVOKABLE virtual void checkNow();

signals:
    void reachableChanged();
    void reachableUpdated();

private:
    NetworkReachabilityImpl* impl_;
};

}  // namespace Base
