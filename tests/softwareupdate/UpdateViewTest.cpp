/*
 * Checks two dialogs from the outside: the one that offers an update, UpdateView, and the one that
 * shows its progress, DownloadView. The tests build a dialog directly, find its widgets by object
 * name through part and labelText, and compare texts, visibility and emitted signals with expected
 * values, often from a table of rows. Offers are made from a Patch built by patchOf. The
 * application palette is state shared by all tests, so a test that changes it does so through
 * WindowColour, which puts it back. Pictures of the dialogs are written only on request and do not
 * affect the other checks.
 */
#include "softwareupdate/DownloadView.h"
#include "softwareupdate/UpdateView.h"

#include "DialogTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

namespace {

using SoftwareUpdate::DownloadView;
using SoftwareUpdate::Patch;
using SoftwareUpdate::UpdateView;
using softwareupdate_test::labelText;
using softwareupdate_test::part;

// The spacer expected after a description. The notes are compared as exact strings, so a change to
// the dialog's spacer markup has to be made here too, and at the end of the requirement block
// below, which spells out the same table.
const QString gap = QStringLiteral("<table width=100% height=12><tr><td></td></tr></table>");

// Leaves the manual flag as Patch sets it; the button test assigns it afterwards. With
// minimumSystemVersion left out, the notes are expected to carry no requirement block.
Patch patchOf(const QString& version, const QStringList& descriptions,
              const QString& minimumSystemVersion = QString()) {
    Patch patch;
    patch.version = version;
    patch.descriptions = descriptions;
    patch.minimumSystemVersion = minimumSystemVersion;
    patch.manualUrl = QStringLiteral("https://example.invalid/download");
    return patch;
}

// Sets the application palette's window colour for the life of the object.
class WindowColour {
public:
    // The old palette is copied in the initialiser, before the body replaces the application's
    // one. Setting the colour without naming a colour group changes it for active, inactive and
    // disabled widgets alike.
    explicit WindowColour(const QColor& colour) : saved_(QApplication::palette()) {
        QPalette palette = saved_;
        palette.setColor(QPalette::Window, colour);
        QApplication::setPalette(palette);
    }
    // Puts back the whole saved palette, also when a failed assertion leaves the test early.
    // Nested objects unwind in reverse order, so the outermost one restores the original.
    ~WindowColour() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

// With UPDATE_VIEWS_PNG_DIR set, the dialog as it is shown goes to a PNG
// there, for a person to look at.
void grabIfAsked(QWidget& dialog, const char* name) {
    const QString folder = qEnvironmentVariable("UPDATE_VIEWS_PNG_DIR");
    // An unset variable and an empty one both end here, before the dialog is shown, so an ordinary
    // run opens no window for this.
    if (folder.isEmpty()) return;
    dialog.show();
    // ASSERT_TRUE returns from this function only, which is why it must return void. The failure
    // is recorded, but the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Keeps the event loop running for a moment, so that pending layout and paint events are
    // handled before the grab.
    QTest::qWait(50);
    // The .png suffix selects the image format. Saving fails, and the test with it, when the
    // folder does not exist or cannot be written.
    ASSERT_TRUE(dialog.grab().save(QDir(folder).filePath(QLatin1String(name) + ".png")));
}

TEST(UpdateView, ReleaseNotesAreTheDescriptionsEachFollowedByAGap) {
    const UpdateView none(QStringLiteral("Vellumo"), QStringLiteral("2.0.0.5"),
                          patchOf(QStringLiteral("2.1.0.9"), {}));
    EXPECT_EQ(none.releaseNotesHtml(), QString());

    const UpdateView two(QStringLiteral("Vellumo"), QStringLiteral("2.0.0.5"),
                         patchOf(QStringLiteral("2.1.0.9"), {QStringLiteral("<p>First</p>"),
                                                             QStringLiteral("<b>Second</b>")}));
    // The gap also follows the last description, so two descriptions give two gaps, and no
    // descriptions give an empty text rather than a lone gap.
    EXPECT_EQ(two.releaseNotesHtml(), QStringLiteral("<p>First</p>") + gap + "<b>Second</b>" + gap);
    const QString shown = part<QTextEdit>(&two, "releaseNotes")->toPlainText();
    EXPECT_LT(shown.indexOf(QStringLiteral("First")), shown.indexOf(QStringLiteral("Second")));
}

TEST(UpdateView, TheSystemRequirementLeadsTheNotesInThePalettesColours) {
    struct Row {
        QColor window;
        const char* background;
        const char* rule;
    };
    // The rows sit on both sides of the switch between light and dark colours. For a grey, the
    // lightness equals its component value, so 100 still gets the light pair and 99 already gets
    // the dark one.
    const Row rows[] = {
        {QColor(239, 239, 239), "#fffbf1", "#fff0d4"},
        {QColor(100, 100, 100), "#fffbf1", "#fff0d4"},  // lightness 100
        {QColor(99, 99, 99), "#00040E", "#000F2B"},
        {QColor(30, 30, 30), "#00040E", "#000F2B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window.name().toStdString());
        // Must come before the view, which is built under this palette. Locals are destroyed in
        // reverse order, so the view is gone before the old palette returns, and the next row
        // starts from the original.
        WindowColour colour(row.window);
        UpdateView view(QStringLiteral("Vellumo"), QStringLiteral("2.0.0.5"),
                        patchOf(QStringLiteral("2.1.0.9"), {QStringLiteral("<p>Notes</p>")},
                                QStringLiteral("18.04")));
        // The expected size is read from the dialog's own label, because the default font differs
        // between machines.
        const int points = part<QLabel>(&view, "descriptionLabel")->font().pointSize();
        // Compared character for character, including the runs of spaces and the stray semicolon
        // before the bracket. The percent signs in width=100% are not followed by a digit, so arg
        // leaves them alone and fills only %1, %2 and %3.
        const QString block =
            QStringLiteral(
                "<table width=100% style=\"background-color: %1; font-size: %2pt\"; >"
                "            <tr>"
                "            <td style=\"padding-left: 19px; padding-top: 7px; padding-bottom: "
                "7px; padding-right: 7px\">"
                "            Requires Ubuntu 18.04 or another compatible Linux"
                "            </td>"
                "            </table>"
                "            <table width=100% height=1 style=\"background-color: %3;\">"
                "<tr><td></td></tr></table>"
                "            <table width=100% height=12><tr><td></td></tr></table>")
                .arg(QLatin1String(row.background))
                .arg(points)
                .arg(QLatin1String(row.rule));
        EXPECT_EQ(view.releaseNotesHtml(), block + "<p>Notes</p>" + gap);
        // Collapses line breaks and repeated spaces into single spaces, so the requirement and the
        // first note can be compared as one line however the tables are laid out.
        const QString shown = part<QTextEdit>(&view, "releaseNotes")->toPlainText().simplified();
        EXPECT_TRUE(shown.startsWith(
            QStringLiteral("Requires Ubuntu 18.04 or another compatible Linux Notes")))
            << shown.toStdString();
    }
}

TEST(UpdateView, TheTextsNameTheShortenedVersions) {
    struct Row {
        QString appName;
        QString appVersion;
        QString patchVersion;
        QString title;
        QString description;
    };
    const Row rows[] = {
        {"Vellumo", "2.0.0.5", "2.1.0.9", "A new version of Vellumo is available!",
         "Vellumo 2.1 is now available\u2014you have 2.0. Would you like to download it now?"},
        {"Vellumo", "3.0.2.100", "3.0.3.1", "A new version of Vellumo is available!",
         "Vellumo 3.0.3 is now available\u2014you have 3.0.2. Would you like to download it now?"},
        {"Pro %2 100%", "2.0", "2.1", "A new version of Pro %2 100% is available!",
         "Pro %2 100% 2.1 is now available\u2014you have 2.0. Would you like to download it now?"},
    };
    for (const Row& row : rows) {
        const UpdateView view(row.appName, row.appVersion, patchOf(row.patchVersion, {}));
        EXPECT_EQ(labelText(&view, "titleLabel"), row.title);
        EXPECT_EQ(labelText(&view, "descriptionLabel"), row.description);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Software Update"));
    }
}

TEST(UpdateView, EachButtonReportsItsChoiceAndTheDialogStaysOpen) {
    struct Row {
        bool manual;
        const char* button;
        QString actionText;
        QStringList expected;
    };
    // The manual flag decides the caption of the action button and is passed on with the signal.
    // The address is the patch's manualUrl in both cases, even when manual is false.
    const Row rows[] = {
        {true,
         "actionButton",
         "Download Update",
         {"install true https://example.invalid/download"}},
        {false,
         "actionButton",
         "Install Update",
         {"install false https://example.invalid/download"}},
        {false, "skipButton", "Install Update", {"skip"}},
        {true, "laterButton", "Download Update", {"later"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        Patch patch = patchOf(QStringLiteral("2.1"), {});
        patch.manual = row.manual;
        UpdateView view(QStringLiteral("Vellumo"), QStringLiteral("2.0"), patch);
        // All three signals write to one list, so comparing it also shows that the other two
        // stayed silent and that the click was reported once.
        QStringList seen;
        QObject::connect(&view, &UpdateView::skipSelected, [&] { seen << "skip"; });
        QObject::connect(&view, &UpdateView::laterSelected, [&] { seen << "later"; });
        QObject::connect(&view, &UpdateView::installSelected, [&](bool manual, const QString& url) {
            seen << QStringLiteral("install %1 ").arg(manual ? "true" : "false") + url;
        });
        // Without this the visibility check after the click would say nothing about the dialog
        // staying open.
        view.show();
        EXPECT_EQ(part<QPushButton>(&view, "actionButton")->text(), row.actionText);
        QTest::mouseClick(part<QPushButton>(&view, row.button), Qt::LeftButton);
        EXPECT_EQ(seen, row.expected);
        EXPECT_TRUE(view.isVisible());
    }
}

TEST(UpdateView, GrabbedForALook) {
    WindowColour colour(QColor(239, 239, 239));
    UpdateView view(QStringLiteral("Vellumo"), QStringLiteral("2.0.1.1055"),
                    patchOf(QStringLiteral("2.1.0.9"),
                            {QStringLiteral("<h3>Version 2.1</h3><ul><li>Faster previews</li>"
                                            "<li>New transitions</li></ul>"),
                             QStringLiteral("<h3>Version 2.0.2</h3><p>Fixes.</p>")},
                            QStringLiteral("18.04")));
    // Checked in every run, whether or not a picture is asked for.
    EXPECT_EQ(view.size().width(), 620);
    grabIfAsked(view, "update-view");
}

// What the progress window shows: title, bar, size line, Cancel, action.
struct Shown {
    QString title;
    int progress;
    bool sizeLine;
    bool cancel;
    bool action;
    // EXPECT_EQ compares whole states through this, so a field added to the struct must be added
    // here and to PrintTo, or a difference in it goes unnoticed.
    bool operator==(const Shown& other) const {
        return title == other.title && progress == other.progress && sizeLine == other.sizeLine &&
               cancel == other.cancel && action == other.action;
    }

    // Names the row in test lists; a friend, so no overloads of batched files meet.
    friend void PrintTo(const Shown& shown, std::ostream* os) {
        *os << shown.title.toStdString() << " " << shown.progress << " size " << shown.sizeLine
            << " cancel " << shown.cancel << " action " << shown.action;
    }
};

// isVisibleTo tells whether a widget would be seen if the dialog were shown. The dialogs in the
// state table are never shown, so plain isVisible would be false for all their widgets.
Shown shownBy(const DownloadView& view) {
    return {labelText(&view, "titleLabel"), part<QProgressBar>(&view, "progressBar")->value(),
            part<QWidget>(&view, "progressLabel")->isVisibleTo(&view),
            part<QWidget>(&view, "cancelButton")->isVisibleTo(&view),
            part<QWidget>(&view, "actionButton")->isVisibleTo(&view)};
}

TEST(DownloadView, EachStateSetsTitleBarAndButtons) {
    struct Row {
        const char* what;
        std::function<void(DownloadView&)> show;
        Shown withCancel;
        Shown withoutCancel;
    };
    // With a known total the bar is a percentage: 512 of 2048 gives 25. A total of 0 means the
    // size is unknown, which leaves the bar at 0 and hides the size line. Cancel follows the
    // constructor argument except in the ready state, where only the action button shows.
    const Row rows[] = {
        {"checking",
         [](DownloadView& v) { v.showChecking(); },
         {"Checking for update...", 100, false, true, false},
         {"Checking for update...", 100, false, false, false}},
        {"downloading",
         [](DownloadView& v) { v.showDownloadProgress(512, 2048); },
         {"Downloading update...", 25, true, true, false},
         {"Downloading update...", 25, true, false, false}},
        {"size unknown",
         [](DownloadView& v) { v.showDownloadProgress(3, 0); },
         {"Downloading update...", 0, false, true, false},
         {"Downloading update...", 0, false, false, false}},
        {"download completed changes nothing",
         [](DownloadView& v) {
             // Sets a state unlike the others first, so that 40 and the extracting title prove the
             // completed call left everything as it was.
             v.showExtractProgress(40);
             v.showDownloadCompleted();
         },
         {"Extracting...", 40, false, true, false},
         {"Extracting...", 40, false, false, false}},
        {"extracting",
         [](DownloadView& v) { v.showExtractProgress(70); },
         {"Extracting...", 70, false, true, false},
         {"Extracting...", 70, false, false, false}},
        {"ready",
         [](DownloadView& v) { v.showReady(); },
         {"Ready to Install", 100, false, false, true},
         {"Ready to Install", 100, false, false, true}},
        {"installing",
         [](DownloadView& v) { v.showInstalling(); },
         {"Installing...", 100, false, true, false},
         {"Installing...", 100, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh dialog for each row and each setting keeps one state from leaking into the next.
        DownloadView withCancel(true);
        row.show(withCancel);
        EXPECT_EQ(shownBy(withCancel), row.withCancel);
        DownloadView withoutCancel(false);
        row.show(withoutCancel);
        EXPECT_EQ(shownBy(withoutCancel), row.withoutCancel);
    }
}

TEST(DownloadView, TheSizeLineReadsReceivedOfTotal) {
    DownloadView view(true);
    view.showDownloadProgress(512, 2048);
    EXPECT_EQ(labelText(&view, "progressLabel"), QStringLiteral("512 b of 2 kB"));
    // The total is 18 MB plus 400 kB, or about 18.39 MB, shown as 18.4. The share received is
    // about 10.87 percent, and the bar is expected at 10, so the percentage is cut off, not
    // rounded.
    view.showDownloadProgress(2 * 1024 * 1024, 18 * 1024 * 1024 + 400 * 1024);
    EXPECT_EQ(part<QProgressBar>(&view, "progressBar")->value(), 10);
    EXPECT_EQ(labelText(&view, "progressLabel"), QStringLiteral("2 MB of 18.4 MB"));
    // The size line was visible after the calls above, so this also checks that it is hidden again
    // once the total is unknown.
    view.showDownloadProgress(3, 0);
    EXPECT_FALSE(part<QWidget>(&view, "progressLabel")->isVisibleTo(&view));
}

TEST(DownloadView, InstallingKeepsCancelVisibleButDisabledForGood) {
    DownloadView view(true);
    view.showInstalling();
    QPushButton* cancel = part<QPushButton>(&view, "cancelButton");
    EXPECT_TRUE(cancel->isVisibleTo(&view));
    EXPECT_FALSE(cancel->isEnabled());
    // Neither of these later states may enable the button again. It stays disabled for the rest of
    // this dialog's life as far as these calls go.
    view.showChecking();
    view.showDownloadProgress(1, 2);
    EXPECT_FALSE(cancel->isEnabled());
}

TEST(DownloadView, EscapeAndCloseReportCancelUntilAButtonIsPressed) {
    DownloadView view(true);
    view.showChecking();
    // A spy counts only what is emitted after it is created, so it has to exist before the first
    // key press. The counts below are running totals.
    QSignalSpy cancels(&view, &DownloadView::cancelSelected);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels.count(), 2);
    EXPECT_TRUE(view.isVisible());
    // close returns false because the dialog refuses the close event. The request is reported as a
    // cancel instead, and the window stays.
    EXPECT_FALSE(view.close());
    EXPECT_EQ(cancels.count(), 3);
    EXPECT_TRUE(view.isVisible());

    QTest::mouseClick(part<QPushButton>(&view, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(cancels.count(), 4);
    // After a button press, Escape and closing are no longer reported, so the total stays at 4,
    // yet the dialog still refuses to go away by itself.
    QTest::keyClick(&view, Qt::Key_Escape);
    view.close();
    EXPECT_EQ(cancels.count(), 4);
    EXPECT_TRUE(view.isVisible());

    // Shown again: cancels count again.
    view.hide();
    view.show();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels.count(), 5);
}

TEST(DownloadView, TheActionButtonReportsInstall) {
    DownloadView view(true);
    // Brings up the action button, which is hidden in the other states, so the click below has
    // something to hit.
    view.showReady();
    QSignalSpy installs(&view, &DownloadView::installSelected);
    QSignalSpy cancels(&view, &DownloadView::cancelSelected);
    view.show();
    QTest::mouseClick(part<QPushButton>(&view, "actionButton"), Qt::LeftButton);
    EXPECT_EQ(installs.count(), 1);
    // Pressing the action button must not also count as a cancel.
    EXPECT_EQ(cancels.count(), 0);
    EXPECT_FALSE(view.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(view.width(), 420);
}

TEST(DownloadView, GrabbedForALook) {
    DownloadView view(true);
    // The same byte counts as in the size line test, so the picture should show 2 MB of 18.4 MB
    // with the bar at 10.
    view.showDownloadProgress(2 * 1024 * 1024, 18 * 1024 * 1024 + 400 * 1024);
    grabIfAsked(view, "download-view");
    DownloadView installing(true);
    installing.showInstalling();
    // The name becomes the file name, so it must differ from the ones used above or this picture
    // would overwrite an earlier one.
    grabIfAsked(installing, "installing-view");
}

}  // namespace
