/*
 * Tests the C++ objects behind two QML types. Screen follows a window and reports that window's
 * pixel ratio; the tests count its signals through ScreenSpies while the window is set, cleared,
 * destroyed or moved. Cases that need another environment, such as no application object or a
 * display with two screens, run in a helper process that answers in lines of text.
 * SignalReturnValue is tested as a plain store of values by key.
 */
#include "base/QmlTypes.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWindow>

#include <memory>

namespace {

// Counts from the moment it is made, so a test that sets up a window first and adds the spies
// afterwards sees only the later changes.
struct ScreenSpies {
    explicit ScreenSpies(Base::Qml::Screen& screen)
        : window(&screen, &Base::Qml::Screen::windowChanged),
          ratio(&screen, &Base::Qml::Screen::devicePixelRatioChanged) {}
    QSignalSpy window;
    QSignalSpy ratio;
};

TEST(QmlScreen, SettingTheFollowedWindowAgainIsSilent) {
    Base::Qml::Screen screen;
    ScreenSpies spies(screen);
    // A new Screen follows no window, so setting null is no change and announces nothing.
    screen.setWindow(nullptr);
    EXPECT_EQ(spies.window.count(), 0);
    EXPECT_EQ(spies.ratio.count(), 0);

    QWindow window;
    screen.setWindow(&window);
    EXPECT_EQ(screen.window(), &window);
    EXPECT_EQ(spies.window.count(), 1);
    // A new window announces the ratio as well, since it is read through the window's screen.
    EXPECT_EQ(spies.ratio.count(), 1);
    screen.setWindow(&window);
    EXPECT_EQ(spies.window.count(), 1);
    EXPECT_EQ(spies.ratio.count(), 1);
    EXPECT_DOUBLE_EQ(screen.devicePixelRatio(), window.screen()->devicePixelRatio());
}

TEST(QmlScreen, NullAfterAWindowAnnouncesBothAndFallsBackToTheApplication) {
    Base::Qml::Screen screen;
    QWindow window;
    screen.setWindow(&window);
    ScreenSpies spies(screen);
    screen.setWindow(nullptr);
    EXPECT_EQ(screen.window(), nullptr);
    EXPECT_EQ(spies.window.count(), 1);
    EXPECT_EQ(spies.ratio.count(), 1);
    EXPECT_DOUBLE_EQ(screen.devicePixelRatio(), qApp->devicePixelRatio());

    // The old window's screen changes no longer reach the object.
    emit window.screenChanged(window.screen());
    EXPECT_EQ(spies.ratio.count(), 1);
}

// This program has an application object already, so the case has to run in a separate process.
TEST(QmlScreen, WithoutAnApplicationObjectTheRatioIsOne) {
    base_test::Helper helper(QStringLiteral("screen-alone"));
    EXPECT_EQ(helper.readLine(), QStringLiteral("ratio 1"));
    EXPECT_TRUE(helper.finish());
}

TEST(QmlScreen, ADestroyedWindowReadsNullWithoutAnnouncement) {
    Base::Qml::Screen screen;
    auto window = std::make_unique<QWindow>();
    // Taken before the window dies, because the window cannot be asked for its screen afterwards.
    QScreen* tracked = window->screen();
    ASSERT_NE(tracked, nullptr);
    screen.setWindow(window.get());
    ScreenSpies spies(screen);
    window.reset();
    EXPECT_EQ(screen.window(), nullptr);
    EXPECT_EQ(spies.window.count(), 0);
    EXPECT_EQ(spies.ratio.count(), 0);
    // Unlike setWindow(nullptr), destruction does not fall back to the application's ratio: the
    // last followed screen still supplies it.
    EXPECT_DOUBLE_EQ(screen.devicePixelRatio(), tracked->devicePixelRatio());
}

TEST(QmlScreen, FollowsItsWindowToAnotherScreen) {
    const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbPath.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    // Two X screens; Xvfb writes its display number once it accepts clients.
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display number and writes it to standard output,
    // where QProcess can read it.
    xvfb.start(xvfbPath,
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("320x240x24"), QStringLiteral("-screen"), QStringLiteral("1"),
                QStringLiteral("320x240x24")});
    QDeadlineTimer deadline(base_test::waitMs);
    // One wait may end before a whole line has arrived, so the loop asks for a line each time, and
    // the shared deadline limits the total.
    while (!xvfb.canReadLine() && !deadline.hasExpired())
        xvfb.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString display = QString::fromUtf8(xvfb.readLine()).trimmed();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    {
        // The second screen doubles its pixels, so the ratio shows which
        // screen the object follows.
        base_test::Helper helper(
            QStringLiteral("screen-move"), {},
            {{QStringLiteral("DISPLAY"), QLatin1Char(':') + display},
             {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
             // The GL driver of tests/support/with-xvfb's displays.
             {QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1")},
             {QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe")},
             {QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("1;2")}});
        const QString screens = helper.readLine();
        // GTEST_SKIP returns from the test, so the helper and the server are shut down before it.
        if (screens == QLatin1String("screens 1")) {
            helper.finish();
            xvfb.terminate();
            xvfb.waitForFinished(base_test::waitMs);
            GTEST_SKIP() << "Qt sees one screen on this display";
        }
        EXPECT_EQ(screens, QStringLiteral("screens 2"));
        // The 1 and the 2 in this answer match the scale factors given to the two screens.
        EXPECT_EQ(helper.readLine(), QStringLiteral("moved 1 true 2"));
        EXPECT_TRUE(helper.finish());
    }
    // The helper's block has ended by now, so its client is gone before the server is told to
    // stop.
    xvfb.terminate();
    EXPECT_TRUE(xvfb.waitForFinished(base_test::waitMs));
}

TEST(QmlSignalReturnValue, StoresReplacesAndForgetsValuesByExactKey) {
    Base::Qml::SignalReturnValue values;
    // An unknown key gives an invalid QVariant rather than an error.
    EXPECT_FALSE(values.get(QStringLiteral("answer")).isValid());
    values.set(QStringLiteral("answer"), 1);
    values.set(QStringLiteral("Answer"), QStringLiteral("other"));
    // The second set under the same key replaces the 1, while "Answer" stays a separate entry
    // because keys are case-sensitive.
    values.set(QStringLiteral("answer"), 42);
    EXPECT_EQ(values.get(QStringLiteral("answer")), QVariant(42));
    EXPECT_EQ(values.get(QStringLiteral("Answer")), QVariant(QStringLiteral("other")));
    values.reset();
    EXPECT_FALSE(values.get(QStringLiteral("answer")).isValid());
    EXPECT_FALSE(values.get(QStringLiteral("Answer")).isValid());
}

}  // namespace
