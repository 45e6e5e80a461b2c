#include "app/viewmodels/Music.h"

#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/FileStates.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"

#include <QFileInfo>
#include <QSettings>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>

namespace ViewModel {

namespace {

const QString kFilePathKey = QStringLiteral("Music/filePath");

void storeFilePath(const QString& path) {
    QSettings().setValue(kFilePathKey, path);
}

// Lets go of `track` on a thread of its own: the close of a file on a share
// that stopped answering holds that thread only.
void releaseAside(corvane::media::audio_track_ptr track) {
    if (!track) return;
    // Only the new thread lets go of the track; the caller's copy of the
    // box goes first or holds nothing but the box.
    const auto box = std::make_shared<corvane::media::audio_track_ptr>(std::move(track));
    Base::DetachedThread::start([box] { box->reset(); });
}

}  // namespace

// The engine's track changes, one after another on a detached thread while
// there are any. A track the lane lets go of closes on a thread of its own:
// a close that a share which stopped answering holds holds no later change.
struct Music::Lane {
    using Task = std::function<void(Lane&)>;

    std::mutex mutex;
    std::deque<Task> tasks;
    bool running = false;
    // The track the engine was given last; the lane's tasks only.
    corvane::media::audio_track_ptr current;
    // Opened tracks not handed on yet, by request; the lane's tasks only.
    std::map<corvane::media::audio_track_request_t, corvane::media::audio_track_ptr> opened;

    static void post(const std::shared_ptr<Lane>& lane, Task task) {
        {
            std::lock_guard<std::mutex> lock(lane->mutex);
            lane->tasks.push_back(std::move(task));
            if (lane->running) return;
            lane->running = true;
        }
        Base::DetachedThread::start([lane] {
            for (;;) {
                Task next;
                {
                    std::lock_guard<std::mutex> lock(lane->mutex);
                    if (lane->tasks.empty()) {
                        lane->running = false;
                        return;
                    }
                    next = std::move(lane->tasks.front());
                    lane->tasks.pop_front();
                }
                next(*lane);
            }
        });
    }
};

Music::Music(const corvane::media::slideshow2::slideshow_ptr& slideshow,
             const QSharedPointer<FileStates>& files)
    : slideshow_(slideshow),
      files_(files ? files : QSharedPointer<FileStates>::create()),
      lane_(std::make_shared<Lane>()) {
    connect(files_.data(), &FileStates::changed, this, &Music::onFilesChanged);
    const QString remembered = QSettings().value(kFilePathKey, QString()).toString();
    if (remembered.isEmpty()) return;
    // Looked at off the GUI thread: until the answer the choice is loading.
    filePath_ = remembered;
    loading_ = true;
    restoring_ = true;
    const auto looked =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&Music::onRememberedLooked, this));
    Base::DetachedThread::start([remembered, looked] {
        looked(remembered, int(FileLook::look({remembered}, false)[0].kind));
    });
}

Music::~Music() {
    files_->disconnect(this);
    files_->setWatched(this, {});
    // The lane's tracks go off the GUI thread; the engine keeps its own.
    Lane::post(lane_, [](Lane& lane) {
        releaseAside(std::move(lane.current));
        for (auto& opened : lane.opened) releaseAside(std::move(opened.second));
        lane.opened.clear();
    });
}

void Music::onRememberedLooked(const QString& path, int kind) {
    if (!restoring_ || path != filePath_) return;
    restoring_ = false;
    files_->tell(path, FileStates::stateOf(FileLook::Kind(kind)));
    if (kind == FileLook::NotThere || kind == FileLook::NotAnswering) {
        // A drive not plugged in, a file moved away, a share that does
        // not answer: the choice waits for it.
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << "music " << path.toStdString()
            << (kind == FileLook::NotThere ? " is not there" : " does not answer")
            << "; it stays chosen";
        setMissing(true);
        setLoading(false);
        return;
    }
    filePath_.clear();
    loading_ = false;
    choose(path);
    if (!loading_) emit openingChanged();
}

bool Music::ready() const {
    return !loading() && (filePath_.isEmpty() || !missing_);
}

void Music::setEngineTrack(corvane::media::audio_track_request_t opened, const QString& file) {
    const bool wasLoading = loading();
    ++swaps_;
    swapFiles_.push_back(file);
    if (!wasLoading) emit loadingChanged();
    const auto done =
        Base::DetachedThread::delivering(Base::Dispatch::bind(&Music::onEngineTrackSet, this));
    Lane::post(lane_, [slideshow = slideshow_, opened, done](Lane& lane) {
        corvane::media::audio_track_ptr track;
        const auto found = lane.opened.find(opened);
        if (found != lane.opened.end()) {
            track = found->second;
            lane.opened.erase(found);
        }
        corvane::media::audio_track_ptr replaced = std::move(lane.current);
        lane.current = track;
        slideshow->set_audio_track(track);
        track.reset();
        releaseAside(std::move(replaced));
        done();
    });
}

