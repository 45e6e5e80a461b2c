// feedback_tests' main: a scratch HOME and XDG folders for this process and
// a fresh set for every test, the offscreen platform unless one is set, then
// the application object every test shares. The suites of services with
// once-per-process state run each test in a process of its own (see
// CMakeLists.txt).
#include "base/Application.h"
#include "base/Launcher.h"

#include "../base/ScratchEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("feedback-tests");
    corvane_test::useScratchEnvironment(scratch);

    ::testing::InitGoogleTest(&argc, argv);
    // The pages the services open go through it, as in the application.
    Base::Launcher::create();
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new corvane_test::ScratchPerTest("feedback-test"));
    int result = 0;
    {
        Base::Application application(argc, argv);
        Base::Application::setOrganizationName(QStringLiteral("CorvaneTests"));
        Base::Application::setApplicationName(QStringLiteral("Feedback Tests"));
        Base::Application::setApplicationVersion(QStringLiteral("2.0.1.1055"));
        result = RUN_ALL_TESTS();
    }
    return result;
}
