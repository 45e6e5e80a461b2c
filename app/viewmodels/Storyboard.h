// The storyboard: the ordered slides the user builds, in step with the one
// engine slideshow, and kept between runs in an XML file.
//
// Item i of the slide list is always the view model of engine slide i: every
// operation changes the engine first and the list second, with the same
// indices. The storyboard removes a slide whose photo fails to open for
// what its file says of itself (gone from a share that answers, no photo,
// damaged) and, once nothing is opening, names the files it removed so; a
// slide whose drive or share did not answer its open stays, waiting in
// Slide::WaitingState until its share answers, and is saved. It keeps
// `loading` true while any photo is still opening, an add is still being
// placed or a failed slide is still to be taken out, and saves the list
// 100 ms after a change that leaves nothing opening, after a rotation, and
// when it is destroyed.
//
// The file's path is kept under "Storyboard/slides"; the file is
//   <Slides>
//       <Slide filePath="..." settings="..."/>
//   </Slides>
// with the photo path as it was added and the engine slide's properties
// record. A save replaces the file as a whole or not at all. A file that
// reads with problems loads what it can and is never written over: the
// next save goes to a new file, and the user is told how many photos came
// back and where the damaged file stays. Without the key (a settings file
// that was reset), or when it names no file that can be read (a path cut
// in the settings file, a file gone), the newest storyboard file of the
// application's data folder is restored and the key follows it; the user
// is told unless the key was simply absent. A stored file that is there but
// cannot be read is left as it is, and an empty storyboard never takes its
// place in the settings. Whether a photo's file is there is the window's
// FileStates' to say, shared with the music: a stored photo that is not
// there stays a slide in Slide::MissingState, one on a file system that does
// not answer (a stuck network share) in Slide::WaitingState, each kept in
// the file with its properties, and opens once its file is there. Files are
// looked at off the GUI thread (FileLook). A restore, or the adds of one
// turn of the event loop (the paths of a dialog or a drop), wait a second
// at most in all: stored photos not answered by then take their places
// still looked at and open as their files answer (a stored path that turns
// out a folder gives way to the folder's files), and so does an added path:
// it holds the place the user gave it, and gives way there to what it holds
// (a photo, a folder's photos, or nothing, named) once it answers. Paths
// added once the wait is spent are looked at one after another on one
// thread, so that a silent share holds a few threads, not one a path. What
// a path holds is placed a batch a turn of the event loop, whether its look
// answered in time or late. A path whose look was given up (a folder whose
// share stopped answering part-way through its walk, too) waits in its
// place, and once it answers is looked at again, walking, on that thread:
// a folder gives way there to its files, a photo opens there.
//
// GUI thread only.
#pragma once

#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/FileStates.h"
#include "app/viewmodels/LogChannel.h"

#include "base/Log.h"
#include "base/NotifyList.h"

#include <corvane/slideshow2/slideshow.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>
#include <vector>

namespace Base {
class NotifyListModel;
namespace Qml {
class ImageProvider;
}
}  // namespace Base

namespace ViewModel {

class FileLookout;
class Slide;

class Storyboard : public QObject {
    Q_OBJECT
    Q_PROPERTY(Base::NotifyListModel* slides READ slides CONSTANT)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(
        bool rotateSlideCwEnabled READ rotateSlideCwEnabled NOTIFY rotateSlideCwEnabledChanged)
    Q_PROPERTY(
        bool rotateSlideAcwEnabled READ rotateSlideAcwEnabled NOTIFY rotateSlideAcwEnabledChanged)
    Q_PROPERTY(bool removeSlideEnabled READ removeSlideEnabled NOTIFY removeSlideEnabledChanged)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY clearEnabledChanged)

public:
    // Restores the stored storyboard onto `slideshow`, which should be empty.
    // `files` is the window's view of the files, shared with the music (a
    // view of its own when none is given).
    Storyboard(const corvane::media::slideshow2::slideshow_ptr& slideshow,
               const QSharedPointer<Base::Qml::ImageProvider>& photoProvider,
               const QSharedPointer<FileStates>& files = QSharedPointer<FileStates>());
    // Saves the final list.
    ~Storyboard() override;

    Base::NotifyListModel* slides() const { return model_; }
    // The slides, each a ViewModel::Slide.
    QSharedPointer<Base::NotifyList> slideList() const { return slideList_; }

    int index() const { return index_; }
    // Clamped to -1 .. count - 1; the signals come even when the clamped
    // value equals the old one, but not for the current value itself.
    void setIndex(int index);
    bool loading() const { return loading_; }
    bool rotateSlideCwEnabled() const;
    bool rotateSlideAcwEnabled() const { return rotateSlideCwEnabled(); }
    bool removeSlideEnabled() const { return index_ != -1; }
    bool clearEnabled() const { return !slideList_->isEmpty(); }

