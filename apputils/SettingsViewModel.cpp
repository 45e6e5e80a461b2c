/*
 * Keeps the beta switch in step between the update manager, QML and the settings store. Restoring
 * goes from store to manager without a signal or a write; a user's change goes the other way
 * through the setter.
 */
#include "apputils/SettingsViewModel.h"

#include "softwareupdate/Manager.h"

#include <QSettings>

namespace AppUtils {
namespace Qml {

namespace {

const QString kBetaAccessKey = QStringLiteral("Settings/betaAccessEnabled");

}  // namespace

SettingsViewModel::Restorer::Restorer(QSettings& settings, SettingsViewModel& viewModel) {
    if (viewModel.updateManager_)
        viewModel.updateManager_->setBetaAccessEnabled(
            settings.value(kBetaAccessKey, false).toBool());
}

SettingsViewModel::Restorer::~Restorer() = default;

SettingsViewModel::SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager)
    : updateManager_(updateManager) {}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::restore() {
    QSettings settings;
    // The returned restorer is destroyed at once, as its constructor has done the work. The call
    // is virtual, so from a derived constructor it reaches that class's override.
    createRestorer(settings);
}

std::unique_ptr<SettingsViewModel::Restorer> SettingsViewModel::createRestorer(
    QSettings& settings) {
    return std::make_unique<Restorer>(settings, *this);
}

bool SettingsViewModel::betaAccessEnabled() const {
    return updateManager_ && updateManager_->betaAccessEnabled();
}

void SettingsViewModel::setBetaAccessEnabled(bool enabled) {
    if (!updateManager_ || enabled == betaAccessEnabled()) return;
    updateManager_->setBetaAccessEnabled(enabled);
    emit betaAccessEnabledChanged();
    // Read back from the manager, so the store gets the value it really holds.
    QSettings().setValue(kBetaAccessKey, betaAccessEnabled());
}

}  // namespace Qml
}  // namespace AppUtils
