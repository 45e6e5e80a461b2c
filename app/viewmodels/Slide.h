// One slide of the storyboard as the photo grid shows it.
//
// A Slide starts opening its photo in the slideshow engine when it is made
// and learns the result on its own (the GUI) thread. Once the photo is open
// its thumbnail sits in the shared photo image provider under `photoId`, a
// fresh UUID text on every refresh so that QML reloads the picture; the id it
// replaces is given a null pixmap. A rotation turns the engine slide at once
// (the photo's small picture in memory: its file is not read again) and
// refreshes the thumbnail.
//
// A slide whose photo is not there (a drive not plugged in, a file moved
// away) waits in MissingState, one on a share that does not answer in
// WaitingState, and one whose file is still looked at in InitState without
// opening, each with its stored properties; it opens the photo when told
// (setFileState) that the file is there. An open that its drive or share
// left unanswered, or refused while the engine knows that share silent,
// puts the slide back in WaitingState, never in ErrorState.
//
// GUI thread only. The storyboard owns every Slide through a QSharedPointer.
#pragma once

#include "app/viewmodels/FileStates.h"

#include <corvane/controller.h>
#include <corvane/slideshow2/slideshow.h>

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace Base {
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class Slide : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString photoId READ photoId NOTIFY photoIdChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(Refusal checkRefusal READ checkRefusal NOTIFY checkRefusalChanged)

public:
    enum State {
        InitState = 0,
        ErrorState = 1,
        DoneState = 2,
        MissingState = 3,
        // The file system of the photo does not answer.
        WaitingState = 4
    };
    Q_ENUM(State)
    // Why the photo was refused, for the user: in ErrorState (NoRefusal when
    // the engine gave no reason), and NotAnswering in WaitingState after an
    // open its share did not answer; NoRefusal otherwise.
    enum Refusal {
        NoRefusal = 0,
        CannotOpen = 1,
        NotJpeg = 2,
        UnsupportedColourSpace = 3,
        UnsupportedFormat = 4,
        Damaged = 5,
        // The file is not there (given by the storyboard, never by a slide).
        NotFound = 6,
        // Its drive or share stopped answering while the photo was opened,
        // or while a render read it (then given by the conversion).
        NotAnswering = 7
    };
    Q_ENUM(Refusal)

    // Starts opening `filePath` on `slide` with the stored slide properties
    // `settings` (empty: the engine picks the motions). An empty `slide`
    // opens nothing and stays in InitState. Unless `file` is Ready, nothing
    // is opened and the slide waits for its file in the state that `file`
    // gives.
    Slide(const corvane::media::slideshow2::slide_ptr& slide, const QString& filePath,
          const QString& settings, const QSharedPointer<Base::Qml::ImageProvider>& photoProvider,
          FileStates::State file = FileStates::Ready);
    // Stops an open still running; its result is dropped.
    ~Slide() override;

    QString photoId() const { return photoId_; }
    State state() const { return state_; }
    Refusal refusal() const { return refusal_; }
    // Why the last check before a render refused this photo (NotFound,
    // Damaged; CannotOpen or NotAnswering when the render itself could not
    // read it) until the photo is found fine again; NoRefusal otherwise.
    Refusal checkRefusal() const { return checkRefusal_; }
    void setCheckRefusal(Refusal refusal);

    // The engine slide this view model shows.
    const corvane::media::slideshow2::slide_ptr& engineSlide() const { return slide_; }
    // The photo path the slide was made from.
    QString filePath() const { return filePath_; }
    // The last part of the photo path.
    QString fileName() const;
    // The engine slide's current properties record (motions and rotation),
    // the text to store and hand back to a new Slide; until the photo is
    // open, the record the slide was made with.
    QString settings() const;

    // What is known now of the photo's file. A slide that waits for its
    // file follows it, and opens the photo once it is Ready; true when an
    // open started. An open or opened photo stays as it is.
    bool setFileState(FileStates::State file);
    // Waiting for its file, in whatever state; an open its share did not
    // answer waits so too (WaitingState, refusal NotAnswering).
    bool waiting() const;
    // Opening again a photo whose file it waited for (InitState): its
    // settings are the ones it waited with.
    bool retrying() const { return retrying_; }

    Q_INVOKABLE void rotateCw();
    Q_INVOKABLE void rotateAcw();

signals:
    // The photo was turned.
    void changed();
    // After every thumbnail refresh, also when the id stayed empty.
    void photoIdChanged();
    // After the open result, also when the state did not change.
    void stateChanged();
    void checkRefusalChanged();

private:
    // `shareSilent`: the engine knew the photo's share silent when the open
    // failed.
    void onPhotoOpened(corvane::media::slideshow2::slide::OpenResult result, bool shareSilent);
    void rotate(int step);
    void updatePhoto();
    void open();

    corvane::media::slideshow2::slide_ptr slide_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    QString filePath_;
    QString settings_;
    QString photoId_;
    State state_ = InitState;
    // No open asked for yet: the file is not known to be there.
    bool waiting_ = false;
    bool retrying_ = false;
    Refusal refusal_ = NoRefusal;
    Refusal checkRefusal_ = NoRefusal;
    corvane::ControllerPtr openHandle_;
};

}  // namespace ViewModel
