/*
 * Keeps the launch count in the settings and derives the launch events, the thanks page and the
 * store page from stored state. reportLaunchStatistics reads the count of earlier launches, sends
 * the events with it, decides on the thanks page and only then stores the count plus one. runCount
 * keeps its first reading for the process, so a first call before the report leaves this launch
 * out for good, and scheduleShowOnRunPage picks its launches by that number. Both pages open
 * through openLater, which needs a running event loop.
 */
#include "feedback/LaunchStatistics.h"

#include "agreement/Manager.h"
#include "base/Launcher.h"
#include "base/Platform.h"
#include "base/Version.h"
#include "feedback/Analytics.h"
#include "feedback/Links.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace Feedback {

namespace {

const QString kRunCountKey = QStringLiteral("Notification/runCount");
const QString kLastVersionKey = QStringLiteral("Notification/lastVersion");
// Starts with "&", so it extends a query that the store URL must already have.
const QString kShowOnRunSuffix = QStringLiteral("&ui_source=show-on-run-%1");
const QString kApplication = QStringLiteral("Application");

// -1 means not read yet; runCount clamps stored negatives to 0, so a kept count cannot be mistaken
// for it.
int keptRunCount = -1;

// Takes the launches before this one: 0 gives "First", 9 "Less than 10", 10 "Less than 100" and
// 100 "More than 100".
QString bucketLabel(int count) {
    if (count <= 0) return QStringLiteral("First");
    if (count < 10) return QStringLiteral("Less than 10");
    if (count < 100) return QStringLiteral("Less than 100");
    return QStringLiteral("More than 100");
}

// Opens the link `url` makes of the process's links 1000 ms from now; the
// link is taken when the timer fires. Without links nothing opens.
void openLater(std::function<QString(const Links&)> url) {
    QTimer::singleShot(1000, [url = std::move(url)] {
        if (const Links* links = Links::instance())
            Base::Launcher::openUrl(QUrl(url(*links), QUrl::TolerantMode));
    });
}

void openThanksPageLater() {
    openLater([](const Links& links) { return links.thanksUrl(); });
}

bool agreementPending() {
    const Agreement::Manager* manager = Agreement::Manager::instance();
    return manager && !manager->isAccepted();
}

void sendLaunchEvents(int count, const QString& label) {
    const QString affiliate = Analytics::affiliateId();
    // Scheduled properties ride along with the next event, so this has to come before the Run
    // event.
    if (!affiliate.isEmpty()) Analytics::scheduleUserProperties({{"affiliate", affiliate}});
    if (count == 0) {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        Analytics::addEvent(kApplication, QStringLiteral("Run"), label, 0,
                            {{"start_day", today.dayOfYear()}, {"start_year", today.year()}});
    } else {
        Analytics::addEvent(kApplication, QStringLiteral("Run"), label, count);
    }
    const QString platform = Base::Platform::platform();
    const QString version = Base::Platform::version();
    Analytics::addEvent(kApplication, QStringLiteral("Platform"), platform + "-" + version,
                        boost::none, {{"platform_version", version}, {"platform", platform}});
    // Without a screen there is nothing to report of it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect geometry = screen->geometry();
        Analytics::addEvent(kApplication, QStringLiteral("Resolution"),
                            QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height()));
        // Six significant digits without trailing zeros: 96.0 is sent as "96".
        Analytics::addEvent(kApplication, QStringLiteral("LogicalDPI"),
                            QString::number(screen->logicalDotsPerInch(), 'g', 6));
    }
}

}  // namespace

void reportLaunchStatistics(bool checkNewVersion, bool send) {
    QSettings settings;
    int count = settings.value(kRunCountKey, 0).toInt();
    const QString label = bucketLabel(count);
    if (count <= 0) count = 0;
    if (send && Analytics::instance()) sendLaunchEvents(count, label);

    const QString running = QCoreApplication::applicationVersion();
    if (checkNewVersion) {
        // With no stored version the default ranks below any higher running version, so a first
        // run counts as an upgrade too.
        const QString last = settings.value(kLastVersionKey, QStringLiteral("0.0.0.0")).toString();
        Agreement::Manager* manager = Agreement::Manager::instance();
        if (manager && !manager->isAccepted()) {
            // The manager is also the context object, so the connection ends with it and the
            // captured pointer is not used afterwards. On this path the versions are not compared.
            QObject::connect(
                manager, &Agreement::Manager::acceptedChanged, manager,
                [manager] {
                    if (manager->isAccepted()) openThanksPageLater();
                },
                Qt::DirectConnection);
        } else if (Base::Version::isLess(last, running)) {
            openThanksPageLater();
        }
    }
    // Written last, because the label, the events and the version check above need the old values.
    // Stored even when nothing was sent.
    settings.setValue(kRunCountKey, count + 1);
    settings.setValue(kLastVersionKey, running);
}

int runCount() {
    if (keptRunCount != -1) return keptRunCount;
    const int stored = QSettings().value(kRunCountKey, 0).toInt();
    keptRunCount = stored < 0 ? 0 : stored;
    return keptRunCount;
}

void scheduleShowOnRunPage() {
    if (agreementPending()) return;
    const int count = runCount();
    // Opens on launches 2, 4, 10, 15, 20 and so on; "count > 5" keeps launch 5 out.
    if (count == 2 || count == 4 || (count > 5 && count % 5 == 0)) {
        openLater(
            [count](const Links& links) { return links.storeUrl() + kShowOnRunSuffix.arg(count); });
    }
}

namespace detail {

void resetRunCount() {
    keptRunCount = -1;
}

}  // namespace detail

}  // namespace Feedback
