#include "app/viewmodels/Convert.h"

#include "app/viewmodels/AlertSound.h"
#include "app/viewmodels/MakeEvent.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"
#include "app/viewmodels/UnfinishedRenders.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"
#include "base/FileSystem.h"
#include "base/ImageProvider.h"
#include "base/Launcher.h"
#include "base/Progress.h"

#include <corvane/media_settings.h>

#include <QPixmap>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

namespace ViewModel {

namespace {

using corvane::media::slideshow2::slideshow_produce;
using Result = slideshow_produce::Result;

// Progress is tracked in whole percent; the estimate is refreshed every two
// seconds.
constexpr int kTrackerInterval = 2000;
// How long the destructor gives a stopped render to end.
constexpr int kEndingWaitMs = 3000;

corvane::media_settings_ptr unlimitedSlides() {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("limit-slides", "-1");
    return settings;
}

Convert::Error errorOf(slideshow_produce::Result result) {
    switch (result) {
        case slideshow_produce::result_invalid_preset:
            return Convert::InvalidPreset;
        case slideshow_produce::result_audio_encoder_error:
            return Convert::FailedAudioEncoder;
        case slideshow_produce::result_video_encoder_error:
            return Convert::FailedVideoEncoder;
        case slideshow_produce::result_create_file_error:
            return Convert::FailedCreateFile;
        case slideshow_produce::result_muxer_error:
            return Convert::FailedMediaMuxer;
        case slideshow_produce::result_disk_full:
            return Convert::FailedDiskFull;
        case slideshow_produce::result_unread_photos:
            return Convert::UnreadablePhotos;
        case slideshow_produce::result_music_not_answering:
            return Convert::FilesNotAnswering;
        default:
            return Convert::FailedUnexpected;
    }
}

QStringList toStringList(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& path : paths) list << QString::fromStdString(path);
    return list;
}

}  // namespace

Convert::Convert(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                 const QSharedPointer<Storyboard>& storyboard,
                 const QSharedPointer<Settings>& settings,
                 const QSharedPointer<Base::Qml::ImageProvider>& photoProvider)
    : slideshow_(slideshow),
      storyboard_(storyboard),
      settings_(settings),
      photoProvider_(photoProvider),
      check_(new RenderCheck(this)) {
    connect(check_, &RenderCheck::progressChanged, this, &Convert::checkProgressChanged);
    connect(check_, &RenderCheck::finished, this, &Convert::onChecked);
    // From the check to the render's end the slides stay as they are, by
    // whatever path a change would come.
    // The music's track too: what the watcher finds back opens at the end.
    connect(this, &Convert::stateChanged, this, [this] {
        const bool locked = state_ == CheckState || state_ == ConvertState || state_ == PauseState;
        if (storyboard_) storyboard_->setLocked(locked);
        if (music_) music_->setLocked(locked);
    });
    if (storyboard_)
        connect(storyboard_.data(), &Storyboard::loadingChanged, this, &Convert::settleCheck);
}

void Convert::setMusic(const QSharedPointer<Music>& music) {
    if (music_) music_->disconnect(this);
    music_ = music;
    if (music_) connect(music_.data(), &Music::loadingChanged, this, &Convert::settleCheck);
}

Convert::~Convert() {
    stop();
    // Once the window is gone (the application ends): a render just stopped
    // is given a moment to remove its unfinished file, but no longer, as a
    // file that does not answer may hold it.
    if (renderEnded_.valid()) renderEnded_.wait_for(std::chrono::milliseconds(kEndingWaitMs));
}

int Convert::progress() const {
    return producer_ ? progress_ : 0;
}

qlonglong Convert::remainingTime() const {
    return tracker_ ? tracker_->remainingTime() : -1;
}

QString Convert::photoId() const {
    if (!photoId_.isEmpty()) return photoId_;
    if (storyboard_) {
        const QSharedPointer<Base::NotifyList> slides = storyboard_->slideList();
        if (slides && !slides->isEmpty()) {
            if (const auto* slide = qobject_cast<const Slide*>(slides->at(0).data()))
                return slide->photoId();
        }
    }
    return QString();
}

void Convert::setSlideIndex(int index) {
    if (index == slideIndex_) return;
    slideIndex_ = index;
    emit slideIndexChanged();
}

int Convert::slideCount() const {
    return static_cast<int>(slideshow_->slides_count());
}

void Convert::setError(Error error) {
    if (error == error_) return;
    error_ = error;
    emit errorChanged();
}

