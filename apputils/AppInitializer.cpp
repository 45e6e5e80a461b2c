/*
 * Takes a process from its arguments to its exit code, calling the derived levels' hooks between
 * its own steps. Later steps read what earlier ones leave: parsing gives the options and update
 * parameters, opening the logs fills logFiles, and crash handling copies that list before the
 * services are made. The run then splits: an install request leads to the installer, any other
 * start to the main loop, and each branch takes down what it made before it returns. A start that
 * hands its arguments to a running instance leaves with 0 before the logs are opened.
 */
#include "apputils/AppInitializer.h"

#include "agreement/Manager.h"
#include "base/Application.h"
#include "base/CrashDump.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/Platform.h"
#include "base/SettingsFile.h"
#include "feedback/ABTesting.h"
#include "feedback/Analytics.h"
#include "feedback/ApplicationDirectories.h"
#include "feedback/LaunchStatistics.h"
#include "feedback/Links.h"
#include "feedback/MessageCenter.h"
#include "feedback/NewsCenter.h"
#include "feedback/UrlParams.h"
#include "gui/Translator.h"
#include "softwareupdate/Installer.h"
#include "softwareupdate/InstallerController.h"
#include "softwareupdate/Manager.h"
#include "softwareupdate/ManagerController.h"
#include "softwareupdate/Parameters.h"

#include <corvane/http/requests_pool.h>
#include <corvane/line_log.h>
#include <corvane/log.h>

#include <boost/make_shared.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QMap>
#include <QStandardPaths>
#include <QThread>

