// Shared pieces of the view tests: the registrations the start-up gives
// every view, a view shown through the window service, items found by
// object name, clicks, keys and drops sent to the window, a driver for the
// modal file dialogs, and screenshots kept as artefacts.
#pragma once

#include "AppTestSupport.h"
#include "support/WhenReady.h"

#include "app/QmlModule.h"
#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Player.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Storyboard.h"
#include "apputils/MetaTypeInit.h"
#include "base/QmlModule.h"
#include "gui/QmlModule.h"
#include "multimedia/QmlModule.h"
#include "mvvm/Dialog.h"
#include "mvvm/QmlModule.h"
#include "notification/QmlModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QSharedPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtQml>

#include <functional>
#include <memory>

namespace app_test {

// The import paths and the theme that the start-up registers for every view.
inline void registerViewPaths() {
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/notification/Gui",
                             "qrc:/Ambrel/Qml", "qrc:/AppUtils/Qml"})
        Mvvm::Qml::Dialog::addImportPath(QString::fromLatin1(path));
    Mvvm::Qml::Dialog::addContextComponent(QStringLiteral("themeContext"),
                                           QStringLiteral("qrc:/Gui/Theme.qml"));
}

// The first item under `root` (itself included) with `name`, searched through
// the visual tree; null when there is none.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// The first visible item under `root` with `name`.
inline QQuickItem* findVisibleItem(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findVisibleItem(child, name)) return found;
    return nullptr;
}

// The first visible button under `root` that shows `text`.
inline QQuickItem* findButton(QQuickItem* root, const QString& text) {
    if (!root || !root->isVisible()) return nullptr;
    if (root->property("text").toString() == text &&
        root->metaObject()->indexOfSignal("clicked()") >= 0)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findButton(child, text)) return found;
    return nullptr;
}

// The visible QQuickViews, newest last.
inline QList<QQuickView*> shownViews() {
    QList<QQuickView*> views;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* view = qobject_cast<QQuickView*>(window);
        if (view && view->isVisible()) views.append(view);
    }
    return views;
}

// Retries `attempt` from the event loop until it holds; see WhenReady.h.
inline void whenReady(std::function<bool()> attempt) {
    corvane_test::whenReady(std::move(attempt), waitMs);
}

// Answers the next file dialog: records its folder-independent settings,
// runs `whenShown` (to look at what is on screen behind it), then chooses
// `typed` (a file name or a quoted list) in `folder`, or the folder itself
// for ".", or cancels it when `typed` is empty.
struct FileDialogSeen {
    bool shown = false;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString title;
};

inline std::shared_ptr<FileDialogSeen> answerFileDialog(const QString& folder, const QString& typed,
                                                        std::function<void()> whenShown = {}) {
    auto seen = std::make_shared<FileDialogSeen>();
    whenReady([seen, folder, typed, whenShown] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return false;
        if (whenShown) whenShown();
        seen->shown = true;
        seen->filters = dialog->nameFilters();
        seen->mode = dialog->fileMode();
        seen->title = dialog->windowTitle();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (typed.isEmpty() || !edit) {
            dialog->reject();
            return true;
        }
        dialog->setDirectory(folder);
        if (typed == QLatin1String(".")) {
            edit->setText(folder);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        }
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
    return seen;
}

// The view models of the main window over one slideshow, wired as the main
// view model wires them, offered under its property names. No photo library.
class ViewHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickImageProvider* photoProvider READ photoProvider CONSTANT)
    Q_PROPERTY(QObject* photoLibraryViewModel READ photoLibraryViewModel CONSTANT)
    Q_PROPERTY(ViewModel::Storyboard* storyboardViewModel READ storyboardViewModel CONSTANT)
    Q_PROPERTY(ViewModel::Music* musicViewModel READ musicViewModel CONSTANT)
    Q_PROPERTY(ViewModel::Settings* settingsViewModel READ settingsViewModel CONSTANT)
    Q_PROPERTY(ViewModel::Convert* convertViewModel READ convertViewModel CONSTANT)
    Q_PROPERTY(ViewModel::Player* playerViewModel READ playerViewModel CONSTANT)

