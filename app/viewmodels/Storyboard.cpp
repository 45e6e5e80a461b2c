#include "app/viewmodels/Storyboard.h"

#include "app/viewmodels/FileLook.h"
#include "app/viewmodels/FileStates.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/StoryboardFile.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"
#include "base/FileSystem.h"
#include "base/NotifyListModel.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace ViewModel {

namespace slideshow2 = corvane::media::slideshow2;

namespace {

const QString kSlidesKey = QStringLiteral("Storyboard/slides");
constexpr int kSaveDelayMs = 100;
// How long the window waits in all for the files of a restore or an add.
constexpr int kWindowWaitMs = 1000;
// Files of an add placed in one turn of the event loop.
constexpr std::size_t kPlaceBatch = 200;

}  // namespace

Storyboard::Storyboard(const slideshow2::slideshow_ptr& slideshow,
                       const QSharedPointer<Base::Qml::ImageProvider>& photoProvider,
                       const QSharedPointer<FileStates>& files)
    : slideshow_(slideshow),
      photoProvider_(photoProvider),
      slideList_(QSharedPointer<Base::NotifyList>::create()),
      model_(new Base::NotifyListModel(slideList_.data())),
      files_(files ? files : QSharedPointer<FileStates>::create()) {
    connect(files_.data(), &FileStates::changed, this, &Storyboard::onFilesChanged);
    connect(slideList_.data(), &Base::NotifyList::listChanged, this,
            &Storyboard::onSlideListChanged, Qt::DirectConnection);
    restore();
}

Storyboard::~Storyboard() {
    save();
    files_->disconnect(this);
    files_->setWatched(this, {});
    for (const Base::NotifyList::Item& item : *slideList_) item->disconnect(this);
    delete model_;
}

bool Storyboard::refusedWhileLocked(const char* change) {
    if (!locked_) return false;
    BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
        << "the slides are locked for a render; no " << change;
    return true;
}

Slide* Storyboard::slideAt(int index) const {
    return static_cast<Slide*>(slideList_->at(index).data());
}

bool Storyboard::rotateSlideCwEnabled() const {
    return addresses(index_);
}

void Storyboard::setIndex(int index) {
    if (index == index_) return;
    if (index < 0)
        index = -1;
    else if (index >= slideList_->count())
        index = slideList_->count() - 1;
    index_ = index;
    emit indexChanged();
    updateActions();
}

void Storyboard::updateActions() {
    emit rotateSlideCwEnabledChanged();
    emit rotateSlideAcwEnabledChanged();
    emit removeSlideEnabledChanged();
    emit clearEnabledChanged();
}

QSharedPointer<Slide> Storyboard::makeSlide(const slideshow2::slide_ptr& slide, const QString& path,
                                            const QString& settings, FileStates::State file) {
    return QSharedPointer<Slide>::create(slide, path, settings, photoProvider_, file);
}

void Storyboard::logWaiting(const QString& path, FileStates::State file) {
    if (file == FileStates::Missing || file == FileStates::NotAnswering)
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << "photo " << path.toStdString()
            << (file == FileStates::Missing ? " is not there" : " does not answer")
            << "; its slide waits for it";
}

void Storyboard::appendSlide(const QString& path, const QString& settings, FileStates::State file) {
    logWaiting(path, file);
    const slideshow2::slide_ptr slide = slideshow_->add_slide();
    slideList_->append(makeSlide(slide, path, settings, file));
    setIndex(slideList_->count() - 1);
}

void Storyboard::setLocked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    if (locked_) {
        updateLoading();
        return;
    }
    settle();
    // What was learnt of the files meanwhile.
    followFiles(nullptr);
    walkRestoredFolders();
    placeSome();
    updateLoading();
    updateActions();
}

void Storyboard::onFilesChanged(const QStringList& paths) {
    if (locked_) {
        // An open would change a slide the render holds: the slides follow
        // their files once it ended.
        for (const QString& path : paths)
            if (files_->state(path) == FileStates::Ready)
                BOOST_LOG_SEV(logger_, corvane::log_severity::info)
                    << "photo " << path.toStdString() << " is back; it opens once the render ended";
        return;
    }
    const QSet<QString> changed(paths.cbegin(), paths.cend());
    followFiles(&changed);
}

