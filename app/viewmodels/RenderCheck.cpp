#include "app/viewmodels/RenderCheck.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"
#include "base/FileSystem.h"

#include <corvane/image/file_watch.h>
#include <corvane/image/read_photo.h>

#include <boost/gil/image.hpp>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ViewModel {

namespace {

// Photos are read by at most this many tasks at once.
constexpr int kMaxReaders = 4;

using corvane::image::file_watch;
namespace shares = corvane::image::shares;

// Whether the JPEG at `path` decodes whole, each call into its file seen by
// `watch`. At an eighth of its size the decode still reads every byte of the
// photo's data.
bool decodesWhole(const QByteArray& path, const std::shared_ptr<file_watch>& watch) {
    try {
        corvane::image::gil::read_photo photo;
        photo.watch(watch);
        corvane::image::photo_desc description;
        description.set_url(path.toStdString());
        photo.open(description);
        const unsigned longer = std::max(photo.photo_width(), photo.photo_height());
        boost::gil::rgb8_image_t picture;
        photo.read_scaled(picture, std::max(1u, longer / 8), corvane::image::gil::fit_longer_side);
        return true;
    } catch (...) {
        return false;
    }
}

// Gives the call under way of `watch` up once it is overdue for `answerMs`
// (its share found silent, or the call alone waiting several bounds on a
// share that answers, or a read trickling); true then.
bool givenUpFor(file_watch& watch, int answerMs) {
    if (!watch.overdue(answerMs)) return false;
    watch.give_up(answerMs);
    return true;
}

// Runs `call` into a file of `share` as one call `watch` sees; false when
// the watch was stopped first, or the share is silent.
template <class Call>
bool watched(const std::shared_ptr<file_watch>& watch, shares::id share, const Call& call) {
    if (!watch->begin_call(share)) return false;
    call();
    watch->end_call();
    return true;
}

// What a stat and a look at the read right tell of the file at `path`, each
// a call of its own: a slow share answers each within the bound, if not
// both together.
enum class Stamped { Readable, NotReadable, NotAnswered };
Stamped stampOf(const QByteArray& path, const std::shared_ptr<file_watch>& watch,
                RenderCheck::Stamp& stamp) {
    const shares::id share = shares::of_path(path.toStdString());
    struct stat info;
    bool exists = false;
    if (!watched(watch, share, [&] { exists = ::stat(path.constData(), &info) == 0; }))
        return Stamped::NotAnswered;
    if (!exists || !S_ISREG(info.st_mode)) return Stamped::NotReadable;
    bool readable = false;
    if (!watched(watch, share, [&] { readable = ::access(path.constData(), R_OK) == 0; }))
        return Stamped::NotAnswered;
    if (!readable) return Stamped::NotReadable;
    stamp.device = static_cast<qint64>(info.st_dev);
    stamp.inode = static_cast<qint64>(info.st_ino);
    stamp.size = static_cast<qint64>(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return Stamped::Readable;
}

// Makes `folder` with its missing parents and creates and removes a file in
// it; why that failed, or empty.
QString outputFolderProblem(const QString& folder) {
    if (folder.isEmpty()) return qt_error_string(ENOENT);
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    for (int end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        if (::mkdir(path.left(end).constData(), 0777) != 0 && errno != EEXIST)
            return qt_error_string(errno);
    }
    struct stat info;
    if (::stat(path.constData(), &info) != 0) return qt_error_string(errno);
    if (!S_ISDIR(info.st_mode)) return qt_error_string(ENOTDIR);
    QByteArray probe = path + "/.slideshow-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return qt_error_string(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return QString();
}

}  // namespace

// One check, shared by its tasks. A photo's result is written under the
// mutex by the task that took it, unless the watchdog gave its read up
// first; it is read on the GUI thread once every photo has one.
struct RenderCheck::Run {
    enum Found { There, Gone, NotAnswering };
    struct Photo {
        QString path;
        QByteArray localPath;
        bool known = false;
        Verdict earlier;
        // Under the mutex from here on.
        bool decided = false;
        Found found = Gone;
        bool read = false;
        Verdict verdict;
        // The calls of its read, while one runs.
        std::shared_ptr<file_watch> watch;
    };

    int answerMs = FileLook::kAnswerMs;
    std::vector<Photo> photos;
    QString music;
    bool musicKnownNotAnswering = false;
    QString outputFolder;
    QString outputName;
    QString outputExtension;
    FileLook::Kind musicKind = FileLook::File;
    // Written under the mutex by the files task, or by the watchdog when
    // the output folder does not answer.
    QString outputProblem;
    QString outputPath;
    // The calls of the look at the output folder.
    std::shared_ptr<file_watch> outputWatch = std::make_shared<file_watch>();
    std::atomic<int> filesStep{MusicStep};
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::size_t next = 0;
    std::size_t decided = 0;
    bool filesDone = false;
    // The end was told.
    bool ended = false;

