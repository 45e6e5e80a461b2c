// mvvm_tests' main: a scratch HOME and XDG folders for this process, the
// offscreen platform unless one is set, then the application object that
// every test shares (test discovery runs this too).
#include "base/Application.h"
#include "mvvm/QmlModule.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>

int main(int argc, char** argv) {
    corvane_test::ScratchFolder scratch("mvvm-tests");
    const QByteArray home = QByteArray::fromStdString(scratch.folder().string());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QByteArray runtime = home + "/.runtime";
    boost::filesystem::create_directory(runtime.toStdString());
    boost::filesystem::permissions(runtime.toStdString(), boost::filesystem::owner_all);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        Base::Application application(argc, argv);
        Base::Application::setOrganizationName(QStringLiteral("CorvaneTests"));
        Base::Application::setApplicationName(QStringLiteral("MvvmTests"));
        result = RUN_ALL_TESTS();
    }
    return result;
}
