/*
 * Checks the support mails and the record of installed application directories from the outside.
 * The mail tests call Communication and read from a UrlRecorder which address was opened, or
 * replace the search path so that the desktop's opener is missing or broken and follow the
 * fallback from mail to web page to error callback. Each of them calls installLinks() first, and
 * results that may come late are awaited with the event loop running. The directory tests compare
 * the lookup functions with the entries in a QSettings store.
 */
#include "feedback/Communication.h"

#include "TestLinks.h"
#include "UrlRecorder.h"
#include "base/Platform.h"
#include "feedback/ApplicationDirectories.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QUrlQuery>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using corvane_test::installLinks;
using corvane_test::TestLinks;
using corvane_test::UrlRecorder;
using Feedback::Communication;
using Feedback::VersionDirectory;

namespace {

// The end expected of every mail body. It begins with a blank line even when the user's text is
// empty, so leaveFeedback() without text gives a body that starts with two line breaks.
QString closingLines() {
    return "\n\nApplication Name: Feedback Tests\nApplication Version: 2.0.1.1055"
           "\nOperating System: " +
           Base::Platform::platform();
}

// QSettings can't be copied; returning it by value works because the object is built directly in
// the caller's place.
QSettings directoryStore() {
    return QSettings(QCoreApplication::organizationName(), "ApplicationDirectories");
}

}  // namespace

TEST(SupportMail, EachKindHasItsSubjectAndTheApplicationsDetails) {
    installLinks();
    const struct {
        std::function<void()> send;
        QString subject;
        QString text;
    } cases[] = {
        {[] { Communication::reportProblem("X", "It broke."); }, "(Problem) X", "It broke."},
        {[] { Communication::leaveFeedback(); }, "Feedback", ""},
        {[] { Communication::askQuestion("Why?"); }, "Question", "Why?"},
        // Characters with a meaning in URLs come back as written.
        {[] { Communication::leaveFeedback("a & b # c %2 %1 + d=e ?\xc3\xbc"); }, "Feedback",
         QString::fromUtf8("a & b # c %2 %1 + d=e ?\xc3\xbc")},
        {[] { Communication::reportProblem("#1 & %2", ""); }, "(Problem) #1 & %2", ""},
    };
    for (const auto& c : cases) {
        // A new recorder for each row, so the count of one covers this row's mail alone.
        UrlRecorder recorder;
        c.send();
        ASSERT_EQ(recorder.opened().size(), 1u) << c.subject.toStdString();
        const QUrl mail = recorder.opened()[0].url;
        EXPECT_EQ(mail.scheme(), "mailto");
        EXPECT_EQ(mail.path(), "support@localhost");
        const QUrlQuery query(mail);
        // FullyDecoded is needed for the comparison with plain text: by default a percent sign
        // would come back as %25.
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), c.subject);
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), c.text + closingLines());
    }
}

namespace {

// While it lives, the search path is one folder holding `opener` as the
// desktop's opener, or nothing when it is empty.
class OnlyOpener {
public:
    // PATH is replaced, not extended, so an opener installed on the machine can't be found and
    // change the result.
    explicit OnlyOpener(const QByteArray& opener) {
        const QString folder = QString::fromStdString(bin_.folder().string());
        if (!opener.isEmpty()) {
            QFile file(folder + "/xdg-open");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(opener);
            file.close();
            // With the execute bit set, the failure comes from the script's missing interpreter
            // and not from the file's permissions.
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~OnlyOpener() { qputenv("PATH", path_); }

private:
    corvane_test::ScratchFolder bin_{"opener"};
    // Initialised before the constructor's body overwrites PATH, so it holds the value that the
    // destructor puts back.
    const QByteArray path_ = qgetenv("PATH");
};

// The search path without an opener, and with one that cannot start.
const struct {
    const char* name;
    QByteArray opener;
} kNoMailProgram[] = {{"no opener", {}}, {"an opener that cannot start", "#!/no/such/shell\n"}};

}  // namespace

// The mail goes to the desktop's opener; when there is none on the search
// path, or it cannot start, the feedback page opens instead.
TEST(SupportMail, WithoutAMailProgramTheFeedbackPageOpens) {
    installLinks();
    for (const auto& c : kNoMailProgram) {
        SCOPED_TRACE(c.name);
        OnlyOpener only(c.opener);
        // Names only the web schemes, so the mailto address goes to the opener on the search path
        // and the page that replaces it is what gets recorded.
        UrlRecorder recorder({"http", "https"});
        Communication::askQuestion("Where?");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.opened().empty(); }, 30000));
        ASSERT_EQ(recorder.opened().size(), 1u);
        EXPECT_EQ(recorder.opened()[0].url.toString(),
                  "https://127.0.0.1:2?source=vellumo&redirect-locale=de");
    }
}

