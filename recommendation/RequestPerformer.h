// Builds and sends the usage-statistics requests: GET requests to the
// statistics server's "/vdr" whose query carries the installation's facts
// and one event's key/value pairs, through the application's request pool.
// Any thread.
#pragma once

#include <corvane/http/request.h>

#include <QSharedPointer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvane {
namespace http {
class HttpRequestsPool;
}
}  // namespace corvane

namespace Recommendation {

typedef std::unordered_map<std::string, std::string> EventParameters;

class RequestPerformer {
public:
    typedef std::function<void(corvane::http::HttpSimpleResponse)> Callback;

    // The server: $RECO_TEST_SERVER when set and not empty, else the
    // setting serverSettingsKey(); empty when neither is given.
    static std::string server();
    static const char* serverSettingsKey() { return "Recommendation/serverUrl"; }

    // Null without a pool or a server.
    static std::unique_ptr<RequestPerformer> create(
        QSharedPointer<corvane::http::HttpRequestsPool> pool, const std::string& clientId,
        const std::string& applicationName, const std::string& applicationVersion);

    // `url` with the pairs appended after "?" (or "&" when it has one
    // already), keys and values percent-encoded; unchanged for no pairs.
    static std::string appendQuery(const std::string& url, const EventParameters& parameters);

    const std::string& baseUrl() const { return baseUrl_; }

    // Sends in the caller's thread and returns the response.
    corvane::http::HttpSimpleResponse perform(EventParameters&& parameters);
    // Sends on the pool's thread; `callback` (not empty) runs there.
    void performAsync(EventParameters&& parameters, Callback callback);
    // Sends on the pool's thread and ignores the response.
    void send(EventParameters&& parameters);

private:
    RequestPerformer(std::string baseUrl, QSharedPointer<corvane::http::HttpRequestsPool> pool);
    corvane::http::HttpSimpleRequest requestFor(const EventParameters& parameters) const;

    std::string baseUrl_;
    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
};

}  // namespace Recommendation
