// The root view model as the application makes it, for the tests of the
// main window's view models and QML modules: a real update manager (no
// appcast unless given), message and news centres without feeds, and a
// window service to show QML views with it.
#pragma once

#include "app/viewmodels/Main.h"

#include "AppTestSupport.h"
#include "softwareupdate/ManagerTestSupport.h"
#include "support/ScratchFolder.h"

#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "mvvm/Dialog.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickView>
#include <QString>
#include <QWindow>

#include <memory>
#include <string>

namespace app_test {

struct MainRig {
    explicit MainRig(const QString& appcast = QString(), const QString& newsFeed = QString())
        : update(appcast),
          main(std::make_unique<ViewModel::Main>(
              boost::shared_ptr<corvane::Log>(), update.manager,
              std::make_unique<Feedback::MessageCenter>(update.pool,
                                                        Feedback::MessageCenter::Context()),
              std::make_unique<Feedback::NewsCenter>(update.pool, newsFeed))) {}

    // Every rig starts from empty settings.
    struct ClearedSettings {
        ClearedSettings() { clearSettings(); }
    } cleared;
    softwareupdate_test::ManagerRig update;
    std::unique_ptr<ViewModel::Main> main;
};

// QML view files in a scratch folder.
class ViewFiles {
public:
    // Writes `text` as `name` and returns its URL text.
    QString write(const std::string& name, const QString& text) {
        QFile file(QString::fromStdString(folder_.file(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(file.fileName()).toString();
    }

private:
    corvane_test::ScratchFolder folder_{"app-views"};
};

// The views the window service made, shown or hidden.
inline QList<QQuickView*> quickViews() {
    QList<QQuickView*> views;
    for (QWindow* window : QGuiApplication::allWindows())
        if (auto* view = qobject_cast<QQuickView*>(window)) views << view;
    return views;
}

inline QQuickView* mainWindow() {
    for (QQuickView* view : quickViews())
        if (Mvvm::Qml::Dialog::isMainWindow(view)) return view;
    return nullptr;
}

// Deletes every view left by a test.
inline void closeViews() {
    for (QQuickView* view : quickViews()) delete view;
}

}  // namespace app_test
