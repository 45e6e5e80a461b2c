// softwareupdate_tests' main: a scratch HOME and XDG folders for this process
// (settings and the update folder), then the application object every test
// shares (test discovery runs this too).
#include "base/ScratchEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("softwareupdate-tests");
    corvane_test::useScratchEnvironment(scratch);

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SoftwareUpdateTests"));
    return RUN_ALL_TESTS();
}
