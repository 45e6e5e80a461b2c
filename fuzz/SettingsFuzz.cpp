// Outside bytes as the settings file read back at start. After the start's
// check, every stored value reads back without Qt throwing, the slideshow
// preferences stay within their limits and the engine plays them with a
// finite duration.
#include "app/viewmodels/StoredSettings.h"
#include "base/SettingsFile.h"

#include "FuzzInput.h"

#include <corvane/media/media_source.h>
#include <corvane/slideshow2/slideshow.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

// An allocation too large comes back as null, as it does outside the
// sanitizer: Qt then throws std::bad_alloc, which is what the check handles.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

namespace slideshow2 = corvane::media::slideshow2;

// The file each input is written to. QSettings keeps what it read of a file
// until the file's time or size changes: every input gets a time of its own.
QString writeInput(const std::uint8_t* data, std::size_t size) {
    static const QString path = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                        : QDir::tempPath();
        return base + QStringLiteral("/settings-fuzz-%1.conf").arg(QCoreApplication::applicationPid());
    }();
    static qint64 count = 0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.flush();
    file.setFileTime(QDateTime::fromMSecsSinceEpoch(++count), QFileDevice::FileModificationTime);
    return path;
}

slideshow2::slideshow_ptr slideshowWithOneSlide() {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("hardware-concurrency", "1");
    slideshow2::slideshow_ptr show = slideshow2::gil_slideshow::create(settings);
    show->add_slide();
    return show;
}

bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Qt warns about every value it cannot make; a fuzz run has no use for that.
    static const bool quiet = (corvane_fuzz::quiet_logs(),
                               qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                                         const QString&) {}),
                               true);
    (void)quiet;
    static const slideshow2::slideshow_ptr show = slideshowWithOneSlide();

    const QString path = writeInput(data, size);
    const Base::SettingsSalvage salvage = Base::salvageSettingsFile(path);
    try {
        const QSettings settings(path, QSettings::IniFormat);
        QStringList problems;
        const ViewModel::SlideshowPreferences read =
            ViewModel::readSlideshowPreferences(settings, &problems);
        if (!within(read.slideDuration, ViewModel::kMinSlideDuration,
                    ViewModel::kMaxSlideDuration) ||
            !within(read.transitionDuration, 0.0, 0.5 * read.slideDuration))
            std::abort();
        show->apply_settings(ViewModel::engineSettings(read, 4.0 / 3.0));
        if (!std::isfinite(show->av_source()->video_source()->duration())) std::abort();

        for (const QString& key : settings.allKeys()) settings.value(key).toString();
    } catch (const std::exception&) {
        std::abort();
    }
    QFile::remove(path);
    if (!salvage.keptAs.isEmpty()) QFile::remove(salvage.keptAs);
    return 0;
}
