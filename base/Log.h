// Application-side logging: the one-time set-up of the "app" log file with
// per-channel levels, the static Log facade that any thread may write
// through, and Base::Logger, the logger base of application components.
// The log machinery itself (core, filter, sinks) belongs to the media
// library (corvane/log_setup.h, corvane/log_sources.h).
#pragma once

#include "base/MetaTypes.h"

#include <corvane/log_sources.h>

#include <boost/core/demangle.hpp>

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <typeinfo>

namespace Base {

class Log : public QObject {
    Q_OBJECT

public:
    // The media library's severities, passed on unchanged.
    enum Level {
        TraceLevel = 0,
        DebugLevel = 1,
        InfoLevel = 2,
        WarningLevel = 3,
        ErrorLevel = 4,
        FatalLevel = 5
    };
    Q_ENUM(Level)

    // GUI thread, once at start-up, after the application object exists.
    // Each filter is "channel" or "channel=level" (level words: trace/t,
    // debug/d, info/i, warning/w, error/e, fatal/f; anything else is trace).
    // Opens "app_<time>.log" in the writable local data folder; records of
    // channels without a level of their own pass from debug up.
    static void init(const QStringList& filters);
    // The object made by the last init, null before.
    static Log* instance();
    // Path of the current "app" file, empty before init.
    static QString currentLogFilePath();
    // Disables logging and writes out every sink; later records are dropped.
    static void shutdown();

    // Level of a filter's level word (case-sensitive); TraceLevel otherwise.
    static Level levelFromWord(const QString& word);

    // Writers, callable from any thread. The "where" forms name the writing
    // class, which becomes the record's "Class".
    Q_INVOKABLE static void write(const QString& message, Level level = InfoLevel);
    Q_INVOKABLE static void write(const QString& where, const QString& message,
                                  Level level = InfoLevel);
    Q_INVOKABLE static void fatal(const QString& message);
    Q_INVOKABLE static void fatal(const QString& where, const QString& message);
    Q_INVOKABLE static void error(const QString& message);
    Q_INVOKABLE static void error(const QString& where, const QString& message);
    Q_INVOKABLE static void warning(const QString& message);
    Q_INVOKABLE static void warning(const QString& where, const QString& message);
    Q_INVOKABLE static void info(const QString& message);
    Q_INVOKABLE static void info(const QString& where, const QString& message);
    Q_INVOKABLE static void debug(const QString& message);
    Q_INVOKABLE static void debug(const QString& where, const QString& message);
    Q_INVOKABLE static void trace(const QString& message);
    Q_INVOKABLE static void trace(const QString& where, const QString& message);

private:
    Log() = default;
    static void writePlain(int level, const QString& message);
    static void writeRecord(int level, const std::string& where, const std::string& message);
};

// Logger base of an application component: every record it writes carries
// the channel named by `Channel` (a type with a static `name()` giving the
// channel text) and the short name of `Owner` ("Gui::Translator" gives
// "Translator") as its "Class". `Flag` is unused; `Unlocked` selects the
// media library's lock-free logger, for components used by one thread only.
template <class Channel, class Owner, bool Flag, bool Unlocked>
class Logger : public corvane::logger_t<Unlocked> {
public:
    Logger() : corvane::logger_t<Unlocked>(Channel::name(), ownerName()) {}
    virtual ~Logger() = default;

private:
    static std::string ownerName() {
        // demangle gives back the stored name when it cannot demangle.
        return corvane::short_class_name(boost::core::demangle(typeid(Owner).name()));
    }
};

}  // namespace Base
