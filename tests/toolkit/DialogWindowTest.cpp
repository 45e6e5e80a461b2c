/*
 * Checks how the Dialog service turns small QML files, written at run time, into real windows.
 * Typically a test writes a view, passes it to showDialog and inspects the resulting QQuickView
 * through visibleViews; a modal call blocks, so there the inspection is handed to whenView
 * beforehand. Properties and functions of the QML root configure the window and hear about its
 * changes and close requests. The main window's rectangle lives both in static state of Dialog and
 * in QSettings, so the order in which a test sets them, shows and closes matters. A closed view is
 * deleted some time after it is hidden, hence the waits and QPointers around closing.
 */
#include "mvvm/Dialog.h"
#include "mvvm/FilenameToIconConverter.h"

#include "MvvmTestSupport.h"
#include "base/ImageProvider.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>

#include <stdexcept>

namespace {

using Mvvm::Qml::Dialog;
using mvvm_test::ServiceTest;
using mvvm_test::visibleViews;
using mvvm_test::waitFor;
using mvvm_test::whenView;

// Has to be the very key the service uses: tests plant a rectangle here before a window is shown
// and read it back after the window has closed.
const QString mainWindowRectKey = QStringLiteral("Dialog/mainWindowRect");

class WindowService : public ServiceTest {};

// The result is read when the view is hidden, not when it is shown: the root starts with 1, the
// callback sets 7 while the dialog is up, and showDialog returns 7. A root without the property,
// or a view that no longer exists, gives 0.
TEST_F(WindowService, ModalDialogsReturnTheResultHeldWhenHidden) {
    const QString withResult = views.write("WithResult.qml", R"(
Item { width: 200; height: 100; property int dialogResult: 1 })");
    const QString withoutResult =
        views.write("WithoutResult.qml", "Item { width: 200; height: 100 }");
    const struct {
        const char* name;
        int type;
        QString view;
        bool deleted;
        int expected;
    } cases[] = {
        {"application modal", Dialog::ApplicationModalDialog, withResult, false, 7},
        {"window modal", Dialog::WindowModalDialog, withResult, false, 7},
        {"no dialogResult", Dialog::ApplicationModalDialog, withoutResult, false, 0},
        {"view deleted while shown", Dialog::ApplicationModalDialog, withResult, true, 0},
    };
    for (const auto& c : cases) {
        Dialog dialog;
        QVariant marker;
        // These start with values that differ from the expected ones, an invalid QVariant and
        // NonModal, so the test fails if the callback never runs.
        Qt::WindowModality modality = Qt::NonModal;
        // Must be set up before showDialog, which does not return until this callback has closed
        // or deleted the view.
        whenView([&](QQuickView* view) {
            marker = view->property("dialogType");
            modality = view->modality();
            QObject* root = view->rootObject();
            // Without this check setProperty would add a dynamic property to a root that declares
            // none, and the case without dialogResult would no longer test a missing property.
            if (root->metaObject()->indexOfProperty("dialogResult") >= 0)
                root->setProperty("dialogResult", 7);
            // The 7 set just before is lost with the root, so this case expects 0 and not the last
            // value held.
            if (c.deleted)
                delete view;
            else
                view->close();
        });
        EXPECT_EQ(dialog.showDialog(c.view, c.type), c.expected) << c.name;
        EXPECT_EQ(marker, QVariant(0)) << c.name;
        // Both modal types are expected to give an application modal window with marker 0, so
        // neither tells a window modal request from an application modal one.
        EXPECT_EQ(modality, Qt::ApplicationModal) << c.name;
        // topLevelWindows also lists hidden windows, so an empty list means the view is gone and
        // not just out of sight. It also gives the next case a clean start.
        EXPECT_TRUE(waitFor([] { return QGuiApplication::topLevelWindows().isEmpty(); }))
            << c.name << ": the hidden view is deleted";
    }
}

// These types do not block. The root starts with 4 and its dialogShowed sets 5, so a return value
// of 5 proves that dialogShowed runs before the result is read.
TEST_F(WindowService, FloatingAndMainWindowsReturnTheResultAtShowTime) {
    const QString view = views.write("Floating.qml", R"(
Item {
    width: 200; height: 100
    property int dialogResult: 4
    function dialogShowed() { dialogResult = 5 }
})");
    // Of these types only the main window carries a dialogType marker. The value 9 is not one of
    // the named types used here and is expected to behave like a floating dialog. An empty
    // QVariant is what property() returns for a name that was not set.
    const struct {
        int type;
        QVariant marker;
    } cases[] = {
        {Dialog::FloatingDialog, QVariant()}, {Dialog::MainWindow, QVariant(3)}, {9, QVariant()}};
    for (const auto& c : cases) {
        Dialog dialog;
        EXPECT_EQ(dialog.showDialog(view, c.type), 5) << c.type;
        const QList<QQuickView*> shown = visibleViews();
        ASSERT_EQ(shown.size(), 1) << c.type;
        EXPECT_EQ(shown.first()->property("dialogType"), c.marker) << c.type;
        EXPECT_EQ(shown.first()->modality(), Qt::NonModal) << c.type;
        // A window left over from this turn would make the count of visible views 2 in the next
        // one.
        delete shown.first();
    }
}

TEST_F(WindowService, ViewThatDoesNotLoadThrowsAndShowsNothing) {
    const QString broken = views.write("Broken.qml", "Item { width: }");
    Dialog dialog;
    // Three different failures have to end in the same exception: a syntax error, a root that is
    // not a visual item, and a file that does not exist.
    for (const QString& view : {broken, views.write("NotAnItem.qml", "QtObject {}"),
                                QUrl::fromLocalFile(views.path("Missing.qml")).toString()}) {
        try {
            dialog.showDialog(view, Dialog::FloatingDialog);
            // Reached only when showDialog returns normally, so a view that loads by mistake
            // cannot pass unnoticed.
            ADD_FAILURE() << "no exception for " << view.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to get root object of dialog");
        }
        // A view created before the load failed must be cleaned up too, even if it was never
        // visible.
        EXPECT_TRUE(waitFor([] { return QGuiApplication::topLevelWindows().isEmpty(); }));
    }
}

// The main window's place: centred at first, else where it was left.
class MainWindowPlace : public ServiceTest {
protected:
    // The minimum of 300 x 200 is smaller than the view's own 400 x 300, which lets tests tell
    // whether a stored rectangle is measured against the minimum or against the initial size.
    QString resizable() {
        return views.write("Main.qml", R"(
Item { width: 400; height: 300; property int dialogMinWidth: 300; property int dialogMinHeight: 200 })");
    }
    // Returns null unless exactly one view is visible, so callers must assert on the result and
    // must get rid of an earlier window before they call this again.
    QQuickView* showMain(Dialog& dialog, const QString& view) {
        dialog.showDialog(view, Dialog::MainWindow);
        const QList<QQuickView*> shown = visibleViews();
        return shown.size() == 1 ? shown.first() : nullptr;
    }
    // The middle of the primary screen for the 400 x 300 view.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Uses `screen`, so it has to stay declared after it: members are initialised in declaration
    // order. On an 800 x 800 screen this gives (200, 250).
    const QPoint centred{(screen.width() - 400) / 2, (screen.height() - 300) / 2};
};

TEST_F(MainWindowPlace, CentredAtFirstThenRestoredByTheNextService) {
    const QString view = resizable();
    // Differs from the centred default in position and in size, so a window that was not restored
    // cannot match it by chance.
    const QRect left(30, 40, 500, 350);
    {
        Dialog dialog;
        QQuickView* window = showMain(dialog, view);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->position(), centred);
        window->setGeometry(left);
        EXPECT_TRUE(window->close());
        // Closing is what records the rectangle: the static copy already holds it here, while the
        // setting is checked once the Dialog is gone as well.
        EXPECT_EQ(Dialog::mainWindowRect(), left);
    }
    EXPECT_EQ(QSettings().value(mainWindowRectKey).toRect(), left);

