// feedback_tests' main: a scratch HOME and XDG folders for this process, the
// offscreen platform unless one is set, then the
// application object every test shares. CTest runs each test in a process
// of its own, so the services' once-per-process state starts fresh.
#include "base/Application.h"

#include "../base/ScratchEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("feedback-tests");
    corvane_test::useScratchEnvironment(scratch);

    ::testing::InitGoogleTest(&argc, argv);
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