void Convert::fail(Error error) {
    state_ = ErrorState;
    error_ = error;
    emit stateChanged();
    emit errorChanged();
}

void Convert::setUnreadPhotos(const QStringList& photos, const QStringList& damaged,
                              const QString& music, const QStringList& stalled,
                              const QStringList& notAnswering, const QString& notAnsweringMusic,
                              const QString& stalledMusic) {
    if (photos == unreadPhotos_ && damaged == damagedPhotos_ && music == missingMusic_ &&
        stalled == stalledPhotos_ && notAnswering == notAnsweringPhotos_ &&
        notAnsweringMusic == notAnsweringMusic_ && stalledMusic == stalledMusic_)
        return;
    unreadPhotos_ = photos;
    damagedPhotos_ = damaged;
    missingMusic_ = music;
    stalledPhotos_ = stalled;
    notAnsweringPhotos_ = notAnswering;
    notAnsweringMusic_ = notAnsweringMusic;
    stalledMusic_ = stalledMusic;
    emit unreadPhotosChanged();
}

void Convert::setOutputProblem(const QString& folder, const QString& problem) {
    if (folder == outputFolder_ && problem == outputProblem_) return;
    outputFolder_ = folder;
    outputProblem_ = problem;
    emit outputProblemChanged();
}

int Convert::checkedPhotos() const {
    return check_->checked();
}

int Convert::photosToCheck() const {
    return check_->total();
}

Convert::CheckWait Convert::checkWait() const {
    if (checkOutcome_) {
        if (storyboard_ && storyboard_->loading()) return OpenPhotos;
        if (music_ && !music_->opening() && !music_->lettingGo().isEmpty()) return LetGoMusic;
        return OpenMusic;
    }
    if (check_->checked() < check_->total()) return CheckPhotos;
    return check_->filesStep() == RenderCheck::MusicStep && !checkedMusic_.isEmpty()
               ? CheckMusic
               : CheckOutputFolder;
}

QString Convert::heldMusic() const {
    return music_ ? music_->lettingGo() : QString();
}

void Convert::start() {
    if (state_ != StopState || slideCount() == 0) return;

    // A photo deleted or damaged since it was added would render as black
    // seconds, music gone as silence: the files are checked first, off the
    // GUI thread, since reading every photo takes long and a folder on the
    // network may hang.
    QStringList photos;
    // Files the window waits on since their drive or share does not answer:
    // a look at them would wait for the answer bound, or for good.
    QStringList notAnswering;
    if (const QSharedPointer<Base::NotifyList> slides =
            storyboard_ ? storyboard_->slideList() : QSharedPointer<Base::NotifyList>()) {
        for (const Base::NotifyList::Item& item : *slides)
            if (const auto* slide = qobject_cast<const Slide*>(item.data())) {
                photos << slide->filePath();
                if (slide->state() == Slide::WaitingState) notAnswering << slide->filePath();
            }
    }
    setUnreadPhotos({});
    setOutputProblem(settings_->outputFolder(), QString());
    // A cancelled render's late result must not end this check.
    ++renderCount_;
    state_ = CheckState;
    checkedList_ = photos;
    checkedMusic_ = music_ ? music_->filePath() : QString();
    if (music_ && music_->notAnswering()) notAnswering << checkedMusic_;
    checkOutcome_.reset();
    check_->start(photos, checkedMusic_, outputFolder_, settings_->slideshowName(),
                  settings_->fileExtension(), notAnswering);
    emit stateChanged();
}

void Convert::onChecked(const RenderCheck::Outcome& outcome) {
    if (state_ != CheckState) return;
    BOOST_LOG_SEV(logger_, corvane::log_severity::info)
        << "Checked the render's files; photos read: " << outcome.photosRead;
    checkOutcome_ = std::make_unique<RenderCheck::Outcome>(outcome);
    emit checkProgressChanged();
    settleCheck();
}