    // A readable file becomes the last slide and the selection; a folder adds
    // every readable, non-hidden file of its tree (links followed, each
    // folder walked once). Anything else is ignored.
    Q_INVOKABLE void addSlide(const QString& path, const QString& settings = QString());
    // In front of the selected slide, which stays selected; nothing without
    // a selection. The path is not examined: one that does not open drops
    // out again.
    Q_INVOKABLE void insertSlide(const QString& path, const QString& settings = QString());
    // Moves when both indices address slides; selects toIndex in any case.
    Q_INVOKABLE void moveSlide(int fromIndex, int toIndex);
    Q_INVOKABLE void rotateSlideCw();
    Q_INVOKABLE void rotateSlideAcw();
    // Removes the selected slide; the index is left for the view to move.
    Q_INVOKABLE void removeSlide();
    Q_INVOKABLE void clear();

    // While locked (a render reads the slideshow) the slides stay as they
    // are: every call above that would change them does nothing, and what
    // the storyboard would change itself waits for the unlock: a slide whose
    // photo failed stays in ErrorState, slides whose files came back wait.
    bool locked() const { return locked_; }
    void setLocked(bool locked);

    // What a check before a render found: the photos it looked at, and the
    // ones it refused, each with its Slide::Refusal. Their slides carry the
    // reason (Slide::checkRefusal); the other slides of the photos looked
    // at lose theirs. A photo marked NotFound is Missing for every holder,
    // is looked for and loses its mark once its file is back.
    void markChecked(const QStringList& checked, const QHash<QString, int>& refused);

signals:
    void indexChanged();
    void loadingChanged();
    void rotateSlideCwEnabledChanged();
    void rotateSlideAcwEnabledChanged();
    void removeSlideEnabledChanged();
    void clearEnabledChanged();
    // Once nothing is opening any more: the files that were not added or
    // whose photos did not open since the last report, in the order they
    // failed, each a map of "filePath" and "reason" (a Slide::Refusal).
    // Files refused before anything listens, at the restore in the
    // constructor among them, are told once something connects.
    void filesRefused(const QVariantList& files);
    // The stored storyboard was damaged or unreadable: `restored` photos came
    // back and the file stays as it is at `keptAt`. Told once, when something
    // connects.
    void storyboardRecovered(int restored, const QString& keptAt);
    // The stored storyboard path `path` named no file that could be read
    // (`reason`): the newest storyboard of the data folder, `restoredFrom`,
    // came back instead with `restored` photos, or nothing when it is empty.
    // Told once, when something connects.
    void storedStoryboardUnread(const QString& path, const QString& reason,
                                const QString& restoredFrom, int restored);

protected slots:
    void save();
    void restore();
    void updateLoading();
    void updateActions();
    void onSlideListChanged(const Base::ListChangedSignalArgs& args);
    void onSlideStateChanged(Slide* slide);
    // Takes out failed slides and looks for missing files, once for all
    // the changes of one turn of the event loop.
    void settle();
    void reportRefused();
    void reportRecovered();
    void reportUnread();
    // The slides of `paths` follow what is known of their files now.
    void onFilesChanged(const QStringList& paths);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // A slide for a file that was looked at: opening its photo when `file`
    // is Ready, else waiting for it.
    void appendSlide(const QString& path, const QString& settings,
                     FileStates::State file = FileStates::Ready);
    // Says that the slide of `path` waits for its file, unless `file` is
    // there or still looked at.
    void logWaiting(const QString& path, FileStates::State file);
    // What is left of the window's wait for the adds of this turn of the
    // event loop.
    int addWaitMs();
    // Looks at the paths added once the wait was spent, one after another
    // off the GUI thread; each takes the place its slide holds.
    void lookDeferred();
    // Looks at the waiting `slide` again, walking, with the paths added
    // late; it gives way in its place to what it holds, or, a photo,
    // opens there.
    void lookAgain(const Slide* slide);
    // Looks at `path`, waiting `waitMs` at most, and places what it holds:
    // in the place of `holder` when given, else after what earlier adds
    // found. Not answered by then, a slide still looked at holds the place.
    void walk(const QString& path, const QString& settings, int waitMs,
              const Slide* holder = nullptr);
    // The waiting slides of `paths` (all when null) follow their files:
    // opened once there, their not-found marks cleared.
    void followFiles(const QSet<QString>* paths);
    // Replaces the waiting slides of stored paths that turned out folders
    // with the folders' files; at the unlock while locked.
    void walkRestoredFolders();
    // Places what the look of an added path found, after what earlier adds
    // found; a batch at once, the rest in later turns of the event loop.
    void placeAdded(const QString& path, const QString& settings,
                    const std::vector<FileLook::Found>& found, quint64 look = 0);
    void placeSome();
    // A slide still looked at for the path of `look` when that is not 0.
    void place(const QString& path, const QString& settings,
               const std::vector<FileLook::Found>& found, quint64 look);
    // What look `look` of `path` found after the window stopped waiting:
    // it takes the place of the slide that held it.
    void placeLate(quint64 look, const QString& path, const QString& settings,
                   const std::vector<FileLook::Found>& found);
    void placeLateAnswers();
    // Replaces the slide at `at` with slides for what a look of `path`
    // found, in their order, a batch a turn of the event loop; the
    // selection stays on its slide.
    void replaceAt(int at, const QString& path, const QString& settings,
                   const std::vector<FileLook::Found>& found);
    // Places up to `budget` files of the replacements under way; what is
    // left of the budget.
    std::size_t giveWaySome(std::size_t budget);
    // placeSome in the next turn of the event loop, once.
    void schedulePlace();
    void insertSlideAt(int at, const QString& path, const QString& settings,
                       FileStates::State file);
    // Hands each file a look of `path` found to `put`, in order, with its
    // settings (`settings` for `path` itself, fresh ones for a folder's
    // files) and whether it is there or its share does not answer yet;
    // refuses what is gone or is no photo.
    void putFound(
        const QString& path, const QString& settings, const std::vector<FileLook::Found>& found,
        const std::function<void(const QString&, const QString&, FileStates::State)>& put);
    // Opens the waiting slides of restored photos that answered late.
    void placeRestored(const std::vector<FileLook::Found>& found);
    // Notes a path that gives no slide; told with the next report.
    void refuse(const QString& path, int reason);
    QSharedPointer<Slide> makeSlide(const corvane::media::slideshow2::slide_ptr& slide,
                                    const QString& path, const QString& settings,
                                    FileStates::State file);
    // Looks for the files of the slides waiting for them or marked not
    // found, while there are any.
    void lookForMissing();
    // Keeps `opening_` in step with the slide's state.
    void noteState(const Slide* slide);
    void scheduleSettle();
    // True, with a log line, while the slides are locked.
    bool refusedWhileLocked(const char* change);
    // Takes out the slides whose photos failed to open, naming them with
    // the next report; one whose share did not answer waits instead.
    void removeFailedSlides();
    // Tells the window's files that the files of slides whose opens their
    // shares did not answer do not answer.
    void noteNotAnswering();
    bool addresses(int index) const { return index >= 0 && index < slideList_->count(); }
    Slide* slideAt(int index) const;

