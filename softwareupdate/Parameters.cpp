#include "softwareupdate/Parameters.h"

namespace SoftwareUpdate {

namespace {

const QString installOption = QStringLiteral("suinstall");
const QString noLaunchOption = QStringLiteral("sunolaunch");
const QString updatedOption = QStringLiteral("suupdated");

}  // namespace

Parameters::Parameters(const QStringList& arguments, QObject* parent) : QObject(parent) {
    for (const QString& name : {installOption, noLaunchOption, updatedOption})
        parser_.addOption(QCommandLineOption(name, QString(), name));
    // The application's own options are unknown here, and a missing value
    // still marks its option as given: the result says nothing useful.
    parser_.parse(arguments);
}

bool Parameters::isInstallRequested() const {
    return parser_.isSet(installOption);
}

QString Parameters::installDirectory() const {
    return parser_.value(installOption);
}

bool Parameters::isNoLaunch() const {
    return parser_.isSet(noLaunchOption);
}

bool Parameters::isUpdated() const {
    return parser_.isSet(updatedOption);
}

}  // namespace SoftwareUpdate