void Convert::settleCheck() {
    if (state_ != CheckState || !checkOutcome_) return;
    // Photos and music still opening were opened before the check: the
    // render waits for them rather than drawing black or silence.
    if ((storyboard_ && storyboard_->loading()) || (music_ && music_->loading())) {
        emit checkProgressChanged();
        return;
    }
    RenderCheck::Outcome outcome = *checkOutcome_;
    checkOutcome_.reset();
    // The render holds the engine's slides and track as they are now:
    // a slide or music not open from its file (waiting for it, or failed)
    // would be black or silent, and is named as the check's findings are.
    if (const QSharedPointer<Base::NotifyList> slides =
            storyboard_ ? storyboard_->slideList() : QSharedPointer<Base::NotifyList>()) {
        QSet<QString> named(outcome.missingPhotos.cbegin(), outcome.missingPhotos.cend());
        named.unite(QSet<QString>(outcome.damagedPhotos.cbegin(), outcome.damagedPhotos.cend()));
        named.unite(
            QSet<QString>(outcome.notAnsweringPhotos.cbegin(), outcome.notAnsweringPhotos.cend()));
        for (const Base::NotifyList::Item& item : *slides) {
            const auto* slide = qobject_cast<const Slide*>(item.data());
            if (!slide || slide->state() == Slide::DoneState) continue;
            const QString path = slide->filePath();
            if (named.contains(path)) continue;
            named.insert(path);
            if (slide->state() == Slide::ErrorState)
                outcome.damagedPhotos << path;
            else if (slide->state() == Slide::MissingState)
                outcome.missingPhotos << path;
            else
                // Waiting for its drive or share, or still looked at: it is
                // there for all the window knows.
                outcome.notAnsweringPhotos << path;
        }
    }
    const bool musicNamed = !outcome.missingMusic.isEmpty() || !outcome.notAnsweringMusic.isEmpty();
    if (music_ && !musicNamed && !music_->ready()) {
        if (music_->notAnswering())
            outcome.notAnsweringMusic = music_->filePath();
        else
            outcome.missingMusic = music_->filePath();
    }
    if (music_ && music_->filePath() != checkedMusic_ && outcome.missingMusic.isEmpty() &&
        outcome.notAnsweringMusic.isEmpty())
        outcome.missingMusic = checkedMusic_;

    QHash<QString, int> refused;
    for (const QString& photo : outcome.missingPhotos) refused.insert(photo, Slide::NotFound);
    for (const QString& photo : outcome.damagedPhotos) refused.insert(photo, Slide::Damaged);
    for (const QString& photo : outcome.notAnsweringPhotos)
        refused.insert(photo, Slide::NotAnswering);
    if (storyboard_) storyboard_->markChecked(checkedList_, refused);
    checkedList_.clear();
    if (outcome.clear()) {
        startRender(outcome.outputPath);
        return;
    }
    refuse(outcome);
}

