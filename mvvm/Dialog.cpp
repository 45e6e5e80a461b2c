/*
 * Builds a QQuickView for a QML file, configures it from its root item and shows it, waiting in a
 * nested event loop for modal types. The showDialog overloads lead to showView, which fills the
 * root context from the shared registrations before loading the file, then applies the root's
 * "dialog..." properties to the window. Registrations must therefore be made before the view that
 * needs them is shown. Closing questions, raising and quitting work on windows found through the
 * application's list and their type marker.
 */
#include "mvvm/Dialog.h"

#include "base/ImageProvider.h"
#include "mvvm/DialogCallbacks.h"
#include "mvvm/DialogNativeEventFilter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QJSValue>
#include <QMap>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace Mvvm {
namespace Qml {

namespace {

// What every instance shares; GUI thread only.
struct ServiceState {
    QStringList importPaths;
    QStringList pluginPaths;
    QMap<QString, QString> contextComponents;
    QMap<QString, QVariant> contextProperties;
    QRect mainWindowRect;
};

// The local static is built on first use, so a registration made during static initialisation
// finds it ready.
ServiceState& state() {
    static ServiceState shared;
    return shared;
}

const char* const dialogTypeMarker = "dialogType";

bool isModal(int type) {
    return type == Dialog::ApplicationModalDialog || type == Dialog::WindowModalDialog;
}

// A missing root, a missing property and a value that doesn't convert to a number all give 0, so a
// caller cannot tell them from a real result of 0.
int dialogResult(const QObject* root) {
    const QVariant result = root ? root->property("dialogResult") : QVariant();
    return result.isValid() ? result.toInt() : 0;
}

// The root's property as an int, when it has a usable one.
bool intProperty(const QObject* root, const char* name, int* value) {
    const QVariant property = root->property(name);
    if (!property.isValid()) return false;
    bool ok = false;
    *value = property.toInt(&ok);
    return ok;
}

// Three outcomes: a property the root doesn't have leaves the flag as it is, true sets it and
// false clears it.
void setHint(Qt::WindowFlags* flags, Qt::WindowType hint, const QVariant& on) {
    if (!on.isValid()) return;
    if (on.toBool())
        *flags |= hint;
    else
        *flags &= ~hint;
}

// Steps 10 and 11 of showing a view: size limits, flags and state from the
// root. Returns whether a minimum size rules out the remembered main-window
// rectangle.
bool applyRootProperties(QQuickView* view, const QObject* root, const QRect& remembered) {
    QVariant value = root->property("dialogTitle");
    if (value.isValid()) view->setTitle(value.toString());
    value = root->property("dialogIcon");
    // QIcon takes resource paths, not URLs: "qrc:/icons/app.png" becomes ":/icons/app.png".
    if (value.isValid())
        view->setIcon(QIcon(value.toString().replace(QLatin1String("qrc:/"), QLatin1String(":/"))));
    value = root->property("dialogFilePath");
    if (value.isValid()) view->setFilePath(value.toString());

    bool tooSmall = false;
    int size = 0;
    if (intProperty(root, "dialogMinWidth", &size)) {
        view->setMinimumWidth(size);
        if (!remembered.isNull()) tooSmall = size > remembered.width();
    }
    if (intProperty(root, "dialogMinHeight", &size)) {
        view->setMinimumHeight(size);
        // The check on tooSmall keeps the height from overwriting what the width decided. With 800
        // x 600 remembered, a minimum width of 1024 stays too small even when a minimum height of
        // 500 would fit.
        if (!remembered.isNull() && !tooSmall) tooSmall = size > remembered.height();
    }
    if (intProperty(root, "dialogMaxWidth", &size)) view->setMaximumWidth(size);
    if (intProperty(root, "dialogMaxHeight", &size)) view->setMaximumHeight(size);

    Qt::WindowStates windowState = view->windowStates();
    const Qt::WindowFlags hints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                  Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowFullscreenButtonHint;
    Qt::WindowFlags flags = view->flags() | hints;
    // The window type is a value in several bits, not a single flag, so the old type is masked out
    // before Tool goes in.
    if (root->property("dialogWindowFlags").toString().contains(QLatin1String("Qt::Tool")))
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool;
    value = root->property("dialogResizable");
    if (value.isValid() && !value.toBool()) {
        flags |= Qt::MSWindowsFixedSizeDialogHint;
        fixWindowSize(view);
    }
    // These follow the block that switched the hints on, so a root property set to false can take
    // a button away again.
    setHint(&flags, Qt::WindowMinimizeButtonHint, root->property("dialogMinimizeButton"));
    setHint(&flags, Qt::WindowMaximizeButtonHint, root->property("dialogMaximizeButton"));
    setHint(&flags, Qt::WindowCloseButtonHint, root->property("dialogCloseButton"));
    setHint(&flags, Qt::WindowFullscreenButtonHint, root->property("dialogFullScreenButton"));
    value = root->property("dialogFullScreen");
    if (value.isValid() && value.toBool()) windowState = Qt::WindowFullScreen;
    flags &= ~Qt::WindowContextHelpButtonHint;
    view->setFlags(flags);
    view->setWindowStates(windowState);
    return tooSmall;
}

// A partial overlap is enough. The available geometry leaves out areas such as a task bar, so a
// rectangle lying wholly behind one counts as off screen.
bool onSomeScreen(const QRect& rect) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect)) return true;
    }
    return false;
}

