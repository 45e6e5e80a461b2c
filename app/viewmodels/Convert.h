// The render screen's data context: renders the current slideshow into a
// uniquely named video file in the output folder with the preset chosen in
// the preferences, and follows it: percent done, photos processed, time
// left, a live preview, pause and resume, cancel, and the outcome (done, or
// failed with a kind, with the photos that could not be read). Before a
// render writes anything its files are checked off the GUI thread
// (CheckState, with progress; stop() cancels it): every photo is read once
// at a small scale, the music file is looked for and the output folder
// tried. Photos gone or damaged, music gone, photos or music on a drive or
// share that does not answer and an output folder that takes no file refuse
// the render together, each named; a file the window already knows does not
// answer is not looked at again, and one that stops answering the check is
// named within its answer bound (music a render stopped on, its share
// silent, is then known so to the window). The render holds the
// engine's slides and music as they are once the check ended: photos and
// music still opening are waited for, and a slide or music that is not open
// from its file then (waiting for it, or failed) is named as a missing or
// damaged one rather than rendered black or silent. From the check to the
// render's end the storyboard and the music are locked. One analytics event goes
// out per started render; the completion sound plays after a successful
// render while the preference asks for it.
//
// The producer renders on its own thread; its progress and result come back
// as queued calls, dropped once this object is gone. stop(), reset() and the
// destructor do not wait for the render thread, which may be held by a file
// that does not answer (the destructor gives it a bounded moment): the
// stopped render ends later and removes its file. Its result, whenever it
// comes, finds StopState, counts as cancelled and changes nothing but
// letting go of the producer; reports of a render that a newer start has
// replaced are dropped. What an earlier reader of the slideshow failed to
// read is the renderer's to forget, once it holds the source.
//
// GUI thread only.
#pragma once

#include "app/viewmodels/LogChannel.h"
#include "app/viewmodels/RenderCheck.h"

#include "base/Log.h"

#include <corvane/media/video_data.h>
#include <corvane/slideshow2/slideshow.h>
#include <corvane/slideshow2/slideshow_produce.h>

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>