    // The result of one photo, `watch` seeing the calls into its file.
    static void checkPhoto(Photo& result, const Photo& photo, int answerMs,
                           const std::shared_ptr<file_watch>& watch) {
        switch (FileLook::look({photo.path}, false, answerMs).front().kind) {
            case FileLook::File:
                break;
            case FileLook::NotAnswering:
            case FileLook::Later:
                result.found = NotAnswering;
                return;
            default:
                result.found = Gone;
                return;
        }
        Stamp stamp;
        switch (stampOf(photo.localPath, watch, stamp)) {
            case Stamped::NotAnswered:
                result.found = NotAnswering;
                return;
            case Stamped::NotReadable:
                result.found = Gone;
                return;
            case Stamped::Readable:
                result.found = There;
                break;
        }
        if (photo.known && photo.earlier.stamp == stamp) {
            result.verdict = photo.earlier;
            return;
        }
        result.read = true;
        result.verdict.stamp = stamp;
        result.verdict.whole = decodesWhole(photo.localPath, watch);
    }

    // Under the mutex: whether every photo has a result and the files were
    // looked at, the end not yet told.
    bool endsNow() {
        if (ended || cancelled || decided < photos.size() || !filesDone) return false;
        ended = true;
        return true;
    }

    // Looks at the music and the output folder; true when that was the
    // last thing the check waited for.
    template <class Step>
    bool checkFiles(const Step& step) {
        if (musicKnownNotAnswering)
            musicKind = FileLook::NotAnswering;
        else if (!music.isEmpty())
            musicKind = FileLook::look({music}, false, answerMs).front().kind;
        filesStep = OutputFolderStep;
        step();
        QString problem;
        QString path;
        const bool answered = watched(outputWatch, 0, [&] {
            problem = outputFolderProblem(outputFolder);
            if (problem.isEmpty() && !outputName.isEmpty())
                path = Base::FileSystem::generateUniqueFilePath(outputFolder, outputName,
                                                                outputExtension, {});
        });
        std::lock_guard<std::mutex> lock(mutex);
        // Given up by the watchdog, which told the outcome.
        if (!answered || filesDone) return false;
        outputProblem = problem;
        outputPath = path;
        filesStep = FilesDone;
        filesDone = true;
        return endsNow();
    }
};

void RenderCheck::readPhotos(const std::shared_ptr<Run>& run, const Report& checked,
                             const Report& ended) {
    for (;;) {
        std::size_t at;
        Run::Photo photo;
        std::shared_ptr<file_watch> watch = std::make_shared<file_watch>();
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            while (run->next < run->photos.size() && run->photos[run->next].decided) ++run->next;
            if (run->cancelled || run->next >= run->photos.size()) return;
            at = run->next++;
            run->photos[at].watch = watch;
            photo = run->photos[at];
        }
        Run::Photo result;
        Run::checkPhoto(result, photo, run->answerMs, watch);
        bool end;
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            Run::Photo& kept = run->photos[at];
            if (kept.decided) return;
            kept.decided = true;
            kept.found = result.found;
            kept.read = result.read;
            kept.verdict = result.verdict;
            kept.watch.reset();
            ++run->decided;
            end = run->endsNow();
        }
        checked(run);
        if (end) ended(run);
    }
}

RenderCheck::RenderCheck(QObject* parent, int answerMs)
    : QObject(parent), answerMs_(std::max(1, answerMs)) {
    // A read is given up within a tenth of the bound past it.
    watchdog_.setInterval(std::clamp(answerMs_ / 10, 10, 500));
    connect(&watchdog_, &QTimer::timeout, this, &RenderCheck::watchReads);
}

RenderCheck::~RenderCheck() {
    cancel();
}

void RenderCheck::cancel() {
    watchdog_.stop();
    if (!run_) return;
    run_->cancelled = true;
    run_.reset();
}