public:
    ViewHost()
        : slideshow(makeSlideshow()),
          provider(makePhotoProvider()),
          storyboard(QSharedPointer<ViewModel::Storyboard>::create(slideshow, provider)),
          music(QSharedPointer<ViewModel::Music>::create(slideshow)),
          settings(QSharedPointer<ViewModel::Settings>::create(
              slideshow, QSharedPointer<SoftwareUpdate::Manager>())),
          convert(new ViewModel::Convert(slideshow, storyboard, settings, provider)),
          player(new ViewModel::Player(slideshow)) {}
    ~ViewHost() override {
        player.reset();
        convert.reset();
    }

    QQuickImageProvider* photoProvider() const { return provider.data(); }
    QObject* photoLibraryViewModel() const { return nullptr; }
    ViewModel::Storyboard* storyboardViewModel() const { return storyboard.data(); }
    ViewModel::Music* musicViewModel() const { return music.data(); }
    ViewModel::Settings* settingsViewModel() const { return settings.data(); }
    ViewModel::Convert* convertViewModel() const { return convert.get(); }
    ViewModel::Player* playerViewModel() const { return player.get(); }

    corvane::media::slideshow2::slideshow_ptr slideshow;
    QSharedPointer<Base::Qml::ImageProvider> provider;
    QSharedPointer<ViewModel::Storyboard> storyboard;
    QSharedPointer<ViewModel::Music> music;
    QSharedPointer<ViewModel::Settings> settings;
    std::unique_ptr<ViewModel::Convert> convert;
    std::unique_ptr<ViewModel::Player> player;
};

// A QML file written for one test, importing the application's views as App.
class HarnessFile {
public:
    explicit HarnessFile(const QString& body) : folder_("views-harness") {
        path_ = QString::fromStdString(folder_.file("Harness.qml"));
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            "import QtQuick 2.15\n"
            "import corvane.mvvm 1.0 as Mvvm\n"
            "import corvane.gui.ambrel 1.0 as AmbrelGui\n"
            "import corvane.gui.ambrel.singletones 1.0 as AmbrelGui\n"
            "import \"qrc:/Qml\" as App\n");
        file.write(body.toUtf8());
    }
    QString url() const { return QUrl::fromLocalFile(path_).toString(); }

private:
    corvane_test::ScratchFolder folder_;
    QString path_;
};

