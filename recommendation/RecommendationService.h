// Usage statistics: events sent to the statistics server while the user
// allows it ("Settings/recoStatSendingEnabled", off by default). One service
// per process, made by init and destroyed with the application object. sendEvent,
// setSendingEnabled and isSendingEnabled may be called from any thread.
#pragma once

#include "base/Log.h"
#include "recommendation/RequestPerformer.h"

#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>

namespace Recommendation {

struct RecommendationChannel {
    static const char* name() { return "Recommendation"; }
};

// What sendEvent sends: an event that gives its key/value pairs.
class Event {
public:
    virtual ~Event() = default;
    virtual EventParameters parameters() const = 0;
};

class RecommendationService {
public:
    // Makes the service on the first call; later calls change nothing while
    // it lives. The application object's destruction ends it.
    static void init(QSharedPointer<corvane::http::HttpRequestsPool> pool, const QString& clientId,
                     const QString& applicationName, const QString& applicationVersion);
    // Throws std::runtime_error before init.
    static RecommendationService& instance();

    // Sends asynchronously while sending is enabled and a server is known; a
    // failed request leaves one warning line.
    void sendEvent(const Event& event);
    // Sets the flag and stores it in the settings.
    void setSendingEnabled(bool enabled);
    bool isSendingEnabled() const;

private:
    RecommendationService(QSharedPointer<corvane::http::HttpRequestsPool> pool,
                          const QString& clientId, const QString& applicationName,
                          const QString& applicationVersion);
    typedef Base::Logger<RecommendationChannel, RecommendationService, false, false> Logger;

    std::unique_ptr<RequestPerformer> performer_;
    Logger logger_;
    std::atomic<bool> sendingEnabled_;
};

}  // namespace Recommendation