void RenderCheck::start(const QStringList& photos, const QString& music,
                        const QString& outputFolder, const QString& outputName,
                        const QString& outputExtension, const QStringList& notAnswering) {
    cancel();
    auto run = std::make_shared<Run>();
    run->answerMs = answerMs_;
    const QSet<QString> silent(notAnswering.cbegin(), notAnswering.cend());
    QSet<QString> seen;
    for (const QString& path : photos) {
        if (seen.contains(path)) continue;
        seen.insert(path);
        Run::Photo photo;
        photo.path = path;
        photo.localPath = QFile::encodeName(path);
        const auto known = known_.constFind(path);
        photo.known = known != known_.constEnd();
        if (photo.known) photo.earlier = *known;
        if (silent.contains(path)) {
            photo.decided = true;
            photo.found = Run::NotAnswering;
            ++run->decided;
        }
        run->photos.push_back(std::move(photo));
    }
    run->music = music;
    run->musicKnownNotAnswering = !music.isEmpty() && silent.contains(music);
    run->outputFolder = outputFolder;
    run->outputName = outputName;
    run->outputExtension = outputExtension;
    run_ = run;
    checked_ = static_cast<int>(run->decided);
    total_ = static_cast<int>(run->photos.size());
    emit progressChanged();

    const Report checked =
        Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
            this, [this](const std::shared_ptr<Run>& done) { onPhotoChecked(done); }));
    const Report ended = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const std::shared_ptr<Run>& done) { onFinished(done); }));
    const auto stepped = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const std::shared_ptr<Run>& done) { onFilesStep(done); }));
    checkedReport_ = checked;
    endedReport_ = ended;
    Base::DetachedThread::start([run, ended, stepped] {
        if (run->checkFiles([&] { stepped(run); })) ended(run);
    });
    const int toRead = total_ - checked_;
    const int readers =
        std::min<int>(std::max(1, std::min(kMaxReaders, QThread::idealThreadCount())), toRead);
    for (int i = 0; i < readers; ++i)
        Base::DetachedThread::start([run, checked, ended] { readPhotos(run, checked, ended); });
    watchdog_.start();
}

void RenderCheck::watchReads() {
    if (!run_) {
        watchdog_.stop();
        return;
    }
    const std::shared_ptr<Run> run = run_;
    int givenUp = 0;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (!run->filesDone && givenUpFor(*run->outputWatch, answerMs_)) {
            // The folder's task may wait for good: the check ends without it.
            run->outputProblem = tr("its drive or share does not answer");
            run->outputPath.clear();
            run->filesStep = FilesDone;
            run->filesDone = true;
            end = run->endsNow();
        }
        for (Run::Photo& photo : run->photos) {
            if (photo.decided || !photo.watch || !givenUpFor(*photo.watch, answerMs_)) continue;
            // Its thread may wait for good: the photo is named, the thread
            // left to end on its own.
            photo.watch.reset();
            photo.decided = true;
            photo.found = Run::NotAnswering;
            ++run->decided;
            ++givenUp;
        }
        if (givenUp > 0 && run->endsNow()) end = true;
    }
    checked_ += givenUp;
    if (end) {
        onFinished(run);
        return;
    }
    if (givenUp == 0) return;
    emit progressChanged();
    // Readers in place of those given up, for the photos left.
    const Report checked = checkedReport_;
    const Report ended = endedReport_;
    for (int i = 0; i < givenUp; ++i)
        Base::DetachedThread::start([run, checked, ended] { readPhotos(run, checked, ended); });
}

void RenderCheck::onPhotoChecked(const std::shared_ptr<Run>& run) {
    if (run != run_) return;
    ++checked_;
    emit progressChanged();
}

RenderCheck::FilesStep RenderCheck::filesStep() const {
    return run_ ? FilesStep(run_->filesStep.load()) : FilesDone;
}

void RenderCheck::onFilesStep(const std::shared_ptr<Run>& run) {
    if (run == run_) emit progressChanged();
}

void RenderCheck::onFinished(const std::shared_ptr<Run>& run) {
    if (run != run_) return;
    run_.reset();
    watchdog_.stop();
    // Every photo has its result, whichever report came last.
    checked_ = total_;
    Outcome outcome;
    QHash<QString, Verdict> known;
    std::unique_lock<std::mutex> lock(run->mutex);
    for (const Run::Photo& photo : run->photos) {
        if (photo.found == Run::Gone) {
            outcome.missingPhotos << photo.path;
            continue;
        }
        if (photo.found == Run::NotAnswering) {
            outcome.notAnsweringPhotos << photo.path;
            // What an earlier check found stays for when it answers.
            if (photo.known) known.insert(photo.path, photo.earlier);
            continue;
        }
        known.insert(photo.path, photo.verdict);
        if (photo.read) ++outcome.photosRead;
        if (!photo.verdict.whole) outcome.damagedPhotos << photo.path;
    }
    lock.unlock();
    known_.swap(known);
    if (!run->music.isEmpty()) {
        if (run->musicKind == FileLook::NotAnswering || run->musicKind == FileLook::Later)
            outcome.notAnsweringMusic = run->music;
        else if (run->musicKind != FileLook::File)
            outcome.missingMusic = run->music;
    }
    outcome.outputProblem = run->outputProblem;
    outcome.outputPath = run->outputPath;
    emit finished(outcome);
}

}  // namespace ViewModel