void Storyboard::followFiles(const QSet<QString>* paths) {
    std::vector<const Slide*> again;
    for (const Base::NotifyList::Item& item : *slideList_) {
        Slide* slide = static_cast<Slide*>(item.data());
        if (paths && !paths->contains(slide->filePath())) continue;
        const FileStates::State file = files_->state(slide->filePath());
        if (file == FileStates::Ready && slide->checkRefusal() == Slide::NotFound)
            slide->setCheckRefusal(Slide::NoRefusal);
        // A folder restored late is walked instead; a slide that holds the
        // place of a look gives way to its answer.
        if (file == FileStates::Looking || restoredFolders_.contains(slide->filePath()) ||
            holders_.contains(slide) || givingWay_.contains(slide))
            continue;
        // A path whose look did not answer may be a folder: it is walked,
        // never opened as a photo.
        if (file == FileStates::Ready && slide->waiting() &&
            unwalked_.contains(slide->filePath())) {
            again.push_back(slide);
            continue;
        }
        const Slide::State before = slide->state();
        if (slide->setFileState(file))
            BOOST_LOG_SEV(logger_, corvane::log_severity::info)
                << "photo " << slide->filePath().toStdString() << " is back";
        else if (slide->state() != before)
            logWaiting(slide->filePath(), file);
    }
    for (const Slide* slide : again) {
        unwalked_.remove(slide->filePath());
        lookAgain(slide);
    }
    lookForMissing();
}

void Storyboard::markChecked(const QStringList& checked, const QHash<QString, int>& refused) {
    const QSet<QString> looked(checked.cbegin(), checked.cend());
    for (const Base::NotifyList::Item& item : *slideList_) {
        Slide* slide = static_cast<Slide*>(item.data());
        const auto reason = refused.constFind(slide->filePath());
        if (reason != refused.cend())
            slide->setCheckRefusal(Slide::Refusal(reason.value()));
        else if (looked.contains(slide->filePath()))
            slide->setCheckRefusal(Slide::NoRefusal);
    }
    // Files the check found gone are so for every holder.
    for (auto reason = refused.cbegin(); reason != refused.cend(); ++reason)
        if (reason.value() == Slide::NotFound) files_->tell(reason.key(), FileStates::Missing);
    lookForMissing();
}

void Storyboard::lookForMissing() {
    QStringList missing;
    for (const Base::NotifyList::Item& item : *slideList_) {
        const Slide* slide = static_cast<Slide*>(item.data());
        if ((slide->waiting() && slide->state() != Slide::InitState) ||
            slide->checkRefusal() == Slide::NotFound)
            missing << slide->filePath();
    }
    files_->setWatched(this, missing);
}

void Storyboard::addSlide(const QString& path, const QString& settings) {
    if (refusedWhileLocked("add")) return;
    const int waitMs = addWaitMs();
    if (waitMs > 0) {
        walk(path, settings, waitMs);
        return;
    }
    // The window's wait is spent: the path holds its place at once and is
    // looked at with the other such paths of this turn, one after another
    // on one thread, so that a share that does not answer holds one thread
    // for them all, not one a path.
    const quint64 look = ++looks_;
    placeAdded(path, settings, {{path, FileLook::Later}}, look);
    deferred_.push_back({look, path, settings, {}});
    if (deferred_.size() == 1)
        QMetaObject::invokeMethod(this, &Storyboard::lookDeferred, Qt::QueuedConnection);
}

void Storyboard::lookDeferred() {
    std::vector<Late> paths;
    paths.swap(deferred_);
    const auto answered = Base::DetachedThread::delivering(
        Base::Dispatch::executableInContextThread(this, [this](const Late& late) {
            placeLate(late.look, late.path, late.settings, late.found);
        }));
    Base::DetachedThread::start([paths = std::move(paths), answered]() mutable {
        for (Late& one : paths) {
            one.found = FileLook::look({one.path}, true);
            answered(one);
        }
    });
}

