// The window service: every window and dialog of the application is a
// QQuickView made here for a QML file and a view model. The view's root item
// configures its window through "dialog..." properties (title, icon, size
// limits, buttons, full screen, result) and is asked before its window
// closes; modal dialogs run a nested event loop; hidden views delete
// themselves. The same object offers the file dialogs and the message box,
// each starting where the user was last, and keeps those places and the
// main window's rectangle in the settings (loaded at construction, stored at
// destruction).
//
// Any number of instances share the registrations (import paths, context
// components and properties) and the main window's rectangle. The service
// keeps no list of views: it finds them through the application's window
// list and the "dialogType" marker on each view. GUI thread only.
#pragma once

#include "base/ImageProvider.h"
#include "base/Log.h"
#include "mvvm/QmlModule.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QQuickImageProvider>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QQuickView;
class QAbstractNativeEventFilter;

namespace Mvvm {

struct MvvmChannel {
    static const char* name() { return "app_Mvvm"; }
};

namespace Qml {

class Dialog : public QObject {
    Q_OBJECT

public:
    enum IconType {
        NoIcon = 0,
        InformationIcon = 1,
        WarningIcon = 2,
        CriticalIcon = 3,
        QuestionIcon = 4
    };
    Q_ENUM(IconType)

    enum DialogType {
        ApplicationModalDialog = 0,
        WindowModalDialog = 1,
        FloatingDialog = 2,
        MainWindow = 3
    };
    Q_ENUM(DialogType)

    enum ButtonType {
        AcceptButton = 0,
        RejectButton = 1,
        DestructiveButton = 2,
        CriticalButton = 3
    };
    Q_ENUM(ButtonType)

    // defaultDirectory: where the file dialogs start when the settings hold
    // no folder; empty for the Documents folder. keySuffix is appended to
    // the folder keys.
    explicit Dialog(const QString& defaultDirectory = QString(),
                    const QString& keySuffix = QString(), QObject* parent = nullptr);
    ~Dialog() override;

    // Shows `view` (a QML file's URL text) with `viewModel` as its
    // "dataContext". Modal types return the root's "dialogResult" once the
    // window is hidden; the others return it right after showing; 0 when the
    // root has none. `parent`, a window or null, becomes a modal dialog's
    // transient parent (default: the focus window, else the modal window).
    // A file without a root object throws std::runtime_error, except for an
    // instance that lives in a script engine: there the caller's script gets
    // the error and the result is 0. The failed view is deleted either way.
    Q_INVOKABLE int showDialog(const QString& view, int type = ApplicationModalDialog);
    Q_INVOKABLE int showDialog(const QString& view, QObject* viewModel,
                               int type = ApplicationModalDialog, QObject* parent = nullptr,
                               bool hideView = false);
    Q_INVOKABLE int showDialog(const QString& view, const QVariant& viewModel,
                               int type = ApplicationModalDialog, QObject* parent = nullptr,
                               bool hideView = false);

    // The chosen files; empty when cancelled. An empty directory starts in
    // the remembered open folder, an empty caption shows the application's
    // name.
    Q_INVOKABLE QStringList showOpenDialog(bool singleSelect = true,
                                           const QString& filters = QString(),
                                           const QString& directory = QString(),
                                           const QString& caption = QString());
    // The chosen path; empty when cancelled.
    Q_INVOKABLE QString showSaveDialog(const QString& filters = QString(),
                                       const QString& directory = QString(),
                                       const QString& caption = QString(),
                                       const QString& fileName = QString());
    // The chosen folder; empty when cancelled.
    Q_INVOKABLE QString showDirectoryDialog(const QString& directory = QString(),
                                            const QString& caption = QString());
    // A message box centred over the active window. Each entry of buttons is
    // a map with "role" (a ButtonType) and "text". Returns the index of the
    // clicked button, -1 for none. `extra` may offer "iconPixmap" or
    // "iconSource" for the box's picture.
    Q_INVOKABLE int showMessageDialog(const QString& text, int icon = NoIcon,
                                      const QString& caption = QString(),
                                      const QVariantList& buttons = QVariantList(),
                                      int defaultIndex = -1, int escapeIndex = -1,
                                      const QString& informativeText = QString(),
                                      const QString& detailedText = QString(),
                                      QObject* extra = nullptr);

    // Registrations shared by every view shown afterwards.
    static void addImportPath(const QString& path);
    static void addPluginPath(const QString& path);
    // An object made from the QML file at `location` for every view, set on
    // its root context under `name` (null when it cannot be made); it sees
    // "dataContext" and "windowContext" and lives as long as the view. A
    // second registration of a name replaces the first.
    static void addContextComponent(const QString& name, const QString& location);
    static void addContextProperty(const QString& name, const QVariant& value);

    // Asks a view's root whether its window may close: its method
    // "dialogCanClose()" or the function in its property "dialogCanClose"
    // (a property that is no function refuses); true when it has neither.
    // Shows the main window first, so a question it asks can be seen.
    static bool dialogCanClose(QObject* root);

    // The window's "dialogType" marker as a DialogType, when it has one.
    static bool isMainWindow(const QObject* window);
    // The main window's rectangle as the service remembers it.
    static QRect mainWindowRect();
    static void setMainWindowRect(const QRect& rect);

public slots:
    void showMainWindow();
    void quitApplication();

private:
    int showView(const QString& view, const QVariant& viewModel, int type, QObject* parent,
                 bool hideView);
    void installImageProviders(QQuickView* view, QObject* viewModel);
    void loadSettings(const QString& defaultDirectory);
    void saveSettings() const;

    QString keySuffix_;
    QString openFolder_;
    QString saveFolder_;
    QString directoryFolder_;
    std::unique_ptr<QAbstractNativeEventFilter> nativeEventFilter_;
    Base::Logger<MvvmChannel, Dialog, false, true> logger_;
};

}  // namespace Qml
}  // namespace Mvvm
