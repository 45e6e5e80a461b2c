// The user agreement, asked for once per agreement version. The answer is
// kept under "Agreement/<name>_v<version character>" in the application's
// settings; the text comes from "doc/<folder>" beside the executable or
// "/usr/share/doc/<folder>". One object per process, made by the
// application shell with create(). GUI thread.
#pragma once

#include "base/SafeSingleton.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace Agreement {

class Manager : public Base::SafeSingletonWithArgs<Manager> {
    Q_OBJECT

public:
    // Whether the user accepted this version; false when never asked.
    bool isAccepted() const;
    // Asks for the agreement unless already accepted. True when the
    // application may go on: accepted now or before, or no text found (then
    // nothing is stored and the next call searches again). False when the
    // user refused.
    bool show();
    QString settingsKey() const;

    // The folders searched for the text, in order.
    static QStringList candidateFolders(const QString& documentationFolderName);
    // The first "<name>.txt", else "<name>", in the first existing folder
    // that holds either; empty when none does.
    static QString findText(const QStringList& folders, const QString& agreementName);

signals:
    void acceptedChanged();

protected:
    // The version enters as the one character whose code is `version`.
    Manager(const QString& documentationFolderName, const QString& agreementName,
            const quint8& version);

private:
    const QString documentationFolderName_;
    const QString agreementName_;
    const QString version_;
};

}  // namespace Agreement