    // As a new process would: nothing remembered but the settings.
    Dialog::setMainWindowRect(QRect());
    Dialog dialog;
    QQuickView* window = showMain(dialog, view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), left);
}

TEST_F(MainWindowPlace, StoredRectangleThatDoesNotFitIsIgnored) {
    const QString view = resizable();
    // The cases sit on the edges of the 300 x 200 minimum: 300 wide and 200 high is restored, 299
    // wide or 199 high is not. The last rectangle is built from two corners, which makes its width
    // 5 - 10 + 1 = -4 and so invalid.
    const struct {
        const char* name;
        QRect stored;
        bool restored;
    } cases[] = {
        {"fits", QRect(10, 20, 300, 200), true},
        {"narrower than the minimum", QRect(10, 20, 299, 500), false},
        {"lower than the minimum", QRect(10, 20, 500, 199), false},
        {"on no screen", QRect(5000, 4000, 500, 400), false},
        {"invalid", QRect(QPoint(10, 20), QPoint(5, 30)), false},
    };
    for (const auto& c : cases) {
        QSettings().setValue(mainWindowRectKey, c.stored);
        // Clears what an earlier window may have left in the static copy, so that the rectangle
        // can only come from the setting written above.
        Dialog::setMainWindowRect(QRect());
        Dialog dialog;
        QQuickView* window = showMain(dialog, view);
        ASSERT_NE(window, nullptr) << c.name;
        if (c.restored)
            EXPECT_EQ(window->geometry(), c.stored) << c.name;
        else
            EXPECT_EQ(window->position(), centred) << c.name;
        delete window;
    }
}

