/*
 * Checks the agreement dialog and the manager that decides whether to show it. Manager::show looks
 * for the text, runs a modal dialog and returns whether the start may go on; an acceptance is kept
 * in QSettings and skips the dialog later. Because show blocks, each test arms a WhenShown
 * beforehand, whose timer acts on the dialog from inside its event loop. The last two tests cover
 * the search for the text and the layout of the form without the manager.
 */
#include "agreement/Manager.h"

#include "AgreementDialog.h"
#include "agreement/AgreementView.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <functional>

using Agreement::AgreementView;
using Agreement::Manager;
using corvane_test::WhenShown;

namespace {

// Creates missing parent folders and replaces a file that exists.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QPushButton* button(AgreementView& view, const char* name) {
    // Null when the form has no button of that object name.
    return view.findChild<QPushButton*>(name);
}

bool hasMessage(const corvane_test::LogCapture& capture, const std::string& message) {
    for (const auto& record : capture.records())
        if (record.message == message) return true;
    return false;
}

// The agreement of one test: its own documentation folder beside the
// executable, removed afterwards, and the process's manager for it.
class AgreementFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folderName = QStringLiteral("agreement-test-%1").arg(QCoreApplication::applicationPid());
        folder = QCoreApplication::applicationDirPath() + "/doc/" + folderName;
        Manager::create(folderName, QStringLiteral("eula"), quint8(1));
        manager = Manager::instance();
    }
    void TearDown() override {
        // Drops the manager before its text is removed, so the next test starts with a new one.
        Manager::release();
        QDir(folder).removeRecursively();
    }

    QString folderName;
    QString folder;
    Manager* manager = nullptr;
};

TEST_F(AgreementFixture, TheTextFileShowsUpToItsZeroByte) {
    static const char bytes[] = "Terms \xc2\xa7 1\nLine two\0hidden";
    // The explicit length keeps the zero byte and what follows it; the minus one drops just the
    // terminator the compiler adds to the literal.
    writeBytes(folder + "/eula.txt", QByteArray(bytes, sizeof bytes - 1));
    // Present to show that the name with .txt is preferred when both exist.
    writeBytes(folder + "/eula", "the other file");
    QString shownText;
    WhenShown act([&](AgreementView& view) {
        // Copied here because the view is only certain to exist while the dialog runs.
        shownText = view.text();
        view.reject();
    });
    EXPECT_FALSE(manager->show());
    ASSERT_TRUE(act.shown);
    EXPECT_EQ(shownText, QString::fromUtf8("Terms \xc2\xa7 1\nLine two"));
}

