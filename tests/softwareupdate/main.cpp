// softwareupdate_tests' main: a scratch HOME and XDG folders for this process
// (settings and the update folder), then the application object every test
// shares (test discovery runs this too). The update dialogs need a widget
// application: the offscreen platform unless a display was chosen.
#include "base/Launcher.h"
#include "base/ScratchEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("softwareupdate-tests");
    corvane_test::useScratchEnvironment(scratch);

    ::testing::InitGoogleTest(&argc, argv);
    // The install and restart commands start through it, as in the
    // application.
    Base::Launcher::create();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SoftwareUpdateTests"));
    return RUN_ALL_TESTS();
}