// The main window where it was left, or centred on the primary screen when
// that place is unknown, too small for the view or on no screen.
void placeMainWindow(QQuickView* view, bool tooSmall) {
    const QRect remembered = state().mainWindowRect;
    if (remembered.isValid() && !tooSmall && onSomeScreen(remembered)) {
        view->setGeometry(remembered);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect current = view->geometry();
    // Subtracting the offset from the view's corner to its centre puts the two centres together: a
    // screen of 1920 x 1080 at the origin has its centre at (959, 539), a view of 800 x 600 has an
    // offset of (399, 299), so the view goes to (560, 240).
    view->setPosition(screen->geometry().center() - (current.center() - current.topLeft()));
}

void showMainWindows() {
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!Dialog::isMainWindow(window)) continue;
        window->show();
        window->raise();
    }
}

}  // namespace

Dialog::Dialog(const QString& defaultDirectory, const QString& keySuffix, QObject* parent)
    : QObject(parent), keySuffix_(keySuffix) {
    // Paired with saveSettings in the destructor: the places are written back when the instance
    // goes, not at each change.
    loadSettings(defaultDirectory);
}

Dialog::~Dialog() {
    saveSettings();
}

int Dialog::showDialog(const QString& view, int type) {
    return showDialog(view, QVariant(), type, nullptr, false);
}

int Dialog::showDialog(const QString& view, QObject* viewModel, int type, QObject* parent,
                       bool hideView) {
    return showDialog(view, QVariant::fromValue(viewModel), type, parent, hideView);
}

int Dialog::showDialog(const QString& view, const QVariant& viewModel, int type, QObject* parent,
                       bool hideView) {
    try {
        return showView(view, viewModel, type, parent, hideView);
    } catch (const std::runtime_error& error) {
        // A script caller gets a script error; an exception leaving a
        // meta-call would end the process.
        QJSEngine* engine = qjsEngine(this);
        // An instance that belongs to no script engine has a C++ caller, who gets the original
        // exception.
        if (!engine) throw;
        logger_.write(Base::Log::ErrorLevel, std::string(error.what()) + ": " + view.toStdString());
        engine->throwError(QString::fromUtf8(error.what()));
        return 0;
    }
}

int Dialog::showView(const QString& viewUrl, const QVariant& viewModel, int type, QObject* parent,
                     bool hideView) {
    // The unique_ptr owns the view until release() below, so the throw for a missing root deletes
    // it.
    auto view = std::make_unique<QQuickView>();
    if (!parent) {
        parent = QGuiApplication::focusWindow();
        if (!parent) parent = QGuiApplication::modalWindow();
    }

    QQmlContext* context = view->rootContext();
    for (auto it = state().contextProperties.cbegin(); it != state().contextProperties.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
    // Set after the registered properties, so a registration under the name "windowContext" is
    // replaced by the view.
    context->setContextProperty(QStringLiteral("windowContext"), view.get());

    // Both modal types are shown application-modal and carry the same marker. A parent that is no
    // window casts to null and leaves the dialog without a transient parent.
    if (isModal(type)) {
        view->setProperty(dialogTypeMarker, int(ApplicationModalDialog));
        view->setTransientParent(qobject_cast<QWindow*>(parent));
        view->setModality(Qt::ApplicationModal);
    } else if (type == MainWindow) {
        view->setProperty(dialogTypeMarker, int(MainWindow));
    }

    if (viewModel.isValid()) {
        if (QObject* object = viewModel.value<QObject*>())
            installImageProviders(view.get(), object);
        context->setContextProperty(QStringLiteral("dataContext"), viewModel);
    }

    QQmlEngine* engine = view->engine();
    for (const QString& path : qAsConst(state().importPaths)) engine->addImportPath(path);
    for (const QString& path : qAsConst(state().pluginPaths)) engine->addPluginPath(path);

    const auto& components = state().contextComponents;
    // The map runs in name order: a component is created when those with smaller names are already
    // on the context and the later ones are not.
    for (auto it = components.cbegin(); it != components.cend(); ++it) {
        QQmlComponent component(engine, QUrl(it.value()));
        QObject* object = component.create(context);
        if (object) {
            // Parenting to the view ties the object's life to the window; a context property alone
            // takes no ownership.
            object->setParent(view.get());
        } else {
            logger_.write(Base::Log::ErrorLevel, "Cannot create " + it.key().toStdString() + ": " +
                                                     component.errorString().toStdString());
        }
        context->setContextProperty(it.key(), object);
    }

    // The root is fetched right after this, so the URL must load synchronously, as local files and
    // "qrc:" do. One still loading has no root yet and ends in the throw below.
    view->setSource(QUrl(viewUrl, QUrl::TolerantMode));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QQuickItem* root = view->rootObject();
    if (!root) {
        for (const QQmlError& error : view->errors())
            logger_.write(Base::Log::ErrorLevel, error.toString().toStdString());
        throw std::runtime_error("Failed to get root object of dialog");
    }

    const bool tooSmall = applyRootProperties(view.get(), root, state().mainWindowRect);
    new DialogCallbacks(view.get());

    // From here on the view deletes itself once hidden.
    QQuickView* shown = view.release();
    if (isModal(type)) {
        int result = 0;
        QEventLoop loop;
        // A view deleted while shown loses its root before it hides.
        const QPointer<QQuickItem> guardedRoot(root);
        connect(shown, &QWindow::visibleChanged, &loop, [&](bool visible) {
            if (visible) return;
            // Read in the handler, while the hidden view still has its root; after the loop the
            // view may be gone. A root already deleted gives 0.
            result = dialogResult(guardedRoot.data());
            loop.quit();
        });
        // A view destroyed without reporting that it was hidden would otherwise leave the loop
        // running for good.
        connect(shown, &QObject::destroyed, &loop, &QEventLoop::quit);
        shown->show();
        // A window that was hidden again during show() has already called quit, which has no
        // effect on a loop not yet started; entering exec then would wait for a signal that has
        // passed.
        if (shown->isVisible()) loop.exec(QEventLoop::DialogExec);
        return result;
    }
    // Placed before it is shown, so the window doesn't appear elsewhere first and jump.
    if (type == MainWindow) placeMainWindow(shown, tooSmall);
    if (hideView)
        shown->hide();
    else
        shown->show();
    return dialogResult(root);
}

// Looks through the view model's meta-object for readable properties declared as image provider
// pointers and registers one proxy for each that is set. The type is compared as text, so a
// property declared with a derived provider type is passed over.
void Dialog::installImageProviders(QQuickView* view, QObject* viewModel) {
    const QMetaObject* meta = viewModel->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isReadable() || qstrcmp(property.typeName(), "QQuickImageProvider*") != 0)
            continue;
        auto* provider = qvariant_cast<QQuickImageProvider*>(property.read(viewModel));
        // A proxy takes its image type from the provider, so none is made
        // for an empty property.
        if (!provider) continue;
        view->engine()->addImageProvider(QString::fromLatin1(property.name()),
                                         new Base::Qml::ProxyImageProvider(provider));
    }
}