void Storyboard::lookAgain(const Slide* slide) {
    BOOST_LOG_SEV(logger_, corvane::log_severity::info)
        << slide->filePath().toStdString() << " answers; it is looked at again in its place";
    const quint64 look = ++looks_;
    holders_.insert(slide, look);
    deferred_.push_back({look, slide->filePath(), slide->settings(), {}});
    if (deferred_.size() == 1)
        QMetaObject::invokeMethod(this, &Storyboard::lookDeferred, Qt::QueuedConnection);
}

int Storyboard::addWaitMs() {
    if (!addWaiting_) {
        addWaiting_ = true;
        addWaited_.start();
        // The adds of one turn of the event loop (the paths of one dialog
        // or drop) share the window's wait; the next turn has it again.
        QMetaObject::invokeMethod(
            this, [this] { addWaiting_ = false; }, Qt::QueuedConnection);
    }
    return int(std::max<qint64>(0, kWindowWaitMs - addWaited_.elapsed()));
}

void Storyboard::walk(const QString& path, const QString& settings, int waitMs,
                      const Slide* holder) {
    const quint64 look = ++looks_;
    const auto later = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this, look, path, settings](const QStringList&,
                                           const std::vector<FileLook::Found>& found) {
            placeLate(look, path, settings, found);
        }));
    const std::vector<FileLook::Found> found =
        FileLook::look({path}, true, FileLook::kAnswerMs, waitMs, later);
    if (found.size() == 1 && found[0].kind == FileLook::Later) {
        BOOST_LOG_SEV(logger_, corvane::log_severity::info)
            << path.toStdString() << " is still looked at; it holds its place until it answers";
        if (holder) {
            holders_.insert(holder, look);
            return;
        }
        placeAdded(path, settings, found, look);
        return;
    }
    if (holder) {
        replaceAt(slideList_->indexOf(holder), path, settings, found);
        return;
    }
    placeAdded(path, settings, found);
}

void Storyboard::placeAdded(const QString& path, const QString& settings,
                            const std::vector<FileLook::Found>& found, quint64 look) {
    placing_.push_back({path, settings, found, 0, look});
    if (look != 0) unplacedHolders_.insert(look);
    placeSome();
}

void Storyboard::schedulePlace() {
    if (placePending_) return;
    placePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placePending_ = false;
            placeSome();
        },
        Qt::QueuedConnection);
}

void Storyboard::placeSome() {
    // While locked the files wait; they are placed once the render ended.
    if (locked_) return;
    // A large folder comes a batch a turn of the event loop, so that the
    // window keeps answering; the adds keep their order.
    std::size_t budget = kPlaceBatch;
    while (!placing_.empty() && budget > 0) {
        Added& added = placing_.front();
        const std::size_t end = std::min(added.found.size(), added.placed + budget);
        const std::vector<FileLook::Found> batch(added.found.begin() + added.placed,
                                                 added.found.begin() + end);
        budget -= end - added.placed;
        added.placed = end;
        const QString path = added.path;
        const QString settings = added.settings;
        const quint64 look = added.look;
        if (added.placed == added.found.size()) placing_.pop_front();
        place(path, settings, batch, look);
    }
    placeLateAnswers();
    giveWaySome(budget);
    if (!placing_.empty() || !giving_.empty()) schedulePlace();
    updateLoading();
    updateActions();
}

void Storyboard::place(const QString& path, const QString& settings,
                       const std::vector<FileLook::Found>& found, quint64 look) {
    if (look != 0) {
        // Holds the place until its look answers; nothing is known yet.
        appendSlide(path, settings, FileStates::Looking);
        holders_.insert(slideAt(slideList_->count() - 1), look);
        unplacedHolders_.remove(look);
        return;
    }
    files_->tell(found);
    putFound(path, settings, found,
             [this](const QString& file, const QString& ownSettings, FileStates::State state) {
                 appendSlide(file, ownSettings, state);
             });
}