void Convert::refuse(const RenderCheck::Outcome& outcome) {
    const QStringList unread = outcome.missingPhotos + outcome.damagedPhotos;
    setUnreadPhotos(unread, outcome.damagedPhotos, outcome.missingMusic, QStringList(),
                    outcome.notAnsweringPhotos, outcome.notAnsweringMusic);
    setOutputProblem(outputFolder_, outcome.outputProblem);
    if (!unread.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "Photos are missing or damaged: " << unread.join(", ").toStdString();
    if (!outcome.notAnsweringPhotos.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "The drive or share of photos does not answer: "
            << outcome.notAnsweringPhotos.join(", ").toStdString();
    if (!outcome.missingMusic.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "The music is missing or not open: " << outcome.missingMusic.toStdString();
    if (!outcome.notAnsweringMusic.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "The drive or share of the music does not answer: "
            << outcome.notAnsweringMusic.toStdString();
    if (!outcome.outputProblem.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "Cannot create a file in the output folder " << outputFolder_.toStdString() << ": "
            << outcome.outputProblem.toStdString();
    const bool notAnswering =
        !outcome.notAnsweringPhotos.isEmpty() || !outcome.notAnsweringMusic.isEmpty();
    fail(!outcome.missingPhotos.isEmpty()   ? MissingPhotos
         : !outcome.damagedPhotos.isEmpty() ? UnreadablePhotos
         : notAnswering                     ? FilesNotAnswering
         : !outcome.missingMusic.isEmpty()  ? MissingMusic
                                            : FailedCreateFile);
    // Unlocked now: music the check found gone waits for its file, music
    // whose share does not answer for its share.
    if (music_ && !outcome.missingMusic.isEmpty()) music_->setFileGone(outcome.missingMusic);
    if (music_ && !outcome.notAnsweringMusic.isEmpty())
        music_->setFileNotAnswering(outcome.notAnsweringMusic);
}

void Convert::startRender(const QString& path) {
    if (path.isEmpty()) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "No free file name for the slideshow in " << outputFolder_.toStdString();
        fail(FailedCreateFile);
        return;
    }
    const int slides = slideCount();

    const QString preset = settings_->presetName();
    sendMakeStartEvent(preset, slides);

    corvane::media_settings_ptr renderSettings = corvane::media_settings::create();
    renderSettings->set("produce-preset", preset.toUtf8().toStdString());
    renderSettings->set("limit-slides", "-1");

    // The check found the name, off the GUI thread.
    resultPath_ = path;
    // The music stays as the check found it until the render ends.
    renderedMusic_ = music_ ? music_->filePath() : QString();
    corvane::media::slideshow2::slideshow_produce_ptr producer;
    try {
        producer = corvane::media::slideshow2::slideshow_produce_creator(
            slideshow_, resultPath_.toUtf8().toStdString(), renderSettings);
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "Cannot create the renderer: " << e.what();
        fail(FailedUnexpected);
        return;
    } catch (...) {
        fail(FailedUnexpected);
        return;
    }

    // Recorded while it may exist: should the application end before the
    // render, the next start removes it. The line is written off this
    // thread, and the render starts only once it is there: an end in between
    // leaves a line naming a file never made, never a file that no line
    // names. The check's state lasts until then. Reports of an earlier
    // render still queued when this one starts belong to a producer that is
    // gone: a late result must not release this one.
    const quint64 render = ++renderCount_;
    recordingProducer_ = producer;
    const QString partial = QString::fromStdString(producer->partial_path());
    const auto recorded =
        Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
            this, [this, render, partial] { beginRender(render, partial); }));
    Base::DetachedThread::start([partial, recorded] {
        if (!partial.isEmpty()) UnfinishedRenders::add(partial);
        recorded();
    });
}

namespace {

// The record's line of a render that will not write its file goes, off the
// GUI thread.
void forgetPartial(const QString& partial) {
    if (!partial.isEmpty())
        Base::DetachedThread::start([partial] { UnfinishedRenders::remove(partial); });
}

}  // namespace

void Convert::beginRender(quint64 render, const QString& partial) {
    if (render != renderCount_ || state_ != CheckState || !recordingProducer_) {
        // Stopped, or followed by another start, while its line was written.
        if (render == renderCount_) recordingProducer_.reset();
        forgetPartial(partial);
        return;
    }
    producer_ = std::move(recordingProducer_);
    // The render's thread may outlive this object and the application.
    const auto progressed =
        Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
            this, [this, render](double progress, corvane::media::video_data_ptr photo) {
                if (render == renderCount_) onConversionProgressChanged(progress, photo);
            }));
    const auto finished = Base::DetachedThread::delivering(
        Base::Dispatch::executableInContextThread(this, [this, render](Result result) {
            // A stopped render may have ended otherwise before it saw the
            // stop: it is cancelled all the same.
            if (render == renderCount_)
                onConversionFinished(render == stoppedRender_ ? slideshow_produce::result_cancelled
                                                              : result);
        }));
    const auto ended = std::make_shared<std::promise<void>>();
    renderEnded_ = ended->get_future().share();
    try {
        producer_->start(progressed, [ended, finished, partial](Result result) {
            // The partial file is gone, renamed or removed.
            if (!partial.isEmpty()) UnfinishedRenders::remove(partial);
            ended->set_value();
            finished(result);
        });
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "Cannot start the renderer: " << e.what();
        producer_.reset();
        forgetPartial(partial);
        fail(FailedUnexpected);
        return;
    }

    tracker_ = std::make_unique<Base::Progress>(0, 100, kTrackerInterval, 0);
    connect(tracker_.get(), &Base::Progress::remainingTimeChanged, this,
            &Convert::remainingTimeChanged);
    tracker_->start();

    progress_ = 0;
    slideIndex_ = 0;
    emit progressChanged();
    emit slideIndexChanged();
    setPreviewImage(QImage());
    state_ = ConvertState;
    emit stateChanged();
}

void Convert::pause() {
    if (state_ == PauseState) {
        if (producer_) producer_->resume();
        if (tracker_) tracker_->start();
        state_ = ConvertState;
    } else if (state_ == ConvertState) {
        if (producer_) producer_->pause();
        if (tracker_) tracker_->stop();
        state_ = PauseState;
    } else {
        return;
    }
    emit stateChanged();
}

void Convert::cancelProducer() {
    check_->cancel();
    checkOutcome_.reset();
    // A render waiting for its record's line never starts.
    recordingProducer_.reset();
    // Returns at once: the render's thread may be held by a file that does
    // not answer, and ends later.
    if (producer_) {
        producer_->cancel();
        stoppedRender_ = renderCount_;
    }
    tracker_.reset();
}

