// The installer mode as the application runs it, for the process tests:
// started with the installer options from the folder of a "new version", it
// copies that folder over the one named by "--suinstall" and restarts
// through the launcher script there. Being test code it also writes what
// happened to the file named by INSTALLER_TEST_REPORT, one line each:
//   window: <title> cancel shown|hidden enabled|disabled
//                                              the progress window, seen once
//   box: <text>|<informative text>             a message box, then answered
//                                              with the button named by
//                                              INSTALLER_TEST_PRESS (else Escape)
//   opened: <url>                              a page opened in the browser
//   restart: <program and arguments>|none      after the event loop
//   exit: <code>
// INSTALLER_TEST_COLLECTOR, when set, is the analytics collector's address.
// With INSTALLER_TEST_PROBE set it only writes what the update manager
// thinks of its folder and ends:
//   read-only: yes|no
// Started as "--replace-folder SOURCE TARGET" it only puts SOURCE in place
// of TARGET as the installer does, and ends with 0 when that succeeded.
#include "base/Launcher.h"
#include "feedback/Analytics.h"
#include "softwareupdate/DownloadView.h"
#include "softwareupdate/Installer.h"
#include "softwareupdate/InstallerController.h"
#include "softwareupdate/Manager.h"
#include "softwareupdate/Parameters.h"

#include <corvane/http/application_context.h>
#include <corvane/http/requests_pool.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

class Report : public QObject {
    Q_OBJECT

public:
    explicit Report(const QString& path) : file_(path) {
        file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~Report() override {
        for (const char* scheme : {"http", "https"})
            Base::Launcher::restoreUrlHandler(QLatin1String(scheme));
    }
    void line(const QString& text) {
        file_.write((text + QLatin1Char('\n')).toUtf8());
        file_.flush();
    }

public slots:
    void open(const QUrl& url) { line(QStringLiteral("opened: ") + url.toString()); }

private:
    QFile file_;
};

// Notes the progress window once the installer has started (after the
// controller has shown it) and answers each message box.
void watchWindows(QTimer& timer, Report& report, SoftwareUpdate::Installer& installer,
                  SoftwareUpdate::InstallerController& controller) {
    QObject::connect(
        &installer, &SoftwareUpdate::Installer::started, &timer, [&report, &controller] {
            SoftwareUpdate::DownloadView* view = controller.progressView();
            if (!view || !view->isVisible()) return;
            const auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelButton"));
            report.line(QStringLiteral("window: %1 cancel %2 %3")
                            .arg(view->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                                 cancel->isVisibleTo(view) ? "shown" : "hidden",
                                 cancel->isEnabled() ? "enabled" : "disabled"));
        });
    auto answered = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(
        &timer, &QTimer::timeout, &timer, [&report, answered] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == *answered) return;
            *answered = box;
            report.line(QStringLiteral("box: ") + box->text() + QLatin1Char('|') +
                        box->informativeText().replace(QLatin1Char('\n'), QLatin1String("\\n")));
            const QString press = qEnvironmentVariable("INSTALLER_TEST_PRESS");
            QTimer::singleShot(0, box, [box, press] {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == press) {
                        button->click();
                        return;
                    }
                }
                QTest::keyClick(box, Qt::Key_Escape);
            });
        });
    timer.start(5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "--replace-folder")
        return SoftwareUpdate::Installer::replaceFolder(QFile::decodeName(argv[2]),
                                                        QFile::decodeName(argv[3]))
                   ? 0
                   : 1;
    Base::Launcher::create();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneTests"));
    QCoreApplication::setApplicationName(QStringLiteral("InstallerHelper"));
    Report report(qEnvironmentVariable("INSTALLER_TEST_REPORT"));
    if (qEnvironmentVariableIsSet("INSTALLER_TEST_PROBE")) {
        report.line(QStringLiteral("read-only: ") +
                    (SoftwareUpdate::Manager::isApplicationDirectoryReadOnly() ? "yes" : "no"));
        return 0;
    }

    corvane::http::HttpApplicationContext context{{}};
    auto pool = QSharedPointer<corvane::http::HttpRequestsPool>::create(context, 1);
    const QString collector = qEnvironmentVariable("INSTALLER_TEST_COLLECTOR");
    if (!collector.isEmpty()) {
        QSettings().setValue(
            Feedback::Analytics::collectorSettingsKey(Feedback::Analytics::CorvaneBackend),
            collector);
        Feedback::Analytics::create(
            pool, QString(), QStringLiteral("35009a79-1a05-49d7-b876-2b884d0f825b"),
            QCoreApplication::applicationName(), QStringLiteral("2.1.0.9"),
            Feedback::Analytics::Backends(Feedback::Analytics::CorvaneBackend));
    }

    int code = 0;
    {
        auto parameters =
            QSharedPointer<SoftwareUpdate::Parameters>::create(QCoreApplication::arguments());
        auto installer = QSharedPointer<SoftwareUpdate::Installer>::create(
            parameters, QStringLiteral("{8c1f0f0e-0000-4000-8000-000000000000}"));
        QObject::connect(installer.data(), &SoftwareUpdate::Installer::quitRequested,
                         &QCoreApplication::quit);
        auto controller = std::make_unique<SoftwareUpdate::InstallerController>(
            installer, QStringLiteral("https://site.example.invalid/home"),
            QStringLiteral("mailto:support@example.invalid"));
        QTimer watcher;
        watchWindows(watcher, report, *installer, *controller);

        installer->install();
        code = QApplication::exec();
        watcher.stop();
        controller.reset();
        const QStringList restart = installer->restartCommand();
        report.line(QStringLiteral("restart: ") +
                    (restart.isEmpty() ? QStringLiteral("none") : restart.join(QLatin1Char('|'))));
    }
    Feedback::Analytics::release();
    report.line(QStringLiteral("exit: %1").arg(code));
    return code;
}

#include "InstallerHelper.moc"
