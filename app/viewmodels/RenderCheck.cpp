#include "app/viewmodels/RenderCheck.h"

#include "base/DetachedThread.h"
#include "base/Dispatch.h"
#include "base/FileSystem.h"

#include <corvane/image/jpeg_reader.h>

#include <boost/gil/image.hpp>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ViewModel {

namespace {

// Photos are read by at most this many tasks at once.
constexpr int kMaxReaders = 4;

// Whether the JPEG at `path` decodes whole. At an eighth of its size the
// decode still reads every byte of the photo's data.
bool decodesWhole(const QByteArray& path) {
    try {
        const boost::shared_ptr<std::FILE> file(std::fopen(path.constData(), "rb"),
                                                [](std::FILE* f) {
                                                    if (f) std::fclose(f);
                                                });
        if (!file) return false;
        corvane::image::gil::jpeg_reader reader(file);
        reader.set_scale(1, 8);
        boost::gil::rgb8_image_t picture;
        reader.apply(picture, 1);
        return true;
    } catch (...) {
        return false;
    }
}

// The stamp of a readable regular file at `path`; false when there is none.
bool stampOf(const QByteArray& path, RenderCheck::Stamp& stamp) {
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(path.constData(), R_OK) != 0)
        return false;
    stamp.device = static_cast<qint64>(info.st_dev);
    stamp.inode = static_cast<qint64>(info.st_ino);
    stamp.size = static_cast<qint64>(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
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

// One check, shared by its tasks. Each photo's result is written by the one
// task that took it and read on the GUI thread after the last task ended.
struct RenderCheck::Run {
    struct Photo {
        QString path;
        QByteArray localPath;
        bool known = false;
        Verdict earlier;
        bool found = false;
        bool read = false;
        Verdict verdict;
    };

    std::vector<Photo> photos;
    QString music;
    QString outputFolder;
    QString outputName;
    QString outputExtension;
    bool musicGone = false;
    QString outputProblem;
    QString outputPath;
    std::atomic<int> filesStep{MusicStep};
    std::atomic<bool> cancelled{false};
    std::atomic<std::size_t> next{0};
    std::atomic<int> tasksLeft{0};

    void checkPhoto(Photo& photo) const {
        Stamp stamp;
        photo.found = stampOf(photo.localPath, stamp);
        if (!photo.found) return;
        if (photo.known && photo.earlier.stamp == stamp) {
            photo.verdict = photo.earlier;
            return;
        }
        photo.read = true;
        photo.verdict.stamp = stamp;
        photo.verdict.whole = decodesWhole(photo.localPath);
    }

    template <class Step>
    void checkFiles(const Step& step) {
        Stamp stamp;
        musicGone = !music.isEmpty() && !stampOf(QFile::encodeName(music), stamp);
        filesStep = OutputFolderStep;
        step();
        outputProblem = outputFolderProblem(outputFolder);
        if (outputProblem.isEmpty() && !outputName.isEmpty())
            outputPath = Base::FileSystem::generateUniqueFilePath(outputFolder, outputName,
                                                                  outputExtension, {});
        filesStep = FilesDone;
    }
};

RenderCheck::RenderCheck(QObject* parent) : QObject(parent) {}

RenderCheck::~RenderCheck() {
    cancel();
}

void RenderCheck::cancel() {
    if (!run_) return;
    run_->cancelled = true;
    run_.reset();
}

void RenderCheck::start(const QStringList& photos, const QString& music,
                        const QString& outputFolder, const QString& outputName,
                        const QString& outputExtension) {
    cancel();
    auto run = std::make_shared<Run>();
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
        run->photos.push_back(std::move(photo));
    }
    run->music = music;
    run->outputFolder = outputFolder;
    run->outputName = outputName;
    run->outputExtension = outputExtension;
    run_ = run;
    checked_ = 0;
    total_ = static_cast<int>(run->photos.size());
    emit progressChanged();

    const auto checked = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const std::shared_ptr<Run>& done) { onPhotoChecked(done); }));
    const auto ended = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const std::shared_ptr<Run>& done) { onFinished(done); }));
    const int readers =
        std::min<int>(std::max(1, std::min(kMaxReaders, QThread::idealThreadCount())), total_);
    run->tasksLeft = readers + 1;
    const auto endTask = [run, ended] {
        if (run->tasksLeft.fetch_sub(1) == 1 && !run->cancelled) ended(run);
    };
    const auto stepped = Base::DetachedThread::delivering(Base::Dispatch::executableInContextThread(
        this, [this](const std::shared_ptr<Run>& done) { onFilesStep(done); }));
    Base::DetachedThread::start([run, endTask, stepped] {
        run->checkFiles([&] { stepped(run); });
        endTask();
    });
    for (int i = 0; i < readers; ++i) {
        Base::DetachedThread::start([run, checked, endTask] {
            while (!run->cancelled) {
                const std::size_t at = run->next.fetch_add(1);
                if (at >= run->photos.size()) break;
                run->checkPhoto(run->photos[at]);
                checked(run);
            }
            endTask();
        });
    }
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
    Outcome outcome;
    QHash<QString, Verdict> known;
    for (const Run::Photo& photo : run->photos) {
        if (!photo.found) {
            outcome.missingPhotos << photo.path;
            continue;
        }
        known.insert(photo.path, photo.verdict);
        if (photo.read) ++outcome.photosRead;
        if (!photo.verdict.whole) outcome.damagedPhotos << photo.path;
    }
    known_.swap(known);
    if (run->musicGone) outcome.missingMusic = run->music;
    outcome.outputProblem = run->outputProblem;
    outcome.outputPath = run->outputPath;
    emit finished(outcome);
}

}  // namespace ViewModel
