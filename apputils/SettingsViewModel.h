// The family-wide base of the preferences view model: the beta-updates
// switch that every application of the family shares, and the way a
// preferences view model reads its stored keys back.
//
// The update manager holds the beta flag; "Settings/betaAccessEnabled" is
// its stored copy, written only by the setter here. restore() asks the
// virtual createRestorer for a Restorer, whose constructor does the reading;
// a derived view model returns a restorer derived from this one, so its own
// keys are read after the base's. Without a manager the flag reads false and
// cannot be set.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QSharedPointer>

#include <memory>

class QSettings;

namespace SoftwareUpdate {
class Manager;
}

namespace AppUtils {
namespace Qml {

class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool betaAccessEnabled READ betaAccessEnabled WRITE setBetaAccessEnabled NOTIFY
                   betaAccessEnabledChanged)

public:
    class Restorer {
    public:
        // Hands the stored beta flag to the update manager, silently.
        Restorer(QSettings& settings, SettingsViewModel& viewModel);
        virtual ~Restorer();
        Restorer(const Restorer&) = delete;
        Restorer& operator=(const Restorer&) = delete;
    };

    // Keeps the manager; reads nothing yet.
    explicit SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager);
    ~SettingsViewModel() override;

    // Reads every stored key through a restorer made for the default
    // settings store; a derived view model calls it from its constructor.
    void restore();

    // The update manager's flag, read anew each time.
    bool betaAccessEnabled() const;
    // A new value goes to the manager, is announced, then stored.
    void setBetaAccessEnabled(bool enabled);

signals:
    void betaAccessEnabledChanged();

protected:
    virtual std::unique_ptr<Restorer> createRestorer(QSettings& settings);

private:
    QSharedPointer<SoftwareUpdate::Manager> updateManager_;
};

}  // namespace Qml
}  // namespace AppUtils
