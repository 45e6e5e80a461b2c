/*
 * Turns application events into query strings and sends them through the HTTP pool to the
 * collector addresses found in the settings at construction. addEvent() has eventQuery() build the
 * text, appends cacheBuster() and goes through sendToBackends() to request(); failed responses
 * come back to logRequestError(). Properties given to scheduleUserProperties() wait in the object
 * and leave with the next event. Both static entry points do nothing while no object exists, so
 * events from before its creation are lost.
 */
#include "feedback/Analytics.h"

#include "base/Dispatch.h"
#include "base/TextEncoding.h"

#include <corvane/http/http_utils.h>
#include <corvane/http/requests_pool.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <mutex>

namespace Feedback {

namespace {

const QString kClientIdKey = QStringLiteral("Analytics/clientId");
const QString kAffiliateIdKey = QStringLiteral("Analytics/affiliateId");

// qsrand and qrand are deprecated in Qt 5.15 but are the per-thread
// generator the cache buster is defined over.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void seedThreadGenerator(uint seed) {
    qsrand(seed);
}
int drawThreadGenerator() {
    return qrand();
}
#pragma GCC diagnostic pop

// QML hands numbers to addEvent's value as int or double.
void registerValueConverters() {
    static std::once_flag once;
    // Converters are global to Qt's type system, which refuses a second registration with a
    // warning, so repeated construction must not reach them.
    std::call_once(once, [] {
        qRegisterMetaType<boost::optional<int>>();
        QMetaType::registerConverter<int, boost::optional<int>>(
            [](int value) { return boost::optional<int>(value); });
        // The fraction is cut off, not rounded: 2.9 becomes 2.
        QMetaType::registerConverter<double, boost::optional<int>>(
            [](double value) { return boost::optional<int>(static_cast<int>(value)); });
    });
}

}  // namespace

QString Analytics::collectorSettingsKey(Backend backend) {
    return backend == GoogleBackend ? QStringLiteral("Analytics/googleCollectorUrl")
                                    : QStringLiteral("Analytics/collectorUrl");
}

const corvane::http::HttpHeaders& Analytics::fixedHeaders() {
    static const corvane::http::HttpHeaders headers{{"User-Agent", "corvane-analytics"},
                                                    {"Cache-Control", "no-cache, no-store"}};
    return headers;
}

Analytics::Analytics(QSharedPointer<corvane::http::HttpRequestsPool> pool,
                     const QString& trackingId, const QString& clientId,
                     const QString& applicationName, const QString& applicationVersion,
                     Backends backends)
    : trackingId_(trackingId),
      clientId_(clientId),
      applicationName_(applicationName),
      applicationVersion_(applicationVersion),
      pool_(std::move(pool)) {
    registerValueConverters();
    // qsrand() seeds the calling thread alone; another thread that sends events draws from its own
    // sequence.
    seedThreadGenerator(
        static_cast<uint>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() % 2147483647));
    QSettings settings;
    // A backend counts only when it is both asked for and has an address. With none left, events
    // are still built but go nowhere.
    for (Backend backend : {CorvaneBackend, GoogleBackend}) {
        if (!backends.testFlag(backend)) continue;
        const QString key = collectorSettingsKey(backend);
        const QString url = settings.value(key).toString();
        if (url.isEmpty()) {
            logger_.write(Base::Log::InfoLevel,
                          Base::utf8(QStringLiteral("No collector address under \"%1\": its events "
                                                    "are not sent")
                                         .arg(key)));
            continue;
        }
        collectors_.append(url);
    }
}

Analytics::~Analytics() = default;

QString Analytics::encodeValue(const QString& text) {
    // Encoding keeps a value from ending its parameter: "a&b c" becomes "a%26b%20c". The result is
    // plain ASCII, so fromLatin1() loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Analytics::baseQuery() const {
    // The values go into one arg() call because encoded text is full of percent signs: in a chain
    // of calls, the "%2F" of an encoded slash would be taken for the marker %2 and overwritten by
    // the next value.
    return QStringLiteral("v=%1&tid=%2&cid=%3")
        .arg(QStringLiteral("1"), encodeValue(trackingId_), encodeValue(clientId_));
}

