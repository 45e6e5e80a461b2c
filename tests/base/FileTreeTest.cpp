/*
 * Runs copy, remove, show and open against real files and links in a scratch folder. Each test
 * starts with a fresh tree, and the checks look at both the result and what must stay untouched,
 * above all the folder that a link points out to. For show and open, a handler object takes the
 * place of the desktop and records the requested addresses, while errors arrive through a
 * callback.
 */
#include "base/FileSystem.h"
#include "base/Launcher.h"

#include "support/ScratchFolder.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace {

using Base::FileSystem;

// Replaces existing content. The file is closed when the helper returns, so later steps see it
// complete. A failed ASSERT leaves only this helper.
void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// The marker text keeps a file that cannot be opened apart from an empty one. Links are followed.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A tree with a hidden file, a read-only file, a sub-folder and links to a
// file and a folder inside it and to a folder outside it.
class FileTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.mkpath(QStringLiteral("source/sub/deep")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("outside")));
        write(path("source/a.txt"), "a");
        write(path("source/.hidden"), "h");
        write(path("source/readonly.txt"), "r");
        // Done after the write, since the file could not normally be opened for writing
        // afterwards.
        QFile::setPermissions(path("source/readonly.txt"),
                              QFileDevice::ReadOwner | QFileDevice::ReadUser);
        write(path("source/sub/b.txt"), "b");
        write(path("source/sub/deep/c.txt"), "c");
        write(path("outside/keep.txt"), "k");
        ASSERT_TRUE(QFile::link(path("source/a.txt"), path("source/link-file")));
        ASSERT_TRUE(QFile::link(path("source/sub"), path("source/link-dir")));
        // Leads out of the tree, so copying into it or deleting through it would show up in
        // outside/keep.txt.
        ASSERT_TRUE(QFile::link(path("outside"), path("source/link-out")));
    }
    QString path(const char* relative) const {
        return root.absoluteFilePath(QString::fromUtf8(relative));
    }

    // Declared before root, whose initializer reads the folder from it.
    corvane_test::ScratchFolder scratch{"file-tree"};
    QDir root{QString::fromStdString(scratch.folder().string())};
};

