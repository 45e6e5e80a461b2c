/*
 * Queues one block of QML and metatype registrations for application start-up, however many static
 * objects ask for it. Those objects have no fixed order across translation units, so the first
 * constructor to run does the queuing and the rest return.
 */
#include "apputils/MetaTypeInit.h"

#include "apputils/ProxyViewModel.h"
#include "feedback/Analytics.h"
#include "feedback/Communication.h"
#include "feedback/NewsItems.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQml>

#include <atomic>

namespace AppUtils {
namespace Qml {

MetaTypeInit::MetaTypeInit() {
    static std::atomic<bool> added{false};
    // exchange returns the old value: false for the first caller, which goes on, and true for
    // later ones.
    if (added.exchange(true)) return;
    qAddPreRoutine([] {
        const char* const uri = "corvane.feedback";
        qmlRegisterSingletonType<Feedback::Communication>(
            uri, 1, 0, "Communication",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new Feedback::Communication(); });
        qRegisterMetaType<ProxyViewModel::ProxyType>("AppUtils::Qml::ProxyViewModel::ProxyType");
        qRegisterMetaType<ProxyViewModel*>("AppUtils::Qml::ProxyViewModel *");
        qRegisterMetaType<SetupProxyViewModel*>("AppUtils::Qml::SetupProxyViewModel *");
        qmlRegisterSingletonType<Feedback::Analytics>(
            uri, 1, 0, "Analytics", [](QQmlEngine*, QJSEngine*) -> QObject* {
                Feedback::Analytics* analytics = Feedback::Analytics::instance();
                // By default the engine deletes the object a singleton callback returns, so the
                // shared instance is marked as owned by C++.
                if (analytics) QQmlEngine::setObjectOwnership(analytics, QQmlEngine::CppOwnership);
                return analytics;
            });
        qmlRegisterUncreatableType<Feedback::NewsContentAbstractItem>(
            uri, 1, 0, "NewsContentAbstractItem",
            QStringLiteral("Cant'create NewsContentAbstractItem!"));
    });
}

}  // namespace Qml
}  // namespace AppUtils