// A view shown through the window service as a floating window; deleted
// with the object.
class ShownView {
public:
    ShownView(const QString& url, QObject* viewModel,
              int type = Mvvm::Qml::Dialog::FloatingDialog) {
        service_.showDialog(url, viewModel, type);
        const QList<QQuickView*> views = shownViews();
        view_ = views.isEmpty() ? nullptr : views.last();
        if (view_) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view_, waitMs));
        }
    }
    ~ShownView() {
        // Hidden, the service's view deletes itself.
        QPointer<QQuickView> view(view_);
        if (view) view->hide();
        waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view.isNull();
        });
        delete view.data();
        // Qt Quick keeps released pictures in a cache that outlives the
        // views; any window purges it.
        QQuickWindow().releaseResources();
    }

    QQuickView* view() const { return view_; }
    QQuickItem* root() const { return view_ ? view_->rootObject() : nullptr; }
    QQuickItem* item(const QString& name) const {
        return view_ ? findItem(view_->contentItem(), name) : nullptr;
    }
    // Waits until an item with `name` is in the visual tree and visible.
    QQuickItem* waitForItem(const QString& name) const {
        QQuickItem* found = nullptr;
        waitFor([&] {
            found = view_ ? findVisibleItem(view_->contentItem(), name) : nullptr;
            return found != nullptr;
        });
        return found;
    }
    Mvvm::Qml::Dialog& service() { return service_; }

    // The title and text of the message pop-up while it is open; empty
    // when it is closed.
    QString messageTitle() const { return messageLabel(QStringLiteral("titleLabel")); }
    QString messageText() const { return messageLabel(QStringLiteral("textLabel")); }
    bool waitForMessage(const QString& title) const {
        return waitFor([&] { return messageTitle() == title; });
    }
    // Types `text` into the focused item.
    void type(const QString& text) const {
        for (const QChar c : text) QTest::keyClick(view_, c.toLatin1());
    }
    // Clicks the visible button showing `text` once there is one.
    void clickButton(const QString& text) const {
        QQuickItem* button = nullptr;
        waitFor([&] { return (button = findButton(view_->contentItem(), text)) != nullptr; });
        ASSERT_TRUE(button) << text.toStdString();
        settle(button);
        click(button);
    }
    // Waits until `item` stays where it is, so a pop-up's opening
    // animation does not move it away from the click.
    static void settle(QQuickItem* item) {
        QPointF last(-1e9, -1e9);
        waitFor([&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            const bool still = now == last && item->opacity() == 1.0;
            last = now;
            QTest::qWait(30);
            return still;
        });
    }

    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) const {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view_, button, Qt::NoModifier, centre.toPoint());
    }
    void clickItem(const QString& name, Qt::MouseButton button = Qt::LeftButton) const {
        QQuickItem* found = waitForItem(name);
        ASSERT_TRUE(found) << name.toStdString();
        click(found, button);
    }
    // Chooses `entry` of the storyboard's add menu; it must be enabled.
    void chooseFromAddMenu(const QString& entry) const {
        clickItem(QStringLiteral("smallAddButton"));
        QQuickItem* found = waitForItem(entry);
        ASSERT_TRUE(found) << entry.toStdString();
        ASSERT_TRUE(found->isEnabled()) << entry.toStdString();
        settle(found);
        click(found);
    }

    // Drops `files` on the window at `at` as a file manager would.
    void dropFiles(const QStringList& files, QPoint at) const {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &drop);
    }

    // Saves the window's picture as an artefact of the build; its path.
    QString screenshot(const QString& name) const {
        const QString folder = QStringLiteral(CORVANE_TEST_BINARY_DIR "/artefacts");
        QDir().mkpath(folder);
        const QString path = folder + "/" + name + ".png";
        EXPECT_TRUE(view_->grabWindow().save(path)) << path.toStdString();
        return path;
    }

    // Screenshots at the two window sizes the views are looked at in,
    // "<name>-1024x700" and "<name>-1600x1000"; the window's size comes back.
    void shoot(const QString& name) const {
        const QSize before = view_->size();
        for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
            view_->resize(size);
            // The window takes the size at once, its content once the
            // window system has answered.
            waitFor([&] {
                QCoreApplication::processEvents();
                const QQuickItem* content = view_->contentItem();
                return view_->size() == size &&
                       QSizeF(content->width(), content->height()) == QSizeF(size);
            });
            screenshot(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
        }
        view_->resize(before);
    }

private:
    QString messageLabel(const QString& name) const {
        QQuickItem* label = findVisibleItem(view_->contentItem(), name);
        return label ? label->property("text").toString() : QString();
    }

    Mvvm::Qml::Dialog service_;
    QQuickView* view_ = nullptr;
};

// Resizes the main window and waits until its content follows.
inline void resizeTo(QQuickView* view, QSize size) {
    view->resize(size);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* root = view->rootObject();
        return root && QSizeF(root->width(), root->height()) == QSizeF(size);
    })) << size.width()
        << "x" << size.height();
}

inline QString sizeName(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Whether `item` lies inside the window, with some size of its own.
inline ::testing::AssertionResult insideWindow(QQuickItem* item, QSize size) {
    if (!item) return ::testing::AssertionFailure() << "not shown";
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (rect.isEmpty() || !QRectF(QPointF(0, 0), QSizeF(size)).contains(rect))
        return ::testing::AssertionFailure()
               << item->objectName().toStdString() << " at " << rect.x() << "," << rect.y() << " "
               << rect.width() << "x" << rect.height();
    return ::testing::AssertionSuccess();
}

}  // namespace app_test
