// The application's folders: the desktop's standard folders, with a folder
// named after the application where it writes, and the resources folder
// beside the executable. Stateless; any thread.
#pragma once

#include "base/MetaTypes.h"

#include <QObject>
#include <QStandardPaths>
#include <QString>

namespace Base {

class FileSystem : public QObject {
    Q_OBJECT

public:
    enum Location { ResourcesLocation = 0 };
    Q_ENUM(Location)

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
};

}  // namespace Base