TEST_F(AgreementFixture, RefusalsStoreNothingAndAcceptingStoresOnce) {
    writeBytes(folder + "/eula", "<b>Terms</b>");
    corvane_test::LogCapture capture;
    QSignalSpy accepted(manager, &Manager::acceptedChanged);
    const struct {
        const char* name;
        std::function<void(AgreementView&)> act;
    } refusals[] = {
        {"Cancel",
         [](AgreementView& view) {
             QTest::mouseClick(button(view, "cancelButton"), Qt::LeftButton);
         }},
        {"Escape", [](AgreementView& view) { QTest::keyClick(&view, Qt::Key_Escape); }},
        {"close", [](AgreementView& view) { view.close(); }},
    };
    // Every round must bring up the dialog again, which works only as long as the refusal before
    // it stored nothing.
    for (const auto& refusal : refusals) {
        WhenShown act(refusal.act);
        EXPECT_FALSE(manager->show()) << refusal.name;
        EXPECT_TRUE(act.shown) << refusal.name;
        EXPECT_FALSE(manager->isAccepted()) << refusal.name;
        // Asks for the key itself, so even a stored false would fail.
        EXPECT_FALSE(QSettings().contains(manager->settingsKey())) << refusal.name;
    }
    EXPECT_TRUE(hasMessage(capture, "Agreement rejected"));
    EXPECT_EQ(accepted.count(), 0);

    bool acceptedWhenSignalled = false;
    QObject::connect(manager, &Manager::acceptedChanged,
                     [&] { acceptedWhenSignalled = manager->isAccepted(); });
    WhenShown act([](AgreementView& view) {
        QTest::mouseClick(button(view, "acceptButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(manager->show());
    EXPECT_TRUE(act.shown);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(acceptedWhenSignalled);
    EXPECT_TRUE(hasMessage(capture, "Agreement accepted"));
    // The version is appended as the character with code 1, not as the digit "1".
    EXPECT_EQ(QSettings().value(QString("Agreement/eula_v") + QChar(1)), QVariant(true));

    // Accepted once: no dialog, no signal.
    WhenShown again([](AgreementView& view) { view.reject(); });
    EXPECT_TRUE(manager->show());
    EXPECT_FALSE(again.shown);
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(AgreementFixture, WithoutATextTheStartGoesOnAndTheNextCallSearchesAgain) {
    corvane_test::LogCapture capture;
    // This key ends in the digit and is therefore a different one, so it must not count as an
    // acceptance.
    QSettings().setValue("Agreement/eula_v1", true);
    EXPECT_EQ(manager->settingsKey(), QString("Agreement/eula_v") + QChar(1));
    EXPECT_FALSE(manager->isAccepted());
    // A missing text lets the start go on but is no acceptance: nothing is stored, and the next
    // call looks for the file again.
    EXPECT_TRUE(manager->show());
    EXPECT_TRUE(hasMessage(capture, "Agreement not found"));
    EXPECT_FALSE(QSettings().contains(manager->settingsKey()));

    writeBytes(folder + "/eula.txt", "Terms");
    // Return presses the default button, which is Accept.
    WhenShown act([](AgreementView& view) { QTest::keyClick(&view, Qt::Key_Return); });
    EXPECT_TRUE(manager->show());
    EXPECT_TRUE(act.shown);
    EXPECT_TRUE(manager->isAccepted());
}

TEST(AgreementSearch, TheFirstFolderHoldingATextWinsAndTxtComesFirst) {
    corvane_test::ScratchFolder scratch("agreement-search");
    const QString root = QString::fromStdString(scratch.folder().string());
    writeBytes(root + "/plain/eula", "x");
    writeBytes(root + "/both/eula", "x");
    writeBytes(root + "/both/eula.txt", "x");
    writeBytes(root + "/other/readme", "x");
    QDir().mkpath(root + "/empty");
    // The order of the folders outweighs the file name: with plain before both, plain/eula wins
    // although both holds eula.txt. Folders that are missing, empty or hold only other files are
    // passed over, and an empty string means that nothing was found.
    const struct {
        QStringList folders;
        QString expected;
    } cases[] = {
        {{root + "/missing", root + "/plain"}, root + "/plain/eula"},
        {{root + "/empty", root + "/other", root + "/both"}, root + "/both/eula.txt"},
        {{root + "/plain", root + "/both"}, root + "/plain/eula"},
        {{root + "/both", root + "/plain"}, root + "/both/eula.txt"},
        {{root + "/empty", root + "/missing"}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Manager::findText(c.folders, "eula"), c.expected)
            << c.folders.join(",").toStdString();
    EXPECT_EQ(Manager::candidateFolders("vellumo"),
              (QStringList{QCoreApplication::applicationDirPath() + "/doc/vellumo",
                           "/usr/share/doc/vellumo"}));
}

TEST(AgreementView, TheFormIsLaidOutAsTextAboveCancelAndAccept) {
    corvane_test::ScratchFolder scratch("agreement-view");
    const QString path = QString::fromStdString(scratch.file("eula.txt"));
    writeBytes(path, "Please read these terms before you go on.");
    AgreementView view(path);
    view.show();
    // The positions below are read only once the window is exposed and its layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.objectName(), "AgreementView");
    EXPECT_EQ(view.windowTitle(), "Agreement");
    EXPECT_EQ(view.minimumSize(), QSize(540, 300));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::CustomizeWindowHint));
    auto* text = view.findChild<QTextEdit*>("agreementText");
    QPushButton* cancel = button(view, "cancelButton");
    QPushButton* accept = button(view, "acceptButton");
    // Stops here if a child is missing, as the checks below dereference all three.
    ASSERT_TRUE(text && cancel && accept);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(accept->isDefault());
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(accept->text(), "Accept");
    EXPECT_EQ(text->geometry().top(), 16);
    EXPECT_EQ(text->geometry().left(), 20);
    // QRect::right is the last column inside, left + width - 1. In a view 540 wide, 519 leaves
    // columns 520 to 539 free, a margin of 20.
    EXPECT_EQ(accept->geometry().right(), view.width() - 21);
    // The same inclusive edge explains the minus one: with a right edge at 400 and a left edge at
    // 413, the gap is 12.
    EXPECT_EQ(accept->geometry().left() - cancel->geometry().right() - 1, 12);
    EXPECT_GE(cancel->geometry().top() - text->geometry().bottom() - 1, 10);
    // Optional: with this variable set, a picture of the form is saved to the path it names.
    const QString png = qEnvironmentVariable("AGREEMENT_VIEW_PNG");
    if (!png.isEmpty()) {
        EXPECT_TRUE(view.grab().save(png));
    }
}

}  // namespace
