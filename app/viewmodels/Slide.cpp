/*
 * Carries one photo from a waiting file to a picture in the grid. setFileState() leads into
 * open(), which hands the work to the engine; the answer returns through onPhotoOpened(), which
 * draws the thumbnail with updatePhoto(), fails the slide or puts it back to waiting. The flag
 * waiting_ is the gate between these steps: while it is set, file states are followed and turns
 * are ignored; once an open is asked for, further file states have no effect until an unanswered
 * open sets it again.
 */
#include "app/viewmodels/Slide.h"

#include "base/Dispatch.h"
#include "base/ImageProvider.h"

#include <corvane/image/file_watch.h>
#include <corvane/media/video_data.h>

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QUuid>

namespace ViewModel {

namespace slideshow2 = corvane::media::slideshow2;

Slide::Slide(const slideshow2::slide_ptr& slide, const QString& filePath, const QString& settings,
             const QSharedPointer<Base::Qml::ImageProvider>& photoProvider, FileStates::State file)
    : slide_(slide), photoProvider_(photoProvider), filePath_(filePath), settings_(settings) {
    // Set before the call, since setFileState() ignores a slide that does not wait.
    waiting_ = true;
    setFileState(file);
}

namespace {

// Looking gives InitState, which the storyboard counts as loading rather than as a photo that is
// away.
Slide::State waitingState(FileStates::State file) {
    switch (file) {
        case FileStates::Missing:
            return Slide::MissingState;
        case FileStates::NotAnswering:
            return Slide::WaitingState;
        case FileStates::Looking:
        case FileStates::Ready:
            break;
    }
    return Slide::InitState;
}

}  // namespace

bool Slide::waiting() const {
    return waiting_;
}

bool Slide::setFileState(FileStates::State file) {
    if (!waiting_) return false;
    const State before = state_;
    if (file == FileStates::Ready) {
        // All of this is reset before open(), so that it cannot overwrite what the result of the
        // open sets.
        waiting_ = false;
        retrying_ = true;
        refusal_ = NoRefusal;
        state_ = InitState;
        open();
    } else {
        state_ = waitingState(file);
    }
    if (state_ != before) emit stateChanged();
    return !waiting_;
}

void Slide::open() {
    if (!slide_) return;
    const std::string properties = settings_.toStdString();
    const std::string path = filePath_.toStdString();
    // The result reaches this object on its own thread, or nowhere once it
    // is gone.
    const auto report = Base::Dispatch::bind(&Slide::onPhotoOpened, this);
    // Runs on a loader thread: a failed open of a file whose share the
    // engine knows to be silent tells nothing of the file itself.
    const slideshow2::slide::open_completion completion =
        [report, path](slideshow2::slide::OpenResult result) {
            namespace shares = corvane::image::shares;
            // The share is asked about only after a failure; `path` is a copy, so this needs
            // nothing of the slide on the loader thread.
            report(result, result != slideshow2::slide::opened &&
                               shares::silent(shares::of_path(path)));
        };
    openHandle_ = slide_->open_photo(path, corvane::media_settings_ptr(), completion, properties);
}

Slide::~Slide() {
    if (openHandle_) openHandle_->stop();
}

QString Slide::fileName() const {
    return QFileInfo(filePath_).fileName();
}

void Slide::setCheckRefusal(Refusal refusal) {
    if (refusal == checkRefusal_) return;
    checkRefusal_ = refusal;
    emit checkRefusalChanged();
}

QString Slide::settings() const {
    // Until the open succeeds, a save writes back the record the slide came with, so stored
    // motions and turns survive a missing or failed photo.
    if (state_ != DoneState) return settings_;
    return slide_ ? QString::fromStdString(slide_->get_properties()) : QString();
}

void Slide::rotateCw() {
    rotate(1);
}

void Slide::rotateAcw() {
    // Three steps one way end where a single step the other way does, so the engine needs only one
    // direction.
    rotate(3);
}

void Slide::rotate(int step) {
    // Without its photo the slide keeps its stored turn.
    if (waiting_) return;
    if (slide_) slide_->rotate(step);
    updatePhoto();
    emit changed();
}

namespace {

Slide::Refusal refusalOf(corvane::image::photo_refusal refusal) {
    using corvane::image::photo_refusal;
    switch (refusal) {
        case photo_refusal::cannot_open:
            return Slide::CannotOpen;
        case photo_refusal::not_jpeg:
            return Slide::NotJpeg;
        case photo_refusal::colour_space:
            return Slide::UnsupportedColourSpace;
        case photo_refusal::unsupported:
            return Slide::UnsupportedFormat;
        case photo_refusal::damaged:
            return Slide::Damaged;
        case photo_refusal::not_answering:
            return Slide::NotAnswering;
        case photo_refusal::none:
            break;
    }
    return Slide::NoRefusal;
}

}  // namespace

void Slide::onPhotoOpened(slideshow2::slide::OpenResult result, bool shareSilent) {
    retrying_ = false;
    if (result != slideshow2::slide::opened) {
        refusal_ = slide_ ? refusalOf(slide_->refusal()) : NoRefusal;
        // Its drive or share did not answer: the file said nothing of
        // itself, and the slide waits for it to answer.
        if (refusal_ == NotAnswering || shareSilent) {
            refusal_ = NotAnswering;
            // Reopens the gate, so that a later Ready tries again. For example, cannot_open with
            // `shareSilent` true ends as NotAnswering in WaitingState; with it false the slide
            // goes to ErrorState, which the storyboard removes.
            waiting_ = true;
            state_ = WaitingState;
        } else {
            state_ = ErrorState;
        }
    } else {
        // Comes before the state change: whoever hears stateChanged with DoneState finds the new
        // photoId already in place.
        updatePhoto();
        state_ = DoneState;
    }
    emit stateChanged();
}

void Slide::updatePhoto() {
    if (!photoId_.isEmpty()) {
        photoProvider_->add(photoId_, QPixmap());
        photoId_.clear();
    }
    const corvane::media::video_data_ptr thumbnail =
        slide_ ? slide_->thumbnail() : corvane::media::video_data_ptr();
    // A null or empty thumbnail leaves photoId empty. The row length is passed on because QImage
    // would otherwise assume rows padded to four bytes: 101 RGB pixels take 303 bytes, but it
    // would step 304.
    if (thumbnail && thumbnail->size() != 0) {
        // The picture's bytes, not copied: the pixmap made from it copies.
        const QImage image(thumbnail->data(), thumbnail->width(), thumbnail->height(),
                           thumbnail->line_size(0), QImage::Format_RGB888);
        photoId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        photoProvider_->add(photoId_, QPixmap::fromImage(image));
    }
    emit photoIdChanged();
}

}  // namespace ViewModel
