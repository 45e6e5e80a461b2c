#include "base/SettingsFile.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using base_test::Helper;

// A "@Variant" list whose count is beyond what Qt can hold: reading it
// throws std::bad_alloc, and so does every read of its section.
const QByteArray hugeList = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList keptFiles(const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList({QStringLiteral("App.conf.damaged-*")}, QDir::Files);
}

// A damaged file is set aside byte for byte; a file that reads is left alone.
void expectSetAsideOrLeftAlone(const QTemporaryDir& folder, const QString& path,
                               const QByteArray& content, bool damaged) {
    const QStringList kept = keptFiles(folder);
    if (damaged) {
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(contentOf(folder.filePath(kept.first())), content);
    } else {
        EXPECT_TRUE(kept.isEmpty());
        EXPECT_EQ(contentOf(path), content) << "a file that reads is left alone";
    }
}

// How the helper runs: as it is; unable to write a byte to any file; as
// root without the rights that let root read any file, so that the file's
// mode and owner bind it as they bind a user.
enum class HelperRun { Plain, NoWrites, WithoutTheRight };

// The helper's lines after the check of the file at `path`, up to "end".
QStringList checked(const QString& path, HelperRun run = HelperRun::Plain) {
    // A failed allocation comes back as null, as outside the sanitizer, so
    // that Qt throws instead of the process being stopped.
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    asan += asan.isEmpty() ? "" : ":";
    std::map<QString, QString> environment{
        {QStringLiteral("BASE_HELPER_FILE"), path},
        {QStringLiteral("ASAN_OPTIONS"),
         QString::fromLatin1(asan + "allocator_may_return_null=1")}};
    QString program = QStringLiteral(BASE_HELPER_PATH);
    QStringList arguments;
    if (run == HelperRun::NoWrites) {
        // A size limit of 0 fails every write (the signal it would raise is
        // ignored); nothing else of the helper changes.
        program = QStringLiteral("/bin/sh");
        arguments = QStringList{QStringLiteral("-c"),
                                QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\""),
                                QStringLiteral(BASE_HELPER_PATH)};
    } else if (run == HelperRun::WithoutTheRight) {
        program = QStringLiteral("setpriv");
        arguments = QStringList{QStringLiteral("--bounding-set"),
                                QStringLiteral("-dac_override,-dac_read_search"),
                                QStringLiteral(BASE_HELPER_PATH)};
    }
    Helper helper(QStringLiteral("settings-salvage"), arguments, environment, program);
    QStringList lines;
    for (QString line = helper.readLine(); !line.isNull() && line != QLatin1String("end");
         line = helper.readLine())
        lines << line;
    EXPECT_TRUE(helper.finish());
    EXPECT_EQ(helper.process().exitCode(), 0);
    return lines;
}

// The helper's lines after the check of `content`, up to "end".
QStringList salvaged(const QString& path, const QByteArray& content,
                     HelperRun run = HelperRun::Plain) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    return checked(path, run);
}

