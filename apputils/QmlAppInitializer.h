// The QML level of the start-up chain: the window service through which the
// main window is shown, the Qt Quick attributes and import paths of the
// shared libraries, and the main loop: the main view model, the main window,
// the hand-over of a later start's message, the user-agreement check and
// the event loop. Main thread only.
#pragma once

#include "apputils/AppInitializer.h"

#include "mvvm/Dialog.h"

#include <QObject>

#include <memory>

namespace AppUtils {
namespace Qml {

class AppInitializer : public AppUtils::AppInitializer {
public:
    // How long after the main window shows the user agreement is asked for.
    static constexpr int AgreementDelayMs = 100;

    ~AppInitializer() override;

protected:
    // defaultFolder: where the file dialogs start when no folder is stored.
    AppInitializer(const QString& mainViewUrl, const ApplicationInfo& info,
                   corvane::http::HttpApplicationContext* httpContext,
                   QSharedPointer<corvane::http::HttpRequestsPool> requestsPool,
                   const QString& defaultFolder);

    virtual void initQmlPaths() = 0;
    virtual void initQmlAttributes() {}
    virtual QList<QCommandLineOption> additionalQmlOptions() { return {}; }
    // The root view model of the main window, owned by the caller. It takes
    // the two centres over.
    virtual QObject* createMainViewModel(QSharedPointer<SoftwareUpdate::Manager>& manager,
                                         std::unique_ptr<Feedback::MessageCenter>& messageCenter,
                                         std::unique_ptr<Feedback::NewsCenter>& newsCenter) = 0;

    QList<QCommandLineOption> additionalOptions() override;
    void initAttributes() override;
    void initPaths() override;
    // The loop's result, or MainViewFailedExitCode when the main view cannot
    // be shown (logged; the loop does not run).
    int runMainLoop(QSharedPointer<SoftwareUpdate::Manager>& manager,
                    std::unique_ptr<Feedback::MessageCenter>& messageCenter,
                    std::unique_ptr<Feedback::NewsCenter>& newsCenter) override;

    QString mainViewUrl;
    // Made by the main loop, once the settings file was checked: the window
    // service reads the settings when it is made, and a file that cannot be
    // read (a pipe in its place) must not hold the start before the check.
    std::unique_ptr<Mvvm::Qml::Dialog> dialog;

private:
    QString defaultFolder;
    static void scheduleAgreementCheck();
    static void closeViews();
};

}  // namespace Qml
}  // namespace AppUtils