    corvane::media::slideshow2::slideshow_ptr slideshow_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    QSharedPointer<Base::NotifyList> slideList_;
    Base::NotifyListModel* model_ = nullptr;
    int index_ = -1;
    bool loading_ = false;
    bool savePending_ = false;
    bool settlePending_ = false;
    // Failed slides are being taken out: their report waits for the last.
    bool removingFailed_ = false;
    // The slides in Slide::InitState: the storyboard is loading while any.
    QSet<const Slide*> opening_;
    // The slides in Slide::ErrorState, taken out at the next settle.
    QSet<const Slide*> failed_;
    bool locked_ = false;
    // What adds found and is not placed yet, in the order of the adds.
    struct Added {
        QString path;
        QString settings;
        std::vector<FileLook::Found> found;
        std::size_t placed = 0;
        // The look not answered yet whose slide holds the path's place.
        quint64 look = 0;
    };
    std::deque<Added> placing_;
    bool placePending_ = false;
    // Adds of this turn of the event loop have waited since addWaited_.
    bool addWaiting_ = false;
    QElapsedTimer addWaited_;
    // Looks of added paths the window stopped waiting for, by the slide
    // that holds each one's place.
    QHash<const Slide*, quint64> holders_;
    // Looks whose holding slide waits in placing_.
    QSet<quint64> unplacedHolders_;
    quint64 looks_ = 0;
    // Late answers not placed yet: while locked, or before their holder.
    struct Late {
        quint64 look;
        QString path;
        QString settings;
        std::vector<FileLook::Found> found;
    };
    std::deque<Late> late_;
    // Slides that give way, a batch a turn, to what their path held; each
    // stays in its place until the last batch is in.
    struct GivingWay {
        const Slide* holder;
        QString path;
        QString settings;
        std::vector<FileLook::Found> found;
        std::size_t placed = 0;
        // Slides made so far.
        int put = 0;
    };
    std::deque<GivingWay> giving_;
    QSet<const Slide*> givingWay_;
    // Paths added this turn once the window's wait was spent.
    std::vector<Late> deferred_;
    // Stored paths that answered late as folders; walked when unlocked.
    QSet<QString> restoredFolders_;
    // Paths whose look did not answer, a folder cut off part-way among
    // them: once they answer, their waiting slides are looked at again,
    // walking, and give way to what they hold instead of being opened.
    QSet<QString> unwalked_;
    // The stored file could not be read whole: it is left as it is and the
    // next save writes a new one.
    bool leaveStoredFile_ = false;
    Base::Logger<LogChannel, Storyboard, false, true> logger_;
    // Refused since the last filesRefused.
    QVariantList refused_;
    // A recovery not told yet: photos restored, or -1 for none.
    int recoveredCount_ = -1;
    QString recoveredFile_;
    // A stored path that named no readable file, while not told yet.
    struct Unread {
        QString path;
        QString reason;
        QString restoredFrom;
        int restored = 0;
    } unread_;
    bool unreadPending_ = false;
    // The stored file is there but could not be read, and nothing was
    // restored in its place: saves wait for slides.
    bool keepUnreadFile_ = false;
    QSharedPointer<FileStates> files_;
};

}  // namespace ViewModel
