/*
 * Fills the start-up hooks with what the family's members share, then calls the matching product
 * hook. The shared part comes first, so a member's own code finds the services and import paths in
 * place. The log and attribute hooks have no shared part and just pass the call on.
 */
#include "apputils/BrennicAppInitializer.h"

#include "base/NetworkReachability.h"
#include "feedback/Advertisement.h"
#include "feedback/Analytics.h"
#include "feedback/Links.h"
#include "notification/QmlModule.h"
#include "recommendation/RecommendationService.h"

#include <QCoreApplication>

namespace Brennic {
namespace Qml {

const char* AppInitializer::reachabilityProbeUrl() {
    return "https://www.instagram.com/";
}

AppInitializer::AppInitializer(const QString& mainViewUrl, const AppUtils::ApplicationInfo& info,
                               corvane::http::HttpApplicationContext* httpContext,
                               QSharedPointer<corvane::http::HttpRequestsPool> requestsPool,
                               const QString& defaultFolder)
    : AppUtils::Qml::AppInitializer(mainViewUrl, info, httpContext, std::move(requestsPool),
                                    defaultFolder) {}

void AppInitializer::initLogs() {
    initProductLogs();
}

// Runs as the last step of createSingletons, so the analytics client id and the application
// version read here are already set.
void AppInitializer::initSingletons() {
    const QString version = versionWithSuffix();
    Base::NetworkReachability::create(*httpContext,
                                      QStringList{QString::fromLatin1(reachabilityProbeUrl())});
    const Feedback::Links* links = Feedback::Links::instance();
    // Has to exist before an AdReceiver is made, since the receiver connects only to the service
    // it finds in its constructor. Without a links object the feed's address is empty.
    Feedback::Advertisement::create(*httpContext, record.shortName, record.applicationVersion,
                                    links ? links->advertisementUrl() : QString());
    // Gets the version with its suffix, whereas the advertisement feed above gets the plain one.
    Recommendation::RecommendationService::init(requestsPool, Feedback::Analytics::clientId(),
                                                QCoreApplication::applicationName(), version);
    initProductSingletons();
}

void AppInitializer::initQmlPaths() {
    // The notification views' resources are made known by the module's
    // header; the control library's are always linked in.
    for (const char* path :
         {"qrc:/AppUtils/Qml", "qrc:/notification/Gui", "qrc:/Ambrel/Qml", "qrc:/brennicbase/Qml"})
        Mvvm::Qml::Dialog::addImportPath(QString::fromLatin1(path));
    Mvvm::Qml::Dialog::addContextComponent(
        QStringLiteral("themeContext"),
        QStringLiteral("qrc:/Ambrel/Qml/corvane/gui/ambrel/Theme.qml"));
    initProductQmlPaths();
}

void AppInitializer::initQmlAttributes() {
    initProductAttributes();
}

}  // namespace Qml
}  // namespace Brennic