void Storyboard::putFound(
    const QString& path, const QString& settings, const std::vector<FileLook::Found>& found,
    const std::function<void(const QString&, const QString&, FileStates::State)>& put) {
    for (const FileLook::Found& one : found) {
        // Files of a folder get fresh settings.
        const QString ownSettings = one.path == path ? settings : QString();
        switch (one.kind) {
            case FileLook::File:
                put(one.path, ownSettings, FileStates::Ready);
                break;
            case FileLook::NotAnswering:
            case FileLook::Later:
                // Perhaps a folder, cut off part-way.
                unwalked_.insert(one.path);
                put(one.path, ownSettings, FileStates::NotAnswering);
                break;
            case FileLook::NotThere:
                refuse(one.path, Slide::NotFound);
                break;
            case FileLook::Folder:
            case FileLook::Other:
                refuse(one.path, Slide::CannotOpen);
                break;
        }
    }
}

void Storyboard::placeLate(quint64 look, const QString& path, const QString& settings,
                           const std::vector<FileLook::Found>& found) {
    late_.push_back({look, path, settings, found});
    // Placed by the next turn's batch, as the answers in time are.
    schedulePlace();
}

void Storyboard::placeLateAnswers() {
    // While locked the slides stay; the answers are placed once it ended.
    if (locked_ || late_.empty()) return;
    std::deque<Late> answers;
    answers.swap(late_);
    for (Late& answer : answers) {
        // Its holder is still to be placed after earlier adds.
        if (unplacedHolders_.contains(answer.look)) {
            late_.push_back(std::move(answer));
            continue;
        }
        const Slide* holder = nullptr;
        for (auto held = holders_.cbegin(); held != holders_.cend(); ++held)
            if (held.value() == answer.look) holder = held.key();
        if (!holder) {
            BOOST_LOG_SEV(logger_, corvane::log_severity::info)
                << answer.path.toStdString() << " answered after its slide was taken out";
            continue;
        }
        holders_.remove(holder);
        // A waiting photo looked at again opens in its place.
        if (holder->state() == Slide::WaitingState && answer.found.size() == 1 &&
            answer.found[0].kind == FileLook::File && answer.found[0].path == holder->filePath()) {
            files_->tell(answer.found);
            if (slideAt(slideList_->indexOf(holder))->setFileState(FileStates::Ready))
                BOOST_LOG_SEV(logger_, corvane::log_severity::info)
                    << "photo " << holder->filePath().toStdString() << " is back";
            continue;
        }
        replaceAt(slideList_->indexOf(holder), answer.path, answer.settings, answer.found);
    }
}

void Storyboard::insertSlideAt(int at, const QString& path, const QString& settings,
                               FileStates::State file) {
    logWaiting(path, file);
    const slideshow2::slide_ptr slide = slideshow_->insert_slide(static_cast<std::size_t>(at));
    slideList_->insert(at, makeSlide(slide, path, settings, file));
}

void Storyboard::replaceAt(int at, const QString& path, const QString& settings,
                           const std::vector<FileLook::Found>& found) {
    if (!addresses(at)) return;
    const Slide* holder = slideAt(at);
    givingWay_.insert(holder);
    giving_.push_back({holder, path, settings, found});
    schedulePlace();
    updateLoading();
}

std::size_t Storyboard::giveWaySome(std::size_t budget) {
    bool placed = false;
    while (!giving_.empty() && budget > 0) {
        GivingWay& way = giving_.front();
        const int at = slideList_->indexOf(way.holder);
        if (at < 0) {
            BOOST_LOG_SEV(logger_, corvane::log_severity::info)
                << way.path.toStdString() << ": " << way.found.size() - way.placed
                << " files not placed, its slide was taken out";
            giving_.pop_front();
            continue;
        }
        placed = true;
        const Slide* selected = addresses(index_) ? slideAt(index_) : nullptr;
        // What its path holds comes before the slide that held the place,
        // a batch a turn; that slide goes with the last batch.
        const std::size_t end = std::min(way.found.size(), way.placed + budget);
        const std::vector<FileLook::Found> batch(way.found.begin() + way.placed,
                                                 way.found.begin() + end);
        budget -= end - way.placed;
        way.placed = end;
        files_->tell(batch);
        int next = at;
        putFound(way.path, way.settings, batch,
                 [this, &next](const QString& file, const QString& ownSettings,
                               FileStates::State state) {
                     insertSlideAt(next++, file, ownSettings, state);
                 });
        way.put += next - at;
        if (way.placed < way.found.size()) {
            if (selected) setIndex(slideList_->indexOf(selected));
            continue;
        }
        const Base::NotifyList::Item keep = slideList_->at(next);
        givingWay_.remove(way.holder);
        slideshow_->remove_slide(static_cast<std::size_t>(next));
        slideList_->removeAt(next);
        if (selected == way.holder)
            setIndex(way.put > 0 ? next - 1 : std::min(next, slideList_->count() - 1));
        else if (selected)
            setIndex(slideList_->indexOf(selected));
        giving_.pop_front();
    }
    if (placed) lookForMissing();
    return budget;
}

