// The main of the QML toolkit's tests: a scratch HOME and XDG folders for
// this process, the offscreen platform unless one is set, then the
// application object that every test shares (test discovery runs this too).
// Including the module header queues the QML and metatype registrations,
// which the application object runs.
#include "gui/QmlModule.h"

#include "../base/ScratchEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("gui-tests");
    corvane_test::useScratchEnvironment(scratch);
    // A fixed system language for the cases that follow it.
    qputenv("LANGUAGE", "fr_FR");
    qputenv("LC_ALL", "fr_FR.UTF-8");

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
        QApplication::setApplicationName(QStringLiteral("GuiTests"));
        QApplication::setApplicationVersion(QStringLiteral("2.1.0"));
        result = RUN_ALL_TESTS();
    }
    return result;
}
