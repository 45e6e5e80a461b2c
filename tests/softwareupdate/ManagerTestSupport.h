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
#include <QSharedPointer>
#include <QString>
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

}  // namespace softwareupdate_test