void Storyboard::insertSlide(const QString& path, const QString& settings) {
    const int at = index_;
    if (!addresses(at) || refusedWhileLocked("insert")) return;
    const slideshow2::slide_ptr slide = slideshow_->insert_slide(static_cast<std::size_t>(at));
    slideList_->insert(at, makeSlide(slide, path, settings, FileStates::Ready));
    setIndex(at + 1);
}

void Storyboard::moveSlide(int fromIndex, int toIndex) {
    if (fromIndex != toIndex && addresses(fromIndex) && addresses(toIndex) &&
        !refusedWhileLocked("move")) {
        slideshow_->move_slide(static_cast<std::size_t>(fromIndex),
                               static_cast<std::size_t>(toIndex));
        slideList_->move(fromIndex, toIndex);
    }
    setIndex(toIndex);
}

void Storyboard::rotateSlideCw() {
    if (addresses(index_) && !refusedWhileLocked("rotate")) slideAt(index_)->rotateCw();
}

void Storyboard::rotateSlideAcw() {
    if (addresses(index_) && !refusedWhileLocked("rotate")) slideAt(index_)->rotateAcw();
}

void Storyboard::removeSlide() {
    if (!addresses(index_) || refusedWhileLocked("remove")) return;
    slideshow_->remove_slide(static_cast<std::size_t>(index_));
    slideList_->removeAt(index_);
}

void Storyboard::clear() {
    if (slideList_->isEmpty() || refusedWhileLocked("clear")) return;
    slideshow_->clear_slides();
    slideList_->clear();
    setIndex(-1);
}

void Storyboard::onSlideListChanged(const Base::ListChangedSignalArgs& args) {
    using Args = Base::ListChangedSignalArgs;
    if (args.action() == Args::Remove || args.action() == Args::Replace ||
        args.action() == Args::Reset) {
        for (const QSharedPointer<QObject>& item : args.oldItems()) {
            // A slide taken out may still be about to report.
            item->disconnect(this);
            opening_.remove(static_cast<Slide*>(item.data()));
            failed_.remove(static_cast<Slide*>(item.data()));
            holders_.remove(static_cast<Slide*>(item.data()));
            givingWay_.remove(static_cast<Slide*>(item.data()));
        }
    }
    if (args.action() == Args::Add || args.action() == Args::Replace) {
        for (const QSharedPointer<QObject>& item : args.newItems()) {
            Slide* slide = static_cast<Slide*>(item.data());
            connect(
                slide, &Slide::stateChanged, this, [this, slide] { onSlideStateChanged(slide); },
                Qt::DirectConnection);
            connect(slide, &Slide::changed, this, &Storyboard::save, Qt::QueuedConnection);
            noteState(slide);
        }
    }
    scheduleSettle();
    updateLoading();
    updateActions();
}

void Storyboard::onSlideStateChanged(Slide* slide) {
    // Opened once its share answered: a check's mark of a share that did
    // not answer is spent.
    if (slide->state() == Slide::DoneState && slide->checkRefusal() == Slide::NotAnswering)
        slide->setCheckRefusal(Slide::NoRefusal);
    noteState(slide);
    scheduleSettle();
    updateLoading();
    updateActions();
}

void Storyboard::noteState(const Slide* slide) {
    if (slide->state() == Slide::InitState)
        opening_.insert(slide);
    else
        opening_.remove(slide);
    if (slide->state() == Slide::ErrorState)
        failed_.insert(slide);
    else
        failed_.remove(slide);
}

void Storyboard::scheduleSettle() {
    if (settlePending_) return;
    settlePending_ = true;
    QMetaObject::invokeMethod(this, &Storyboard::settle, Qt::QueuedConnection);
}

