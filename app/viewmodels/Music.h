// The slideshow's background music: the chosen file, opened on a thread of
// the media library and handed to the engine slideshow, and remembered under
// "Music/filePath" for the next run.
//
// Every open is tagged; only the result of the latest choice is used, so
// `filePath`, `loading`, the stored key and the engine's track always follow
// the last file chosen, however the opens overlap. A file that does not open
// as audio empties the choice. A remembered file that is not there at start
// (or whose file system does not answer), or that a render's check found
// gone, or whose file system a render or a check found silent, stays chosen
// and `missing` (the key is kept) and opens once it is back; whether it is
// there is the window's FileStates' to say, shared with the storyboard. No
// file is touched on the GUI thread: the remembered file is looked at, a
// missing one looked for, and the engine's track changed and the old track
// closed on threads of their own, the changes one after another.
//
// GUI thread only.
#pragma once

#include "app/viewmodels/FileStates.h"
#include "app/viewmodels/LogChannel.h"

#include "base/Log.h"

#include <corvane/media/audio_track.h>
#include <corvane/slideshow2/slideshow.h>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace ViewModel {

class Music : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY clearEnabledChanged)
    Q_PROPERTY(bool missing READ missing NOTIFY missingChanged)
    Q_PROPERTY(bool notAnswering READ notAnswering NOTIFY notAnsweringChanged)

public:
    // Reopens the remembered music, if any. `files` is the window's view of
    // the files, shared with the storyboard (a view of its own when none is
    // given).
    explicit Music(const corvane::media::slideshow2::slideshow_ptr& slideshow,
                   const QSharedPointer<FileStates>& files = QSharedPointer<FileStates>());
    ~Music() override;

    QString filePath() const { return filePath_; }
    // Removes the current music at once and starts opening `path` (nothing
    // for an empty path); the same path again does nothing.
    void setFilePath(const QString& path);
    QString fileName() const;
    // Opening the chosen file, or handing a change to the engine.
    bool loading() const { return loading_ || swaps_ > 0; }
    // Opening the chosen file (or looking at the remembered one); a change
    // handed to the engine is not counted. The engine may take long to let
    // go of a track whose file's share stopped answering while a render
    // read it; a render waits for that, and says so (lettingGo).
    bool opening() const { return loading_; }
    // While a change handed to the engine waits: the file of the track the
    // engine still holds (empty when it holds none).
    QString lettingGo() const { return swaps_ > 0 ? engineFile_ : QString(); }
    bool clearEnabled() const { return !filePath_.isEmpty(); }
    // The chosen file was not there at start, or was found gone since, and
    // has not come back.
    bool missing() const { return missing_; }
    // Missing because the file system of the chosen file does not answer.
    bool notAnswering() const { return notAnswering_; }
    // The chosen file was found gone while the application runs: when
    // `path` is still the choice, the music is taken off the slideshow and
    // the choice waits, `missing`, for the file to come back.
    void setFileGone(const QString& path);
    // The file system of the chosen file was found not to answer (a render
    // or a check waited on it in vain): when `path` is still the choice, it
    // waits, `missing` and `notAnswering`, for its file system to answer,
    // and a render's check names it without a look. The engine keeps its
    // track until then: taking it off would wait on the silent share.
    void setFileNotAnswering(const QString& path);

    Q_INVOKABLE void clear();

    // While locked (a render reads the slideshow) the engine's track stays
    // as it is: a choice does nothing, and a file found back opens at the
    // unlock.
    bool locked() const { return locked_; }
    void setLocked(bool locked);
    // The engine holds the track of the chosen file, or no music is chosen.
    bool ready() const;

signals:
    void filePathChanged();
    void fileNameChanged();
    void loadingChanged();
    void openingChanged();
    void clearEnabledChanged();
    void missingChanged();
    void notAnsweringChanged();
    // The chosen file did not open as audio, or (`found` false) was not
    // there at all; the choice is empty again.
    void fileRefused(const QString& filePath, bool found);

private slots:
    void onTrackOpened(bool opened, bool found, corvane::media::audio_track_request_t request);
    void onRememberedLooked(const QString& path, int kind);
    void onEngineTrackSet();

private:
    void setLoading(bool loading);
    // Hands the engine the track of open `opened` (0: none) of `file` on
    // the lane.
    void setEngineTrack(corvane::media::audio_track_request_t opened,
                        const QString& file = QString());
    // setFilePath without the lock's question.
    void choose(const QString& path);
    void setMissing(bool missing);
    void updateNotAnswering();
    // Opens the missing file once it is there, unless locked.
    void onFilesChanged(const QStringList& paths);

    Base::Logger<LogChannel, Music, false, true> logger_;
    corvane::media::slideshow2::slideshow_ptr slideshow_;
    QString filePath_;
    bool loading_ = false;
    bool missing_ = false;
    bool notAnswering_ = false;
    QSharedPointer<FileStates> files_;
    struct Lane;
    std::shared_ptr<Lane> lane_;
    // Engine changes posted and not done yet, with the file each hands on.
    int swaps_ = 0;
    std::deque<QString> swapFiles_;
    // The file of the track the engine holds since the last change done.
    QString engineFile_;
    // The remembered file is looked at.
    bool restoring_ = false;
    bool locked_ = false;
    // Tag of the open whose result is awaited; 0 for none.
    corvane::media::audio_track_request_t request_ = 0;
};

}  // namespace ViewModel