namespace Base {
class Progress;
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class Music;
class Settings;
class Storyboard;

class Convert : public QObject {
    Q_OBJECT
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qlonglong remainingTime READ remainingTime NOTIFY remainingTimeChanged)
    Q_PROPERTY(QString photoId READ photoId NOTIFY photoIdChanged)
    Q_PROPERTY(int slideIndex READ slideIndex WRITE setSlideIndex NOTIFY slideIndexChanged)
    Q_PROPERTY(int slideCount READ slideCount CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(Error error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QStringList unreadPhotos READ unreadPhotos NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QStringList damagedPhotos READ damagedPhotos NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QString missingMusic READ missingMusic NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QStringList stalledPhotos READ stalledPhotos NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QStringList notAnsweringPhotos READ notAnsweringPhotos NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QString notAnsweringMusic READ notAnsweringMusic NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QString stalledMusic READ stalledMusic NOTIFY unreadPhotosChanged)
    Q_PROPERTY(QString outputFolder READ outputFolder NOTIFY outputProblemChanged)
    Q_PROPERTY(QString outputProblem READ outputProblem NOTIFY outputProblemChanged)
    Q_PROPERTY(QString resultPath READ resultPath NOTIFY stateChanged)
    Q_PROPERTY(int checkedPhotos READ checkedPhotos NOTIFY checkProgressChanged)
    Q_PROPERTY(int photosToCheck READ photosToCheck NOTIFY checkProgressChanged)
    Q_PROPERTY(CheckWait checkWait READ checkWait NOTIFY checkProgressChanged)
    Q_PROPERTY(QString musicFile READ musicFile NOTIFY checkProgressChanged)
    Q_PROPERTY(QString heldMusic READ heldMusic NOTIFY checkProgressChanged)

public:
    enum State {
        StopState = 0,
        PauseState = 1,
        ConvertState = 2,
        ErrorState = 3,
        DoneState = 4,
        // The files are checked before the render starts.
        CheckState = 5
    };
    Q_ENUM(State)
    enum Error {
        InvalidPreset = 0,
        FailedAudioEncoder = 1,
        FailedVideoEncoder = 2,
        FailedCreateFile = 3,
        FailedMediaMuxer = 4,
        FailedUnexpected = 5,
        // Photos of the storyboard are gone: nothing was rendered.
        MissingPhotos = 6,
        // Photos of the storyboard do not read whole any more (cut short,
        // damaged), found by the check or by the render: no file is left.
        UnreadablePhotos = 7,
        // The chosen music file is gone: nothing was rendered.
        MissingMusic = 8,
        // The output's disk is full; the partial file is removed.
        FailedDiskFull = 9,
        // The drive or share of photos or of the music does not answer, or
        // the music's stopped answering during the render: no file is left.
        FilesNotAnswering = 10
    };
    Q_ENUM(Error)
    // What the check in CheckState waits on.
    enum CheckWait {
        // The photos are read.
        CheckPhotos = 0,
        // The music file is looked for.
        CheckMusic = 1,
        // A file is tried in the output folder.
        CheckOutputFolder = 2,
        // Photos of the storyboard are still opening.
        OpenPhotos = 3,
        // The music is still opening.
        OpenMusic = 4,
        // The engine still holds the music chosen before (heldMusic), whose
        // drive or share stopped answering while a render read it.
        LetGoMusic = 5
    };
    Q_ENUM(CheckWait)

    Convert(const corvane::media::slideshow2::slideshow_ptr& slideshow,
            const QSharedPointer<Storyboard>& storyboard, const QSharedPointer<Settings>& settings,
            const QSharedPointer<Base::Qml::ImageProvider>& photoProvider);
    // Stops a running render. Meant for the application's end, with the
    // window gone: a render just stopped is given up to three seconds to
    // end and remove its file, never longer.
    ~Convert() override;

    // The music whose file a render checks first.
    void setMusic(const QSharedPointer<Music>& music);

    // Percent done while a producer is held, else 0.
    int progress() const;
    // Milliseconds left by the current estimate; -1 without one.
    qlonglong remainingTime() const;
    // The preview's id in the photo provider; before the first frame the
    // first slide's photo id.
    QString photoId() const;
    int slideIndex() const { return slideIndex_; }
    void setSlideIndex(int index);
    int slideCount() const;
    State state() const { return state_; }
    Error error() const { return error_; }
    void setError(Error error);
    // The output file of the last start.
    QString resultPath() const { return resultPath_; }
    // The photos of the last render that could not be read: gone or
    // damaged before it started, or failing while it ran (which ends it
    // with UnreadablePhotos and no file). Set before the state that ends
    // the render is announced.
    QStringList unreadPhotos() const { return unreadPhotos_; }
    // Those of unreadPhotos that were there but did not read whole: before
    // the render started, or as it read them.
    QStringList damagedPhotos() const { return damagedPhotos_; }
    // The chosen music file when it was not there at the last start.
    QString missingMusic() const { return missingMusic_; }
    // The photos whose files stopped answering while the last render read
    // them (a share or drive gone silent), which ended it with
    // UnreadablePhotos and no file; not among unreadPhotos.
    QStringList stalledPhotos() const { return stalledPhotos_; }
    // The photos, and the music file, whose drive or share did not answer
    // the check before the last start (or was known not to): nothing was
    // rendered. Not among unreadPhotos.
    QStringList notAnsweringPhotos() const { return notAnsweringPhotos_; }
    QString notAnsweringMusic() const { return notAnsweringMusic_; }
    // The music file whose drive or share stopped answering while the last
    // render read it, which ended it with FilesNotAnswering and no file.
    QString stalledMusic() const { return stalledMusic_; }
    // The output folder of the last start, and why no file could be made in
    // it (empty when one could, or when the render itself failed to make it).
    QString outputFolder() const { return outputFolder_; }
    QString outputProblem() const { return outputProblem_; }
    // Photos checked so far in CheckState, of photosToCheck.
    int checkedPhotos() const;
    int photosToCheck() const;
    CheckWait checkWait() const;
    // The chosen music file of the running check; empty without music.
    QString musicFile() const { return checkedMusic_; }
    // While the check waits for it (LetGoMusic): the file of the music the
    // engine is still to let go of.
    QString heldMusic() const;

    // In StopState with a non-empty slideshow: checks the files, then
    // starts the render.
    Q_INVOKABLE void start();
    // Pauses a running render, or resumes a paused one.
    Q_INVOKABLE void pause();
    // Cancels a check or a running render, without waiting for the render;
    // back to StopState.
    Q_INVOKABLE void stop();
    // Ask the desktop to play the result or show its folder. The look at
    // the file runs off this thread; resultNotOpened tells when nothing
    // could open it, at once or once the look or the start failed. False
    // when it was told at once.
    Q_INVOKABLE bool openResult();
    Q_INVOKABLE bool showResult();
    // As stop(), in every state, and the error back to FailedUnexpected;
    // both changes are announced.
    Q_INVOKABLE void reset();

signals:
    void progressChanged();
    void remainingTimeChanged();
    void photoIdChanged();
    void slideIndexChanged();
    void stateChanged();
    void errorChanged();
    void unreadPhotosChanged();
    void outputProblemChanged();
    void checkProgressChanged();
    // No program took the result at `path` (`folder`: its folder), or
    // (`gone`) the file is no longer there, or (`programsEnded`) no program
    // can be started any more.
    void resultNotOpened(bool folder, const QString& path, bool gone, bool programsEnded);

protected slots:
    void onConversionProgressChanged(double progress, corvane::media::video_data_ptr photo);
    void onConversionFinished(corvane::media::slideshow2::slideshow_produce::Result result);

private:
    bool askDesktopForResult(bool folder);
    void setPreviewImage(const QImage& image);
    void fail(Error error);
    void cancelProducer();
    void setUnreadPhotos(const QStringList& photos, const QStringList& damaged = QStringList(),
                         const QString& music = QString(),
                         const QStringList& stalled = QStringList(),
                         const QStringList& notAnswering = QStringList(),
                         const QString& notAnsweringMusic = QString(),
                         const QString& stalledMusic = QString());
    void setOutputProblem(const QString& folder, const QString& problem);
    // Refuses the render for what the check found, or starts it; the
    // storyboard marks the slides of the photos refused.
    void onChecked(const RenderCheck::Outcome& outcome);
    // Once the check has ended and nothing of the storyboard and the music
    // is opening any more: names what the render would not hold as the
    // check read it, or starts the render.
    void settleCheck();
    void refuse(const RenderCheck::Outcome& outcome);
    // Renders to `path`, a free name the check found in the output folder:
    // makes the producer and records its partial file off this thread, then
    // beginRender.
    void startRender(const QString& path);
    // Starts render number `render`, whose partial file is recorded now,
    // unless it was stopped or followed by another meanwhile.
    void beginRender(quint64 render, const QString& partial);

    Base::Logger<LogChannel, Convert, false, true> logger_;
    corvane::media::slideshow2::slideshow_produce_ptr producer_;
    // The render whose partial file is being recorded, not started yet.
    corvane::media::slideshow2::slideshow_produce_ptr recordingProducer_;
    corvane::media::slideshow2::slideshow_ptr slideshow_;
    QSharedPointer<Storyboard> storyboard_;
    QSharedPointer<Settings> settings_;
    QSharedPointer<Music> music_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    std::unique_ptr<Base::Progress> tracker_;
    int progress_ = 0;
    QString photoId_;
    int slideIndex_ = 0;
    QString resultPath_;
    State state_ = StopState;
    Error error_ = FailedUnexpected;
    QStringList unreadPhotos_;
    QStringList damagedPhotos_;
    QString missingMusic_;
    QStringList stalledPhotos_;
    QStringList notAnsweringPhotos_;
    QString notAnsweringMusic_;
    QString stalledMusic_;
    QString outputFolder_;
    QString outputProblem_;
    RenderCheck* check_ = nullptr;
    // The photos and the music of the running check.
    QStringList checkedList_;
    QString checkedMusic_;
    // The music file of the running render; empty without music.
    QString renderedMusic_;
    // What the check found, while the storyboard or the music still opens.
    std::unique_ptr<RenderCheck::Outcome> checkOutcome_;
    // Starts so far; the producer's reports carry the number of theirs.
    quint64 renderCount_ = 0;
    // The number of the last render stopped.
    quint64 stoppedRender_ = 0;
    // Ready once the last render started has ended, on its thread.
    std::shared_future<void> renderEnded_;
};

}  // namespace ViewModel