void Storyboard::settle() {
    settlePending_ = false;
    noteNotAnswering();
    removeFailedSlides();
    lookForMissing();
}

void Storyboard::noteNotAnswering() {
    // An open the file's share did not answer leaves its slide waiting while
    // the window still takes the file for there: it is told, so that the
    // file is looked for until its share answers, and every holder knows.
    QStringList silent;
    QSet<QString> seen;
    for (const Base::NotifyList::Item& item : *slideList_) {
        const Slide* slide = static_cast<const Slide*>(item.data());
        if (slide->state() != Slide::WaitingState || holders_.contains(slide) ||
            givingWay_.contains(slide) || files_->state(slide->filePath()) != FileStates::Ready ||
            seen.contains(slide->filePath()))
            continue;
        seen.insert(slide->filePath());
        silent << slide->filePath();
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << "photo " << slide->filePath().toStdString()
            << ": its drive or share does not answer; its slide waits for it";
    }
    for (const QString& path : silent) files_->tell(path, FileStates::NotAnswering);
}

void Storyboard::removeFailedSlides() {
    // A render holds the engine's slides: the failed ones go at its end.
    if (locked_) return;
    // Each removal reports what is refused so far: the slides taken out
    // together are told together, once they are all out.
    removingFailed_ = true;
    for (int at = slideList_->count() - 1; at >= 0; --at) {
        const Slide* slide = slideAt(at);
        if (slide->state() != Slide::ErrorState) continue;
        // The slide may still be emitting: it goes once the event loop is
        // back, not inside its own signal.
        const Base::NotifyList::Item keep = slideList_->at(at);
        refused_.append(QVariantMap{{QStringLiteral("filePath"), slide->filePath()},
                                    {QStringLiteral("reason"), int(slide->refusal())}});
        slideshow_->remove_slide(static_cast<std::size_t>(at));
        slideList_->removeAt(at);
        QMetaObject::invokeMethod(
            this, [keep] {}, Qt::QueuedConnection);
    }
    removingFailed_ = false;
    reportRefused();
}

void Storyboard::updateLoading() {
    // Failed slides are part of the load until they are taken out, which
    // waits while locked.
    const bool loading = !opening_.isEmpty() || !placing_.empty() || !giving_.empty() ||
                         (!locked_ && !failed_.isEmpty());
    if (loading != loading_) {
        loading_ = loading;
        emit loadingChanged();
    }
    // Photos opened again once their files seemed back keep the settings
    // they waited with: a file that alone never answers, opened again and
    // again, holds no save of the others.
    const bool onlyRetrying =
        loading_ && placing_.empty() && giving_.empty() && (locked_ || failed_.isEmpty()) &&
        std::all_of(opening_.cbegin(), opening_.cend(),
                    [](const Slide* slide) { return slide->retrying(); });
    if ((!loading_ || onlyRetrying) && !savePending_) {
        savePending_ = true;
        QTimer::singleShot(kSaveDelayMs, this, &Storyboard::save);
    }
    reportRefused();
}

void Storyboard::refuse(const QString& path, int reason) {
    BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
        << "not added: " << path.toStdString()
        << (reason == Slide::NotFound ? " (not found)" : " (cannot be opened)");
    // One queued report serves every refusal made before it runs.
    const bool first = refused_.isEmpty();
    refused_.append(
        QVariantMap{{QStringLiteral("filePath"), path}, {QStringLiteral("reason"), reason}});
    if (first) QMetaObject::invokeMethod(this, &Storyboard::reportRefused, Qt::QueuedConnection);
}

void Storyboard::reportRefused() {
    if (loading_ || removingFailed_ || refused_.isEmpty() ||
        !isSignalConnected(QMetaMethod::fromSignal(&Storyboard::filesRefused)))
        return;
    QVariantList files;
    files.swap(refused_);
    emit filesRefused(files);
}

void Storyboard::reportRecovered() {
    if (recoveredCount_ < 0 ||
        !isSignalConnected(QMetaMethod::fromSignal(&Storyboard::storyboardRecovered)))
        return;
    const int restored = recoveredCount_;
    recoveredCount_ = -1;
    emit storyboardRecovered(restored, recoveredFile_);
}

