// The X displays of the tests draw with the GL driver that
// tests/support/with-xvfb chooses, whatever the machine's processor: a
// driver that Mesa picked by itself could leak at set-up and fail every
// window test of the machine.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

TEST(TestDisplay, DrawsWithTheChosenGlDriver) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "not on an X display";
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    const auto renderer = QString::fromLatin1(
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    EXPECT_TRUE(renderer.startsWith(QLatin1String("softpipe"))) << renderer.toStdString();
#if defined(__SANITIZE_ADDRESS__)
    // Check for leaks now, while the driver is still loaded: at exit the
    // blocks of its one-time set-up hang off a module it has unloaded.
    __lsan_do_leak_check();
#endif
}
