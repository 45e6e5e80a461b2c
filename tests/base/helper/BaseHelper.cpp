// The separate processes of the base tests. BASE_HELPER_MODE picks the role;
// the command-line arguments go to the application object unchanged.
//   instance        startSingleInstance(BASE_HELPER_KEY); a second start sends
//                   its arguments joined by blanks and prints "sent <result>";
//                   one that runs alone prints "alone" and ends; the first
//                   prints "first", then "message <text>" for each
//                   text, until its input closes. BASE_HELPER_AGAIN names a key
//                   for a second start call ("timers <n>" follows);
//                   BASE_HELPER_SELF_SEND makes the first send to itself.
//                   With BASE_HELPER_LINGER a line starting with "q" ends
//                   the first's loop; it prints "quitting" and ends only
//                   once its input closes, its application object (and
//                   with it the guard) kept until then, as one whose last
//                   saves are still to come.
//   fatal           prints the log file's path, then ends through qFatal.
//   singletons      makes three singletons, ends the application object and
//                   prints what was destroyed and what the accessors give.
//   autostart       prints "autoStarted <result>" and writes it with the
//                   arguments to $HOME/autostarted.txt.
//   autostart-write enables the autostart entry and prints its path.
//   screen-move     shows a window, follows it with a Screen, prints
//                   "screens <n>" and, with two screens, moves the window to
//                   the other one and prints "moved <signals> <same screen>
//                   <ratio>" (run it on a display with two screens).
//   screen-alone    prints a Screen's ratio before any application object.
//   launcher        serves as the program launcher on descriptor 3.
//   launcher-outlived makes its launcher, prints its process id, and ends
//                   its main thread while another thread reads its input
//                   (the process ends once the input closes).
//   settings-salvage checks the settings file BASE_HELPER_FILE, prints
//                   "kept <true|false>" and each dropped line, then every
//                   key=value the file reads back as, and "end".
#include "base/Application.h"
#include "base/AutoStart.h"
#include "base/Launcher.h"
#include "base/Log.h"
#include "base/QmlTypes.h"
#include "base/SafeSingleton.h"
#include "base/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <pthread.h>
#include <unistd.h>
#include <cstdio>
#include <thread>

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString text(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString environment(const char* name) {
    return qEnvironmentVariable(name);
}

class First : public Base::SafeSingleton<First> {
protected:
    First() = default;
    ~First() override { print(QStringLiteral("destroyed First")); }
};

class Second : public Base::SafeSingletonWithArgs<Second> {
protected:
    explicit Second(int) {}
    ~Second() override { print(QStringLiteral("destroyed Second")); }
};

class Third : public Base::SafeSingleton<Third> {
protected:
    Third() = default;
    ~Third() override { print(QStringLiteral("destroyed Third")); }
};

int runInstance(Base::Application& application) {
    application.startSingleInstance(environment("BASE_HELPER_KEY"), false);
    if (qEnvironmentVariableIsSet("BASE_HELPER_AGAIN")) {
        application.startSingleInstance(environment("BASE_HELPER_AGAIN"), false);
        print(QStringLiteral("timers %1").arg(application.findChildren<QTimer*>().size()));
    }
    if (application.isRunning()) {
        const QStringList arguments = Base::Application::arguments().mid(1);
        print(QStringLiteral("sent ") + text(application.sendMessage(arguments.join(' '))));
        return 0;
    }
    // Neither first nor second: no poll timer, nothing to wait for.
    if (application.findChildren<QTimer*>().isEmpty()) {
        print(QStringLiteral("alone"));
        return 0;
    }
    print(QStringLiteral("first"));
    if (qEnvironmentVariableIsSet("BASE_HELPER_SELF_SEND"))
        print(QStringLiteral("self-send ") + text(application.sendMessage(QStringLiteral("self"))));
    QObject::connect(&application, &Base::Application::messageAvailable,
                     [](const QString& message) { print(QStringLiteral("message ") + message); });
    const bool linger = qEnvironmentVariableIsSet("BASE_HELPER_LINGER");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&application, &input, linger] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0 || (linger && buffer[0] == 'q')) {
            input.setEnabled(false);
            application.quit();
        }
    });
    const int result = application.exec();
    if (linger) {
        // Still ending, as a process whose threads a silent share holds.
        print(QStringLiteral("quitting"));
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    return result;
}