void Storyboard::reportUnread() {
    if (!unreadPending_ ||
        !isSignalConnected(QMetaMethod::fromSignal(&Storyboard::storedStoryboardUnread)))
        return;
    unreadPending_ = false;
    emit storedStoryboardUnread(unread_.path, unread_.reason, unread_.restoredFrom,
                                unread_.restored);
}

void Storyboard::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&Storyboard::storedStoryboardUnread))
        QMetaObject::invokeMethod(this, &Storyboard::reportUnread, Qt::QueuedConnection);
    if (signal == QMetaMethod::fromSignal(&Storyboard::filesRefused))
        QMetaObject::invokeMethod(this, &Storyboard::reportRefused, Qt::QueuedConnection);
    if (signal == QMetaMethod::fromSignal(&Storyboard::storyboardRecovered))
        QMetaObject::invokeMethod(this, &Storyboard::reportRecovered, Qt::QueuedConnection);
}

namespace {

// The storyboard file at `path`, opened for reading; null with the reason
// when it is no file that can be read, and `there` false when nothing is
// there at all. Only a regular file is opened: a pipe in its place would
// hold the start.
std::unique_ptr<QFile> openStoryboardFile(const QString& path, QString* why,
                                          bool* there = nullptr) {
    struct stat status;
    if (there) *there = true;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        if (there) *there = error != ENOENT;
        *why = error == ENOENT ? QStringLiteral("not found")
                               : QString::fromLocal8Bit(std::strerror(error));
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        *why = QStringLiteral("it is a folder, not a file");
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *why = file->errorString();
        return nullptr;
    }
    return file;
}

// The newest storyboard file of the application's data folder that can be
// read, other than `except`; null when there is none.
std::unique_ptr<QFile> newestStoryboardFile(const QString& except) {
    // The data folder is the application's own: its newest storyboard file
    // is the last one saved.
    const QString folder =
        Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, false);
    if (folder.isEmpty()) return nullptr;
    const QString skipped = except.isEmpty() ? QString() : QFileInfo(except).absoluteFilePath();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Time);
    for (const QFileInfo& candidate : files) {
        if (candidate.absoluteFilePath() == skipped) continue;
        QString why;
        if (std::unique_ptr<QFile> file = openStoryboardFile(candidate.absoluteFilePath(), &why))
            return file;
    }
    return nullptr;
}

}  // namespace

void Storyboard::save() {
    savePending_ = false;
    // The stored file could not be read and nothing took its place: an
    // empty storyboard does not take its name in the settings.
    if (keepUnreadFile_ && slideList_->isEmpty()) return;
    QString path = QSettings().value(kSlidesKey).toString();
    if (path.isEmpty() || !QFileInfo::exists(path) || leaveStoredFile_) {
        const QString folder =
            Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
        if (folder.isEmpty()) return;
        path =
            Base::FileSystem::generateUniqueFilePath(folder, QString(), QStringLiteral(".xml"), {});
        if (path.isEmpty()) return;
    }

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Slides"));
    document.appendChild(root);
    for (const Base::NotifyList::Item& item : *slideList_) {
        const Slide* slide = static_cast<const Slide*>(item.data());
        QDomElement element = document.createElement(QStringLiteral("Slide"));
        element.setAttribute(QStringLiteral("filePath"), slide->filePath());
        element.setAttribute(QStringLiteral("settings"), slide->settings());
        root.appendChild(element);
    }

    // Written beside the old file and renamed over it: a failed write leaves
    // the previous storyboard whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    document.save(stream, 4);
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        return;
    }
    if (!file.commit()) return;
    QSettings().setValue(kSlidesKey, path);
    leaveStoredFile_ = keepUnreadFile_ = false;
}