TEST_F(MainWindowPlace, FixedSizeFollowsTheRootAndIsNotRemembered) {
    const QString view = views.write("Fixed.qml", R"(
Item { width: 400; height: 300; property bool dialogResizable: false })");
    // Larger than the view and in another place, so it would show if a window of fixed size were
    // restored from it.
    const QRect stored(10, 20, 600, 500);
    QSettings().setValue(mainWindowRectKey, stored);
    {
        Dialog dialog;
        QQuickView* window = showMain(dialog, view);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->minimumSize(), QSize(400, 300));
        EXPECT_EQ(window->maximumSize(), QSize(400, 300));
        EXPECT_TRUE(window->flags() & Qt::MSWindowsFixedSizeDialogHint);

        // Width and height change one after the other, so the root is briefly 250 x 300. Only the
        // end state is checked, where the size and both limits must have moved together to keep
        // the window fixed.
        window->rootObject()->setWidth(250);
        window->rootObject()->setHeight(120);
        EXPECT_EQ(window->size(), QSize(250, 120));
        EXPECT_EQ(window->minimumSize(), QSize(250, 120));
        EXPECT_EQ(window->maximumSize(), QSize(250, 120));

        EXPECT_TRUE(window->close());
        // Closing a fixed window touches neither copy: the static one is still null and the
        // setting still holds the planted rectangle for a later resizable main window.
        EXPECT_TRUE(Dialog::mainWindowRect().isNull());
    }
    EXPECT_EQ(QSettings().value(mainWindowRectKey).toRect(), stored);
}

