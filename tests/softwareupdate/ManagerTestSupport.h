// A real update manager as the tests make it, with an HTTP context and a
// request pool of its own; nothing is fetched until a test calls check.
// Needs a QCoreApplication (and, for settings and the update folder, a
// scratch HOME) in the test process.
//
//   softwareupdate_test::ManagerRig rig;           // no appcast address
//   rig.manager->setBetaAccessEnabled(true);
#pragma once

#include "softwareupdate/Manager.h"

#include <corvane/http/application_context.h>
#include <corvane/http/requests_pool.h>

#include <QDeadlineTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

namespace softwareupdate_test {

// Turns the event loop until `condition` holds; false when it still does
// not after `limitMs`, which fails the test instead of hanging it.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QTest::qWait(2);
    }
    return true;
}

struct ManagerRig {
    explicit ManagerRig(const QString& appcast = QString(),
                        const QString& appVersion = QStringLiteral("2.0.1.1055"),
                        const QString& appId = QStringLiteral("vellumo"))
        : pool(QSharedPointer<corvane::http::HttpRequestsPool>::create(context, 4)),
          manager(QSharedPointer<SoftwareUpdate::Manager>::create(
              appId, QStringLiteral("Vellumo"), appVersion, appcast, context, pool)) {}

    ManagerRig(const ManagerRig&) = delete;
    ManagerRig& operator=(const ManagerRig&) = delete;

    // Destroyed in reverse: the manager, then the pool, then the context.
    corvane::http::HttpApplicationContext context{{}};
    QSharedPointer<corvane::http::HttpRequestsPool> pool;
    QSharedPointer<SoftwareUpdate::Manager> manager;
};

// The signals of a manager, in the order they came, as short texts:
// "state 1", "checkStarted", "updateAvailable 2.2", "updateFailed 1 code 404".
class SignalLog {
public:
    explicit SignalLog(SoftwareUpdate::Manager& manager) {
        using SoftwareUpdate::Manager;
        QObject::connect(&manager, &Manager::stateChanged, &context_, [this, &manager] {
            seen << QStringLiteral("state %1").arg(manager.state());
        });
        const auto note = [this](const char* text) {
            return [this, text] { seen << QString::fromLatin1(text); };
        };
        QObject::connect(&manager, &Manager::checkStarted, &context_, note("checkStarted"));
        QObject::connect(&manager, &Manager::updateNotAvailable, &context_,
                         note("updateNotAvailable"));
        QObject::connect(&manager, &Manager::extractCompleted, &context_, note("extractCompleted"));
        QObject::connect(&manager, &Manager::quitRequested, &context_, note("quitRequested"));
        QObject::connect(&manager, &Manager::updateAvailable, &context_,
                         [this](const SoftwareUpdate::Patch& patch) {
                             seen << QStringLiteral("updateAvailable ") + patch.version;
                         });
        QObject::connect(&manager, &Manager::updateFailed, &context_,
                         [this](Manager::Error error, const QString& description) {
                             seen << QStringLiteral("updateFailed %1 ").arg(error) + description;
                         });
        QObject::connect(&manager, &Manager::extractProgress, &context_,
                         [this](int completeness) { progress << completeness; });
    }
    QStringList seen;
    QList<int> progress;

private:
    QObject context_;
};

// The usage events managers send while it lives, as "category/action/label".
class EventLog {
public:
    EventLog() {
        SoftwareUpdate::Manager::setEventSink(
            [this](const QString& category, const QString& action, const QString& label) {
                sent << category + QLatin1Char('/') + action + QLatin1Char('/') + label;
            });
    }
    ~EventLog() { SoftwareUpdate::Manager::setEventSink({}); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    QStringList sent;
};

}  // namespace softwareupdate_test