void Storyboard::restore() {
    const QString stored = QSettings().value(kSlidesKey).toString();
    QString why;
    bool there = false;
    std::unique_ptr<QFile> file =
        stored.isEmpty() ? nullptr : openStoryboardFile(stored, &why, &there);
    if (!file) {
        // A stored path that names no file that reads counts as none: the
        // newest storyboard of the data folder is the user's last one.
        file = newestStoryboardFile(stored);
        if (file) QSettings().setValue(kSlidesKey, file->fileName());
        if (!stored.isEmpty()) {
            BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
                << "storyboard file " << stored.toStdString() << " cannot be read ("
                << why.toStdString() << "); "
                << (file ? "restoring " + file->fileName().toStdString()
                         : std::string("no other storyboard file to restore"));
            unread_ = {stored, why, file ? file->fileName() : QString(), 0};
            unreadPending_ = true;
            // Still there, it is neither written over nor left for an
            // empty storyboard.
            if (!file && there) keepUnreadFile_ = leaveStoredFile_ = true;
        } else if (file) {
            BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
                << "no storyboard file stored; restoring " << file->fileName().toStdString();
        }
    }
    if (!file) return;
    const QString path = file->fileName();
    const StoryboardContent content = readStoryboard(*file);
    unread_.restored = content.entries.size();
    for (const QString& problem : content.problems)
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << path.toStdString() << ": " << problem.toStdString();
    if (!content.problems.isEmpty()) {
        leaveStoredFile_ = true;
        BOOST_LOG_SEV(logger_, corvane::log_severity::warning)
            << "storyboard file " << path.toStdString()
            << " is left as it is; the storyboard is saved to a new file";
    }
    if (!content.problems.isEmpty()) {
        recoveredCount_ = content.entries.size();
        recoveredFile_ = path;
    }
    QStringList paths;
    for (const StoryboardEntry& entry : content.entries) paths << entry.filePath;
    // The window waits a moment in all: the photos not answered by then take
    // their places, looked at still, and open as their files answer.
    const auto later = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const QStringList&, const std::vector<FileLook::Found>& found) {
            placeRestored(found);
        }));
    QElapsedTimer waited;
    waited.start();
    const std::vector<FileLook::Found> found =
        FileLook::look(paths, false, FileLook::kAnswerMs, kWindowWaitMs, later);
    files_->tell(found);
    for (int i = 0; i < content.entries.size(); ++i) {
        const StoryboardEntry& entry = content.entries[i];
        switch (found[i].kind) {
            case FileLook::Folder:
                // Within what is left of the window's wait.
                walk(entry.filePath, entry.settings,
                     int(std::max<qint64>(0, kWindowWaitMs - waited.elapsed())));
                break;
            case FileLook::Other:
                refuse(entry.filePath, Slide::CannotOpen);
                break;
            case FileLook::NotAnswering:
                unwalked_.insert(entry.filePath);
                appendSlide(entry.filePath, entry.settings, FileStates::NotAnswering);
                break;
            case FileLook::File:
            case FileLook::NotThere:
            case FileLook::Later:
                appendSlide(entry.filePath, entry.settings, FileStates::stateOf(found[i].kind));
                break;
        }
    }
}

void Storyboard::placeRestored(const std::vector<FileLook::Found>& found) {
    std::vector<FileLook::Found> files;
    for (const FileLook::Found& one : found) {
        if (one.kind == FileLook::Folder)
            restoredFolders_.insert(one.path);
        else
            files.push_back(one);
        if (one.kind == FileLook::NotAnswering) unwalked_.insert(one.path);
    }
    // A photo that does not open drops out, named.
    files_->tell(files);
    walkRestoredFolders();
}

void Storyboard::walkRestoredFolders() {
    if (locked_ || restoredFolders_.isEmpty()) return;
    QSet<QString> folders;
    folders.swap(restoredFolders_);
    // Each waiting slide of a folder gives way, in its place, to the
    // folder's files once they answer.
    std::vector<const Slide*> holders;
    for (const Base::NotifyList::Item& item : *slideList_) {
        const Slide* slide = static_cast<const Slide*>(item.data());
        if (slide->waiting() && folders.contains(slide->filePath()) && !holders_.contains(slide) &&
            !givingWay_.contains(slide))
            holders.push_back(slide);
    }
    for (const Slide* slide : holders)
        // One that answered at once has already given way.
        if (slideList_->indexOf(slide) >= 0) walk(slide->filePath(), slide->settings(), 0, slide);
    if (index_ >= slideList_->count()) setIndex(slideList_->count() - 1);
}

}  // namespace ViewModel
