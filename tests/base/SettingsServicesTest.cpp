// The services whose state is a settings value. SystemSleep and Sandbox read
// the settings once per process; ctest runs each test in a process of its own.
#include "base/CrashDump.h"
#include "base/Sandbox.h"
#include "base/SystemSleep.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

namespace {

TEST(CrashDump, StoresAnswerAndAnnouncesChanges) {
    // Removing the group also removes the keys under it, so the first read finds no stored answer
    // and gives Uninitialized.
    QSettings().remove(QStringLiteral("Crash"));
    QSignalSpy changed(Base::CrashDump::instance(), &Base::CrashDump::sendCrashAttachmentsChanged);
    EXPECT_EQ(Base::CrashDump::sendCrashAttachments(), Base::CrashDump::Uninitialized);

    // The announced numbers are running totals of one spy, so the order of the steps matters.
    // Writing Send twice stays at 1. Writing Uninitialized leaves the stored Send readable but
    // still announces, which takes the total to 2; DoNotSend then makes it 3.
    const struct {
        Base::CrashDump::SendAttachments write;
        Base::CrashDump::SendAttachments read;
        int announced;
    } steps[] = {{Base::CrashDump::Send, Base::CrashDump::Send, 1},
                 {Base::CrashDump::Send, Base::CrashDump::Send, 1},
                 {Base::CrashDump::Uninitialized, Base::CrashDump::Send, 2},
                 {Base::CrashDump::DoNotSend, Base::CrashDump::DoNotSend, 3}};
    for (const auto& step : steps) {
        Base::CrashDump::setSendCrashAttachments(step.write);
        EXPECT_EQ(Base::CrashDump::sendCrashAttachments(), step.read) << step.write;
        EXPECT_EQ(changed.count(), step.announced) << step.write;
    }
    // The last step wrote DoNotSend, which is stored as a plain false.
    EXPECT_EQ(QSettings().value(QStringLiteral("Crash/SendCrashAttachments")), QVariant(false));
    EXPECT_EQ(Base::CrashDump::numberOfCrashes(), 0);
    EXPECT_EQ(Base::CrashDump::instance()->property("numberOfCrashes"), QVariant(0));
}

TEST(CrashDump, StoredTextReadAsBool) {
    // The answer is stored as the text "true" instead of a bool, and must still read as Send.
    QSettings().setValue(QStringLiteral("Crash/SendCrashAttachments"), QStringLiteral("true"));
    EXPECT_EQ(Base::CrashDump::sendCrashAttachments(), Base::CrashDump::Send);
    QSettings().remove(QStringLiteral("Crash"));
}

TEST(SystemSleep, PreferenceStoredAndAnnouncedOnChange) {
    // This must come before the first use of the service, which reads the setting once and then
    // keeps it.
    QSettings().remove(QStringLiteral("Settings/preventSleep"));
    QSignalSpy changed(Base::SystemSleep::instance(), &Base::SystemSleep::preventingEnabledChanged);
    EXPECT_FALSE(Base::SystemSleep::enabled());
    EXPECT_FALSE(Base::SystemSleep::isPreferenceStored());

    Base::SystemSleep::setEnabled(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(Base::SystemSleep::isPreferenceStored());
    EXPECT_EQ(QSettings().value(QStringLiteral("Settings/preventSleep")), QVariant(true));
    EXPECT_TRUE(Base::SystemSleep::enabled());
    // The stored wish and its effect are separate: enabled() is true here, yet with no means
    // available nothing is prevented and applying the preference reports false.
    EXPECT_FALSE(Base::SystemSleep::available());
    EXPECT_FALSE(Base::SystemSleep::isPreventing());
    EXPECT_FALSE(Base::SystemSleep::applyPreference());

    // Unchanged: neither announced nor written.
    QSettings().remove(QStringLiteral("Settings/preventSleep"));
    // The key was removed behind the service, which still holds true. Setting true again is
    // therefore no change, and a write would show up as the key being back.
    Base::SystemSleep::setEnabled(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(Base::SystemSleep::isPreferenceStored());
}

TEST(SystemSleep, FirstAccessIsAWriteOverStoredTrue) {
    QSettings().setValue(QStringLiteral("Settings/preventSleep"), true);
    QSignalSpy changed(Base::SystemSleep::instance(), &Base::SystemSleep::preventingEnabledChanged);
    // The setter has to load the stored true before it compares. Comparing with the unset default,
    // false, would find no change and leave true in the settings.
    Base::SystemSleep::setEnabled(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("Settings/preventSleep")), QVariant(false));
}

TEST(Sandbox, EveryPathAccessibleBookmarksReadOnce) {
    QSettings settings;
    settings.remove(QStringLiteral("Sandbox"));
    const QString path = QStringLiteral("/home/user/Bilder/é");
    // The key ends in the Base64 form of the path's UTF-8 bytes, as "/home" becomes L2hvbWU=. The
    // é checks that bookmarks() decodes it back to the same path.
    settings.setValue(
        QStringLiteral("Sandbox/resources/") + QString::fromLatin1(path.toUtf8().toBase64()),
        QByteArray("mark"));
    settings.sync();

    Base::Sandbox sandbox;
    // Access is granted to an empty path and to one without a bookmark alike.
    EXPECT_TRUE(sandbox.startAccessingResource(QString()));
    EXPECT_TRUE(sandbox.startAccessingResource(QStringLiteral("/nowhere")));
    const QMap<QString, QByteArray> expected{{path, QByteArray("mark")}};
    EXPECT_EQ(Base::Sandbox::bookmarks(), expected);

    // This bookmark arrives after the first read, so the map must still hold the single earlier
    // entry, even after an access is started and stopped.
    settings.setValue(
        QStringLiteral("Sandbox/resources/") + QString::fromLatin1(QByteArray("/later").toBase64()),
        QByteArray("late"));
    EXPECT_TRUE(sandbox.startAccessingResource(path));
    sandbox.stopAccessingResource(path);
    EXPECT_EQ(Base::Sandbox::bookmarks(), expected);
    settings.remove(QStringLiteral("Sandbox"));
}

}  // namespace
