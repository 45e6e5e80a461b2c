// File names and folders: names cleaned of characters file systems refuse,
// output names that overwrite nothing, the platform's path-length policy,
// copying and removing trees, showing a file on the desktop, and the
// application's folders (the desktop's standard folders, with a folder named
// after the application where it writes, and the resources folder beside
// the executable).
//
// Stateless. show and open belong on the GUI thread; the rest runs on any
// thread. Failures come back as results: false, an empty string.
#pragma once

#include "base/MetaTypes.h"

#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Base {

class FileSystem : public QObject {
    Q_OBJECT

public:
    enum Location { ResourcesLocation = 0 };
    Q_ENUM(Location)

    // filepath's folder and complete base name followed by ext (".mp4"); the
    // last suffix is replaced, or dropped for an empty ext.
    Q_INVOKABLE static QString changeFilePathExt(const QString& filepath,
                                                 const QString& ext = QString());
    // A new random UUID without braces, followed by ext.
    Q_INVOKABLE static QString generateFileName(const QString& ext = QString());
    // The cleaned filename plus ext in directory, whether or not it exists.
    Q_INVOKABLE static QString generateFilePath(const QString& directory, const QString& filename,
                                                const QString& ext = QString());
    // The first of "name.ext", "name (2).ext" ... "name (9999).ext" in
    // directory where nothing exists and that excludePaths does not list
    // (exact comparison); empty when all are taken. An empty filename gives
    // a UUID name. Nothing is reserved.
    Q_INVOKABLE static QString generateUniqueFilePath(const QString& directory,
                                                      const QString& filename = QString(),
                                                      const QString& ext = QString(),
                                                      const QStringList& excludePaths = {});
    // "name.<uuid>.part" beside path, without path's own suffix.
    Q_INVOKABLE static QString generatePartFilePath(const QString& path);
    // ":" and "?" removed, runs of other refused characters made one blank,
    // the ends trimmed. `directory` changes nothing here.
    Q_INVOKABLE static QString filterInvalidSymbols(const QString& name, bool directory = false);
    // The path with its last component shortened to maxPathLength.
    Q_INVOKABLE static QString validatePath(const QString& basename, bool isFile = true);
    Q_INVOKABLE static QString validateDirBaseName(const QString& basename);
    // baseName made extraSymbols shorter, its end replaced by "~"; unchanged
    // when that is impossible or extraSymbols is not positive.
    Q_INVOKABLE static QString cropBaseName(const QString& baseName, int extraSymbols);
    // How far the longest of fileNames in path exceeds maxPathLength.
    Q_INVOKABLE static int countExtraSymbols(const QString& path, const QStringList& fileNames);
    // No limit on this platform.
    Q_INVOKABLE static bool isLengthLimitExists();
    Q_INVOKABLE static int maxPathLength();
    Q_INVOKABLE static int maxSelectablePathLength();
    Q_INVOKABLE static int recommendedMaxPathLength();

    // isWritable: the writable location plus the application's name as one
    // more component; otherwise the first standard location as it is.
    // makeDirectory: the folder is created with its parents. Empty when
    // there is no such location or the folder cannot be made.
    Q_INVOKABLE static QString location(QStandardPaths::StandardLocation location,
                                        bool isWritable = false, bool makeDirectory = false);
    // ResourcesLocation: "Resources" beside the executable, then
    // `subDirectory` in it; a folder that does not exist is skipped, so
    // without "Resources" the executable's folder is used. Empty for any
    // other value.
    Q_INVOKABLE static QString location(Location location, const QString& subDirectory = QString());

    // Copies a file, a symbolic link (as a link; one into source's own folder
    // is made relative) or a folder (with its hidden entries; sub-folders
    // only when recursive). Without overwrite an existing target file fails;
    // with it the target is removed first, made writable if need be. Stops
    // at the first entry that fails, leaving what was copied.
    Q_INVOKABLE static bool copy(const QString& source, const QString& target,
                                 bool overwrite = false, bool recursive = true);
    // Removes a file, a symbolic link (never what it points to) or a folder:
    // with contentOnly the folder itself stays; without recursive only its
    // files and links go, and a sub-folder makes the result false. Stops at
    // the first entry that fails.
    Q_INVOKABLE static bool remove(const QString& path, bool contentOnly = false,
                                   bool recursive = true);
    // Asks the desktop to show the folder holding path (a folder shows
    // itself), or to open path. The look at the path runs on a thread of its
    // own, never the caller's, so a share that stopped answering holds no
    // window: the request goes to the desktop once the look answers, and
    // nothing opens for a path where nothing exists. False when the request
    // cannot be made (an empty path, no launcher or opener); `done` hears the
    // outcome on `context`'s thread while the context lives (0: started;
    // ENOENT: nothing there; else what the start failed with).
    Q_INVOKABLE static bool show(const QString& path);
    Q_INVOKABLE static bool open(const QString& path);
    static bool show(const QString& path, QObject* context, std::function<void(int)> done);
    static bool open(const QString& path, QObject* context, std::function<void(int)> done);

    // The mount points of this process's view, from the kernel's table:
    // reading it asks no file system, so a share that stopped answering
    // holds nothing. Empty when the table cannot be read.
    static QStringList mountPoints();
    // The same, each with its file system's device ("major:minor"), which
    // bind mounts of one file system share.
    struct Mount {
        QString point;
        QString device;
    };
    static std::vector<Mount> mounts();
};

}  // namespace Base
