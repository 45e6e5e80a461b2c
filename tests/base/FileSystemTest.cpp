/*
 * Checks which folder FileSystem::location reports for standard locations and for resources, and
 * when it creates that folder. Expected paths come from QStandardPaths or the executable's folder,
 * so the tests depend on the environment they run in. One test redirects the cache folder through
 * an environment variable, which a small guard object puts back.
 */
#include "base/FileSystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Restores an environment variable when the test ends.
class ScopedEnvironment {
public:
    // The old value is read before the new one is set. Whether it was set is kept apart, because
    // qgetenv returns an empty array both for an unset and for an empty variable. The name is kept
    // as a pointer, so it must outlive the object; a literal does.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

TEST(FileSystemLocation, WritableFormAddsApplicationName) {
    const QString writable = Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true);
    const QString plain = Base::FileSystem::location(QStandardPaths::AppLocalDataLocation);
    EXPECT_EQ(writable, QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                            .absoluteFilePath(QStringLiteral("BaseTests")));
    EXPECT_TRUE(writable.endsWith(QStringLiteral("/BaseTests")));
    EXPECT_FALSE(plain.endsWith(QStringLiteral("/BaseTests/BaseTests")));
    EXPECT_EQ(plain,
              QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).first());
}

TEST(FileSystemLocation, FolderMadeOnlyWhenAsked) {
    const QString path = Base::FileSystem::location(QStandardPaths::GenericCacheLocation, true);
    ASSERT_FALSE(path.isEmpty());
    // The folder must not exist yet, or the creation check below would prove nothing.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(Base::FileSystem::location(QStandardPaths::GenericCacheLocation, true, true), path);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(FileSystemLocation, EmptyWhenFolderCannotBeMade) {
    // A plain file used as the parent folder makes creating anything beneath it fail.
    const QString blocker = QDir::homePath() + QStringLiteral("/plain-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ScopedEnvironment cache("XDG_CACHE_HOME",
                            QFile::encodeName(blocker + QStringLiteral("/cache")));
    // Without the request to create it, the path is still reported. Only a failed creation turns
    // the result null.
    EXPECT_FALSE(Base::FileSystem::location(QStandardPaths::CacheLocation, true).isEmpty());
    EXPECT_TRUE(Base::FileSystem::location(QStandardPaths::CacheLocation, true, true).isNull());
}

TEST(FileSystemLocation, ResourcesFallBackToExecutableFolder) {
    const QString folder = QCoreApplication::applicationDirPath();
    // The expected values below hold only while no Resources folder stands beside the executable.
    ASSERT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Resources")));
    const struct {
        const char* subDirectory;
        QString expected;
    } rows[] = {{"", folder},
                {"CMakeFiles", folder + QStringLiteral("/CMakeFiles")},
                {"no-such-folder", folder}};
    // A subfolder is added only if it exists: "no-such-folder" gives the executable's folder
    // itself. The CMakeFiles row needs that folder to be beside the executable.
    for (const auto& row : rows) {
        EXPECT_EQ(Base::FileSystem::location(Base::FileSystem::ResourcesLocation,
                                             QString::fromUtf8(row.subDirectory)),
                  row.expected)
            << row.subDirectory;
    }
    EXPECT_TRUE(Base::FileSystem::location(static_cast<Base::FileSystem::Location>(1)).isNull());
}

}  // namespace
