// The main of the QML toolkit's tests: a scratch HOME and XDG folders for
// this process and a fresh set for every test, the offscreen platform
// unless one is set (with-xvfb sets xcb), then the application object that
// every test shares (test discovery runs this too). Including the module
// headers queues the QML and metatype registrations, which the application
// object runs.
#include "base/Application.h"
#include "gui/QmlModule.h"
#include "mvvm/QmlModule.h"
#include "notification/QmlModule.h"

#include "../base/ScratchEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("toolkit-tests");
    corvane_test::useScratchEnvironment(scratch);
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // A fixed system language for the cases that follow it.
    qputenv("LANGUAGE", "fr_FR");
    qputenv("LC_ALL", "fr_FR.UTF-8");

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new corvane_test::ScratchPerTest("toolkit-test"));
    int result = 0;
    {
        Base::Application application(argc, argv);
        Base::Application::setOrganizationName(QStringLiteral("CorvaneTests"));
        Base::Application::setApplicationName(QStringLiteral("ToolkitTests"));
        Base::Application::setApplicationVersion(QStringLiteral("2.1.0"));
        result = RUN_ALL_TESTS();
    }
    return result;
}
