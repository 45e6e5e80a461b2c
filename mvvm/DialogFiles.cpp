// The window service's file dialogs, message box and remembered places.
#include "mvvm/Dialog.h"

#include "base/FileSystem.h"
#include "gui/WindowCentering.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

namespace Mvvm {
namespace Qml {

namespace {

// The three folder keys get the service's keySuffix_ appended, so services with different suffixes
// remember different folders. The rectangle's key is used bare and is shared.
const QString openFolderKey = QStringLiteral("Dialog/openDialogDirectory");
const QString saveFolderKey = QStringLiteral("Dialog/saveDialogDirectory");
const QString directoryFolderKey = QStringLiteral("Dialog/dirDialogDirectory");
const QString mainWindowRectKey = QStringLiteral("Dialog/mainWindowRect");

QString titleOr(const QString& caption) {
    return caption.isEmpty() ? QCoreApplication::applicationName() : caption;
}

// Gives the focus back to the window that had it before a dialog ran.
class FocusKeeper {
public:
    // Taken before the dialog opens, since the dialog itself then becomes the focus window.
    // Declare it first in a method, so that it is destroyed after a message box declared later.
    FocusKeeper() : window_(QGuiApplication::focusWindow()) {}
    ~FocusKeeper() {
        if (window_) window_->requestActivate();
    }
    // A copy would ask for the activation a second time.
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    // Clears itself if the window is destroyed while the dialog runs, and the destructor then does
    // nothing.
    QPointer<QWindow> window_;
};

// Resolves symbolic links and ".." parts; the result is empty when the folder does not exist.
QString canonicalFolder(const QString& path) {
    return QDir(path).canonicalPath();
}

// The nearest folder at or above `path` that exists: a file dialog given a
// folder that does not exist takes its last part for a file name and shows
// it in the name box. Empty stays empty.
QString existingFolder(const QString& path) {
    if (path.isEmpty()) return path;
    // Cleaning drops trailing slashes and ".." parts, so each cut below removes exactly one folder
    // name.
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    // With only "/home/a" present, "/home/a/gone/deep" is cut to "/home/a/gone" and then to
    // "/home/a", which is returned.
    while (!QFileInfo(folder).isDir()) {
        const int cut = folder.lastIndexOf(QLatin1Char('/'));
        // The last slash is at 0 for a path such as "/gone", so nothing but the root is left; this
        // also guarantees that the loop ends.
        if (cut <= 0) return QStringLiteral("/");
        folder.truncate(cut);
    }
    return folder;
}

}  // namespace

// Folders without a stored value start at the given directory, or at the documents folder when
// that is empty. Calling this replaces the folders remembered so far.
void Dialog::loadSettings(const QString& defaultDirectory) {
    const QString fallback = defaultDirectory.isEmpty()
                                 ? Base::FileSystem::location(QStandardPaths::DocumentsLocation)
                                 : defaultDirectory;
    QSettings settings;
    openFolder_ = settings.value(openFolderKey + keySuffix_, fallback).toString();
    saveFolder_ = settings.value(saveFolderKey + keySuffix_, fallback).toString();
    directoryFolder_ = settings.value(directoryFolderKey + keySuffix_, fallback).toString();
    // The current rectangle serves as the default, so a missing setting hands the same one back.
    setMainWindowRect(settings.value(mainWindowRectKey, mainWindowRect()).toRect());
}

// Empty folders and an invalid rectangle are skipped, which leaves the values of an earlier save
// in place. A stored empty folder would be loaded as it is and hide the fallback.
void Dialog::saveSettings() const {
    QSettings settings;
    if (!openFolder_.isEmpty()) settings.setValue(openFolderKey + keySuffix_, openFolder_);
    if (!saveFolder_.isEmpty()) settings.setValue(saveFolderKey + keySuffix_, saveFolder_);
    if (!directoryFolder_.isEmpty())
        settings.setValue(directoryFolderKey + keySuffix_, directoryFolder_);
    const QRect rect = mainWindowRect();
    if (rect.isValid()) settings.setValue(mainWindowRectKey, rect);
}

QStringList Dialog::showOpenDialog(bool singleSelect, const QString& filters,
                                   const QString& directory, const QString& caption) {
    FocusKeeper focus;
    // A directory given by the caller wins over the remembered one, for this call only; what is
    // remembered next depends on the file picked.
    const QString start = existingFolder(directory.isEmpty() ? openFolder_ : directory);
    QStringList files;
    if (singleSelect) {
        const QString file =
            QFileDialog::getOpenFileName(nullptr, titleOr(caption), start, filters);
        if (!file.isEmpty()) files.append(file);
    } else {
        files = QFileDialog::getOpenFileNames(nullptr, titleOr(caption), start, filters);
    }
    // Cancelling gives an empty list and leaves the remembered folder alone. With several files
    // the first one decides.
    if (!files.isEmpty()) openFolder_ = QFileInfo(files.first()).canonicalPath();
    return files;
}

QString Dialog::showSaveDialog(const QString& filters, const QString& directory,
                               const QString& caption, const QString& fileName) {
    FocusKeeper focus;
    // Folder and suggested name travel in one path: "/home/a" and "x.txt" open the dialog in
    // "/home/a" with "x.txt" in the name box.
    const QString start = existingFolder(directory.isEmpty() ? saveFolder_ : directory) +
                          QDir::separator() + fileName;
    const QString file = QFileDialog::getSaveFileName(nullptr, titleOr(caption), start, filters);
    // The file itself may not exist yet; its folder does.
    if (!file.isEmpty()) saveFolder_ = canonicalFolder(QFileInfo(file).absolutePath());
    return file;
}

QString Dialog::showDirectoryDialog(const QString& directory, const QString& caption) {
    FocusKeeper focus;
    const QString start = existingFolder(directory.isEmpty() ? directoryFolder_ : directory);
    const QString folder = QFileDialog::getExistingDirectory(nullptr, titleOr(caption), start,
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) directoryFolder_ = canonicalFolder(folder);
    return folder;
}

// Blocks until the box is closed, then returns the clicked button's position in `buttons`, or -1
// when the click was on none of them.
int Dialog::showMessageDialog(const QString& text, int icon, const QString& caption,
                              const QVariantList& buttons, int defaultIndex, int escapeIndex,
                              const QString& informativeText, const QString& detailedText,
                              QObject* extra) {
    FocusKeeper focus;
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), titleOr(caption), text,
                    QMessageBox::NoButton, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setInformativeText(informativeText);
    box.setDetailedText(detailedText);
    if (extra) {
        const QVariant pixmap = extra->property("iconPixmap");
        const QVariant source = extra->property("iconSource");
        // A valid "iconPixmap" wins over "iconSource", and either one replaces the icon chosen by
        // `icon`.
        if (pixmap.isValid())
            box.setIconPixmap(pixmap.value<QPixmap>());
        else if (source.isValid())
            box.setIconPixmap(QPixmap(source.toString()));
    }

    QList<QPushButton*> added;
    for (const QVariant& entry : buttons) {
        const QVariantMap button = entry.toMap();
        // An entry without "role" reads as 0, which is within the range and is kept.
        int role = button.value(QStringLiteral("role")).toInt();
        // The box drops (and leaks) a button of a role it does not know.
        if (role < 0 || role >= QMessageBox::NRoles) role = AcceptButton;
        added.append(box.addButton(button.value(QStringLiteral("text")).toString(),
                                   static_cast<QMessageBox::ButtonRole>(role)));
    }
    // An index outside the list, such as -1, leaves the choice of the button to the message box.
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(added.at(defaultIndex));
    if (escapeIndex >= 0 && escapeIndex < added.size()) box.setEscapeButton(added.at(escapeIndex));

    Gui::centerOnActiveWindow(&box, true);
    box.exec();
    // One button was added for each entry in the same order, so positions match the caller's list.
    // A null clicked button is not in it and gives -1.
    return added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
}

}  // namespace Qml
}  // namespace Mvvm
