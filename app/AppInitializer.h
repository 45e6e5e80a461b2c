// This application's level of the start-up chain: its links set, its theme,
// its log files and its root view model. main makes one and runs it.
// Main thread only.
#pragma once

#include "apputils/BrennicAppInitializer.h"

#include <boost/shared_ptr.hpp>

namespace corvane {
class Log;
}

namespace Vellumo {

class AppInitializer : public Brennic::Qml::AppInitializer {
public:
    // Installs the application's links set for the rest of the process.
    AppInitializer(const QString& mainViewUrl, const AppUtils::ApplicationInfo& info,
                   corvane::http::HttpApplicationContext* httpContext,
                   QSharedPointer<corvane::http::HttpRequestsPool> requestsPool);
    ~AppInitializer() override;

protected:
    QObject* createMainViewModel(QSharedPointer<SoftwareUpdate::Manager>& manager,
                                 std::unique_ptr<Feedback::MessageCenter>& messageCenter,
                                 std::unique_ptr<Feedback::NewsCenter>& newsCenter) override;
    void initProductQmlPaths() override;
    void initProductLogs() override;

private:
    // The media log, "log_<UTC time>.log" in the application-local data
    // folder; null until the logs are opened.
    boost::shared_ptr<corvane::Log> mediaLog;
};

}  // namespace Vellumo
