// The family's main window of the in-house look, shown by the window service
// as the main window over a stand-in root view model: theme, window
// settings and menus, the banner from the view model's picture provider,
// the notification pop-ups of the process's notification centre and the
// control panel. Screenshots go to CORVANE_SCREENSHOT_DIR when it is set.
#include "MvvmTestSupport.h"
#include "base/ImageProvider.h"
#include "gui/ListModelWithIndex.h"
#include "notification/Center.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Mvvm::Qml::Dialog;
using mvvm_test::waitFor;

// The first item named `name` among the visual descendants of `item`
// (items that loaders and views make have no QObject parent to follow).
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

class AdReceiverStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool advertisementEnabled MEMBER enabled_ NOTIFY advertisementEnabledChanged)

public:
    Q_INVOKABLE void showAdvertisement() { ++shown; }
    int shown = 0;
    bool enabled_ = true;

signals:
    void advertisementReceived(const QString& url, const QString& text, const QString& banner);
    void advertisementEnabledChanged();
};

class RootStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(Gui::About about READ about CONSTANT)
    Q_PROPERTY(
        bool checkUpdatesAvailable MEMBER updatesAvailable NOTIFY checkUpdatesAvailableChanged)
    Q_PROPERTY(QObject* newsCenter READ newsCenter CONSTANT)
    Q_PROPERTY(QObject* adReceiver READ adReceiver CONSTANT)
    Q_PROPERTY(QQuickImageProvider* bannerProvider READ bannerProvider CONSTANT)

public:
    Gui::About about() const { return Gui::About(); }
    QObject* newsCenter() { return nullptr; }
    QObject* adReceiver() { return &ads; }
    QQuickImageProvider* bannerProvider() { return &banners; }
    Q_INVOKABLE void checkUpdates() { ++checks; }

    AdReceiverStandIn ads;
    Base::Qml::ImageProvider banners{Qt::KeepAspectRatio};
    bool updatesAvailable = true;
    int checks = 0;

signals:
    void checkUpdatesAvailableChanged();
    void alertTriggered();
};

class FamilyWindow : public mvvm_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // On a real display the scene graph draws with OpenGL, which the
        // blur needs, not with the software back end main() picks.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) qunsetenv("QT_QUICK_BACKEND");
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/notification/Gui",
                                 "qrc:/Ambrel/Qml", "qrc:/AppUtils/Qml"})
            Dialog::addImportPath(QString::fromLatin1(path));
        Dialog::addContextComponent(QStringLiteral("themeContext"),
                                    QStringLiteral("qrc:/Ambrel/Qml/corvane/gui/ambrel/Theme.qml"));
        service.showDialog(QStringLiteral("qrc:/mvvm-tests/FamilyWindow.qml"), &model,
                           Dialog::MainWindow);
        const QList<QQuickView*> views = mvvm_test::visibleViews();
        ASSERT_EQ(views.size(), 1);
        view = views.first();
        root = view->rootObject();
        ASSERT_TRUE(root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view, mvvm_test::waitMs));
    }

    void TearDown() override {
        ServiceTest::TearDown();
#if defined(__SANITIZE_ADDRESS__)
        // Check for leaks now, while the OpenGL driver is still loaded: at
        // exit its blocks hang off a module it has unloaded and look lost.
        __lsan_do_leak_check();
#endif
    }

    QQuickItem* child(const char* name) const {
        return findItem(root, QString::fromLatin1(name));
    }
    // The window's picture once it has been drawn again.
    QImage grab() const {
        QCoreApplication::processEvents();
        return view->grabWindow();
    }
    void save(const QImage& image, const char* name) const {
        const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (!folder.isEmpty()) image.save(folder + QLatin1Char('/') + QLatin1String(name));
    }
    // True once the window's picture shows dark pixels (text) inside `item`,
    // within a few seconds.
    bool showsText(QQuickItem* item) const {
        QDeadlineTimer deadline(mvvm_test::waitMs);
        while (!deadline.hasExpired()) {
            QTest::qWait(100);
            const QImage image = view->grabWindow();
            const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                                   .toRect()
                                   .intersected(image.rect());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 96) return true;
        }
        return false;
    }
    QPoint centreOf(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    RootStandIn model;
    Dialog service;
    QQuickView* view = nullptr;
    QQuickItem* root = nullptr;
};

TEST_F(FamilyWindow, WindowSettingsThemeAndMenus) {
    EXPECT_EQ(view->minimumSize(), QSize(950, 640));
    EXPECT_EQ(view->title(), QCoreApplication::applicationName());
    EXPECT_TRUE(view->flags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(view->flags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(root->property("messageDialogParent").value<QObject*>(), root);

    // The background comes from the theme the service gave the view.
    auto* theme =
        view->rootContext()->contextProperty(QStringLiteral("themeContext")).value<QObject*>();
    ASSERT_TRUE(theme);
    auto* palette = theme->property("palette").value<QObject*>();
    ASSERT_TRUE(palette);
    const QColor background = palette->property("lightGrayBaseColor").value<QColor>();
    EXPECT_EQ(root->property("color").value<QColor>(), background);

    // The empty Edit menu is left out; the Window menu sits before Help.
    EXPECT_EQ(root->property("menuTitles").toStringList(),
              (QStringList{"File", "Tools", "Window", "Help"}));

    // The update item follows the view model and starts a check.
    QObject* updateItem = root->findChild<QObject*>(QStringLiteral("checkUpdatesItem"));
    ASSERT_TRUE(updateItem);
    EXPECT_TRUE(updateItem->property("enabled").toBool());
    QMetaObject::invokeMethod(updateItem, "trigger");
    EXPECT_EQ(model.checks, 1);
    model.updatesAvailable = false;
    emit model.checkUpdatesAvailableChanged();
    EXPECT_FALSE(updateItem->property("enabled").toBool());
    save(grab(), "family-window.png");

    // The extra item gets the view model.
    auto* extras = root->property("extras").value<QObject*>();
    ASSERT_TRUE(extras);
    EXPECT_EQ(extras->property("viewModel").value<QObject*>(), &model);

    // A click on the background takes the focus from a text field.
    QQuickItem* field = child("nameField");
    ASSERT_TRUE(field);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(field));
    EXPECT_TRUE(field->hasActiveFocus());
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(600, 400));
    EXPECT_FALSE(field->hasActiveFocus());

    // The about box comes up as a modal window of its own.
    QString aboutTitle;
    mvvm_test::whenReady([&] {
        for (QQuickView* shown : mvvm_test::visibleViews()) {
            if (shown == view) continue;
            aboutTitle = shown->title();
            shown->hide();
            return true;
        }
        return false;
    });
    QMetaObject::invokeMethod(root->property("aboutAction").value<QObject*>(), "trigger");
    EXPECT_EQ(aboutTitle, QStringLiteral("About ToolkitTests"));
}

