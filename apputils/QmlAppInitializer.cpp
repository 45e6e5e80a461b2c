/*
 * Runs the graphical part of an application's life. The overrides of the base start-up hooks do
 * the shared Qt Quick work and then call a hook of their own for the derived class. runMainLoop
 * builds the window service and the root view model, shows the main window, connects later
 * messages, runs the event loop and finally takes everything down in reverse: views first, then
 * the view model they are bound to.
 */
#include "apputils/QmlAppInitializer.h"

#include "agreement/Manager.h"
#include "base/Application.h"
#include "base/Log.h"
#include "base/QmlModule.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "gui/QmlModule.h"
#include "softwareupdate/Manager.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace AppUtils {
namespace Qml {

AppInitializer::AppInitializer(const QString& mainViewUrl, const ApplicationInfo& info,
                               corvane::http::HttpApplicationContext* httpContext,
                               QSharedPointer<corvane::http::HttpRequestsPool> requestsPool,
                               const QString& defaultFolder)
    : AppUtils::AppInitializer(info, httpContext, std::move(requestsPool)),
      mainViewUrl(mainViewUrl),
      defaultFolder(defaultFolder) {}

AppInitializer::~AppInitializer() = default;

QList<QCommandLineOption> AppInitializer::additionalOptions() {
    return additionalQmlOptions();
}

void AppInitializer::initAttributes() {
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.scenegraph.general=true\nqt.gui.icc=false"));
    // Qt accepts this policy only before the application object exists. PassThrough keeps a
    // fractional scale such as 1.5 instead of rounding it.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    initQmlAttributes();
}

void AppInitializer::initPaths() {
    // The resources under ":/base/qml" and ":/gui/qml" are made known by the
    // modules' headers included here.
    Mvvm::Qml::Dialog::addImportPath(QStringLiteral("qrc:/base/qml"));
    Mvvm::Qml::Dialog::addImportPath(QStringLiteral("qrc:/gui/qml"));
    initQmlPaths();
}

int AppInitializer::runMainLoop(QSharedPointer<SoftwareUpdate::Manager>& manager,
                                std::unique_ptr<Feedback::MessageCenter>& messageCenter,
                                std::unique_ptr<Feedback::NewsCenter>& newsCenter) {
    dialog = std::make_unique<Mvvm::Qml::Dialog>(defaultFolder, QString(), nullptr);
    std::unique_ptr<QObject> viewModel(createMainViewModel(manager, messageCenter, newsCenter));
    try {
        // If this throws, the early return destroys the view model, and neither the message
        // connection nor the agreement timer has been made.
        dialog->showDialog(mainViewUrl, viewModel.get(), Mvvm::Qml::Dialog::MainWindow, nullptr);
    } catch (const std::exception& error) {
        Base::Log::error(QStringLiteral("The main window \"%1\" cannot be shown: %2")
                             .arg(mainViewUrl, QString::fromUtf8(error.what())));
        return MainViewFailedExitCode;
    }

    QObject* alertReceiver = viewModel.get();
    // The view model is both the captured pointer and the connection's context, so the connection
    // ends with it and the lambda cannot run on a deleted object.
    QObject::connect(Base::Application::instance(), &Base::Application::messageAvailable,
                     alertReceiver, [alertReceiver](const QString& message) {
                         // Called by name because createMainViewModel promises only a QObject: a
                         // root view model must have a slot or invokable method receiveAlert
                         // taking a QString to get the message.
                         QMetaObject::invokeMethod(alertReceiver, "receiveAlert",
                                                   Q_ARG(QString, message));
                     });

    // Must come before exec(), which returns only when the application ends; the timer fires from
    // inside that loop.
    scheduleAgreementCheck();
    const int result = QApplication::exec();
    closeViews();
    viewModel.reset();
    return result;
}

void AppInitializer::closeViews() {
    // The loop may end with windows open (a quit from a menu, a declined
    // agreement): their views go before the view models they show. An open
    // main window's place is kept as its close keeps it.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The dialogType property marks the windows to close here; a window without it is left
        // alone.
        if (!window->property("dialogType").isValid()) continue;
        if (Mvvm::Qml::Dialog::isMainWindow(window) && window->isVisible()) {
            const auto* view = qobject_cast<QQuickView*>(window);
            const QObject* root = view ? view->rootObject() : nullptr;
            const QVariant resizable = root ? root->property("dialogResizable") : QVariant();
            // Only an explicit false prevents storing the place: a window without a root object or
            // without the property counts as resizable.
            if (!resizable.isValid() || resizable.toBool())
                Mvvm::Qml::Dialog::setMainWindowRect(window->geometry());
        }
        // Deleted directly, since the loop has ended and a deferred deletion could come after the
        // view model is gone.
        delete window;
    }
}

void AppInitializer::scheduleAgreementCheck() {
    QTimer::singleShot(AgreementDelayMs, [] {
        Agreement::Manager* agreement = Agreement::Manager::instance();
        // Without an agreement manager the application just goes on. A false result ends the loop
        // with code 0, and runMainLoop then cleans up as after any quit.
        if (agreement && !agreement->show()) QCoreApplication::quit();
    });
}

}  // namespace Qml
}  // namespace AppUtils
