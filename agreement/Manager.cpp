/*
 * Decides whether the application may go on: by a stored answer, by the lack of a text, or by the
 * user's choice in a modal dialog. show() asks isAccepted() first, then searches the candidate
 * folders and opens AgreementView on the file found. Only an acceptance is written to the
 * settings, so a refusal is followed by the same question on the next call.
 */
#include "agreement/Manager.h"

#include "agreement/AgreementView.h"
#include "base/Log.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWindow>

namespace Agreement {

Manager::Manager(const QString& documentationFolderName, const QString& agreementName,
                 const quint8& version)
    : documentationFolderName_(documentationFolderName),
      agreementName_(agreementName),
      version_(QChar(static_cast<ushort>(version))) {}

// With the name "eula" and version 49, the character "1", the key is "Agreement/eula_v1". One
// arg() call fills both places, so a "%2" inside the name is left alone.
QString Manager::settingsKey() const {
    return QStringLiteral("Agreement/%1_v%2").arg(agreementName_, version_);
}

bool Manager::isAccepted() const {
    return QSettings().value(settingsKey(), false).toBool();
}

QStringList Manager::candidateFolders(const QString& documentationFolderName) {
    return {
        QCoreApplication::applicationDirPath() + QStringLiteral("/doc/") + documentationFolderName,
        QStringLiteral("/usr/share/doc/") + documentationFolderName};
}

QString Manager::findText(const QStringList& folders, const QString& agreementName) {
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        // Folder order outranks the extension: a bare name in the first folder wins over a ".txt"
        // in the second.
        for (const QString& name : {agreementName + QStringLiteral(".txt"), agreementName}) {
            const QFileInfo file(dir.filePath(name));
            if (file.isFile()) return file.filePath();
        }
    }
    return QString();
}

bool Manager::show() {
    if (isAccepted()) return true;
    const QString path = findText(candidateFolders(documentationFolderName_), agreementName_);
    if (path.isEmpty()) {
        Base::Log::info(QStringLiteral("Agreement not found"));
        return true;
    }
    AgreementView view(path, QApplication::activeWindow());
    view.setWindowModality(Qt::ApplicationModal);
    // QApplication knows only widget windows as active. With a Qt Quick window in front the dialog
    // has no parent to centre on, so it is placed over the focused or modal window by hand.
    if (!QApplication::activeWindow()) {
        QWindow* anchor = QGuiApplication::focusWindow();
        if (!anchor) anchor = QGuiApplication::modalWindow();
        if (anchor) {
            QRect frame = view.geometry();
            frame.moveCenter(anchor->geometry().center());
            view.move(frame.topLeft());
        }
    }
    if (view.exec() == QDialog::Accepted) {
        QSettings().setValue(settingsKey(), true);
        Base::Log::info(QStringLiteral("Agreement accepted"));
        // Emitted after the value is stored, so a slot that calls isAccepted() reads true.
        emit acceptedChanged();
        return true;
    }
    Base::Log::info(QStringLiteral("Agreement rejected"));
    return false;
}

}  // namespace Agreement
