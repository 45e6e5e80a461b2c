// The installer options of the command line: "--suinstall=<folder>" (run in
// installer mode, putting this copy of the application into that folder),
// "--sunolaunch" (no restart afterwards) and "--suupdated" (started by the
// installer after an update). Each takes a value, after "=" or as the next
// argument; only presence counts for the last two. Every other argument is
// ignored. Made once at start-up; GUI thread.
#pragma once

#include <QCommandLineParser>
#include <QObject>
#include <QString>
#include <QStringList>

namespace SoftwareUpdate {

class Parameters : public QObject {
    Q_OBJECT

public:
    // arguments: the process arguments, program name first.
    explicit Parameters(const QStringList& arguments, QObject* parent = nullptr);

    bool isInstallRequested() const;
    // The value of suinstall; empty without it.
    QString installDirectory() const;
    bool isNoLaunch() const;
    bool isUpdated() const;

private:
    QCommandLineParser parser_;
};

}  // namespace SoftwareUpdate
