#include "app/viewmodels/Music.h"

#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/FileLookout.h"

#include "base/Dispatch.h"

#include <QFileInfo>
#include <QSettings>

#include <exception>

namespace ViewModel {

namespace {

const QString kFilePathKey = QStringLiteral("Music/filePath");

// How often a missing music file is looked for.
constexpr int kMusicCheckMs = 2000;

void storeFilePath(const QString& path) {
    QSettings().setValue(kFilePathKey, path);
}

}  // namespace

Music::Music(const corvane::media::slideshow2::slideshow_ptr& slideshow)
    : slideshow_(slideshow), lookout_(new FileLookout(kMusicCheckMs, this)) {
    connect(lookout_, &FileLookout::found, this, &Music::reopenMissing);
    const QString remembered = QSettings().value(kFilePathKey, QString()).toString();
    if (!remembered.isEmpty()) {
        const FileLook::Kind kind = FileLook::look({remembered}, false)[0].kind;
        if (kind == FileLook::NotThere || kind == FileLook::NotAnswering) {
            // A drive not plugged in, a file moved away, a share that does
            // not answer: the choice waits for it.
            BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
                << "music " << remembered.toStdString()
                << (kind == FileLook::NotThere ? " is not there" : " does not answer")
                << "; it stays chosen";
            filePath_ = remembered;
            setMissing(true);
            return;
        }
    }
    setFilePath(remembered);
}

void Music::setMissing(bool missing) {
    if (missing == missing_) return;
    missing_ = missing;
    lookout_->setPaths(missing_ ? QStringList{filePath_} : QStringList());
    emit missingChanged();
}

void Music::setFileGone(const QString& path) {
    if (path.isEmpty() || path != filePath_ || missing_) return;
    BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
        << "music " << path.toStdString() << " is gone; it stays chosen";
    slideshow_->set_audio_track(corvane::media::audio_track_ptr());
    // An open still running is of the file that went.
    if (request_ != 0) {
        request_ = 0;
        setLoading(false);
    }
    setMissing(true);
}

void Music::reopenMissing(const QStringList& found) {
    if (!missing_ || !found.contains(filePath_)) return;
    BOOST_LOG_SEV(logger_, corvane::log_severity::info)
        << "music " << filePath_.toStdString() << " is back";
    const QString path = filePath_;
    filePath_.clear();
    setMissing(false);
    setFilePath(path);
}

QString Music::fileName() const {
    return QFileInfo(filePath_).fileName();
}

void Music::clear() {
    setFilePath(QString());
}

void Music::setLoading(bool loading) {
    loading_ = loading;
    emit loadingChanged();
}

void Music::setFilePath(const QString& path) {
    if (path == filePath_) return;
    setMissing(false);
    filePath_.clear();
    slideshow_->set_audio_track(corvane::media::audio_track_ptr());
    filePath_ = path;
    if (!path.isEmpty()) {
        const corvane::media::audio_track_tagged_completion completion =
            Base::Dispatch::bind(&Music::onTrackOpened, this);
        try {
            request_ = corvane::media::open_audio_track_async_tagged(path.toUtf8().constData(),
                                                                     nullptr, true, completion);
            setLoading(true);
        } catch (const std::exception& e) {
            BOOST_LOG_SEV(logger_, corvane::log_severity::error)
                << "Cannot start opening the music: " << e.what();
            filePath_.clear();
        }
    }
    if (filePath_.isEmpty()) {
        // An open still running belongs to an earlier choice now.
        if (request_ != 0) {
            request_ = 0;
            setLoading(false);
        }
        storeFilePath(QString());
    }
    emit filePathChanged();
    emit fileNameChanged();
    emit clearEnabledChanged();
}

void Music::onTrackOpened(corvane::media::audio_track_ptr track,
                          corvane::media::audio_track_request_t request) {
    if (request != request_) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::debug)
            << "Dropped the result of a superseded music open";
        return;
    }
    request_ = 0;
    const QString refused = track ? QString() : filePath_;
    if (track)
        slideshow_->set_audio_track(track);
    else
        setFilePath(QString());
    storeFilePath(filePath_);
    setLoading(false);
    if (!refused.isEmpty())
        emit fileRefused(refused, FileLook::look({refused}, false)[0].kind != FileLook::NotThere);
}

}  // namespace ViewModel
