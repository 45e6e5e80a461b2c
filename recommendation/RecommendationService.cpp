/*
 * Keeps one statistics service for the process and passes events to its request performer. init
 * makes the service and queues its release with the application object; instance finds it under
 * the same mutex. sendEvent drops an event silently when sending is off or there is no performer,
 * and otherwise sends it without waiting for the response.
 */
#include "recommendation/RecommendationService.h"

#include "base/TextEncoding.h"

#include <corvane/http/http_utils.h>

#include <QCoreApplication>
#include <QSettings>

#include <mutex>
#include <stdexcept>

namespace Recommendation {

namespace {

const QString kSendingEnabledKey = QStringLiteral("Settings/recoStatSendingEnabled");

// Guards the pointer below, not the use of the service: a reference obtained from instance is
// valid only until the post-routine runs.
std::mutex serviceMutex;
std::unique_ptr<RecommendationService> service;

// The service holds the application's request pool, whose requests run on
// the HTTP context that main ends after the application object: it goes
// with the application object, not at static destruction.
void releaseService() {
    // Declared before the lock, so it is destroyed after the lock: the service's destructor runs
    // with the mutex already free.
    std::unique_ptr<RecommendationService> released;
    std::lock_guard<std::mutex> lock(serviceMutex);
    released = std::move(service);
}

}  // namespace

void RecommendationService::init(QSharedPointer<corvane::http::HttpRequestsPool> pool,
                                 const QString& clientId, const QString& applicationName,
                                 const QString& applicationVersion) {
    std::lock_guard<std::mutex> lock(serviceMutex);
    if (service) return;
    service.reset(
        new RecommendationService(std::move(pool), clientId, applicationName, applicationVersion));
    // Reached only when a service was made, so repeated init calls do not queue the release again.
    qAddPostRoutine(&releaseService);
}

RecommendationService& RecommendationService::instance() {
    std::lock_guard<std::mutex> lock(serviceMutex);
    // Also true once the post-routine has taken the service away, so late callers get the
    // exception too.
    if (!service)
        throw std::runtime_error("Cannot get instance of uninitialized Recommendation Service");
    return *service;
}

RecommendationService::RecommendationService(QSharedPointer<corvane::http::HttpRequestsPool> pool,
                                             const QString& clientId,
                                             const QString& applicationName,
                                             const QString& applicationVersion)
    : performer_(RequestPerformer::create(std::move(pool), Base::utf8(clientId),
                                          Base::utf8(applicationName),
                                          Base::utf8(applicationVersion))),
      sendingEnabled_(QSettings().value(kSendingEnabledKey, false).toBool()) {
    // The performer is null without a pool or without a server; only the missing server is logged.
    // With a server set but no pool, events are dropped without this line.
    if (!performer_ && RequestPerformer::server().empty()) {
        logger_.write(Base::Log::InfoLevel,
                      std::string("No statistics server under \"") +
                          RequestPerformer::serverSettingsKey() +
                          "\" or in RECO_TEST_SERVER: usage statistics are not sent");
    }
}

// parameters() is called only after both checks, so an event costs nothing to build while sending
// is off.
void RecommendationService::sendEvent(const Event& event) {
    if (!sendingEnabled_) return;
    if (!performer_) return;
    // The completion logs through a copy of the logger, so a response that
    // comes in while the process ends touches nothing of the service.
    performer_->performAsync(
        event.parameters(),
        [logger = logger_](const corvane::http::HttpSimpleResponse& response) mutable {
            if (corvane::http::isStatusOk(response)) return;
            logger.write(Base::Log::WarningLevel, "Recommendation service event sending failed. " +
                                                      corvane::http::httpErrorText(response));
        });
}

void RecommendationService::setSendingEnabled(bool enabled) {
    // The atomic flag takes effect for the next sendEvent at once. The settings object is a
    // temporary of this call, so threads share no QSettings instance.
    sendingEnabled_ = enabled;
    QSettings().setValue(kSendingEnabledKey, enabled);
}

bool RecommendationService::isSendingEnabled() const {
    return sendingEnabled_;
}

}  // namespace Recommendation
