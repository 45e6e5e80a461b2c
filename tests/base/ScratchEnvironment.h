// Points HOME, the XDG folders and the runtime folder of this process at a
// scratch folder, and picks the offscreen platform unless one is set. Call
// it before the application object exists.
#pragma once

#include "support/ScratchFolder.h"

#include <QByteArray>
#include <QtGlobal>

namespace corvane_test {

inline void useScratchEnvironment(const ScratchFolder& scratch) {
    const QByteArray home = QByteArray::fromStdString(scratch.folder().string());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    const QByteArray runtime = home + "/.runtime";
    boost::filesystem::create_directory(runtime.toStdString());
    boost::filesystem::permissions(runtime.toStdString(), boost::filesystem::owner_all);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace corvane_test