void runScreenMove() {
    QWindow window;
    window.resize(100, 100);
    window.show();
    const QList<QScreen*> screens = QGuiApplication::screens();
    print(QStringLiteral("screens %1").arg(screens.size()));
    if (screens.size() < 2) return;
    Base::Qml::Screen screen;
    screen.setWindow(&window);
    int changes = 0;
    QObject::connect(&screen, &Base::Qml::Screen::devicePixelRatioChanged,
                     [&changes] { ++changes; });
    QScreen* other = window.screen() == screens.at(0) ? screens.at(1) : screens.at(0);
    window.setScreen(other);
    print(QStringLiteral("moved %1 %2 %3")
              .arg(changes)
              .arg(text(window.screen() == other))
              .arg(screen.devicePixelRatio() == other->devicePixelRatio()
                       ? QString::number(other->devicePixelRatio())
                       : QStringLiteral("stale")));
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString mode = environment("BASE_HELPER_MODE");
    if (mode == QLatin1String("launcher")) Base::Launcher::serve(3);
    if (mode == QLatin1String("launcher-outlived")) {
        Base::Launcher::create();
        print(QString::number(Base::Launcher::processId()));
        std::thread([] {
            char byte = 0;
            while (::read(0, &byte, 1) > 0) {
            }
            ::_exit(0);
        }).detach();
        ::pthread_exit(nullptr);
    }
    if (mode == QLatin1String("settings-salvage")) {
        const QString path = environment("BASE_HELPER_FILE");
        const Base::SettingsSalvage salvage = Base::salvageSettingsFile(path);
        print(QStringLiteral("kept ") + text(!salvage.keptAs.isEmpty()));
        if (!salvage.unreadable.isEmpty()) {
            // Not read, so neither moved nor written.
            print(QStringLiteral("unreadable ") + salvage.unreadable);
            print(QStringLiteral("end"));
            return 0;
        }
        if (salvage.cut) print(QStringLiteral("cut"));
        if (salvage.checkFailed) {
            // The file was left as it is, unreadable lines and all.
            print(QStringLiteral("check failed"));
            print(QStringLiteral("end"));
            return 0;
        }
        for (const QString& line : salvage.dropped) print(QStringLiteral("dropped ") + line);
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            print(key + QLatin1Char('=') + settings.value(key).toString());
        // What the salvage says it carried over is what the fresh file holds.
        if (!salvage.keptAs.isEmpty() && salvage.carried != settings.allKeys())
            print(QStringLiteral("carried ") + salvage.carried.join(QLatin1Char(',')));
        print(QStringLiteral("end"));
        return 0;
    }
    if (mode == QLatin1String("screen-alone")) {
        print(QStringLiteral("ratio %1").arg(Base::Qml::Screen().devicePixelRatio()));
        return 0;
    }
    int result = 0;
    {
        Base::Application application(argc, argv);
        Base::Application::setOrganizationName(QStringLiteral("CorvaneTests"));
        Base::Application::setApplicationName(QStringLiteral("BaseHelper"));

        if (mode == QLatin1String("instance")) {
            result = runInstance(application);
        } else if (mode == QLatin1String("fatal")) {
            Base::Log::init({});
            qInstallMessageHandler(&Base::Application::qtMessageHandler);
            print(Base::Log::currentLogFilePath());
            qFatal("fatal end %s", "%2F");
        } else if (mode == QLatin1String("singletons")) {
            First::instance();
            Second::create(1);
            Third::instance();
        } else if (mode == QLatin1String("autostart")) {
            const QString answer =
                QStringLiteral("autoStarted ") + text(Base::AutoStart::autoStarted());
            QFile file(QDir::homePath() + QStringLiteral("/autostarted.txt"));
            if (file.open(QIODevice::WriteOnly))
                file.write(
                    (answer + QLatin1Char(' ') + Base::Application::arguments().mid(1).join(' '))
                        .toUtf8());
            print(answer);
        } else if (mode == QLatin1String("screen-move")) {
            runScreenMove();
        } else if (mode == QLatin1String("autostart-write")) {
            Base::AutoStart::setEnabled(true);
            print(Base::AutoStart::desktopFilePath());
        } else {
            print(QStringLiteral("unknown mode ") + mode);
            result = 2;
        }
    }
    if (mode == QLatin1String("singletons")) {
        print(QStringLiteral("after %1 %2 %3")
                  .arg(text(First::instance() == nullptr), text(Second::instance() == nullptr),
                       text(Third::instance() == nullptr)));
    }
    return result;
}
