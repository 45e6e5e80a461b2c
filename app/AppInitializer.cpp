#include "app/AppInitializer.h"

#include "base/FileSystem.h"
#include "feedback/Links.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "mvvm/Dialog.h"

#include <corvane/line_log.h>
#include <corvane/log.h>

#include <boost/format.hpp>

#include <QFile>
#include <QStandardPaths>

namespace Vellumo {

namespace {

// Stands in for the application's links until they are built: every address
// is empty, so the feeds stay idle.
class EmptyLinks : public Feedback::Links {
public:
    QString appcastUrl() const override { return {}; }
    QString supportMailUrl() const override { return {}; }
    QString siteUrl() const override { return {}; }
    QString plainSiteUrl() const override { return {}; }
    QString storeUrl() const override { return {}; }
    QString helpCenterUrl() const override { return {}; }
    QString thanksUrl() const override { return {}; }
    QString feedbackUrl() const override { return {}; }
    QString facebookUrl() const override { return {}; }
    QString messagesUrl() const override { return {}; }
    QString newsUrl() const override { return {}; }
    QString twitterUrl() const override { return {}; }
    QString youtubeUrl() const override { return {}; }
    QString redditUrl() const override { return {}; }
    QString siteRootUrl() const override { return {}; }
    QString alternateSiteRootUrl() const override { return {}; }
    QString brandName() const override { return {}; }
    QString crashReportUrl() const override { return {}; }
    QString crashReportSettingsUrl() const override { return {}; }
    QString videoTutorialUrl() const override { return {}; }
    QString advertisementUrl() const override { return {}; }
};

const char* const productTheme = ":/Gui/Theme.qml";

}  // namespace

AppInitializer::AppInitializer(const QString& mainViewUrl, const AppUtils::ApplicationInfo& info,
                               corvane::http::HttpApplicationContext* httpContext,
                               QSharedPointer<corvane::http::HttpRequestsPool> requestsPool)
    : Brennic::Qml::AppInitializer(mainViewUrl, info, httpContext, std::move(requestsPool),
                                   Base::FileSystem::location(QStandardPaths::PicturesLocation)) {
    Feedback::Links::setInstance(std::make_unique<EmptyLinks>());
}

AppInitializer::~AppInitializer() {
    mediaLog.reset();
}

QObject* AppInitializer::createMainViewModel(
    QSharedPointer<SoftwareUpdate::Manager>& /*manager*/,
    std::unique_ptr<Feedback::MessageCenter>& messageCenter,
    std::unique_ptr<Feedback::NewsCenter>& newsCenter) {
    auto* viewModel = new QObject;
    messageCenter.release()->setParent(viewModel);
    newsCenter.release()->setParent(viewModel);
    return viewModel;
}

void AppInitializer::initProductQmlPaths() {
    if (QFile::exists(QString::fromLatin1(productTheme)))
        Mvvm::Qml::Dialog::addContextComponent(
            QStringLiteral("themeContext"),
            QStringLiteral("qrc") + QString::fromLatin1(productTheme));
}

void AppInitializer::initProductLogs() {
    initSdkLog();
    const std::wstring name =
        boost::str(boost::wformat(L"log_%1%.log") %
                   QString::fromStdString(corvane::utc_time_stamp()).toStdWString());
    mediaLog = openLogFile(name);
}

}  // namespace Vellumo
