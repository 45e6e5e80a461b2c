// Shared helpers of the view-model tests: bounded waits that keep the event
// loop turning, the engine slideshow as the application makes it, the photo
// provider, and photos and music generated once per build.
#pragma once

#include "support/QtPrinters.h"
#include "support/TestData.h"

#include "base/FileSystem.h"
#include "base/ImageProvider.h"

#include <corvane/media/audio_format.h>
#include <corvane/media/media_source.h>
#include <corvane/media_settings.h>
#include <corvane/slideshow2/slideshow.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

// Bound of every wait for a worker's result: generous for sanitizer builds
// on a loaded machine, and still a failure rather than a hang.
constexpr int waitMs = 60000;

inline QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One stored slide: its photo path and settings text.
using Entry = std::pair<QString, QString>;

// The entries of a storyboard file whose elements are "Slides"/"Slide";
// false when it does not parse as one.
inline bool readEntries(const QString& path, std::vector<Entry>* entries) {
    QDomDocument document;
    if (!document.setContent(contentOf(path))) return false;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QStringLiteral("Slides")) return false;
    entries->clear();
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QStringLiteral("Slide")) return false;
        entries->emplace_back(e.attribute(QStringLiteral("filePath")),
                              e.attribute(QStringLiteral("settings")));
    }
    return true;
}

// Decodes the whole file; the decoder's complaints, or "" when there are none.
inline QString decodeErrors(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!process.waitForFinished(waitMs)) return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode() == 0 ? errors : QStringLiteral("failed: ") + errors;
}

// Turns the event loop until `condition` holds; false after waitMs.
inline bool waitFor(const std::function<bool()>& condition, int limitMs = waitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

// The engine slideshow with the settings the main view model gives it;
// `loaders` photo-loader threads.
inline corvane::media::slideshow2::slideshow_ptr makeSlideshow(int loaders = 2) {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("thumbnail-max-side-length", "180");
    settings->set("correct-orientation", "1");
    settings->set("hardware-concurrency", std::to_string(loaders));
    return corvane::media::slideshow2::gil_slideshow::create(settings);
}

inline QSharedPointer<Base::Qml::ImageProvider> makePhotoProvider() {
    return QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio);
}

// The sample rate of the music the slideshow plays now (44100 for its
// silence when it has none).
inline int musicSampleRate(const corvane::media::slideshow2::slideshow_ptr& slideshow) {
    const auto source = slideshow->av_source()->audio_source();
    return source && source->format() ? source->format()->sample_rate() : -1;
}

// A photo of 240 x 120: red on the left half, blue on the right.
inline std::string makePhoto(corvane_test::GeneratedFolder& folder, const std::string& name) {
    return folder.make(
        name, "convert -size 120x120 xc:red -size 120x120 xc:blue +append -quality 95 {out}");
}

// The same photo tagged with EXIF orientation 6 (to be turned clockwise).
inline std::string makeTurnedPhoto(corvane_test::GeneratedFolder& folder, const std::string& name) {
    makePhoto(folder, "source-" + name);
    return folder.make(
        name, "exiftool -q -Orientation#=6 -o {out} " + folder.quoted_source("source-" + name));
}

inline QString qt(const std::string& path) {
    return QString::fromStdString(path);
}

// A fresh settings file for each test of a process, and no storyboard file
// left in the application's data folder (a storyboard without its settings
// entry restores the newest one there).
inline void clearSettings() {
    QSettings settings;
    settings.clear();
    settings.sync();
    const QString data =
        Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, false);
    if (data.isEmpty()) return;
    const QDir folder(data);
    for (const QString& name : folder.entryList({QStringLiteral("*.xml")}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

}  // namespace app_test
