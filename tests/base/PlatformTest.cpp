/*
 * Checks platform detection from two sides. Base::Platform is held to fixed answers for this build
 * and, on a plain Debian machine, for the running system. Base::PlatformMarkers takes the root
 * folder as an argument, so the tests fill scratch roots with marker files and compare its answers
 * for several distributions on one machine.
 */
#include "base/Platform.h"

#include "base/PlatformMarkers.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QRegularExpression>
#include <QVariant>

namespace {

// Makes an empty file, its folders first, because QFile::open does not create missing ones. A
// failed ASSERT_TRUE returns only from this helper: the calling test is marked failed but goes on.
void touchMarker(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(Platform, FixedAnswersOfThisBuild) {
    EXPECT_TRUE(Base::Platform::isLinux());
    EXPECT_FALSE(Base::Platform::isWindows());
    EXPECT_FALSE(Base::Platform::isMac());
    EXPECT_FALSE(Base::Platform::isAndroid());
    // As QML reads them.
    EXPECT_EQ(static_cast<int>(Base::Platform::windowsVersion()), 0);
    EXPECT_EQ(static_cast<int>(Base::Platform::macVersion()), 0);
    EXPECT_EQ(static_cast<int>(Base::Platform::architecture()), 2);
    // Each part may carry a minus sign, so both 5.10.0 and -1.-1.-1 pass; the anchors refuse any
    // suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^-?\d+\.-?\d+\.-?\d+$)"))
                    .match(Base::Platform::version())
                    .hasMatch())
        << Base::Platform::version().toStdString();
}

TEST(Platform, ThisMachine) {
    // A machine with lsb-release is left out because that marker wins over debian_version, as the
    // first row of the table below shows.
    if (!QFileInfo::exists(QStringLiteral("/etc/debian_version")) ||
        QFileInfo::exists(QStringLiteral("/etc/lsb-release")))
        GTEST_SKIP() << "not a plain Debian machine";
    EXPECT_TRUE(Base::Platform::isDebian());
    EXPECT_FALSE(Base::Platform::isUbuntu());
    EXPECT_EQ(Base::Platform::os(), QStringLiteral("debian"));
    EXPECT_EQ(Base::Platform::platform(), QStringLiteral("debian-64"));
}

TEST(PlatformMarkers, DistributionFromMarkerFiles) {
    // The flags are independent of each other while os() picks one name: with all three markers
    // present every flag is true, yet the name is "ubuntu".
    const struct {
        const char* name;
        std::vector<const char*> markers;
        const char* os;
        bool ubuntu, debian, fedora;
    } rows[] = {
        {"ubuntu before debian",
         {"lsb-release", "debian_version", "fedora-release"},
         "ubuntu",
         true,
         true,
         true},
        {"debian_version", {"debian_version"}, "debian", false, true, false},
        {"debian_release alone", {"debian_release"}, "debian", false, true, false},
        {"fedora", {"fedora-release"}, "fedora", false, false, true},
        {"none", {}, "unknown", false, false, false},
    };
    for (const auto& row : rows) {
        // Declared inside the loop so that one row's markers cannot reach the next; the "none" row
        // depends on it.
        corvane_test::ScratchFolder root("platform");
        const QString rootPath = QString::fromStdString(root.folder().string());
        for (const char* marker : row.markers)
            touchMarker(rootPath + QStringLiteral("/etc/") + QString::fromUtf8(marker));
        EXPECT_EQ(Base::PlatformMarkers::os(rootPath), QString::fromUtf8(row.os)) << row.name;
        EXPECT_EQ(Base::PlatformMarkers::platform(rootPath), QString::fromUtf8(row.os) + "-64")
            << row.name;
        EXPECT_EQ(Base::PlatformMarkers::isUbuntu(rootPath), row.ubuntu) << row.name;
        EXPECT_EQ(Base::PlatformMarkers::isDebian(rootPath), row.debian) << row.name;
        EXPECT_EQ(Base::PlatformMarkers::isFedora(rootPath), row.fedora) << row.name;
    }
}

TEST(PlatformMarkers, MarkerMadeBetweenCallsChangesAnswer) {
    corvane_test::ScratchFolder root("platform");
    const QString rootPath = QString::fromStdString(root.folder().string());
    EXPECT_EQ(Base::PlatformMarkers::os(rootPath), QStringLiteral("unknown"));
    touchMarker(rootPath + QStringLiteral("/etc/fedora-release"));
    EXPECT_EQ(Base::PlatformMarkers::os(rootPath), QStringLiteral("fedora"));
    QFile::remove(rootPath + QStringLiteral("/etc/fedora-release"));
    // The answer follows the files at each call, so a remembered "fedora" would fail here.
    EXPECT_EQ(Base::PlatformMarkers::os(rootPath), QStringLiteral("unknown"));
}

}  // namespace