// Neither the mail nor the feedback page opens, at once (no opener on the
// search path) or once their starts failed (an opener that cannot start):
// the caller is told, with the error.
TEST(SupportMail, WhenNeitherTheMailNorThePageOpensTheCallerIsTold) {
    installLinks();
    for (const auto& c : kNoMailProgram) {
        SCOPED_TRACE(c.name);
        OnlyOpener only(c.opener);
        // No recorder is installed here, so the feedback page meets the same missing or broken
        // opener as the mail.
        QObject context;
        std::vector<int> told;
        // The callback may run inside this call or later from the event loop; the wait below
        // covers both. `told` collects every call, so being told twice by then would show as a
        // size of two.
        Communication::reportProblem("X", "It broke.", &context,
                                     [&](int error) { told.push_back(error); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 30000));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], ENOENT);
    }
}

TEST(ApplicationDirectories, TheRunningVersionIsRecordedOnce) {
    // The version is part of the key, so the second registration meets the entry of the first and
    // the list keeps one element.
    Feedback::registerApplicationDirectory();
    Feedback::registerApplicationDirectory();
    EXPECT_EQ(Feedback::applicationDirectories("Feedback Tests"),
              (QList<VersionDirectory>{{"2.0.1.1055", QCoreApplication::applicationDirPath()}}));
    EXPECT_EQ(directoryStore().value("Feedback Tests/2.0.1.1055/Directory").toString(),
              QCoreApplication::applicationDirPath());
}

TEST(ApplicationDirectories, TheLatestVersionWinsByNumberWhileItsFolderExists) {
    // As text "2.9" sorts after "2.10"; compared by number 2.10 is the later one, which is what
    // the lookup must follow.
    corvane_test::ScratchFolder scratch("directories");
    const QString older = QString::fromStdString(scratch.file("2.9"));
    const QString newer = QString::fromStdString(scratch.file("2.10"));
    QDir().mkpath(older);
    QDir().mkpath(newer);
    {
        // The block ends the object before the lookups, and its destructor writes pending changes
        // out.
        QSettings store = directoryStore();
        store.setValue("Slideshow/2.9/Directory", older);
        store.setValue("Slideshow/2.10/Directory", newer);
        // An entry without a directory. It is counted among the three versions below, but is never
        // the latest, though 3.0 is the highest number.
        store.setValue("Slideshow/3.0/Other", "no directory");
    }
    EXPECT_EQ(Feedback::applicationDirectories("Slideshow").size(), 3);
    EXPECT_EQ(Feedback::latestApplicationDirectory("Slideshow"), VersionDirectory("2.10", newer));
    // The stored entry stays and only the folder goes, so the lookup falls back from 2.10 to 2.9,
    // and to nothing once both folders are gone.
    QDir(newer).removeRecursively();
    EXPECT_EQ(Feedback::latestApplicationDirectory("Slideshow"), VersionDirectory("2.9", older));
    QDir(older).removeRecursively();
    EXPECT_FALSE(Feedback::latestApplicationDirectory("Slideshow"));

    // Names are matched with their case. The "Slideshow" entries are still stored, so the empty
    // list is what shows this; the latest directory would be missing for "Slideshow" as well by
    // now.
    for (const char* name : {"slideshow", "SLIDESHOW", "Unknown"}) {
        EXPECT_TRUE(Feedback::applicationDirectories(name).isEmpty()) << name;
        EXPECT_FALSE(Feedback::latestApplicationDirectory(name)) << name;
    }
}