void Dialog::addImportPath(const QString& path) {
    state().importPaths.append(path);
}

void Dialog::addPluginPath(const QString& path) {
    state().pluginPaths.append(path);
}

// insert replaces the value of an existing key, whereas the path lists above append and keep
// duplicates.
void Dialog::addContextComponent(const QString& name, const QString& location) {
    state().contextComponents.insert(name, location);
}

void Dialog::addContextProperty(const QString& name, const QVariant& value) {
    state().contextProperties.insert(name, value);
}

QRect Dialog::mainWindowRect() {
    return state().mainWindowRect;
}

void Dialog::setMainWindowRect(const QRect& rect) {
    state().mainWindowRect = rect;
}

// The marker is set in showView, so windows made elsewhere have none and give false, as does a
// marker that is no number.
bool Dialog::isMainWindow(const QObject* window) {
    if (!window) return false;
    const QVariant marker = window->property(dialogTypeMarker);
    bool ok = false;
    const int type = marker.toInt(&ok);
    return marker.isValid() && ok && type == MainWindow;
}

bool Dialog::dialogCanClose(QObject* root) {
    const QMetaObject* meta = root->metaObject();
    const int method = meta->indexOfMethod("dialogCanClose()");
    // The method wins when the root has both forms.
    if (method >= 0) {
        showMainWindows();
        // Starts as true, so an invocation that fails lets the window close. The automatic
        // connection calls directly when the root lives in the calling thread, which fills the
        // answer before it is read.
        QVariant answer(true);
        meta->method(method).invoke(root, Qt::AutoConnection, Q_RETURN_ARG(QVariant, answer));
        return answer.toBool();
    }
    if (meta->indexOfProperty("dialogCanClose") >= 0) {
        showMainWindows();
        const QVariant property = root->property("dialogCanClose");
        // A property of another type becomes an undefined script value, which is not callable and
        // so refuses.
        QJSValue function = property.userType() == qMetaTypeId<QJSValue>()
                                ? property.value<QJSValue>()
                                : QJSValue(QJSValue::UndefinedValue);
        return function.isCallable() && function.call().toBool();
    }
    return true;
}

void Dialog::showMainWindow() {
    showMainWindows();
}

// Asks the first main window found, and a refusal leaves the application running. Without a main
// window or a root it quits unasked.
void Dialog::quitApplication() {
    QQuickView* mainWindow = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (isMainWindow(window)) {
            mainWindow = qobject_cast<QQuickView*>(window);
            break;
        }
    }
    QObject* root = mainWindow ? mainWindow->rootObject() : nullptr;
    if (root) {
        if (!dialogCanClose(root)) return;
        // Deferred, because this slot may have been called from the root's own QML code, which
        // must return before its object goes.
        root->deleteLater();
    }
    QCoreApplication::quit();
}

}  // namespace Qml
}  // namespace Mvvm