TEST(SettingsFile, AnUnreadableEntryIsSkippedAndTheFileKeptAside) {
    const struct {
        const char* name;
        QByteArray content;
        QStringList lines;  // what the helper prints
    } cases[] = {
        {"whole", "[Settings]\nslideDuration=4.5\n", {"kept false", "Settings/slideDuration=4.5"}},
        {"one entry",
         "locale=de\n[Settings]\nslideDuration=4.5\nbroken=" + hugeList +
             "\nsoundEnabled=true\n[Music]\nfilePath=/m/a.mp3\n",
         {"kept true", "dropped broken=" + QString::fromLatin1(hugeList), "Music/filePath=/m/a.mp3",
          "Settings/slideDuration=4.5", "Settings/soundEnabled=true", "locale=de"}},
        {"a line carried on",
         "[Settings]\nslideshowName=a\\\nb\nbroken=" + hugeList + "\n",
         {"kept true", "dropped broken=" + QString::fromLatin1(hugeList),
          "Settings/slideshowName=ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        QStringList lines = salvaged(path, c.content);
        EXPECT_EQ(lines, c.lines);
        expectSetAsideOrLeftAlone(folder, path, c.content,
                                  c.lines.first() == QLatin1String("kept true"));
    }
}

// True when every character can be shown as it is.
bool printable(const QString& text) {
    for (const uint c : text.toUcs4())
        if (!QChar::isPrint(c) || c == QChar::ReplacementCharacter) return false;
    return true;
}

// Garbage among entries: lines that read but under keys the application
// does not use, binary names among them, stay behind, and the log gets
// every dropped line escaped.
TEST(SettingsFile, OnlyKeysTheApplicationUsesAreCarriedOver) {
    const struct {
        const char* name;
        QByteArray content;
        QStringList lines;
    } cases[] = {
        {"a binary key in a file that reads",
         QByteArray("[Settings]\nslideDuration=4.5\n\x01\x1b[2J\x7f=1\n"),
         {"kept true", "dropped \\x01\\x1b[2J\\x7f=1", "Settings/slideDuration=4.5"}},
        {"a key of bytes beyond ASCII",
         QByteArray("[Music]\nfilePath=/m/a.mp3\n\xc3\xa4\xff\xfe=2\n"),
         {"kept true", "dropped \u00e4\\xff\\xfe=2", "Music/filePath=/m/a.mp3"}},
        {"an unknown key beside an unreadable entry",
         "[Settings]\nslideDuration=4.5\nfavouriteColour=blue\nbroken=" + hugeList +
             "\n[Storyboard]\nslides=/d/a.xml\n",
         {"kept true", "dropped favouriteColour=blue",
          "dropped broken=" + QString::fromLatin1(hugeList), "Settings/slideDuration=4.5",
          "Storyboard/slides=/d/a.xml"}},
        {"an unreadable entry with control bytes",
         QByteArray("[Settings]\nsoundEnabled=true\nbroken\x07") + '\0' + "=" + hugeList + "\n",
         {"kept true", "dropped broken\\x07\\x00=" + QString::fromLatin1(hugeList),
          "Settings/soundEnabled=true"}},
        {"unknown printable keys in a file that reads",
         "[Later]\nfeature=on\n",
         {"kept false", "Later/feature=on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        EXPECT_EQ(salvaged(path, c.content), c.lines);
    }
}

// Keys as QSettings gives them back: the ones the application makes from
// outside data are its own, whatever their characters.
TEST(SettingsFile, KnownKeys) {
    const struct {
        QString key;
        bool known;
    } cases[] = {
        {"Settings/slideDuration", true},
        {"locale", true},
        {"MessageCenter/42", true},
        {QStringLiteral("MessageCenter/caf\u00e9"), true},
        {QStringLiteral("MessageCenter/\u043d\u043e\u0432\u043e\u0441\u0442\u044c-1"), true},
        {"MessageCenter/line\nbreak", true},
        {"MessageCenter/\x01", true},
        {"MessageCenter", true},
        {QStringLiteral("Agreement/eula_v") + QChar(1), true},
        {QStringLiteral("Agreement/eula_v\u00ff"), true},
        {"Sandbox/resources/L2hvbWU=", true},
        {"Settings/slideDurationX", false},
        {"settings/slideDuration", false},
        {"Settings/slide\nDuration", false},
        {"Locale", false},
        {"MessageCenter/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(Base::isKnownSettingsKey(c.key), c.known);
    }
}

TEST(SettingsFile, LoggedLinesAreEscaped) {
    const struct {
        const char* name;
        QByteArray line;
        QString logged;
    } cases[] = {
        {"plain", "slideDuration=4.5", "slideDuration=4.5"},
        {"a terminal's escape", "a\x1b[31mred", "a\\x1b[31mred"},
        {"a zero byte", QByteArray("a\0b", 3), "a\\x00b"},
        {"text beyond ASCII", "name=Gr\xc3\xbc\xc3\x9f\xe2\x82\xac\xf0\x9f\x99\x82",
         QStringLiteral("name=Gr\u00fc\u00df\u20ac") + QString::fromUcs4(U"\U0001F642")},
        {"broken UTF-8", "\xff\xfe\xc3", "\\xff\\xfe\\xc3"},
        {"an overlong form", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"a control character in UTF-8", "\xc2\x85", "\\xc2\\x85"},
        {"a private character beyond the first plane", "\xf3\xb0\x80\x80", "\\xf3\\xb0\\x80\\x80"},
        {"the replacement character", "\xef\xbf\xbd", "\\xef\\xbf\\xbd"},
        {"a long line", QByteArray(300, 'x'), QString(256, 'x') + "... (300 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Base::escapedSettingsLine(c.line), c.logged);
    }
}

// Random bytes: a file that is not empty with no entry is set aside, a
// file of comments and blank lines and one that reads are not.
TEST(SettingsFile, AFileWithoutEntriesIsKeptAside) {
    QByteArray garbage;
    quint32 seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += char(seed >> 24);
    }
    const struct {
        const char* name;
        QByteArray content;
        bool kept;
    } cases[] = {
        {"random bytes", garbage, true},
        {"no entry, words only", "this is not a settings file\nnor is this\n", true},
        {"empty lines", "\n\n  \n", false},
        {"entries", "[Storyboard]\nslides=/d/a.xml\n", false},
        {"entries and comments", "# note\n; note\n[Storyboard]\nslides=/d/a.xml\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        const QStringList lines = salvaged(path, c.content);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), c.kept ? "kept true" : "kept false");
        // What was carried over is the application's; what was dropped is
        // printable, as the log gets it.
        for (const QString& line : lines.mid(1)) {
            if (line == QLatin1String("cut")) continue;
            if (line.startsWith(QLatin1String("dropped "))) {
                EXPECT_TRUE(printable(line)) << line.toStdString();
            } else {
                EXPECT_TRUE(Base::isKnownSettingsKey(line.section(QLatin1Char('='), 0, 0)))
                    << line.toStdString();
            }
        }
        expectSetAsideOrLeftAlone(folder, path, c.content, c.kept);
    }
}

// A file that does not end in a line break, as Qt ends every line it
// writes, was cut: its last line is dropped whatever it reads as, what reads
// before it is carried over, the file is kept aside.
TEST(SettingsFile, AFileCutShortIsKeptAsideWithWhatReadsBeforeTheCut) {
    const QByteArray head = "[Settings]\nslideDuration=4.5\n";
    const QStringList before{"Settings/slideDuration=4.5"};
    // What the helper prints: "kept true" or "kept false", then "cut" when
    // the file counts as cut short, the lines dropped, and what reads.
    const QStringList cutShort{"kept true", "cut"};
    const struct {
        const char* name;
        QByteArray last;  // after `head`, without a line break
        QStringList lines;
    } cases[] = {
        {"in a group header", "[Mus", cutShort + QStringList{"dropped [Mus"} + before},
        {"in a key", "soundEn", cutShort + QStringList{"dropped soundEn"} + before},
        {"in a quoted value", "slideshowName=\"Rome, sp",
         cutShort + QStringList{"dropped slideshowName=\"Rome, sp"} + before},
        {"in a value of Qt's own type", "mainWindowRect=@Rect(10 20",
         cutShort + QStringList{"dropped mainWindowRect=@Rect(10 20"} + before},
        {"in a line carried on", "slideshowName=Ro\\",
         cutShort + QStringList{"dropped slideshowName=Ro\\"} + before},
        // Last lines that would read: what followed them is lost, and what
        // they would mean may not be what was written.
        {"in a path", "slides=/home/u/.local/share/tollw",
         cutShort + QStringList{"dropped slides=/home/u/.local/share/tollw"} + before},
        {"in a number", "transitionDuration=1",
         cutShort + QStringList{"dropped transitionDuration=1"} + before},
        {"a whole entry", "soundEnabled=true",
         cutShort + QStringList{"dropped soundEnabled=true"} + before},
        {"a whole group header", "[Music]", cutShort + QStringList{"dropped [Music]"} + before},
        {"a closed quote", "slideshowName=\"Rome, spring\"",
         cutShort + QStringList{"dropped slideshowName=\"Rome, spring\""} + before},
        {"a whole value of Qt's own type", "mainWindowRect=@Rect(10 20 30 40)",
         cutShort + QStringList{"dropped mainWindowRect=@Rect(10 20 30 40)"} + before},
        {"a comment", "; the end", cutShort + QStringList{"dropped ; the end"} + before},
        {"an escaped backslash", "slideshowName=a\\\\",
         cutShort + QStringList{"dropped slideshowName=a\\\\"} + before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        EXPECT_EQ(salvaged(path, head + c.last), c.lines);
        expectSetAsideOrLeftAlone(folder, path, head + c.last, true);
    }
    // Damaged rather than cut short: nothing, or not all, before the cut
    // reads.
    const struct {
        const char* name;
        QByteArray content;
        QStringList lines;
    } damaged[] = {
        {"in the first line", "[Sett", {"kept true", "dropped [Sett"}},
        {"after a line that is no entry", head + "no entry here\n[Mus",
         QStringList{"kept true", "dropped no entry here", "dropped [Mus"} + before},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        EXPECT_EQ(salvaged(path, c.content), c.lines);
        expectSetAsideOrLeftAlone(folder, path, c.content, true);
    }
    // Ended by a line break, of either kind, or empty: whole.
    for (const QByteArray& whole : {head, QByteArray("[Settings]\r\nslideDuration=4.5\r\n"),
                                    QByteArray("[Settings]\rslideDuration=4.5\r"), QByteArray()}) {
        SCOPED_TRACE(whole.toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("App.conf"));
        EXPECT_EQ(salvaged(path, whole),
                  whole.isEmpty() ? QStringList{"kept false"} : QStringList{"kept false"} + before);
        expectSetAsideOrLeftAlone(folder, path, whole, false);
    }
}

// The settings as the application writes them through QSettings: shown
// flags of messages whose ids are in other scripts or hold control
// characters, the agreement's key with its version character, the paths
// of the storyboard and the music.
class WrittenSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QSettings settings(path(), QSettings::IniFormat);
        for (const QString& key : flags()) settings.setValue(key, true);
        settings.setValue(QStringLiteral("Music/filePath"),
                          QStringLiteral("/home/u/Music/song.mp3"));
        settings.setValue(QStringLiteral("Settings/slideshowName"), QStringLiteral("Holiday"));
        settings.setValue(QStringLiteral("Storyboard/slides"),
                          QStringLiteral("/home/u/.local/share/tollwick.com/Vellumo/8f0e.xml"));
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
        written_ = contentOf(path());
    }

    static QStringList flags() {
        QStringList keys;
        for (const QString& id : {QStringLiteral("caf\u00e9"),
                                  QStringLiteral("\u043d\u043e\u0432\u043e\u0441\u0442\u044c-1"),
                                  QStringLiteral("line\nbreak"),
                                  QStringLiteral("tab\tand ") + QString::fromUcs4(U"\U0001F642"),
                                  QStringLiteral("a/b"), QStringLiteral("%41 [x] =;#")})
            keys << QStringLiteral("MessageCenter/") + id;
        keys << QStringLiteral("Agreement/eula_v") + QChar(1);
        return keys;
    }
    QStringList allKeys() const {
        QStringList keys = flags();
        keys << QStringLiteral("Music/filePath") << QStringLiteral("Settings/slideshowName")
             << QStringLiteral("Storyboard/slides");
        keys.sort();
        return keys;
    }
    QString path() const { return folder_.filePath(QStringLiteral("App.conf")); }

    QTemporaryDir folder_;
    QByteArray written_;
};

// Read whole, start after start: no line dropped, nothing set aside, every
// flag kept.
TEST_F(WrittenSettings, AreReadWholeWhateverTheCharactersOfTheirKeys) {
    EXPECT_TRUE(written_.endsWith('\n'));
    EXPECT_TRUE(written_.contains("caf%E9=true")) << written_.toStdString();
    EXPECT_TRUE(written_.contains("line%0Abreak=true"));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const Base::SettingsSalvage salvage = Base::checkSettingsFile(path());
        EXPECT_TRUE(salvage.keptAs.isEmpty());
        EXPECT_TRUE(salvage.dropped.isEmpty()) << salvage.dropped.join('|').toStdString();
        EXPECT_FALSE(salvage.cut);
        EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"App.conf"});
        EXPECT_EQ(contentOf(path()), written_);
        const QSettings settings(path(), QSettings::IniFormat);
        for (const QString& key : flags())
            EXPECT_TRUE(settings.value(key).toBool()) << key.toStdString();
        for (const QString& key : settings.allKeys())
            EXPECT_TRUE(Base::isKnownSettingsKey(key)) << key.toStdString();
    }
}

// Cut at chosen bytes: told as cut, set aside byte for byte, and every
// entry whose line was whole is carried over, the flags among them.
TEST_F(WrittenSettings, CutAnywhereAreSetAsideWithEveryWholeLine) {
    // Qt writes its groups and keys in order.
    ASSERT_LT(written_.indexOf("[MessageCenter]"), written_.indexOf("[Music]"));
    ASSERT_LT(written_.indexOf("[Music]"), written_.indexOf("[Settings]"));
    ASSERT_LT(written_.indexOf("[Settings]"), written_.indexOf("[Storyboard]"));
    const QStringList afterMusic{"Music/filePath", "Settings/slideshowName", "Storyboard/slides"};
    const struct {
        const char* name;
        int at;  // bytes kept
        QStringList lost;
    } cases[] = {
        {"inside the storyboard's path", written_.indexOf("slides=") + 30, {"Storyboard/slides"}},
        {"before the last line break", int(written_.size()) - 1, {"Storyboard/slides"}},
        {"inside the music's path", written_.indexOf("filePath=") + 20, afterMusic},
        {"inside the group header of the music", written_.indexOf("[Music]") + 3, afterMusic},
        {"inside a message's escaped id", written_.indexOf("%U043D%U043E") + 8,
         QStringList{"MessageCenter/\u043d\u043e\u0432\u043e\u0441\u0442\u044c-1"} + afterMusic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray cut = written_.left(c.at);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(cut);
        }
        const Base::SettingsSalvage salvage = Base::checkSettingsFile(path());
        EXPECT_TRUE(salvage.cut);
        ASSERT_FALSE(salvage.keptAs.isEmpty());
        EXPECT_EQ(contentOf(salvage.keptAs), cut);
        EXPECT_EQ(salvage.dropped.size(), 1);
        EXPECT_TRUE(salvage.unused.isEmpty());
        QStringList kept = allKeys();
        for (const QString& lost : c.lost) kept.removeAll(QString(lost));
        EXPECT_EQ(salvage.carried, kept);
        const QSettings settings(path(), QSettings::IniFormat);
        EXPECT_EQ(settings.allKeys(), kept);
        for (const QString& key : flags()) {
            if (kept.contains(key)) {
                EXPECT_TRUE(settings.value(key).toBool()) << key.toStdString();
            }
        }
        EXPECT_TRUE(contentOf(path()).endsWith('\n'));
        // The fresh file is whole.
        EXPECT_TRUE(Base::checkSettingsFile(path()).dropped.isEmpty());
        QFile::remove(salvage.keptAs);
    }
}

struct FileState {
    bool exists = false;
    bool folder = false;
    QFile::Permissions permissions;
    uint owner = 0;
    QByteArray content;
    QStringList entries;
    bool operator==(const FileState& other) const {
        return exists == other.exists && folder == other.folder &&
               permissions == other.permissions && owner == other.owner &&
               content == other.content && entries == other.entries;
    }
};

FileState stateOf(const QString& path) {
    const QFileInfo info(path);
    FileState state;
    state.exists = info.exists();
    state.folder = info.isDir();
    state.permissions = info.permissions();
    state.owner = info.ownerId();
    if (state.folder)
        state.entries =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    else if (info.isFile() && info.size() > 0)
        state.content = contentOf(path);
    return state;
}

// A file that cannot be read at all is named with the reason, neither moved
// nor written, and nothing is written in its place.
TEST(SettingsFile, AFileThatCannotBeReadIsNamedAndLeftUntouched) {
    const QByteArray entries = "[Settings]\nslideshowName=Rome\n";
    const auto writeFile = [&](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entries);
    };
    const struct {
        const char* name;
        std::function<void(const QString&)> make;  // at the file's path
        HelperRun run;
        QString reason;
    } cases[] = {
        {"a folder in its place",
         [&](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             writeFile(path + QStringLiteral("/inside.conf"));
         },
         HelperRun::Plain, "it is a folder, not a file"},
        {"a pipe in its place",
         [](const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         HelperRun::Plain, "it is not a regular file"},
        {"no permission",
         [&](const QString& path) {
             writeFile(path);
             ASSERT_TRUE(QFile::setPermissions(path, QFile::Permissions()));
         },
         HelperRun::WithoutTheRight, "Permission denied"},
        {"another user's file",
         [&](const QString& path) {
             writeFile(path);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
             ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
         },
         HelperRun::WithoutTheRight, "Permission denied"},
        {"a folder that cannot be entered",
         [&](const QString& path) {
             writeFile(path);
             ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                               QFile::ReadOwner | QFile::WriteOwner));
         },
         HelperRun::WithoutTheRight, "Permission denied"},
        {"damaged in a folder that cannot be written",
         [&](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(entries + "[Mus");
             file.close();
             ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                               QFile::ReadOwner | QFile::ExeOwner));
         },
         HelperRun::WithoutTheRight, "it is damaged and cannot be set aside: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString settings = folder.filePath(QStringLiteral("settings"));
        ASSERT_TRUE(QDir().mkpath(settings));
        const QString path = settings + QStringLiteral("/App.conf");
        c.make(path);
        const FileState before = stateOf(path);
        EXPECT_EQ(checked(path, c.run), (QStringList{"kept false", "unreadable " + c.reason}));
        QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(stateOf(path) == before) << "the file is as it was";
        EXPECT_EQ(QDir(settings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{"App.conf"});
    }
    // Reading fails half way: the process's own memory reads from address
    // 0 with an I/O error.
    EXPECT_EQ(checked(QStringLiteral("/proc/self/mem")),
              (QStringList{"kept false", "unreadable Input/output error"}));
}

