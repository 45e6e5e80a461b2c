/*
 * Fills in the product's own steps of the base start-up class: links, theme, logs and the root
 * view model. The constructor installs the links once the base class is built. The overrides share
 * mediaLog: initProductLogs() opens it and createMainViewModel() passes it on, so the view model
 * gets a null log if it is made first.
 */
#include "app/AppInitializer.h"

#include "app/ApplicationLinks.h"
#include "app/viewmodels/Main.h"
#include "app/viewmodels/UnfinishedRenders.h"
#include "base/FileSystem.h"
#include "feedback/Links.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "mvvm/Dialog.h"

#include <corvane/line_log.h>
#include <corvane/log.h>

#include <boost/format.hpp>

#include <QStandardPaths>

namespace Vellumo {

AppInitializer::AppInitializer(const QString& mainViewUrl, const AppUtils::ApplicationInfo& info,
                               corvane::http::HttpApplicationContext* httpContext,
                               QSharedPointer<corvane::http::HttpRequestsPool> requestsPool)
    : Brennic::Qml::AppInitializer(mainViewUrl, info, httpContext, std::move(requestsPool),
                                   Base::FileSystem::location(QStandardPaths::PicturesLocation)) {
    Feedback::Links::setInstance(std::make_unique<ApplicationLinks>());
}

AppInitializer::~AppInitializer() {
    // Runs before the base class destructor, so this object's share of the log is released ahead
    // of the base teardown; the log itself lives on while another shared pointer holds it.
    mediaLog.reset();
}

QObject* AppInitializer::createMainViewModel(
    QSharedPointer<SoftwareUpdate::Manager>& manager,
    std::unique_ptr<Feedback::MessageCenter>& messageCenter,
    std::unique_ptr<Feedback::NewsCenter>& newsCenter) {
    // Before any render of this run: videos left unfinished by a run that
    // ended during a render go.
    ViewModel::UnfinishedRenders::removeLeftoversLater();
    // Both centers are given up by the caller here, while the update manager is passed without a
    // move.
    return new ViewModel::Main(mediaLog, manager, std::move(messageCenter), std::move(newsCenter));
}

void AppInitializer::initProductQmlPaths() {
    // Replaces the family's theme for every view.
    Mvvm::Qml::Dialog::addContextComponent(QStringLiteral("themeContext"),
                                           QStringLiteral("qrc:/Gui/Theme.qml"));
}

void AppInitializer::initProductLogs() {
    initSdkLog();
    const std::wstring name =
        boost::str(boost::wformat(L"log_%1%.log") %
                   QString::fromStdString(corvane::utc_time_stamp()).toStdWString());
    mediaLog = openLogFile(name);
}

}  // namespace Vellumo
