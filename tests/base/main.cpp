// base_tests' main: a scratch HOME and XDG folders for this process and a
// fresh set for every test, the offscreen platform unless one is set, then
// the application object that every test shares. Test discovery only lists
// the tests: it starts no application, whose threads a sanitizer build
// would otherwise watch at build time, without its suppressions.
#include "base/Application.h"
#include "base/Launcher.h"

#include "ScratchEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("base-tests");
    corvane_test::useScratchEnvironment(scratch);

    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // As the application does, before any thread: the programs the tests
    // start go through it.
    Base::Launcher::create();
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new corvane_test::ScratchPerTest("base-test"));
    int result = 0;
    {
        Base::Application application(argc, argv);
        Base::Application::setOrganizationName(QStringLiteral("CorvaneTests"));
        Base::Application::setApplicationName(QStringLiteral("BaseTests"));
        result = RUN_ALL_TESTS();
    }
    return result;
}
