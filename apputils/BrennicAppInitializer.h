// The family level of the start-up chain: the family's QML resources,
// import paths and theme, the network reachability probe, the
// advertisement feed and the usage statistics. Each member application
// adds its own part through the initProduct... hooks. Main thread only.
#pragma once

#include "apputils/QmlAppInitializer.h"

namespace Brennic {
namespace Qml {

class AppInitializer : public AppUtils::Qml::AppInitializer {
public:
    // The probe of the network reachability: the photo service's home page.
    static const char* reachabilityProbeUrl();

protected:
    AppInitializer(const QString& mainViewUrl, const AppUtils::ApplicationInfo& info,
                   corvane::http::HttpApplicationContext* httpContext,
                   QSharedPointer<corvane::http::HttpRequestsPool> requestsPool,
                   const QString& defaultFolder);

    virtual void initProductSingletons() {}
    virtual void initProductQmlPaths() {}
    virtual void initProductLogs() {}
    virtual void initProductAttributes() {}

    void initLogs() override;
    void initSingletons() override;
    void initQmlPaths() override;
    void initQmlAttributes() override;
};

}  // namespace Qml
}  // namespace Brennic
