/*
 * Turns the static Log calls of the application into records of the media library's log. Each
 * writer converts its QString texts to UTF-8 and ends in one of two private functions: writePlain
 * for a bare message, writeRecord for a message with the name of the writing class. init applies
 * the channel filters, opens the file log and makes the Log object last; the writers are static
 * and never look at that object.
 */
#include "base/Log.h"

#include "base/FileSystem.h"

#include <corvane/log_setup.h>

#include <QFile>
#include <QStandardPaths>

#include <memory>

namespace Base {

namespace {

// A function-local static is built at the first call, so the holder exists whichever unit asks
// first. It owns the object: another init replaces and deletes the earlier one.
std::unique_ptr<Log>& logObject() {
    static std::unique_ptr<Log> object;
    return object;
}

// The size is passed along, so a text with a zero character inside is not cut there.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

Log::Level Log::levelFromWord(const QString& word) {
    static const struct {
        const char* full;
        const char* shortWord;
        Level level;
    } words[] = {{"trace", "t", TraceLevel}, {"debug", "d", DebugLevel},
                 {"info", "i", InfoLevel},   {"warning", "w", WarningLevel},
                 {"error", "e", ErrorLevel}, {"fatal", "f", FatalLevel}};
    // Trace is the lowest level, so an unknown word lets more of a channel through, not less.
    for (const auto& entry : words) {
        if (word == QLatin1String(entry.full) || word == QLatin1String(entry.shortWord))
            return entry.level;
    }
    return TraceLevel;
}

void Log::init(const QStringList& filters) {
    for (const QString& filter : filters) {
        if (filter.isEmpty()) continue;
        const QStringList parts = filter.split(QLatin1Char('='));
        // "net=warning" splits into "net" and "warning"; "net" alone has one part and gets trace.
        // Parts after a second "=" are ignored.
        const Level level = parts.size() < 2 ? TraceLevel : levelFromWord(parts.at(1));
        corvane::set_channel_level(utf8(parts.at(0)), level);
    }
    const QString folder = FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
    corvane::init_file_log(utf8(folder), "app", DebugLevel);
    logObject().reset(new Log);
}

Log* Log::instance() {
    return logObject().get();
}

QString Log::currentLogFilePath() {
    return QFile::decodeName(QByteArray::fromStdString(corvane::log_file_path("app")));
}

// The Log object stays, so instance() is not null afterwards.
void Log::shutdown() {
    corvane::shutdown_log();
}

void Log::writePlain(int level, const QString& message) {
    corvane::log_trivial(level, utf8(message));
}

void Log::writeRecord(int level, const std::string& where, const std::string& message) {
    corvane::log_class(level, where, message);
}

void Log::write(const QString& message, Level level) {
    writePlain(level, message);
}
void Log::write(const QString& where, const QString& message, Level level) {
    writeRecord(level, utf8(where), utf8(message));
}
void Log::fatal(const QString& message) {
    writePlain(FatalLevel, message);
}
void Log::fatal(const QString& where, const QString& message) {
    writeRecord(FatalLevel, utf8(where), utf8(message));
}
void Log::error(const QString& message) {
    writePlain(ErrorLevel, message);
}
void Log::error(const QString& where, const QString& message) {
    writeRecord(ErrorLevel, utf8(where), utf8(message));
}
void Log::warning(const QString& message) {
    writePlain(WarningLevel, message);
}
void Log::warning(const QString& where, const QString& message) {
    writeRecord(WarningLevel, utf8(where), utf8(message));
}
void Log::info(const QString& message) {
    writePlain(InfoLevel, message);
}
void Log::info(const QString& where, const QString& message) {
    writeRecord(InfoLevel, utf8(where), utf8(message));
}
void Log::debug(const QString& message) {
    writePlain(DebugLevel, message);
}
void Log::debug(const QString& where, const QString& message) {
    writeRecord(DebugLevel, utf8(where), utf8(message));
}
void Log::trace(const QString& message) {
    writePlain(TraceLevel, message);
}
void Log::trace(const QString& where, const QString& message) {
    writeRecord(TraceLevel, utf8(where), utf8(message));
}

}  // namespace Base
