// The look at a render's files before it writes anything, off the GUI
// thread: every photo is looked for and read once at a small scale, the
// music file is looked for, and the output folder is made and given a file
// of its own for a moment. A photo whose file is as the last check left it
// (same file, size and modification time) keeps that check's verdict
// without being read again.
//
// A file whose drive or share the window already knows does not answer is
// named so at once, without a look at it; one whose file system does not
// answer the check within the answer bound (a share that went silent) is
// named so then, and the check goes on without it: a look at a file is
// bounded as FileLook's are, and every call of a photo's read is watched. An
// output folder that does not answer within the bound is told as the
// output's problem.
//
// The photos are read by a few threads of the check's own, which nothing
// waits for; progress and the outcome come back to the GUI thread as queued
// calls, dropped once this object is gone. cancel() lets the threads stop
// before their next photo and drops what they still report; a thread held
// up by a hung folder is left to end on its own, holding up neither the GUI
// thread, nor a later check, nor the end of the process; a photo's read that
// the check gave up is replaced by another thread.
//
// GUI thread only.
#pragma once

#include "app/viewmodels/FileLook.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace ViewModel {

class RenderCheck : public QObject {
    Q_OBJECT

public:
    // What a check found; all empty when the render may go ahead.
    struct Outcome {
        // Photos that are no readable files, in the order given.
        QStringList missingPhotos;
        // Photos that are there but do not read whole, in the order given.
        QStringList damagedPhotos;
        // Photos whose drive or share does not answer, in the order given.
        QStringList notAnsweringPhotos;
        // The music file when it is not there.
        QString missingMusic;
        // The music file when its drive or share does not answer.
        QString notAnsweringMusic;
        // Why no file can be made in the output folder; empty when one can.
        QString outputProblem;
        // A free path in the output folder for the render's file, when a
        // name was given and the folder takes files.
        QString outputPath;
        // Photos read this time; the others kept an earlier verdict.
        int photosRead = 0;

        bool clear() const {
            return missingPhotos.isEmpty() && damagedPhotos.isEmpty() &&
                   notAnsweringPhotos.isEmpty() && missingMusic.isEmpty() &&
                   notAnsweringMusic.isEmpty() && outputProblem.isEmpty();
        }
    };

    // Of the file the verdict was given for.
    struct Stamp {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modifiedNs == other.modifiedNs;
        }
    };
    struct Verdict {
        Stamp stamp;
        bool whole = false;
    };

    // A file system that leaves a call of the check unanswered for
    // `answerMs` does not answer.
    explicit RenderCheck(QObject* parent = nullptr, int answerMs = FileLook::kAnswerMs);
    ~RenderCheck() override;

    // Starts a check of `photos` (each once), of `music` (none when empty)
    // and of `outputFolder`, where it also finds a free path for a file of
    // `outputName` and `outputExtension` (none without a name); a check
    // still running is cancelled first. Files of `notAnswering` are on a
    // drive or share known not to answer: they are named so, never looked at.
    void start(const QStringList& photos, const QString& music, const QString& outputFolder,
               const QString& outputName = QString(), const QString& outputExtension = QString(),
               const QStringList& notAnswering = QStringList());
    // Stops the running check; it reports nothing more.
    void cancel();
    bool running() const { return run_ != nullptr; }
    // Photos of the running or last check done so far, and their number.
    int checked() const { return checked_; }
    int total() const { return total_; }
    // What the running check does once its photos are read: looks for the
    // music, tries the output folder, or is done.
    enum FilesStep { MusicStep = 0, OutputFolderStep = 1, FilesDone = 2 };
    FilesStep filesStep() const;

signals:
    // `checked` or `filesStep` went on.
    void progressChanged();
    // The check ended without being cancelled.
    void finished(const ViewModel::RenderCheck::Outcome& outcome);

private:
    struct Run;
    using Report = std::function<void(const std::shared_ptr<Run>&)>;
    // Reads photos of `run` until none is left, telling `checked` of each
    // and `ended` once the check has a result for everything; a task whose
    // read the watchdog gave up ends, another took its place.
    static void readPhotos(const std::shared_ptr<Run>& run, const Report& checked,
                           const Report& ended);
    void onPhotoChecked(const std::shared_ptr<Run>& run);
    void onFilesStep(const std::shared_ptr<Run>& run);
    void onFinished(const std::shared_ptr<Run>& run);
    // Gives up the reads whose file has not answered a call for the bound.
    void watchReads();

    const int answerMs_;
    QTimer watchdog_;
    std::shared_ptr<Run> run_;
    // How the running check's tasks report.
    Report checkedReport_;
    Report endedReport_;
    int checked_ = 0;
    int total_ = 0;
    // The verdicts of the photos of the last checks, by path.
    QHash<QString, Verdict> known_;
};

}  // namespace ViewModel
