/*
 * Pins down a notification centre that answers no to four queries, and the placement helpers that
 * put a widget in the middle of another window or of the screen. The fixture builds frameless
 * windows and widgets with known geometry, so that expected positions follow from plain
 * arithmetic. Focus matters in these tests: the window to centre on is chosen from what is active,
 * modal, main or visible at that moment. A test therefore waits for the window system to confirm
 * that state before it calls the helper.
 */
#include "gui/SystemNotificationCenter.h"
#include "gui/WindowCentering.h"

#include "GeometryPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

TEST(SystemNotificationCenter, OffersNothingAndDeliversNothing) {
    using Gui::SystemNotificationCenter;
    EXPECT_FALSE(SystemNotificationCenter::isAvailable());
    EXPECT_FALSE(SystemNotificationCenter::isSoundSupported());
    EXPECT_FALSE(SystemNotificationCenter::isDelaySupported());
    EXPECT_FALSE(SystemNotificationCenter::isAuthorized());
    SystemNotificationCenter::authorize();
    SystemNotificationCenter::deliver(
        {QString(), "title", QString(), "text", QPixmap(), false, -1.0, -1.0});
    EXPECT_FALSE(SystemNotificationCenter::isAuthorized());

    // Scripts reach the same answers through the meta-object.
    SystemNotificationCenter* center = SystemNotificationCenter::instance();
    // The queries below need a real receiver, so a null instance ends the test here.
    ASSERT_NE(center, nullptr);
    for (const char* query :
         {"isAvailable", "isSoundSupported", "isDelaySupported", "isAuthorized"}) {
        // Starts as true so that a call which leaves the answer unwritten fails the check.
        bool answer = true;
        ASSERT_TRUE(QMetaObject::invokeMethod(center, query, Q_RETURN_ARG(bool, answer))) << query;
        EXPECT_FALSE(answer) << query;
    }
    // The invocation succeeds only if the method can be called by name with this exact argument
    // type, which the meta-object has to know.
    EXPECT_TRUE(QMetaObject::invokeMethod(
        center, "deliver", Q_ARG(Gui::SystemNotification, Gui::SystemNotification())));
}

// Windows and widgets made by one test, gone before the next.
class Centering : public ::testing::Test {
protected:
    // A frameless top-level widget, so its frame is its geometry.
    std::unique_ptr<QWidget> frameless(const QRect& geometry) {
        // Returned hidden: a test that needs the widget on screen shows it and waits for it.
        auto widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        widget->setGeometry(geometry);
        return widget;
    }
    std::unique_ptr<QWindow> window(const QRect& geometry, Qt::WindowFlags flags) {
        auto window = std::make_unique<QWindow>();
        window->setFlags(flags | Qt::FramelessWindowHint);
        window->setGeometry(geometry);
        return window;
    }
    // A widget with a fixed size hint that has not been shown.
    static std::unique_ptr<QWidget> box(const QSize& hint) {
        // A local class cannot read the function's parameters, so the hint goes in through the
        // constructor and is kept as a copy.
        struct Box : QWidget {
            explicit Box(const QSize& hint) : hint_(hint) {}
            QSize sizeHint() const override { return hint_; }
            QSize hint_;
        };
        return std::make_unique<Box>(hint);
    }
};

TEST_F(Centering, CentresOverTheActiveWindow) {
    auto active = frameless(QRect(100, 100, 800, 600));
    active->show();
    active->activateWindow();
    // Activation is granted by the window system some time after the request; centring earlier
    // could find no active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(active.get(), 5000));
    ASSERT_EQ(QApplication::activeWindow(), active.get());

    // The target's centre is (499, 399), the box's reference point (150, 100).
    auto fresh = box(QSize(300, 200));
    EXPECT_TRUE(Gui::centerOnActiveWindow(fresh.get(), true));
    EXPECT_EQ(fresh->pos(), QPoint(349, 299));

    // Without the size hint the frame's own size counts.
    auto sized = frameless(QRect(0, 0, 100, 50));
    // Half of 100 x 50 is (50, 25), so (499, 399) gives (449, 374).
    EXPECT_TRUE(Gui::centerOnActiveWindow(sized.get(), false));
    EXPECT_EQ(sized->pos(), QPoint(449, 374));

    // A widget that is already somewhere else still lands in the middle.
    auto placed = frameless(QRect(1000, 700, 100, 50));
    placed->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(placed.get(), 5000));
    // Showing the second widget may have moved the activation to it, so the target asks for it
    // back before it is used.
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active.get(), 5000));
    EXPECT_TRUE(Gui::centerOnActiveWindow(placed.get(), false));
    // The window system may report the move of a shown window late, so the position is polled for
    // up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed->pos() == QPoint(449, 374); }, 5000))
        << "at " << placed->pos().x() << ", " << placed->pos().y();
}

