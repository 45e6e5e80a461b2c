#include "gui/QmlItems.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using Gui::Qml::TooltipArea;

void hover(TooltipArea& area, QEvent::Type type) {
    QHoverEvent event(type, QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&area, &event);
}

class TooltipAreaTest : public ::testing::Test {
protected:
    TooltipAreaTest() {
        area_.setText(QStringLiteral("Hint"));
        QCursor::setPos(40, 50);
        // A tip of an earlier test of the process fades out on a timer.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    }
    ~TooltipAreaTest() override { QToolTip::hideText(); }

    QTimer* timer() { return area_.findChild<QTimer*>(); }

    TooltipArea area_;
};

TEST_F(TooltipAreaTest, LeavingBeforeTheSecondShowsNothing) {
    QSignalSpy contains(&area_, &TooltipArea::containsMouseChanged);
    hover(area_, QEvent::HoverEnter);
    EXPECT_TRUE(area_.containsMouse());
    ASSERT_NE(timer(), nullptr);
    EXPECT_TRUE(timer()->isActive());
    hover(area_, QEvent::HoverLeave);
    EXPECT_FALSE(area_.containsMouse());
    EXPECT_EQ(contains.count(), 2);
    // The pending tip is cancelled, not just hidden later.
    EXPECT_FALSE(timer()->isActive());
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(TooltipAreaTest, RestingASecondShowsTheTextOnceAtTheCursor) {
    hover(area_, QEvent::HoverEnter);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Hint"));
    EXPECT_FALSE(timer()->isActive());
    // The tip stands beside the cursor, not at the item.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel")) tip = widget;
    ASSERT_NE(tip, nullptr);
    EXPECT_LT((tip->pos() - QPoint(40, 50)).manhattanLength(), 40);

    // Leaving does not hide a tip already shown.
    hover(area_, QEvent::HoverLeave);
    EXPECT_TRUE(QToolTip::isVisible());
}

TEST_F(TooltipAreaTest, ReenteringRestartsTheFullSecond) {
    hover(area_, QEvent::HoverEnter);
    // Time goes by without events, so the tip cannot show meanwhile.
    QDeadlineTimer deadline(5000);
    while (timer()->remainingTime() >= 600 && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_LT(timer()->remainingTime(), 600);
    QElapsedTimer since;
    since.start();
    hover(area_, QEvent::HoverEnter);
    // What is left plus what went by since the hover: the whole second.
    EXPECT_GT(timer()->remainingTime() + since.elapsed(), 900);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(TooltipArea, SameTextTwiceAnnouncesOnce) {
    TooltipArea area;
    QSignalSpy text(&area, &TooltipArea::textChanged);
    area.setText(QStringLiteral("a"));
    area.setText(QStringLiteral("a"));
    EXPECT_EQ(text.count(), 1);
}

TEST(LinearFunc, MapsAndReverses) {
    Gui::Qml::LinearFunc f(10, 20);
    EXPECT_DOUBLE_EQ(f.map(50), 15);
    EXPECT_DOUBLE_EQ(f.reverse(15), 50);
    // Through the meta-object, as QML calls it.
    double mapped = 0;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(&f, "map", Q_RETURN_ARG(double, mapped), Q_ARG(double, 100)));
    EXPECT_DOUBLE_EQ(mapped, 20);

    Gui::Qml::LinearFunc flat(5, 5);
    EXPECT_FALSE(std::isfinite(flat.reverse(7)));
    EXPECT_TRUE(std::isnan(flat.reverse(5)));
}

TEST(SlowGrowthHyperbole, GrowsSlowlyThenSteeply) {
    Gui::Qml::SlowGrowthHyperbole f(nullptr, 0, 100, 1);
    EXPECT_NEAR(f.map(0), 0, 1e-9);
    EXPECT_NEAR(f.map(100), 100, 1e-9);
    EXPECT_NEAR(f.map(50), 0.97, 0.01);
    // The pole lies just beyond 100 and the offset just below 0.
    EXPECT_NEAR(f.reverse(1e12), 100.99, 0.01);
    EXPECT_NEAR(f.map(-1e12), -0.99, 0.01);
    for (double x : {0.0, 12.5, 50.0, 99.0}) EXPECT_NEAR(f.reverse(f.map(x)), x, 1e-9) << x;

    Gui::Qml::SlowGrowthHyperbole defaults;
    EXPECT_TRUE(std::isnan(defaults.map(10)));
    EXPECT_TRUE(std::isnan(defaults.reverse(10)));
}

TEST(SlowGrowthHyperbole, ParameterWritesAndTheirTiming) {
    Gui::Qml::SlowGrowthHyperbole f(nullptr, 0, 100, 1);
    QSignalSpy a(&f, &Gui::Qml::SlowGrowthHyperbole::aChanged);
    f.setA(std::numeric_limits<double>::epsilon() / 2);
    EXPECT_EQ(a.count(), 0);
    EXPECT_DOUBLE_EQ(f.a(), 0);

    // A handler of the change signal still sees the old pole and offset
    // (about 100.99 and -0.99) with the new a: 90 / 100.99 - 0.99.
    double seenInHandler = -1;
    QObject::connect(&f, &Gui::Qml::SlowGrowthHyperbole::aChanged,
                     [&] { seenInHandler = f.map(0); });
    f.setA(10);
    EXPECT_NEAR(seenInHandler, -0.099, 0.001);
    EXPECT_NEAR(f.map(0), 10, 1e-9);
    EXPECT_NEAR(f.map(100), 100, 1e-9);
}

TEST(GlobalCursorShape, EachSetNeedsItsRestore) {
    Gui::Qml::GlobalCursorShape cursor;
    cursor.restoreCursorShape();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    cursor.setGlobalCursorShape(Qt::PointingHandCursor);
    cursor.setGlobalCursorShape(Qt::SizeHorCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    cursor.restoreCursorShape();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    cursor.restoreCursorShape();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