TEST_F(WindowService, RootPropertiesConfigureTheWindow) {
    const QString view = views.write("Configured.qml", R"(
Item {
    width: 300; height: 200
    property string dialogTitle: "First"
    property string dialogFilePath: "/tmp/some file.txt"
    property int dialogMinWidth: 100
    property int dialogMinHeight: 90
    property int dialogMaxWidth: 700
    property int dialogMaxHeight: 500
    property bool dialogMinimizeButton: false
    property bool dialogCloseButton: false
    property bool dialogFullScreen: false
})");
    Dialog dialog;
    dialog.showDialog(view, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    QQuickView* window = visibleViews().first();
    EXPECT_EQ(window->title(), "First");
    EXPECT_EQ(window->filePath(), "/tmp/some file.txt");
    EXPECT_EQ(window->minimumSize(), QSize(100, 90));
    EXPECT_EQ(window->maximumSize(), QSize(700, 500));
    const Qt::WindowFlags flags = window->flags();
    // The low bits of the flags hold the window type and the hints lie above them, so the type has
    // to be masked out before it can be compared.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    // The root says nothing about the maximise button, so its hint is expected by default; the
    // minimise and close hints checked below are absent because the root switched them off.
    for (Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMaximizeButtonHint,
          Qt::CustomizeWindowHint, Qt::WindowFullscreenButtonHint})
        EXPECT_TRUE(flags & hint) << hint;
    for (Qt::WindowType hint :
         {Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(flags & hint) << hint;

    // Title and full screen follow the root.
    QObject* root = window->rootObject();
    // No event loop runs between a change and its check, so the window has to be updated directly
    // by the property's change signal.
    root->setProperty("dialogTitle", "Second");
    EXPECT_EQ(window->title(), "Second");
    root->setProperty("dialogFullScreen", true);
    EXPECT_EQ(window->windowStates(), Qt::WindowFullScreen);
    root->setProperty("dialogFullScreen", false);
    EXPECT_EQ(window->windowStates(), Qt::WindowNoState);
}

TEST_F(WindowService, ToolWindowOnlyWhenTheFlagsNameIt) {
    // Only the exact text Qt::Tool matters, wherever it stands in the list. Popup is ignored, and
    // the lower-case spelling leaves an ordinary window.
    const struct {
        const char* flags;
        Qt::WindowType type;
    } cases[] = {
        {"Qt::Tool | Qt::FramelessWindowHint", Qt::Tool},
        {"Qt::FramelessWindowHint|Qt::Tool", Qt::Tool},
        {"Qt::Popup | Qt::FramelessWindowHint", Qt::Window},
        {"qt::tool", Qt::Window},
    };
    for (const auto& c : cases) {
        const QString view = views.write("Tool.qml", QStringLiteral(R"(
Item { width: 100; height: 100; property string dialogWindowFlags: "%1" })")
                                                         .arg(QLatin1String(c.flags)));
        Dialog dialog;
        dialog.showDialog(view, Dialog::FloatingDialog);
        ASSERT_EQ(visibleViews().size(), 1) << c.flags;
        QQuickView* window = visibleViews().first();
        // Compared for equality after masking because Qt's window types share bits: testing with &
        // alone would find part of Qt::Tool in a plain Qt::Window too.
        EXPECT_EQ(window->flags() & Qt::WindowType_Mask, c.type) << c.flags;
        // The other flags named in the text do not reach the window, which keeps its frame and
        // close button.
        EXPECT_FALSE(window->flags() & Qt::FramelessWindowHint) << c.flags;
        EXPECT_TRUE(window->flags() & Qt::WindowCloseButtonHint) << c.flags;
        delete window;
    }
}

TEST_F(WindowService, IconFromAResourceUrl) {
    const QString view = views.write("Icon.qml", R"(
Item { width: 100; height: 100; property string dialogIcon: "qrc:/mvvm-tests/icon.png" })");
    Dialog dialog;
    dialog.showDialog(view, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    const QIcon icon = visibleViews().first()->icon();
    ASSERT_FALSE(icon.isNull());
    // An icon made from a file name is not null even if the file cannot be read, so a pixel from
    // the middle of the drawn picture is checked as well.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));

    // Bindings convert file names the same way, and leave the way back alone.
    Mvvm::Qml::FilenameToIconConverter converter;
    const QVariant converted = converter.convert(nullptr, "icon", "qrc:/mvvm-tests/icon.png");
    ASSERT_EQ(converted.userType(), qMetaTypeId<QIcon>());
    EXPECT_FALSE(converted.value<QIcon>().isNull());
    EXPECT_EQ(converter.convertBack(nullptr, "icon", "qrc:/x.png"), QVariant("qrc:/x.png"));
}

// Close requests and what the root answers.
TEST_F(WindowService, RootDecidesWhetherTheWindowCloses) {
    // dialogCanClose may be a method or a property holding a function, and its return value
    // decides. A property of that name that is no function keeps the window open, even when it is
    // true; a root without the name lets it close.
    const struct {
        const char* name;
        const char* declaration;
        bool closes;
    } cases[] = {
        {"method refusing", "function dialogCanClose() { asked = true; return false }", false},
        {"method allowing", "function dialogCanClose() { asked = true; return true }", true},
        {"function property refusing",
         "property var dialogCanClose: (function() { asked = true; return false })", false},
        {"function property allowing",
         "property var dialogCanClose: (function() { asked = true; return true })", true},
        {"property that is no function", "property bool dialogCanClose: true", false},
        {"nothing to ask", "", true},
    };
    for (const auto& c : cases) {
        const QString view = views.write("Closing.qml", QStringLiteral(R"(
Item { width: 100; height: 100; property bool asked: false; %1 })")
                                                            .arg(QLatin1String(c.declaration)));
        Dialog dialog;
        dialog.showDialog(view, Dialog::FloatingDialog);
        ASSERT_EQ(visibleViews().size(), 1) << c.name;
        // A window that closes is deleted later from the event loop, so a plain pointer would
        // dangle; the QPointer turns null and shows when that has happened.
        QPointer<QQuickView> window = visibleViews().first();
        EXPECT_EQ(window->close(), c.closes) << c.name;
        if (c.closes) {
            EXPECT_TRUE(waitFor([&] { return window.isNull(); })) << c.name;
        } else {
            EXPECT_TRUE(window->isVisible()) << c.name;
            // The expected value is derived from the declaration: the refusing functions set
            // asked, while the bool property never mentions it and must leave it false.
            EXPECT_EQ(window->rootObject()->property("asked").toBool(),
                      QByteArray(c.declaration).contains("asked"))
                << c.name;
            // Deleting does not go through the close request, so the root cannot refuse it.
            delete window;
        }
    }
}

TEST_F(WindowService, AskingTheRootBringsTheMainWindowUpFirst) {
    const QString main = views.write("HiddenMain.qml", "Item { width: 100; height: 100 }");
    const QString asking = views.write("Asking.qml", R"(
Item { width: 100; height: 100; function dialogCanClose() { return true } })");
    Dialog dialog;
    // The final true creates the main window without showing it, which the next check relies on.
    dialog.showDialog(main, nullptr, Dialog::MainWindow, nullptr, true);
    ASSERT_TRUE(visibleViews().isEmpty());
    dialog.showDialog(asking, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    QQuickView* floating = visibleViews().first();
    // The root allows closing, so the floating window disappears, but being asked has already
    // brought up the hidden main window. That is why one view is still visible afterwards.
    EXPECT_TRUE(floating->close());
    const QList<QQuickView*> shown = visibleViews();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(Dialog::isMainWindow(shown.first()));
}

TEST_F(WindowService, CloseKeyAndCloseRequestCloseTheWindow) {
    const QString view = views.write("Requests.qml", R"(
Item {
    id: root
    width: 100; height: 100
    signal dialogCloseRequested()
    property int shows: 0
    function dialogShowed() { shows += 1 }
    function dialogClosed() { closedCalls.push(1) }
    property var closedCalls: []
})");
    // The bindings depend on the platform and the list may be empty; value(0) then gives an empty
    // sequence, which the assertion catches before any key is sent.
    const QKeySequence close = QKeySequence::keyBindings(QKeySequence::Close).value(0);
    ASSERT_FALSE(close.isEmpty());
    for (bool byKey : {true, false}) {
        Dialog dialog;
        dialog.showDialog(view, Dialog::FloatingDialog);
        ASSERT_EQ(visibleViews().size(), 1);
        QPointer<QQuickView> window = visibleViews().first();
        // dialogShowed must have run exactly once by the time showDialog returns.
        EXPECT_EQ(window->rootObject()->property("shows").toInt(), 1);
        if (byKey)
            QTest::keySequence(window.data(), close);
        else
            QMetaObject::invokeMethod(window->rootObject(), "dialogCloseRequested");
        EXPECT_TRUE(waitFor([&] { return window.isNull(); })) << byKey;
    }
}

TEST_F(WindowService, WindowStateChangesReachTheRoot) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "window states need a window manager; the offscreen run covers this";
    const QString view = views.write("States.qml", R"(
Item {
    width: 100; height: 100
    property var calls: []
    function dialogMinimized() { calls.push("minimized") }
    function dialogMaximized() { calls.push("maximized") }
    function dialogRestored() { calls.push("restored") }
})");
    Dialog dialog;
    dialog.showDialog(view, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    QQuickView* window = visibleViews().first();
    // Five changes lead to four calls: going to full screen from the normal state reports nothing
    // to the root.
    for (Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowNoState, Qt::WindowMaximized,
                                  Qt::WindowNoState, Qt::WindowFullScreen})
        window->setWindowState(state);
    // The calls may arrive after setWindowState returns. Waiting for at least four lets a surplus
    // call show up in the comparison of the lists below.
    ASSERT_TRUE(waitFor(
        [&] { return window->rootObject()->property("calls").toStringList().size() >= 4; }));
    EXPECT_EQ(window->rootObject()->property("calls").toStringList(),
              QStringList({"minimized", "restored", "maximized", "restored"}));
}

// quitApplication's effect on the running event loops: each call is made
// from a loop of its own, which ends with 0 when the application quits.
class Quitting : public ServiceTest {
protected:
    // True when `action`, run inside an event loop, quit the application.
    static bool quits(const std::function<void()>& action) {
        // If the action quits, exec returns 0. If not, the second timer ends the loop with 5, so
        // the result tells the two apart and the test cannot hang on a refused quit.
        bool ran = false;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            ran = true;
            action();
            // Started after the action so that a quit which is only queued can still take effect
            // first. With the loop as context object the timer is dropped if the loop is already
            // destroyed, and its reference to it is not used.
            QTimer::singleShot(0, &loop, [&] { loop.exit(5); });
        });
        const bool quit = loop.exec() == 0;
        // Guards against a false 0 from a loop that ended before the action had its turn.
        EXPECT_TRUE(ran);
        // A quit outlives the loops it ended, and would end the next one at
        // once; a finished exec of the application clears it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        return quit;
    }
};

TEST_F(Quitting, QuitsUnlessTheMainWindowRefuses) {
    Dialog dialog;
    EXPECT_TRUE(quits([&] { dialog.quitApplication(); })) << "no main window";

    const QString refusing = views.write("Refusing.qml", R"(
Item { width: 100; height: 100; property int asked: 0; function dialogCanClose() { asked += 1; return false } })");
    dialog.showDialog(refusing, Dialog::MainWindow);
    ASSERT_EQ(visibleViews().size(), 1);
    // Watches the root and not the window, since the test needs its counter after the refusal and
    // its deletion after the allowed quit.
    QPointer<QQuickItem> root = visibleViews().first()->rootObject();
    EXPECT_FALSE(quits([&] { dialog.quitApplication(); })) << "main window refuses";
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(root->property("asked").toInt(), 1);
    // The refusing main window has to go before the next one is shown, or it would still be found
    // among the visible views and be asked again.
    delete visibleViews().first();

    const QString allowing = views.write("Allowing.qml", R"(
Item { width: 100; height: 100; function dialogCanClose() { return true } })");
    dialog.showDialog(allowing, Dialog::MainWindow);
    ASSERT_EQ(visibleViews().size(), 1);
    root = visibleViews().first()->rootObject();
    EXPECT_TRUE(quits([&] { dialog.quitApplication(); })) << "main window allows";
    EXPECT_TRUE(waitFor([&] { return root.isNull(); })) << "its root is deleted";
}

// A view model publishing two image providers and an empty third one.
class ProvidingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickImageProvider* firstProvider READ firstProvider CONSTANT)
    Q_PROPERTY(QQuickImageProvider* secondProvider READ secondProvider CONSTANT)
    Q_PROPERTY(QQuickImageProvider* emptyProvider READ emptyProvider CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    // Both providers hold a picture under the same id but in different sizes, 4 x 4 and 6 x 6, so
    // the size an image reports tells which provider served it.
    ProvidingModel() {
        QPixmap red(4, 4);
        red.fill(Qt::red);
        first.add("picture", red);
        QPixmap blue(6, 6);
        blue.fill(Qt::blue);
        second.add("picture", blue);
    }
    // The property names are the provider names in the view's image URLs. The providers are
    // members of the model, so it must outlive the views that use them.
    QQuickImageProvider* firstProvider() { return &first; }
    QQuickImageProvider* secondProvider() { return &second; }
    QQuickImageProvider* emptyProvider() { return nullptr; }
    QString name() const { return "model"; }

    Base::Qml::ImageProvider first{Qt::IgnoreAspectRatio};
    Base::Qml::ImageProvider second{Qt::IgnoreAspectRatio};
};