void Music::onEngineTrackSet() {
    --swaps_;
    if (!swapFiles_.empty()) {
        engineFile_ = swapFiles_.front();
        swapFiles_.pop_front();
    }
    if (!loading()) emit loadingChanged();
}

void Music::setMissing(bool missing) {
    if (missing == missing_) return;
    missing_ = missing;
    files_->setWatched(this, missing_ ? QStringList{filePath_} : QStringList());
    emit missingChanged();
    updateNotAnswering();
}

void Music::updateNotAnswering() {
    const bool notAnswering = missing_ && files_->state(filePath_) == FileStates::NotAnswering;
    if (notAnswering == notAnswering_) return;
    notAnswering_ = notAnswering;
    emit notAnsweringChanged();
}

void Music::setFileGone(const QString& path) {
    if (path.isEmpty() || path != filePath_ || missing_ || locked_) return;
    BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
        << "music " << path.toStdString() << " is gone; it stays chosen";
    files_->tell(path, FileStates::Missing);
    setEngineTrack(0);
    // An open still running is of the file that went.
    if (request_ != 0) {
        request_ = 0;
        setLoading(false);
    }
    setMissing(true);
}

void Music::setFileNotAnswering(const QString& path) {
    if (path.isEmpty() || path != filePath_ || locked_) return;
    files_->tell(path, FileStates::NotAnswering);
    if (missing_) return;
    BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
        << "music " << path.toStdString() << " does not answer; it stays chosen";
    // An open still running waits on the same silent share.
    if (request_ != 0) {
        request_ = 0;
        setLoading(false);
    }
    setMissing(true);
}

void Music::setLocked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    if (!locked_) onFilesChanged({filePath_});
}

void Music::onFilesChanged(const QStringList& paths) {
    if (!missing_ || !paths.contains(filePath_)) return;
    updateNotAnswering();
    if (files_->state(filePath_) != FileStates::Ready) return;
    if (locked_) {
        // The render holds the engine's track as it was.
        BOOST_LOG_SEV(logger_, corvane::log_severity::info)
            << "music " << filePath_.toStdString() << " is back; it opens once the render ended";
        return;
    }
    BOOST_LOG_SEV(logger_, corvane::log_severity::info)
        << "music " << filePath_.toStdString() << " is back";
    const QString path = filePath_;
    filePath_.clear();
    setMissing(false);
    choose(path);
}

QString Music::fileName() const {
    return QFileInfo(filePath_).fileName();
}

void Music::clear() {
    setFilePath(QString());
}

void Music::setLoading(bool loading) {
    const bool wasLoading = this->loading();
    const bool wasOpening = loading_;
    loading_ = loading;
    if (this->loading() != wasLoading) emit loadingChanged();
    if (loading_ != wasOpening) emit openingChanged();
}

void Music::setFilePath(const QString& path) {
    if (path == filePath_) return;
    if (locked_) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << "the music is locked for a render; no change";
        return;
    }
    choose(path);
}

void Music::choose(const QString& path) {
    if (path == filePath_) return;
    restoring_ = false;
    setMissing(false);
    filePath_.clear();
    // The music goes at once; its file closes off the GUI thread.
    setEngineTrack(0);
    filePath_ = path;
    if (!path.isEmpty()) {
        const auto lane = lane_;
        const auto opened =
            Base::DetachedThread::delivering(Base::Dispatch::bind(&Music::onTrackOpened, this));
        // The track stays with the lane; the GUI thread learns only whether
        // there is one, and for a file that did not open whether it is there.
        const corvane::media::audio_track_tagged_completion completion =
            [lane, opened, path](corvane::media::audio_track_ptr track,
                                 corvane::media::audio_track_request_t request) {
                const bool isTrack = static_cast<bool>(track);
                Lane::post(lane, [track, request](Lane& l) mutable {
                    if (track) l.opened[request] = std::move(track);
                });
                const bool found =
                    isTrack || FileLook::look({path}, false)[0].kind != FileLook::NotThere;
                opened(isTrack, found, request);
            };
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

void Music::onTrackOpened(bool opened, bool found, corvane::media::audio_track_request_t request) {
    if (request != request_) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::debug)
            << "Dropped the result of a superseded music open";
        if (opened)
            Lane::post(lane_, [request](Lane& lane) {
                const auto found = lane.opened.find(request);
                if (found == lane.opened.end()) return;
                releaseAside(std::move(found->second));
                lane.opened.erase(found);
            });
        return;
    }
    request_ = 0;
    const QString refused = opened ? QString() : filePath_;
    if (opened)
        setEngineTrack(request, filePath_);
    else
        choose(QString());
    storeFilePath(filePath_);
    setLoading(false);
    if (!refused.isEmpty()) emit fileRefused(refused, found);
}

}  // namespace ViewModel
