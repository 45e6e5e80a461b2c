// The process entry: the application-information record, the HTTP context
// and request pool, then the start-up chain, whose run gives the exit code.
#include "app/AppInitializer.h"
#include "base/Launcher.h"

#include <corvane/http/application_context.h>
#include <corvane/http/requests_pool.h>
#include <corvane/utils.h>

#include <QSharedPointer>

#include <memory>

#ifndef CORVANE_MAIN_VIEW
#define CORVANE_MAIN_VIEW "qrc:/Qml/Main.qml"
#endif

namespace {

AppUtils::ApplicationInfo applicationInfo() {
    AppUtils::ApplicationInfo info;
    info.organizationName = QStringLiteral("tollwick.com");
    info.applicationName = QStringLiteral("Vellumo");
    info.applicationVersion = QStringLiteral("2.0.1.1055");
    info.applicationId = QStringLiteral("vellumo");
    info.shortName = QStringLiteral("slideshow");
    info.translationPrefix = QStringLiteral("Vellumo");
    info.linkSource = QStringLiteral("vellumo");
    info.singleInstanceKey = QStringLiteral("VELLUMO");
    info.iconPath = QStringLiteral(":/image/application-icon.ico");
    info.installationId = QStringLiteral("6b1f0d7e-3c2a-4e59-9a84-2f5d7c1e8b30");
    return info;
}

const char* const userAgent =
    "Mozilla/5.0 (Windows NT 6.3; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/33.0.1750.117 Safari/537.36";

}  // namespace

int main(int argc, char** argv) {
    // First: no thread runs yet and no user's file is open, so the programs
    // the application starts later hold nothing of it.
    Base::Launcher::create();
    const AppUtils::ApplicationInfo info = applicationInfo();
    corvane::seed_random();

    auto httpContext = std::make_unique<corvane::http::HttpApplicationContext>(
        corvane::http::HttpApplicationContext::ExceptionHandler());
    httpContext->setUserAgent(userAgent);
    QSharedPointer<corvane::http::HttpRequestsPool> pool(
        new corvane::http::HttpRequestsPool(*httpContext, 20));

    int result = 0;
    {
        auto initializer = std::make_unique<Vellumo::AppInitializer>(
            QStringLiteral(CORVANE_MAIN_VIEW), info, httpContext.get(), pool);
        pool.reset();
        result = initializer->run(argc, argv);
    }
    httpContext.reset();
    return result;
}

#undef CORVANE_MAIN_VIEW