TEST_F(FamilyWindow, BannerShowsTheProviderPictureAndReportsClicksAndClosing) {
    QPixmap picture(902, 90);
    picture.fill(QColor(0, 160, 0));
    model.banners.add(QStringLiteral("b1"), picture);
    QQuickItem* banner = child("advertisement");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    emit model.ads.advertisementReceived(QStringLiteral("https://127.0.0.1:1/offer"),
                                         QStringLiteral("<a href=x>Offer</a>"),
                                         QStringLiteral("b1"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->property("source").toUrl(),
              QUrl(QStringLiteral("image://bannerProvider/b1")));
    EXPECT_EQ(banner->width(), 902);
    EXPECT_EQ(banner->mapToScene(QPointF(0, banner->height())).y(), view->height() - 16);
    const QPoint centre = centreOf(banner);
    EXPECT_EQ(centre.x(), view->width() / 2);
    EXPECT_TRUE(waitFor([&] { return grab().pixelColor(centre) == QColor(0, 160, 0); }));
    save(grab(), "family-banner.png");

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(model.ads.shown, 1);

    QQuickItem* close = findItem(banner, QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(close));
    EXPECT_FALSE(model.ads.enabled_);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(model.ads.shown, 1);

    // Without a picture the banner shows with no image.
    emit model.ads.advertisementReceived(QStringLiteral("https://127.0.0.1:1/offer"),
                                         QStringLiteral("<a href=x>Offer</a>"), QString());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->property("source").toUrl(), QUrl());
}

TEST_F(FamilyWindow, NotificationsShowAtTheTopRightAndInTheControlPanel) {
    Notification::NotificationData data;
    data.type = Notification::NotificationType::Done;
    data.title = QStringLiteral("Slideshow saved");
    data.description = QStringLiteral("The file is in <b>Videos</b>.");
    data.pin = true;
    Notification::Center::instance()->createNotification(std::move(data));

    QQuickItem* list = child("notificationList");
    ASSERT_TRUE(list);
    EXPECT_TRUE(waitFor([&] { return list->property("count").toInt() == 1; }));
    const QRectF placed = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_EQ(placed.right(), view->width() - 16);
    // Below the menu bar the window draws on this system.
    QQuickItem* menuBar = child("windowMenuBar");
    ASSERT_TRUE(menuBar);
    EXPECT_EQ(placed.top(), menuBar->height() + 16);
    EXPECT_EQ(list->width(), 348);
    QQuickItem* title = nullptr;
    ASSERT_TRUE(waitFor([&] {
        title = findItem(list, QStringLiteral("title"));
        return title && title->height() > 0;
    }));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Slideshow saved"));
    // The card fades in over the screen.
    EXPECT_TRUE(showsText(title));
    save(grab(), "family-notification.png");

    // The control panel lists it over a blurred window; its preferences
    // button opens the preferences page in the window.
    QQuickItem* panelPopup = child("controlPanelPopup");
    ASSERT_TRUE(panelPopup);
    QQuickItem* userButton = child("userButton");
    ASSERT_TRUE(userButton);
    EXPECT_EQ(Notification::Center::instance()->unseenNotificationsCount(), 1);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centreOf(userButton));
    EXPECT_EQ(Notification::Center::instance()->unseenNotificationsCount(), 0);
    EXPECT_TRUE(panelPopup->isVisible());
    EXPECT_TRUE(child("controlPanelBlur")->isVisible());
    auto* panel = panelPopup->property("panel").value<QQuickItem*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitFor([&] { return panel->property("notificationsCount").toInt() == 1; }));
    QQuickItem* panelList = findItem(panel, QStringLiteral("notificationList"));
    ASSERT_TRUE(panelList);
    QQuickItem* panelTitle = findItem(panelList, QStringLiteral("title"));
    ASSERT_TRUE(panelTitle);
    EXPECT_EQ(panelTitle->property("text").toString(), QStringLiteral("Slideshow saved"));
    EXPECT_TRUE(showsText(panelTitle));
    save(grab(), "family-control-panel.png");

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      panel->mapToScene(QPointF(60, 40)).toPoint());
    EXPECT_FALSE(panelPopup->isVisible());
    QQuickItem* settings = nullptr;
    EXPECT_TRUE(waitFor([&] {
        settings = findItem(view->contentItem(), QStringLiteral("settingsPage"));
        return settings && settings->isVisible();
    }));
    EXPECT_TRUE(showsText(findItem(settings, QStringLiteral("preferencesLabel"))));
    save(grab(), "family-preferences.png");
}

}  // namespace

#include "FamilyWindowTest.moc"