TEST_F(FileTree, CopyTakesEveryEntryAndKeepsLinksAsLinks) {
    // The execute bit is set so that the check below can tell whether permissions are copied along
    // with the content.
    QFile::setPermissions(path("source/sub/b.txt"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Neither target nor nested exists yet, so the copy has to make the parent folders as well.
    ASSERT_TRUE(FileSystem::copy(path("source"), path("target/nested")));
    const struct {
        const char* relative;
        const char* content;
    } files[] = {
        {"a.txt", "a"},          {".hidden", "h"},   {"readonly.txt", "r"},     {"sub/b.txt", "b"},
        {"sub/deep/c.txt", "c"}, {"link-file", "a"}, {"link-out/keep.txt", "k"}};
    for (const auto& file : files) {
        EXPECT_EQ(read(path("target/nested/") + QString::fromUtf8(file.relative)), file.content)
            << file.relative;
    }
    EXPECT_TRUE(QFile::permissions(path("target/nested/sub/b.txt")) & QFileDevice::ExeOwner);
    // Links into the link's own folder become relative; others stay as they were.
    EXPECT_EQ(QFile::symLinkTarget(path("target/nested/link-file")), path("target/nested/a.txt"));
    // QFile::symLinkTarget returns an absolute path even for a relative link, so the raw link text
    // is read to see that it is just "a.txt".
    EXPECT_EQ(std::filesystem::read_symlink(path("target/nested/link-file").toStdString()),
              std::filesystem::path("a.txt"));
    // The link leads to the copied sub-folder, not back into the source tree.
    EXPECT_EQ(QFile::symLinkTarget(path("target/nested/link-dir")), path("target/nested/sub"));
    EXPECT_EQ(QFile::symLinkTarget(path("target/nested/link-out")), path("outside"));
    EXPECT_EQ(QDir(path("outside")).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST_F(FileTree, CopyWithoutRecursionSkipsSubFolders) {
    // The flags are overwrite, then recursive. A link to a folder counts as an entry of its own
    // and is copied, while the real sub-folder is left out.
    ASSERT_TRUE(FileSystem::copy(path("source"), path("flat"), false, false));
    EXPECT_EQ(read(path("flat/a.txt")), "a");
    EXPECT_TRUE(QFileInfo(path("flat/link-dir")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path("flat/sub")));
}

TEST_F(FileTree, CopyOntoExistingFiles) {
    ASSERT_TRUE(root.mkpath(QStringLiteral("target")));
    write(path("target/a.txt"), "old");
    write(path("target/only-here.txt"), "stay");
    // Without the overwrite flag, a file already in the target makes the copy fail and keeps its
    // content.
    EXPECT_FALSE(FileSystem::copy(path("source"), path("target")));
    EXPECT_EQ(read(path("target/a.txt")), "old");

    // A read-only target is replaced too.
    QFile::setPermissions(path("target/a.txt"), QFileDevice::ReadOwner);
    ASSERT_TRUE(FileSystem::copy(path("source"), path("target"), true));
    EXPECT_EQ(read(path("target/a.txt")), "a");
    // Overwriting merges into the target: files that exist only there survive.
    EXPECT_EQ(read(path("target/only-here.txt")), "stay");
    // Twice: read-only files and links in the way are replaced.
    EXPECT_TRUE(FileSystem::copy(path("source"), path("target"), true));
    EXPECT_EQ(read(path("target/readonly.txt")), "r");
    // The source may also be a single file, in which case the target names the file and not a
    // folder.
    EXPECT_TRUE(FileSystem::copy(path("source/readonly.txt"), path("target/a.txt"), true));
    EXPECT_EQ(read(path("target/a.txt")), "r");
}

TEST_F(FileTree, CopyFailures) {
    ASSERT_TRUE(QFile::link(path("missing"), path("dangling")));
    write(path("blocker"), "x");
    EXPECT_FALSE(FileSystem::copy(path("missing"), path("t1")));
    // A link to nothing fails as a source and leaves nothing behind at the target.
    EXPECT_FALSE(FileSystem::copy(path("dangling"), path("t2")));
    EXPECT_FALSE(QFileInfo::exists(path("t2")));
    // The target folder cannot be made under a file.
    EXPECT_FALSE(FileSystem::copy(path("source"), path("blocker/t3")));
    // A folder stands where a file goes.
    ASSERT_TRUE(root.mkpath(QStringLiteral("t4/a.txt")));
    // Overwrite replaces files and links, but not a folder that stands in a file's place.
    EXPECT_FALSE(FileSystem::copy(path("source/a.txt"), path("t4/a.txt"), true));
}

TEST_F(FileTree, RemoveFlags) {
    const struct {
        const char* name;
        bool contentOnly;
        bool recursive;
        bool result;
        bool folderStays;
        bool subStays;
    } rows[] = {
        {"whole tree", false, true, true, false, false},
        {"content only", true, true, true, true, false},
        {"own files only", true, false, true, true, true},
        {"neither", false, false, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row left. On the first row there is nothing to remove, so the
        // result is ignored.
        FileSystem::remove(path("copy"));
        ASSERT_TRUE(FileSystem::copy(path("source"), path("copy")));
        EXPECT_EQ(FileSystem::remove(path("copy"), row.contentOnly, row.recursive), row.result);
        EXPECT_EQ(QFileInfo::exists(path("copy")), row.folderStays);
        EXPECT_EQ(QFileInfo::exists(path("copy/sub/deep/c.txt")), row.subStays);
        // Both questions are needed: QFileInfo::exists follows links, so a leftover link whose
        // target is gone would look absent without isSymLink.
        for (const char* entry : {"copy/a.txt", "copy/.hidden", "copy/readonly.txt",
                                  "copy/link-file", "copy/link-dir", "copy/link-out"})
            EXPECT_FALSE(QFileInfo(path(entry)).isSymLink() || QFileInfo::exists(path(entry)))
                << entry;
        EXPECT_EQ(read(path("outside/keep.txt")), "k");
        EXPECT_EQ(read(path("source/sub/b.txt")), "b");
    }
}

TEST_F(FileTree, RemoveLeavesWhatLinksPointTo) {
    // Given a link as the path, remove deletes the link and not the folder behind it.
    EXPECT_TRUE(FileSystem::remove(path("source/link-out")));
    EXPECT_FALSE(QFileInfo(path("source/link-out")).isSymLink());
    EXPECT_TRUE(FileSystem::remove(path("source")));
    EXPECT_FALSE(QFileInfo::exists(path("source")));
    EXPECT_EQ(read(path("outside/keep.txt")), "k");

    ASSERT_TRUE(QFile::link(path("missing"), path("dangling")));
    // A dangling link is still something to remove and gives true, while a path with nothing at it
    // gives false.
    EXPECT_TRUE(FileSystem::remove(path("dangling")));
    EXPECT_FALSE(QFileInfo(path("dangling")).isSymLink());
    EXPECT_FALSE(FileSystem::remove(path("missing")));
}

// Receives what the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because QDesktopServices calls it by the name passed as text. The moc file
    // included at the end supplies that lookup.
    void openUrl(const QUrl& url) { urls.append(url); }
};

// The look at the path runs off the caller's thread: what the desktop is
// asked for, or that nothing is there, arrives later.
TEST_F(FileTree, ShowAndOpenAskTheDesktop) {
    UrlCatcher catcher;
    // From here on, file addresses go to the catcher, so no real program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    const struct {
        const char* name;
        // show and open share this signature. A call through a pointer cannot use default
        // arguments, so every row passes all three.
        bool (*operation)(const QString&, QObject*, std::function<void(int)>);
        QString path;
        QList<QUrl> expected;
    } rows[] = {
        {"show file",
         &FileSystem::show,
         path("source/a.txt"),
         {QUrl::fromLocalFile(path("source"))}},
        {"show folder",
         &FileSystem::show,
         path("source/sub"),
         {QUrl::fromLocalFile(path("source/sub"))}},
        {"show missing", &FileSystem::show, path("missing"), {}},
        {"open file",
         &FileSystem::open,
         path("source/a.txt"),
         {QUrl::fromLocalFile(path("source/a.txt"))}},
        {"open folder",
         &FileSystem::open,
         path("source/sub"),
         {QUrl::fromLocalFile(path("source/sub"))}},
        {"open missing", &FileSystem::open, path("missing"), {}},
    };
    for (const auto& row : rows) {
        catcher.urls.clear();
        int outcome = -1;
        QObject context;
        // The call returns true even for a missing path, because the path is looked at later;
        // ENOENT then arrives through the callback.
        EXPECT_TRUE(row.operation(row.path, &context, [&](int error) { outcome = error; }))
            << row.name;
        // The catcher stands for the desktop: only a missing path is told.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.urls.isEmpty() || outcome != -1; },
                                    base_test::waitMs))
            << row.name;
        EXPECT_EQ(catcher.urls, row.expected) << row.name;
        // Still -1 after a successful request, since the callback reports only the failure here.
        EXPECT_EQ(outcome, row.expected.isEmpty() ? ENOENT : -1) << row.name;
    }
    // An empty path is refused at once through the return value.
    EXPECT_FALSE(FileSystem::show(QString()));
    EXPECT_FALSE(FileSystem::open(QString()));
    // Handlers are registered for the whole process, so this one is given back before the local
    // catcher is destroyed.
    Base::Launcher::restoreUrlHandler(QStringLiteral("file"));
}

}  // namespace

#include "FileTreeTest.moc"
