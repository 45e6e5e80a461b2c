// Usage analytics: every event becomes one measurement-protocol hit
// (version 1, hit type "event") sent as an HTTP GET to each configured
// collector through the application's request pool. Fire and forget: a
// failed hit leaves one error line in the log and is lost.
//
// One object per process, made by the application shell with create() and
// living on the GUI thread; addEvent and scheduleUserProperties run there.
// The collectors' addresses are settings (collectorSettingsKey); a backend
// without an address sends nothing and says so once, at construction.
#pragma once

#include "base/Log.h"
#include "base/SafeSingleton.h"
#include "feedback/FeedbackChannel.h"

#include <corvane/http/headers.h>

#include <boost/optional.hpp>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane {
namespace http {
class HttpRequestsPool;
}
}  // namespace corvane

Q_DECLARE_METATYPE(boost::optional<int>)

namespace Feedback {

class Analytics : public Base::SafeSingletonWithArgs<Analytics> {
    Q_OBJECT

public:
    enum Backend { CorvaneBackend = 1, GoogleBackend = 2 };
    Q_DECLARE_FLAGS(Backends, Backend)
    Q_FLAG(Backends)

    // Settings key of a backend's collector URL ("http://host:port/collect").
    static QString collectorSettingsKey(Backend backend);
    // "User-Agent: corvane-analytics" and "Cache-Control: no-cache, no-store".
    static const corvane::http::HttpHeaders& fixedHeaders();

    // Sends one event to every collector. Without an instance nothing is
    // sent. With async false the call returns once every collector answered.
    Q_INVOKABLE static void addEvent(const QString& category, const QString& action,
                                     const QString& label = QString(),
                                     boost::optional<int> value = boost::none,
                                     const QVariantMap& userProperties = QVariantMap(),
                                     bool async = true);
    // Entries that ride along with the next event, replacing scheduled
    // entries of the same key.
    Q_INVOKABLE static void scheduleUserProperties(const QVariantMap& propertiesJson);

    // Read once per process from "Analytics/affiliateId"; any thread.
    static QString affiliateId();
    // The installation's client id: read once per process from
    // "Analytics/clientId", made and stored when missing or empty; any thread.
    static QString clientId();

    // RFC 3986 unreserved characters kept, every other UTF-8 byte as %XX.
    static QString encodeValue(const QString& text);
    // "v=1&tid=<tid>&cid=<cid>", both values encoded.
    QString baseQuery() const;
    // "&z=<n>", n from two draws of this thread's Qt generator, -65535..65535.
    static QString cacheBuster();
    // The query of one event, without the cache buster; clears the scheduled
    // user properties.
    QString eventQuery(const QString& category, const QString& action, const QString& label,
                       boost::optional<int> value, const QVariantMap& userProperties);

    void sendToBackends(const QString& query, bool async);
    void request(const QString& url, bool async) const;

    QStringList collectors() const { return collectors_; }

protected:
    Analytics(QSharedPointer<corvane::http::HttpRequestsPool> pool, const QString& trackingId,
              const QString& clientId, const QString& applicationName,
              const QString& applicationVersion, Backends backends);
    ~Analytics() override;

private:
    void logRequestError(const QString& message);

    QString trackingId_;
    QString clientId_;
    QString applicationName_;
    QString applicationVersion_;
    QStringList collectors_;
    QVariantMap scheduledUserProperties_;
    QSharedPointer<corvane::http::HttpRequestsPool> pool_;
    Base::Logger<FeedbackChannel, Analytics, false, false> logger_;
};

namespace detail {
// Steps of clientId without the per-process cache: the stored id, or a new
// one that is stored.
QString loadClientId();
}  // namespace detail

}  // namespace Feedback

Q_DECLARE_OPERATORS_FOR_FLAGS(Feedback::Analytics::Backends)