TEST_F(Centering, SkipsAPopUpFocusWindowForTheModalWindow) {
    auto modal = window(QRect(0, 0, 200, 100), Qt::Window);
    modal->setModality(Qt::ApplicationModal);
    modal->show();
    auto popup = window(QRect(500, 400, 50, 50), Qt::Popup);
    popup->show();
    popup->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup.get(), 5000));
    ASSERT_EQ(QGuiApplication::focusWindow(), popup.get());
    ASSERT_EQ(QGuiApplication::modalWindow(), modal.get());
    // Both windows are bare QWindow objects, so there is no active widget and the choice has to
    // come from the focus and modal windows.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);

    auto fresh = box(QSize(40, 20));
    EXPECT_TRUE(Gui::centerOnActiveWindow(fresh.get(), true));
    // The modal window's centre is (99, 49), less half the hint (20, 10). The pop-up's centre
    // (524, 424) would have given (504, 414).
    EXPECT_EQ(fresh->pos(), QPoint(79, 39));
}

TEST_F(Centering, FallsBackToAMainWindowThenAVisibleWindow) {
    auto fresh = box(QSize(40, 20));
    fresh->move(7, 8);
    // With no window to centre on, the call returns false and leaves the widget where it was; (7,
    // 8) differs from the default position, so a reset would show.
    EXPECT_FALSE(Gui::centerOnActiveWindow(fresh.get(), true));
    EXPECT_EQ(fresh->pos(), QPoint(7, 8));

    // A tool tip shows without taking the focus.
    auto visible = window(QRect(300, 200, 100, 100), Qt::ToolTip);
    visible->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(visible.get(), 5000));
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_TRUE(Gui::centerOnActiveWindow(fresh.get(), true));
    // The tool tip's centre (349, 249) less (20, 10).
    EXPECT_EQ(fresh->pos(), QPoint(329, 239));

    // A main window counts even while hidden, and before any visible window.
    QMainWindow main(nullptr, Qt::FramelessWindowHint);
    main.setGeometry(0, 0, 60, 40);
    EXPECT_TRUE(Gui::centerOnActiveWindow(fresh.get(), true));
    // The main window's centre (29, 19) less (20, 10). The tool tip is still visible, so choosing
    // it would leave the box at (329, 239).
    EXPECT_EQ(fresh->pos(), QPoint(9, 9));
}

TEST_F(Centering, CentresOnTheScreenOnlyWhenOffItOrForced) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const struct {
        const char* name;
        QRect geometry;
        bool force;
        bool moves;
    } cases[] = {
        {"inside", QRect(10, 20, 100, 50), false, false},
        {"inside, forced", QRect(10, 20, 100, 50), true, true},
        {"partly off", QRect(screen.width() - 50, 20, 100, 50), false, true},
        {"wholly off", QRect(-500, -500, 100, 50), false, true},
    };
    for (const auto& c : cases) {
        auto widget = frameless(c.geometry);
        Gui::centerOnScreen(widget.get(), c.force);
        // The widgets in the table are all 100 x 50, hence the constants. A screen of 1280 x 1024
        // gives (590, 487).
        const QPoint middle((screen.width() - 100) / 2, (screen.height() - 50) / 2);
        EXPECT_EQ(widget->pos(), c.moves ? middle : c.geometry.topLeft()) << c.name;
    }
}

}  // namespace