QString Analytics::cacheBuster() {
    const auto high = static_cast<std::uint32_t>(drawThreadGenerator());
    const auto low = static_cast<std::uint32_t>(drawThreadGenerator());
    // Two's complement wrap of the combined bits, then C++'s remainder,
    // which keeps the dividend's sign.
    const auto combined = static_cast<std::int32_t>((high << 16) | low);
    // The number lies between -65535 and 65535: high 32768 and low 1 combine to -2147483647, which
    // gives "&z=-65535".
    return QStringLiteral("&z=%1").arg(combined % 65536);
}

QString Analytics::eventQuery(const QString& category, const QString& action, const QString& label,
                              boost::optional<int> value, const QVariantMap& userProperties) {
    QString query =
        QStringLiteral("?%1&t=event&an=%2&av=%3&ec=%4&ea=%5")
            .arg(baseQuery(), encodeValue(applicationName_), encodeValue(applicationVersion_),
                 encodeValue(category), encodeValue(action));
    if (!label.isEmpty()) query += QStringLiteral("&el=%1").arg(encodeValue(label));
    // Tests whether a value was given, not what it is, so 0 is sent as "&ev=0".
    if (value) query += QStringLiteral("&ev=%1").arg(*value);
    if (!userProperties.isEmpty() || !scheduledUserProperties_.isEmpty()) {
        // Starting from the scheduled properties lets the event's own win: a=1 and b=2 scheduled,
        // with b=3 from the event, send a=1 and b=3.
        QVariantMap merged = scheduledUserProperties_;
        for (auto it = userProperties.cbegin(); it != userProperties.cend(); ++it)
            merged.insert(it.key(), it.value());
        // Cleared once merged, so they go with one event only, whatever becomes of its request.
        scheduledUserProperties_.clear();
        const QByteArray json =
            QJsonDocument(QJsonObject::fromVariantMap(merged)).toJson(QJsonDocument::Compact);
        query += QStringLiteral("&cprop=%1").arg(encodeValue(QString::fromUtf8(json)));
    }
    return query;
}

void Analytics::addEvent(const QString& category, const QString& action, const QString& label,
                         boost::optional<int> value, const QVariantMap& userProperties,
                         bool async) {
    Analytics* self = instance();
    if (!self) return;
    const QString query = self->eventQuery(category, action, label, value, userProperties);
    self->sendToBackends(query + cacheBuster(), async);
}

void Analytics::scheduleUserProperties(const QVariantMap& propertiesJson) {
    Analytics* self = instance();
    if (!self) return;
    for (auto it = propertiesJson.cbegin(); it != propertiesJson.cend(); ++it)
        self->scheduledUserProperties_.insert(it.key(), it.value());
}

void Analytics::sendToBackends(const QString& query, bool async) {
    logger_.write(Base::Log::TraceLevel, Base::utf8(query));
    // The query starts with its own "?", so an address is expected to carry none.
    for (const QString& collector : collectors_) request(collector + query, async);
}

void Analytics::request(const QString& url, bool async) const {
    if (!pool_) return;
    corvane::http::HttpSimpleRequest request;
    request.url = Base::utf8(url);
    request.headers = fixedHeaders();
    request.method = 2;
    request.version = 11;
    // Success stays silent; a failed response is logged, and nothing here sends the event again.
    auto report = Base::Dispatch::bind(&Analytics::logRequestError, const_cast<Analytics*>(this));
    pool_->performRequest(request, async,
                          [report](const corvane::http::HttpSimpleResponse& response) {
                              if (!response.error) return;
                              report(
                                  QStringLiteral("request error: %1\nContent: %2")
                                      .arg(Base::fromUtf8(corvane::http::httpErrorText(response)),
                                           Base::fromUtf8(response.content)));
                          });
}

void Analytics::logRequestError(const QString& message) {
    logger_.write(Base::Log::ErrorLevel, Base::utf8(message));
}

QString Analytics::affiliateId() {
    static std::once_flag once;
    static QString id;
    // Read once per process, so a later change in the settings shows only after a restart.
    std::call_once(once, [] { id = QSettings().value(kAffiliateIdKey, QString()).toString(); });
    return id;
}

QString Analytics::clientId() {
    static std::once_flag once;
    static QString id;
    // Concurrent first callers wait for one load, so they cannot each draw a different id on a
    // first run.
    std::call_once(once, [] { id = detail::loadClientId(); });
    return id;
}

namespace detail {

QString loadClientId() {
    QSettings settings;
    QString id = settings.value(kClientIdKey, QString()).toString();
    // An empty stored id counts as missing. The new one is written at once so that later runs find
    // the same id.
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(kClientIdKey, id);
    }
    return id;
}

}  // namespace detail

}  // namespace Feedback