void Convert::stop() {
    if (state_ == StopState) return;
    cancelProducer();
    state_ = StopState;
    emit stateChanged();
}

void Convert::reset() {
    cancelProducer();
    setUnreadPhotos({});
    state_ = StopState;
    error_ = FailedUnexpected;
    emit stateChanged();
    emit errorChanged();
}

bool Convert::openResult() {
    return askDesktopForResult(false);
}

bool Convert::showResult() {
    return askDesktopForResult(true);
}

bool Convert::askDesktopForResult(bool folder) {
    const auto done = [this, folder, path = resultPath_](int error) {
        if (error != 0)
            emit resultNotOpened(folder, path, error == ENOENT,
                                 error == EPIPE || !Base::Launcher::available());
    };
    const bool asked =
        !resultPath_.isEmpty() && (folder ? Base::FileSystem::show(resultPath_, this, done)
                                          : Base::FileSystem::open(resultPath_, this, done));
    if (!asked)
        emit resultNotOpened(folder, resultPath_, false,
                             !resultPath_.isEmpty() && !Base::Launcher::available());
    return asked;
}

void Convert::onConversionProgressChanged(double progress, corvane::media::video_data_ptr photo) {
    if (tracker_) tracker_->setValue(static_cast<unsigned>(progress));
    progress_ = static_cast<int>(progress);
    slideIndex_ = static_cast<int>(progress * slideCount() / 100.0);
    emit progressChanged();
    emit slideIndexChanged();

    if (!photo || photo->size() == 0) return;
    try {
        // Wrapped in place: the frame outlives this call's use of it.
        const QImage frame(photo->data(), photo->width(), photo->height(), photo->line_size(0),
                           QImage::Format_RGB888);
        setPreviewImage(frame);
    } catch (...) {
        // A preview that cannot be shown does not stop the render.
    }
}

void Convert::setPreviewImage(const QImage& image) {
    if (!photoId_.isEmpty()) {
        photoProvider_->add(photoId_, QPixmap());
        photoId_.clear();
    }
    if (image.isNull()) {
        emit photoIdChanged();
        return;
    }
    photoId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    photoProvider_->add(photoId_, QPixmap::fromImage(image));
    emit photoIdChanged();
}

void Convert::onConversionFinished(slideshow_produce::Result result) {
    producer_.reset();
    stop();
    if (const corvane::media::av_source_ptr source = slideshow_->av_source())
        source->apply_settings(unlimitedSlides());
    const QStringList stalled = toStringList(slideshow_->take_not_answering_photos());
    QStringList unread = toStringList(slideshow_->take_unread_photos());
    // A load given up may still fail later: its photo is named as not
    // answering only.
    for (const QString& photo : stalled) unread.removeAll(photo);
    const bool cancelled = result == slideshow_produce::result_cancelled;
    const QString stalledMusic =
        result == slideshow_produce::result_music_not_answering ? renderedMusic_ : QString();
    // Read whole by the check, they failed as the render read them again.
    setUnreadPhotos(cancelled ? QStringList() : unread,
                    result == slideshow_produce::result_unread_photos ? unread : QStringList(),
                    QString(), cancelled ? QStringList() : stalled, QStringList(), QString(),
                    stalledMusic);
    if (!stalledMusic.isEmpty()) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "The file of the music stopped answering: " << stalledMusic.toStdString();
        // Unlocked now: the next check names it without waiting on it again.
        if (music_) music_->setFileNotAnswering(stalledMusic);
    }
    if (!unread.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "Photos could not be read: " << unread.join(", ").toStdString();
    if (!stalled.isEmpty())
        BOOST_LOG_SEV(logger_, corvane::log_severity::error)
            << "The files of photos stopped answering: " << stalled.join(", ").toStdString();
    if (!unread.isEmpty() || !stalled.isEmpty()) {
        // Named in the render's message: their slides are marked too.
        QHash<QString, int> refused;
        for (const QString& photo : unread) refused.insert(photo, Slide::CannotOpen);
        for (const QString& photo : stalled) refused.insert(photo, Slide::NotAnswering);
        if (storyboard_ && !cancelled) storyboard_->markChecked({}, refused);
    }

    if (result == slideshow_produce::result_ok) {
        state_ = DoneState;
        emit stateChanged();
        if (settings_->soundEnabled()) AlertSound::play();
        return;
    }
    if (result == slideshow_produce::result_cancelled) return;
    fail(errorOf(result));
}

}  // namespace ViewModel