// The default settings of a start that cannot read their file: the
// session keeps its settings apart and never writes over the file; a later
// check that reads it goes back to it.
TEST(SettingsFile, ASessionThatCannotReadItsSettingsKeepsThemApart) {
    const QString user = QSettings().fileName();
    const QString slideshowName = QStringLiteral("Settings/slideshowName");
    ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/inside")));
    const FileState folder = stateOf(user);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
        EXPECT_EQ(salvage.unreadable, QStringLiteral("it is a folder, not a file"));
        EXPECT_EQ(salvage.fileName, user) << "the user's file is checked, not the session's";
        EXPECT_TRUE(salvage.sessionOnly);
        EXPECT_TRUE(salvage.keptAs.isEmpty());
        EXPECT_EQ(Base::settingsSalvageAtStart().fileName, user);
        EXPECT_NE(QSettings().fileName(), user);
        {
            QSettings settings;
            settings.setValue(slideshowName, QStringLiteral("Session"));
            settings.sync();
            EXPECT_EQ(settings.status(), QSettings::NoError);
        }
        EXPECT_EQ(QSettings().value(slideshowName).toString(), QStringLiteral("Session"));
        EXPECT_TRUE(stateOf(user) == folder) << "nothing was written over it";
    }

    ASSERT_TRUE(QDir(user).removeRecursively());
    {
        QFile file(user);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\nslideshowName=Rome\n");
    }
    const Base::SettingsSalvage salvage = Base::salvageSettingsFile();
    EXPECT_TRUE(salvage.unreadable.isEmpty());
    EXPECT_FALSE(salvage.sessionOnly);
    EXPECT_EQ(QSettings().fileName(), user);
    EXPECT_EQ(QSettings().value(slideshowName).toString(), QStringLiteral("Rome"));
    QFile::remove(user);
    Base::salvageSettingsFile();
}

// When the check's own temporary file cannot be written, the user's file
// stays where it is, whatever it holds.
TEST(SettingsFile, AFailedCheckLeavesTheFileAlone) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("App.conf"));
    const QByteArray content = "[Settings]\nslideDuration=4.5\nbroken=" + hugeList + "\n";
    EXPECT_EQ(salvaged(path, content, HelperRun::NoWrites),
              (QStringList{"kept false", "check failed"}));
    EXPECT_TRUE(keptFiles(folder).isEmpty());
    EXPECT_EQ(contentOf(path), content);
}

}  // namespace
