// The start-up chain shared by every application of the family. main makes
// the most derived initializer and calls run, which parses the command line,
// makes the application object, opens the logs, hands a second start's
// arguments to the running instance, creates the process-wide services and
// then runs either the installer or the main loop. Each level below fills
// the hooks that differ between the family's members.
//
// Destruction is the end of the process's Qt life: the application object,
// created by run and deleted last by the destructor, runs the post-routines
// that delete the process-wide singletons.
//
// Main thread only; it becomes the GUI thread when run makes the
// application object.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <unordered_map>

namespace corvane {
class Log;
namespace http {
class HttpApplicationContext;
class HttpRequestsPool;
}  // namespace http
}  // namespace corvane

namespace Base {
class Application;
}

namespace Feedback {
class MessageCenter;
class NewsCenter;
}  // namespace Feedback

namespace SoftwareUpdate {
class Manager;
class Parameters;
}  // namespace SoftwareUpdate

namespace AppUtils {

struct ApplicationInfo {
    QString organizationName;
    QString applicationName;
    QString applicationVersion;
    QString applicationId;
    QString shortName;
    QString translationPrefix;
    QString linkSource;
    QString singleInstanceKey;
    QString versionSuffix;
    QString iconPath;
    QString installationId;
};

struct QStringHasher {
    std::size_t operator()(const QString& text) const { return qHash(text); }
};

class AppInitializer {
public:
    // The exit code of a run whose main view could not be shown.
    static constexpr int MainViewFailedExitCode = 1;

    virtual ~AppInitializer();
    AppInitializer(const AppInitializer&) = delete;
    AppInitializer& operator=(const AppInitializer&) = delete;

    // The start-up, the event loop and the shutdown of what the run made;
    // the process exit code. argc must outlive the initializer.
    int run(int& argc, char** argv);

    // The process-wide options, in the order they are offered.
    static const QCommandLineOption& messagesOption();
    static const QCommandLineOption& appcastOption();
    static const QCommandLineOption& localeOption();
    static const QCommandLineOption& logOption();
    static const QCommandLineOption& newsOption();

protected:
    // Applies the organisation and application names to the process at once,
    // so that what the derived levels make reads the right settings store.
    AppInitializer(const ApplicationInfo& info, corvane::http::HttpApplicationContext* httpContext,
                   QSharedPointer<corvane::http::HttpRequestsPool> requestsPool);

    virtual QList<QCommandLineOption> additionalOptions() = 0;
    virtual void initAttributes() = 0;
    virtual void initLogs() {}
    virtual void initSingletons() = 0;
    virtual void initPaths() = 0;
    virtual int runMainLoop(QSharedPointer<SoftwareUpdate::Manager>& manager,
                            std::unique_ptr<Feedback::MessageCenter>& messageCenter,
                            std::unique_ptr<Feedback::NewsCenter>& newsCenter) = 0;

    void parseCommandLine(const QStringList& arguments);

    // The media library's line log goes to the application-local data
    // folder, listed as "vqlog.log".
    void initSdkLog();
    // A line log of that name in the same folder, listed as "sdk.log".
    boost::shared_ptr<corvane::Log> openLogFile(const std::wstring& fileName);

    // The version given to analytics and usage statistics.
    QString versionWithSuffix() const;

    Base::Application* application = nullptr;
    const ApplicationInfo record;
    corvane::http::HttpApplicationContext* httpContext;
    QSharedPointer<corvane::http::HttpRequestsPool> requestsPool;
    QCommandLineParser parser;
    std::unordered_map<QString, QString, QStringHasher> logFiles;
    QSharedPointer<SoftwareUpdate::Parameters> updateParameters;

private:
    void initLogging();
    // Moves a settings file Qt cannot read aside, keeping what reads.
    void checkSettings();
    void initCrashHandling();
    void createSingletons();
    void setLibraryPaths();
    int runInstaller();
    int runNormal();
    // The option's value when it is given (even empty), else the fallback.
    QString feedLocation(const QCommandLineOption& option, const QString& fallback) const;
};

}  // namespace AppUtils
