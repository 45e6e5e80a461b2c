/*
 * Checks a manager that has no update on offer: its starting values, which setters signal a
 * change, which choice reaches QSettings, and which calls must do nothing in that state. The tests
 * build it through ManagerRig without an appcast address, so nothing is fetched. They share the
 * process's settings and update folder, which is why the fixture clears the settings group first
 * and why a second manager can see what the first one stored.
 */
#include "softwareupdate/Manager.h"

#include "ManagerTestSupport.h"

#include "base/Platform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

namespace {

using SoftwareUpdate::Manager;
using softwareupdate_test::ManagerRig;

class ManagerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings settings;
        settings.remove(QStringLiteral("SoftwareUpdate"));
    }
};

TEST_F(ManagerSettings, StartsIdleWithTheStoredAutomaticUpdateChoice) {
    {
        ManagerRig rig;
        Manager& manager = *rig.manager;
        EXPECT_EQ(manager.state(), Manager::NoUpdateState);
        EXPECT_TRUE(manager.autoUpdateAvailable());
        EXPECT_FALSE(manager.autoUpdateEnabled());
        EXPECT_FALSE(manager.betaAccessEnabled());
        EXPECT_EQ(manager.shellBehavior(), Manager::CallOnDestructor);
        EXPECT_EQ(manager.platform(), Base::Platform::platform());
        EXPECT_EQ(manager.appId(), QStringLiteral("vellumo"));
        EXPECT_TRUE(manager.patch().version.isEmpty());

        // The second call repeats the value already set, so the count stays at 1. The setting is
        // read while the manager is still alive, so the setter itself has to write it.
        QSignalSpy changed(&manager, &Manager::autoUpdateEnabledChanged);
        manager.setAutoUpdateEnabled(true);
        manager.setAutoUpdateEnabled(true);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(QSettings().value(QStringLiteral("SoftwareUpdate/autoUpdate")), QVariant(true));
    }
    // The first manager is gone with its block, so the choice can only come from the settings.
    ManagerRig again;
    EXPECT_TRUE(again.manager->autoUpdateEnabled());
}

TEST_F(ManagerSettings, FlagsSignalOnlyWhenTheyChange) {
    struct Row {
        const char* what;
        void (Manager::*set)(bool);
        bool (Manager::*get)() const;
        void (Manager::*signal)();
        bool initial;
    };
    const Row rows[] = {
        {"auto update available", &Manager::setAutoUpdateAvailable, &Manager::autoUpdateAvailable,
         &Manager::autoUpdateAvailableChanged, true},
        {"beta access", &Manager::setBetaAccessEnabled, &Manager::betaAccessEnabled,
         &Manager::betaAccessEnabledChanged, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ManagerRig rig;
        Manager& manager = *rig.manager;
        // The spy is attached before the initial value is set again, so a signal for an unchanged
        // value would show. For beta access, set(false) leaves the count at 0 and set(true) makes
        // it 1.
        QSignalSpy changed(&manager, row.signal);
        (manager.*row.set)(row.initial);
        EXPECT_EQ(changed.count(), 0);
        (manager.*row.set)(!row.initial);
        EXPECT_EQ((manager.*row.get)(), !row.initial);
        EXPECT_EQ(changed.count(), 1);
    }
    // Neither flag is stored.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("SoftwareUpdate/autoUpdate")));
}

TEST_F(ManagerSettings, AnswersOutsideAnOfferChangeNothing) {
    // A skipped version stored beforehand would show a skip() that acted without an offer, by
    // being overwritten or removed.
    QSettings().setValue(QStringLiteral("SoftwareUpdate/skipVersion"), QStringLiteral("1.5"));
    ManagerRig rig;
    Manager& manager = *rig.manager;
    QSignalSpy states(&manager, &Manager::stateChanged);
    QSignalSpy quit(&manager, &Manager::quitRequested);
    QSignalSpy checks(&manager, &Manager::checkStarted);
    manager.skip();
    manager.later();
    manager.install();
    manager.download();
    // No appcast address: checks stay idle.
    manager.check();
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(quit.count(), 0);
    EXPECT_EQ(checks.count(), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("SoftwareUpdate/skipVersion")),
              QVariant(QStringLiteral("1.5")));
}

TEST_F(ManagerSettings, ConstructionRemovesTheUpdateFolder) {
    const QString folder = Manager::updateFolder();
    ASSERT_FALSE(folder.isEmpty());
    // A nested folder and a file make sure the removal has to be recursive.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/left/over")));
    QFile file(folder + QStringLiteral("/left/package.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ManagerRig rig;
    EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