namespace AppUtils {

namespace {

// Holds the message handler that was in place before shortenGlExtensions. run fills it from the
// result of the install; while it is null, messages are not passed on.
QtMessageHandler& nextMessageHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The scene graph's renderer report names every GL extension on one line of
// several kilobytes; the log keeps how many there are.
void shortenGlExtensions(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    // "GL_EXTENSIONS: GL_A GL_B" goes on as "GL_EXTENSIONS: 2 extensions", since empty parts such
    // as the one before the first space are not counted. Other messages keep their text, and type
    // and context are handed on as they came.
    static const QString prefix = QStringLiteral("GL_EXTENSIONS:");
    QString text = message;
    if (message.startsWith(prefix) && context.category &&
        qstrcmp(context.category, "qt.scenegraph.general") == 0)
        text =
            prefix +
            QStringLiteral(" %1 extensions")
                .arg(message.mid(prefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    if (QtMessageHandler next = nextMessageHandler()) next(type, context, text);
}

// The text of a links getter; empty while no links object is installed.
QString link(QString (Feedback::Links::*getter)() const) {
    // The instance is looked up at each call, so links installed later are seen by later calls.
    const Feedback::Links* links = Feedback::Links::instance();
    return links ? (links->*getter)() : QString();
}

// Qt builds this location from the organisation and application names, so it must not be asked for
// before the constructor has set them.
QString dataFolder() {
    return Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
}

// The empty default makes the value of an option that was not given empty too; isSet tells that
// case from an empty value that was given.
QCommandLineOption makeOption(const char* shortName, const char* longName, const char* description,
                              const char* valueName) {
    return QCommandLineOption({QString::fromLatin1(shortName), QString::fromLatin1(longName)},
                              QString::fromLatin1(description), QString::fromLatin1(valueName),
                              QString());
}

// The values are indexes into the list below, MessagesOption being 0 and NewsOption 4, so a new
// option must take the same place in both.
enum StandardOption { MessagesOption, AppcastOption, LocaleOption, LogOption, NewsOption };

// Made once, in the order they are offered.
const QList<QCommandLineOption>& standardOptions() {
    // The list is const and lives until the process exits, so the references the getters return
    // into it stay valid.
    static const QList<QCommandLineOption> options = {
        makeOption("m", "messages", "Path to messages xml.", "path"),
        makeOption("a", "appcast", "Path to appcast xml.", "path"),
        makeOption("l", "locale", "Change app locale: 'en', 'de', 'fr' etc.", "locale"),
        makeOption("lg", "log", "Enable additional logging sources", "log sources"),
        makeOption("n", "news", "Path to news json.", "path")};
    return options;
}

}  // namespace

const QCommandLineOption& AppInitializer::messagesOption() {
    return standardOptions()[MessagesOption];
}

const QCommandLineOption& AppInitializer::appcastOption() {
    return standardOptions()[AppcastOption];
}

const QCommandLineOption& AppInitializer::localeOption() {
    return standardOptions()[LocaleOption];
}

const QCommandLineOption& AppInitializer::logOption() {
    return standardOptions()[LogOption];
}

const QCommandLineOption& AppInitializer::newsOption() {
    return standardOptions()[NewsOption];
}

// The parameters hide the members of the same names, so the body must not use requestsPool, which
// has been moved from. The context is a plain pointer that is not deleted here and must outlive
// the run.
AppInitializer::AppInitializer(const ApplicationInfo& info,
                               corvane::http::HttpApplicationContext* httpContext,
                               QSharedPointer<corvane::http::HttpRequestsPool> requestsPool)
    : record(info), httpContext(httpContext), requestsPool(std::move(requestsPool)) {
    QCoreApplication::setOrganizationName(record.organizationName);
    QCoreApplication::setApplicationName(record.applicationName);
}

AppInitializer::~AppInitializer() {
    // The derived levels are already destroyed at this point, so nothing that the application's
    // end sets off may call their hooks. Resetting the pool drops this object's share; other
    // holders keep theirs.
    updateParameters.reset();
    logFiles.clear();
    requestsPool.reset();
    // Its post-routines delete the process-wide services.
    delete application;
    application = nullptr;
}

int AppInitializer::run(int& argc, char** argv) {
    // Parsing comes before the application object is made, so initAttributes can already read the
    // options.
    const QStringList arguments = Base::Application::arguments(argc, argv);
    parseCommandLine(arguments);

    // Qt takes this scaling attribute into account only when it is set before the application
    // object is made. initAttributes is called on this side of that step for the same kind of
    // setting.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.icc=false"));
    initAttributes();

    delete application;
    application = new Base::Application(argc, argv);

    QCoreApplication::setOrganizationName(record.organizationName);
    QCoreApplication::setApplicationName(record.applicationName);
    // versionWithSuffix and runNormal read the version back from Qt, so neither may be called
    // before this line.
    QCoreApplication::setApplicationVersion(record.applicationVersion);
    QApplication::setWindowIcon(QIcon(record.iconPath));

    // The pause comes before the single-instance guard is tried, which gives a process that is
    // still ending after an update two seconds to let go of it.
    if (updateParameters->isUpdated()) QThread::sleep(2);

    // A start that hands its arguments over opens no log file: its one line
    // goes to the console.
    const bool installRequested = updateParameters->isInstallRequested();
    if (installRequested) {
        // The installer never takes the guard, nor waits for an instance
        // that ends: the version it starts after the install is the first.
        qInstallMessageHandler(&Base::Application::qtMessageHandler);
    } else {
        application->startSingleInstance(record.singleInstanceKey, true);
        // isRunning is asked again only when sendMessage returned false. Arguments taken, or not
        // taken while the instance still runs, both end this start with 0; not taken and no
        // instance left lets it go on.
        if (application->isRunning()) {
            Base::Log::info(QStringLiteral("Another instance runs: handing the arguments over"));
            // Not taken when that instance began to end first: this start
            // waited for it to let go and is the first now.
            if (application->sendMessage(arguments.join(QLatin1Char(' '))) ||
                application->isRunning())
                return 0;
            Base::Log::info(QStringLiteral("The running instance ended first: this start goes on"));
        }
    }

    // In an installer start the handler kept here is Base::Application::qtMessageHandler,
    // installed above, so the shortened messages still reach it.
    nextMessageHandler() = qInstallMessageHandler(&shortenGlExtensions);
    // This order matters: checkSettings writes its findings to the log, and initCrashHandling
    // copies the list of log files, which has to be complete by then.
    initLogging();
    checkSettings();
    initCrashHandling();

    // The translator comes first because its current language goes into the link parameters below;
    // without a translator that language is empty.
    Gui::Translator::create(record.translationPrefix, parser.value(localeOption()));
    const Gui::Translator* translator = Gui::Translator::instance();
    Feedback::UrlParams::create(record.linkSource,
                                translator ? translator->currentLanguage() : QString(),
                                Feedback::Analytics::affiliateId());

    createSingletons();
    setLibraryPaths();

    if (installRequested) return runInstaller();
    return runNormal();
}

void AppInitializer::parseCommandLine(const QStringList& arguments) {
    parser.addHelpOption();
    parser.addVersionOption();
    // The derived level's options are offered ahead of the standard five.
    QList<QCommandLineOption> options = additionalOptions();
    options << messagesOption() << appcastOption() << localeOption() << logOption() << newsOption();
    parser.addOptions(options);
    // Unknown options (the installer's among them), missing values, help and
    // version neither print anything nor stop the start.
    parser.parse(arguments);
    // Made from the raw arguments, whatever the parser made of them, so the pointer is set even
    // after a failed parse. run, createSingletons and runInstaller use it without a null test.
    updateParameters = QSharedPointer<SoftwareUpdate::Parameters>::create(arguments);
}

// Call this from initLogs: an entry added to logFiles after initCrashHandling does not reach the
// crash reports. The path is asked for once the log has been started.
void AppInitializer::initSdkLog() {
    corvane::init_media_log(dataFolder().toStdString());
    logFiles.emplace(QStringLiteral("vqlog.log"),
                     QString::fromStdString(corvane::media_log_path()));
}

boost::shared_ptr<corvane::Log> AppInitializer::openLogFile(const std::wstring& fileName) {
    const QString path = QDir(dataFolder()).filePath(QString::fromStdWString(fileName));
    // emplace leaves an existing entry alone, so if a second log is opened here it works, but the
    // first one's path stays listed as "sdk.log".
    logFiles.emplace(QStringLiteral("sdk.log"), path);
    return boost::make_shared<corvane::Log>(path.toStdWString());
}

// Version "2.1" with suffix "beta" gives "2.1/beta"; with an empty suffix it stays "2.1".
QString AppInitializer::versionWithSuffix() const {
    QString version = QCoreApplication::applicationVersion();
    if (!record.versionSuffix.isEmpty()) version += QLatin1Char('/') + record.versionSuffix;
    return version;
}

void AppInitializer::initLogging() {
    // Empty parts are kept: "a;;b" gives three sources, the middle one empty, and an option that
    // was not given yields a list of one empty string, not an empty list.
    Base::Log::init(parser.value(logOption()).split(QLatin1Char(';'), Qt::KeepEmptyParts));
    logFiles.emplace(QStringLiteral("app.log"), Base::Log::currentLogFilePath());
    initLogs();
}

// The work is done by salvageSettingsFile; the rest reports it. The findings are tested one by
// one, so a single start may log several of them, with a line for each dropped entry.
void AppInitializer::checkSettings() {
    const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
    if (!salvage.unreadable.isEmpty())
        Base::Log::error(QStringLiteral("Settings file cannot be read (") + salvage.unreadable +
                         QStringLiteral("), left untouched: ") + salvage.fileName +
                         (salvage.sessionOnly
                              ? QStringLiteral("; this session runs on defaults kept apart")
                              : QStringLiteral("; no folder for this session's settings")));
    if (salvage.cut)
        Base::Log::warning(QStringLiteral("Settings file ends cut short: ") + salvage.fileName);
    if (salvage.checkFailed)
        Base::Log::warning(QStringLiteral("Settings file not checked: no temporary file"));
    for (const QString& line : salvage.dropped)
        Base::Log::warning(QStringLiteral("Settings entry that cannot be read, skipped: ") + line);
    if (!salvage.keptAs.isEmpty())
        Base::Log::warning(QStringLiteral("Settings file kept as ") + salvage.keptAs +
                           QStringLiteral("; the entries that read were carried over"));
}

void AppInitializer::initCrashHandling() {
    // A copy taken now, so changes made to logFiles later are not seen by the crash handler.
    QMap<QString, QString> files;
    for (const auto& entry : logFiles) files.insert(entry.first, entry.second);
    // The database lies beside the data folder, not in it: with a data folder of /data/Org/App it
    // is /data/Org/crashdb.
    Base::CrashDump::init(dataFolder() + QStringLiteral("/../crashdb"),
                          link(&Feedback::Links::crashReportUrl), files);
    Base::CrashDump::start(requestsPool, link(&Feedback::Links::crashReportSettingsUrl));
}

// Analytics is made first, as the steps after it may report events. The initSingletons hook comes
// last, so the derived levels can build on the services made here.
void AppInitializer::createSingletons() {
    Feedback::Analytics::create(requestsPool, QString(), Feedback::Analytics::clientId(),
                                QCoreApplication::applicationName(), versionWithSuffix(),
                                Feedback::Analytics::Backends(Feedback::Analytics::CorvaneBackend));
    // The lambda captures nothing and calls a static function, so it holds no reference to this
    // object and may outlive it.
    SoftwareUpdate::Manager::setEventSink(
        [](const QString& category, const QString& action, const QString& label) {
            Feedback::Analytics::addEvent(category, action, label);
        });
    Feedback::ABTesting::create(-1);
    Agreement::Manager::create(record.applicationId, QStringLiteral("eula"), quint8(1));
    Feedback::reportLaunchStatistics(!updateParameters->isUpdated(), true);
    // An installer's start leaves its own folder unregistered.
    if (!updateParameters->isInstallRequested()) Feedback::registerApplicationDirectory();
    initSingletons();
}

void AppInitializer::setLibraryPaths() {
    // The folder of the executable is known only once the application object exists.
    // addLibraryPath puts a path at the front, so paths that initPaths adds the same way are
    // searched before this one.
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).absolutePath());
    initPaths();
}

// The controller is made before install() is called, so it is there for whatever the installer
// reports from its first step. It was handed the installer and therefore goes first after the
// loop.
int AppInitializer::runInstaller() {
    QSharedPointer<SoftwareUpdate::Installer> installer(
        new SoftwareUpdate::Installer(updateParameters, record.installationId));
    // Queued: a quit asked for before the loop runs would be lost.
    QObject::connect(installer.data(), &SoftwareUpdate::Installer::quitRequested, application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    auto controller = std::make_unique<SoftwareUpdate::InstallerController>(
        installer, link(&Feedback::Links::siteUrl), link(&Feedback::Links::supportMailUrl));
    installer->install();
    const int result = QApplication::exec();
    controller.reset();
    installer.reset();
    return result;
}

QString AppInitializer::feedLocation(const QCommandLineOption& option,
                                     const QString& fallback) const {
    return parser.isSet(option) ? parser.value(option) : fallback;
}

int AppInitializer::runNormal() {
    const QString appcast = feedLocation(appcastOption(), link(&Feedback::Links::appcastUrl));
    const QString messages = feedLocation(messagesOption(), link(&Feedback::Links::messagesUrl));
    const QString news = feedLocation(newsOption(), link(&Feedback::Links::newsUrl));

    // The context is dereferenced here, so a null one given to the constructor must not get this
    // far.
    QSharedPointer<SoftwareUpdate::Manager> manager(new SoftwareUpdate::Manager(
        record.applicationId, QCoreApplication::applicationName(),
        QCoreApplication::applicationVersion(), appcast, *httpContext, requestsPool));
    QObject::connect(manager.data(), &SoftwareUpdate::Manager::quitRequested, application,
                     &QCoreApplication::quit);

    Feedback::MessageCenter::Context feed;
    feed.url = messages;
    feed.productWord = record.shortName;
    // The message feed gets the plain version, without the suffix that versionWithSuffix adds.
    feed.version = record.applicationVersion;
    feed.platform = Base::Platform::platform();
    feed.runCount = Feedback::runCount();
    auto messageCenter = std::make_unique<Feedback::MessageCenter>(requestsPool, feed);

    // Switched off before the controller and the main loop get the manager; runMainLoop is handed
    // the manager and can switch it on.
    manager->setAutoUpdateAvailable(false);

    auto newsCenter = std::make_unique<Feedback::NewsCenter>(requestsPool, news);

    auto controller = std::make_unique<SoftwareUpdate::ManagerController>(
        manager, link(&Feedback::Links::siteUrl), link(&Feedback::Links::supportMailUrl));

    // The three objects are passed by reference, so the hook may reset them or take them over. The
    // resets below then find null and do nothing.
    const int result = runMainLoop(manager, messageCenter, newsCenter);

    // The controller was made with the manager, so it goes first and the manager last. All are
    // gone before the destructor deletes the application object.
    controller.reset();
    messageCenter.reset();
    newsCenter.reset();
    manager.reset();
    return result;
}

}  // namespace AppUtils