TEST_F(WindowService, ViewModelIsTheDataContextAndItsProvidersServeTheView) {
    const QString view = views.write("Pictures.qml", R"(
Item {
    width: 100; height: 100
    property string modelName: dataContext.name
    property bool sameWindow: windowContext !== null
    Image { objectName: "first"; source: "image://firstProvider/picture" }
    Image { objectName: "second"; source: "image://secondProvider/picture" }
})");
    ProvidingModel model;
    Dialog dialog;
    dialog.showDialog(view, &model, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    QQuickView* window = visibleViews().first();
    QQuickItem* root = window->rootObject();
    EXPECT_EQ(root->property("modelName").toString(), "model");
    EXPECT_EQ(window->rootContext()->contextProperty("windowContext").value<QObject*>(), window);
    const struct {
        const char* image;
        QSize size;
    } images[] = {{"first", QSize(4, 4)}, {"second", QSize(6, 6)}};
    for (const auto& image : images) {
        auto* item = root->findChild<QQuickItem*>(image.image);
        ASSERT_NE(item, nullptr);
        // Loading may finish after the view is shown, so the status is awaited before the size is
        // read.
        EXPECT_TRUE(waitFor([&] { return item->property("status").toInt() == 1; })) << image.image;
        EXPECT_EQ(item->property("sourceSize").toSize(), image.size) << image.image;
    }
    // A provider property that is null is skipped, and the view still loads.
    EXPECT_EQ(window->engine()->imageProvider("emptyProvider"), nullptr);
    // Deleted while the model, a local object, still holds the providers the view draws from.
    delete window;
}

TEST_F(WindowService, ValueViewModelIsTheDataContextToo) {
    const QString view = views.write("Value.qml", R"(
Item { width: 100; height: 100; property string seen: dataContext })");
    Dialog dialog;
    // A value without an object behind it becomes dataContext itself, so the view binds to it
    // directly and not to a property of it.
    dialog.showDialog(view, QVariant(QStringLiteral("plain text")), Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    EXPECT_EQ(visibleViews().first()->rootObject()->property("seen").toString(), "plain text");
}

TEST_F(WindowService, ContextComponentsSeeTheViewAndItsModel) {
    // The registrations stay for the process, and so do their files.
    static const mvvm_test::ViewFiles themes;
    const QString first =
        themes.write("FirstTheme.qml", R"(QtObject { property string name: "first" })");
    // The theme's own bindings use dataContext and windowContext, so both have to be in its
    // context for modelName and window to get their values.
    const QString second = themes.write("SecondTheme.qml", R"(
QtObject {
    property string name: "second"
    property string modelName: dataContext.name
    property var window: windowContext
})");
    // Registering the same name again replaces the earlier component: the view is expected to see
    // "second".
    Dialog::addContextComponent("themeContext", first);
    Dialog::addContextComponent("themeContext", second);
    // A component that does not compile gives a null context property and does not stop the view
    // from loading, unlike a broken view, for which showDialog throws.
    Dialog::addContextComponent("brokenContext", themes.write("BrokenTheme.qml", "QtObject {"));
    const QString view = views.write("Themed.qml", R"(
Item {
    width: 100; height: 100
    property string themeName: themeContext.name
    property string themeModel: themeContext.modelName
    property bool themeWindow: themeContext.window === windowContext
    property bool brokenIsNull: brokenContext === null
})");
    ProvidingModel model;
    Dialog dialog;
    dialog.showDialog(view, &model, Dialog::FloatingDialog);
    ASSERT_EQ(visibleViews().size(), 1);
    QPointer<QQuickView> window = visibleViews().first();
    QQuickItem* root = window->rootObject();
    EXPECT_EQ(root->property("themeName").toString(), "second");
    EXPECT_EQ(root->property("themeModel").toString(), "model");
    EXPECT_TRUE(root->property("themeWindow").toBool());
    EXPECT_TRUE(root->property("brokenIsNull").toBool());

    // The theme object belongs to the view and goes with it.
    QPointer<QObject> theme =
        window->rootContext()->contextProperty("themeContext").value<QObject*>();
    ASSERT_FALSE(theme.isNull());
    EXPECT_EQ(theme->parent(), window.data());
    // Closing, not deleting, shows that the theme also goes when the service removes the view by
    // itself.
    window->close();
    EXPECT_TRUE(waitFor([&] { return window.isNull() && theme.isNull(); }));
}

}  // namespace

#include "DialogWindowTest.moc"
