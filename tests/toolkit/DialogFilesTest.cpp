/*
 * Runs Mvvm::Qml::Dialog against real modal widgets and checks what the file dialogs and message
 * boxes show, what the calls return and which folder ends up in QSettings. A show call blocks
 * until its dialog closes, so a handler is registered with whenModalWidget first; it runs while
 * the dialog is up, records what it sees and sends the key or click that ends it. The expectations
 * then compare the record, the returned value and the stored setting. Tests share state through
 * QSettings, so they set or clear the keys before building the Dialog they examine.
 */
#include "mvvm/Dialog.h"

#include "MvvmTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

namespace {

using Mvvm::Qml::Dialog;
using mvvm_test::ServiceTest;
using mvvm_test::whenModalWidget;

// The tests read and write these settings directly, so the names must match the ones the service
// uses. Open, save and folder dialogs each have a key of their own.
const QString openKey = QStringLiteral("Dialog/openDialogDirectory");
const QString saveKey = QStringLiteral("Dialog/saveDialogDirectory");
const QString directoryKey = QStringLiteral("Dialog/dirDialogDirectory");

// What a driven file dialog showed.
struct Seen {
    QString title;
    // Absolute but not resolved: a dialog started at a symbolic link shows the link's path here,
    // which tells it apart from `canonical`.
    QString folder;
    QString fileName;
};

// A real folder with files, and a symbolic link to it.
class FileDialogs : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        real = views.path("real");
        link = views.path("link");
        // Makes `real` and `real/sub` in one call. `sub` gives the cancel test a starting folder
        // that differs from the remembered one.
        ASSERT_TRUE(QDir().mkpath(real + "/sub"));
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            QFile file(real + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::link(real, link));
        // canonicalPath() is empty for a folder that does not exist, so this follows mkpath().
        // Stored folders are compared with `canonical` because `real` itself may lie below a link.
        canonical = QDir(real).canonicalPath();
    }

    // Records the next file dialog, then types `typed` and presses Return,
    // or presses Escape when `typed` is empty.
    static void drive(Seen* seen, const QString& typed) {
        // The handler runs after drive() has returned: `typed` is copied, but `seen` is a bare
        // pointer and must outlive the show call that follows.
        whenModalWidget<QFileDialog>([seen, typed](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            seen->title = dialog->windowTitle();
            seen->folder = dialog->directory().absolutePath();
            // The marker makes a missing name box fail a comparison with an empty name, instead of
            // passing as one.
            seen->fileName = edit ? edit->text() : QStringLiteral("<no edit>");
            // Without a name box there is nothing to type into; Escape still closes the dialog, so
            // the blocked show call returns and the test can go on.
            if (typed.isEmpty() || !edit) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }

    QString real;
    QString link;
    QString canonical;
};

TEST_F(FileDialogs, FirstRunStartsInTheDefaultFolder) {
    // value(0) yields an empty string when the list has no entry, which the next assertion
    // catches.
    const QString documents =
        QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    ASSERT_FALSE(documents.isEmpty());
    // The folder has to exist, or the dialog could open somewhere else and the "none given" case
    // would compare the wrong path.
    ASSERT_TRUE(QDir().mkpath(documents));
    const struct {
        const char* name;
        QString defaultDirectory;
        QString expected;
    } cases[] = {{"given", real, real}, {"none given", QString(), documents}};
    for (const auto& c : cases) {
        // Cleared before the Dialog is built, so that no remembered folder takes precedence over
        // the default under test.
        QSettings().clear();
        Dialog dialog(c.defaultDirectory);
        Seen open, save, directory;
        drive(&open, QString());
        EXPECT_TRUE(dialog.showOpenDialog().isEmpty()) << c.name;
        drive(&save, QString());
        EXPECT_TRUE(dialog.showSaveDialog().isEmpty()) << c.name;
        drive(&directory, QString());
        EXPECT_TRUE(dialog.showDirectoryDialog().isEmpty()) << c.name;
        for (const Seen* seen : {&open, &save, &directory})
            EXPECT_EQ(seen->folder, c.expected) << c.name;
    }
}

// A remembered folder that is gone opens its nearest existing parent, with
// nothing taken from the missing path into the name box.
TEST_F(FileDialogs, AFolderThatIsGoneStartsAtItsNearestParent) {
    QSettings settings;
    for (const QString& key : {openKey, saveKey, directoryKey})
        settings.setValue(key, real + "/gone/Documents");
    settings.sync();
    Dialog dialog;
    Seen open, save, directory;
    drive(&open, QString());
    EXPECT_TRUE(dialog.showOpenDialog(false).isEmpty());
    drive(&save, QString());
    EXPECT_TRUE(dialog.showSaveDialog(QString(), QString(), QString(), "show.mp4").isEmpty());
    drive(&directory, QString());
    EXPECT_TRUE(dialog.showDirectoryDialog().isEmpty());
    // Both `gone` and `Documents` are missing, so the dialogs have to climb two levels to reach
    // `real`.
    for (const Seen* seen : {&open, &save, &directory}) EXPECT_EQ(seen->folder, real);
    EXPECT_EQ(open.fileName, QString());
    EXPECT_EQ(save.fileName, QStringLiteral("show.mp4"));
}

TEST_F(FileDialogs, OpeningFilesRemembersTheFirstOnesCanonicalFolder) {
    {
        Dialog dialog;
        Seen seen;
        // Several names go into the box quoted and separated by spaces. They are out of
        // alphabetical order on purpose: the first result must be b.jpg, the first one typed.
        drive(&seen, R"("b.jpg" "a.jpg" "c.jpg")");
        const QStringList files =
            dialog.showOpenDialog(false, "Image Files (*.jpg *.jpeg)\nAll Files (*.*)", link);
        EXPECT_EQ(files.size(), 3);
        EXPECT_EQ(seen.folder, link);
        ASSERT_FALSE(files.isEmpty());
        EXPECT_TRUE(files.first().endsWith("/b.jpg"));
    }
    // Read after the block has destroyed the Dialog, so a value written as late as its destructor
    // counts too. The dialog was opened at `link`, yet the resolved path is stored.
    EXPECT_EQ(QSettings().value(openKey).toString(), canonical);

    // A later service starts where the first one left off.
    Dialog dialog;
    Seen seen;
    drive(&seen, "a.jpg");
    EXPECT_EQ(dialog.showOpenDialog(), QStringList({canonical + "/a.jpg"}));
    EXPECT_EQ(seen.folder, canonical);
}

TEST_F(FileDialogs, CancelLeavesTheRememberedFolder) {
    // All three keys hold `real` while the dialogs open at `real/sub`, so a cancelled dialog that
    // stored its folder would show up as a changed value.
    QSettings().setValue(openKey, real);
    QSettings().setValue(saveKey, real);
    QSettings().setValue(directoryKey, real);
    {
        Dialog dialog;
        Seen seen;
        drive(&seen, QString());
        EXPECT_TRUE(dialog.showOpenDialog(false, QString(), real + "/sub").isEmpty());
        drive(&seen, QString());
        EXPECT_TRUE(dialog.showSaveDialog(QString(), real + "/sub").isEmpty());
        drive(&seen, QString());
        EXPECT_TRUE(dialog.showDirectoryDialog(real + "/sub").isEmpty());
    }
    for (const QString& key : {openKey, saveKey, directoryKey})
        EXPECT_EQ(QSettings().value(key).toString(), real) << key.toStdString();
}

TEST_F(FileDialogs, SaveStartsAtTheFolderAndName) {
    for (const QString& name : {QString(), QStringLiteral("clip.mp4")}) {
        // Set again in each round, because the round before leaves `canonical` under this key and
        // the dialog would then no longer start at `link`.
        QSettings().setValue(saveKey, link);
        {
            Dialog dialog;
            Seen seen;
            drive(&seen, "new.mp4");
            // The typed new.mp4 replaces the suggested name, and the returned path keeps the link
            // unresolved, unlike the stored folder checked below.
            EXPECT_EQ(dialog.showSaveDialog(QString(), QString(), QString(), name),
                      link + "/new.mp4");
            EXPECT_EQ(seen.folder, link) << name.toStdString();
            EXPECT_EQ(seen.fileName, name);
        }
        // The chosen file does not exist; its folder is stored resolved.
        EXPECT_EQ(QSettings().value(saveKey).toString(), canonical) << name.toStdString();
    }
}

TEST_F(FileDialogs, FolderChosenThroughALinkIsStoredResolved) {
    // Starts the dialog in the folder that holds the link, so the link is reached by typing its
    // full path and not by already being there.
    QSettings().setValue(directoryKey, views.path(QString()));
    {
        Dialog dialog;
        Seen seen;
        drive(&seen, link);
        EXPECT_FALSE(dialog.showDirectoryDialog(QString(), "Save To").isEmpty());
        EXPECT_EQ(seen.folder, QDir(views.path(QString())).absolutePath());
        EXPECT_EQ(seen.title, "Save To");
    }
    EXPECT_EQ(QSettings().value(directoryKey).toString(), canonical);
}

TEST_F(FileDialogs, EmptyStoredFolderIsNotWrittenBack) {
    // The order matters: empty before the Dialog is built, `real` while it lives, and the check
    // once it is destroyed.
    QSettings().setValue(openKey, QString());
    {
        Dialog dialog;
        // Someone else stores a folder meanwhile; an empty one never
        // overwrites it.
        QSettings().setValue(openKey, real);
    }
    EXPECT_EQ(QSettings().value(openKey).toString(), real);
}

TEST_F(FileDialogs, EmptyCaptionShowsTheApplicationName) {
    Dialog dialog;
    const struct {
        const char* name;
        std::function<void(const QString&)> show;
    } cases[] = {
        {"open", [&](const QString& caption) { dialog.showOpenDialog(true, {}, {}, caption); }},
        {"open several",
         [&](const QString& caption) { dialog.showOpenDialog(false, {}, {}, caption); }},
        {"save", [&](const QString& caption) { dialog.showSaveDialog({}, {}, caption); }},
        {"folder", [&](const QString& caption) { dialog.showDirectoryDialog({}, caption); }},
    };
    for (const auto& c : cases) {
        for (const QString& caption : {QString(), QStringLiteral("Pick")}) {
            Seen seen;
            drive(&seen, QString());
            // Only the title counts here, so the result of the cancelled dialog is dropped.
            c.show(caption);
            EXPECT_EQ(seen.title, caption.isEmpty() ? QStringLiteral("ToolkitTests") : caption)
                << c.name;
        }
    }
    QString title;
    whenModalWidget<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dialog.showMessageDialog("text");
    EXPECT_EQ(title, "ToolkitTests");
}

class MessageBoxes : public ServiceTest {
protected:
    // A button's position in this list is the value showMessageDialog() returns for it: 0 for
    // Quit, 1 for Cancel.
    const QVariantList quitOrCancel{QVariantMap{{"role", 0}, {"text", "Quit"}},
                                    QVariantMap{{"role", 1}, {"text", "Cancel"}}};
};

TEST_F(MessageBoxes, ReturnsTheIndexOfTheClickedButton) {
    const struct {
        const char* name;
        QVariantList buttons;
        std::function<void(QMessageBox*)> act;
        int expected;
    } cases[] = {
        {"Escape", quitOrCancel, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 1},
        {"Return", quitOrCancel, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 0},
        {"click Quit", quitOrCancel,
         [](QMessageBox* box) {
             // Found by text, so the test does not depend on the order in which buttons() lists
             // them.
             for (QAbstractButton* button : box->buttons())
                 if (button->text() == "Quit") QTest::mouseClick(button, Qt::LeftButton);
         },
         0},
        {"click Cancel", quitOrCancel,
         [](QMessageBox* box) {
             for (QAbstractButton* button : box->buttons())
                 if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
         },
         1},
        {"unknown role",
         {QVariantMap{{"role", 42}, {"text", "Odd"}}},
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
         0},
        {"no buttons", {}, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, -1},
        {"no buttons, Escape",
         {},
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
         -1},
    };
    for (const auto& c : cases) {
        Dialog dialog;
        whenModalWidget<QMessageBox>(c.act);
        // The trailing 0 and 1 are indexes into the buttons: Return gives 0 (Quit) and Escape
        // gives 1 (Cancel). With an empty list either key gives -1, and a button with the unknown
        // role 42 still counts as index 0.
        EXPECT_EQ(
            dialog.showMessageDialog("Quit now?", Dialog::QuestionIcon, "Leaving", c.buttons, 0, 1),
            c.expected)
            << c.name;
    }
}

TEST_F(MessageBoxes, ShowsItsTextsAndIcon) {
    QObject withPixmap;
    QPixmap green(8, 8);
    green.fill(Qt::green);
    withPixmap.setProperty("iconPixmap", green);
    QObject withSource;
    // QPixmap does not read the "qrc:" URL form as a path, so this source loads nothing and the
    // expected size is 0 by 0; the ":/" form below names the same resource and loads at 16 by 16.
    withSource.setProperty("iconSource", "qrc:/mvvm-tests/icon.png");
    QObject withResource;
    withResource.setProperty("iconSource", ":/mvvm-tests/icon.png");
    const struct {
        const char* name;
        QObject* extra;
        QSize pixmap;
    } cases[] = {
        {"standard icon", nullptr, QSize()},
        {"pixmap", &withPixmap, QSize(8, 8)},
        {"source taken as it is", &withSource, QSize(0, 0)},
        {"resource source", &withResource, QSize(16, 16)},
    };
    for (const auto& c : cases) {
        Dialog dialog;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QSize pixmap;
        QString informative, detailed;
        // Capturing locals by reference works because the show call below does not return before
        // the handler has closed the box.
        whenModalWidget<QMessageBox>([&](QMessageBox* box) {
            icon = box->icon();
            pixmap = box->iconPixmap().size();
            informative = box->informativeText();
            detailed = box->detailedText();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dialog.showMessageDialog("text", Dialog::WarningIcon, {}, quitOrCancel, -1, -1, "more",
                                 "all", c.extra);
        EXPECT_EQ(informative, "more") << c.name;
        EXPECT_EQ(detailed, "all") << c.name;
        // A pixmap or source from `extra` takes the place of the standard icon, so its size is
        // checked instead of the icon kind.
        if (c.extra) {
            EXPECT_EQ(pixmap, c.pixmap) << c.name;
        } else {
            EXPECT_EQ(icon, QMessageBox::Warning) << c.name;
            EXPECT_FALSE(pixmap.isEmpty()) << c.name;
        }
    }
}

TEST_F(MessageBoxes, CentredOverTheFocusWindow) {
    const QString view = views.write("Under.qml", "Item { width: 600; height: 400 }");
    Dialog dialog;
    dialog.showDialog(view, Dialog::FloatingDialog);
    ASSERT_EQ(mvvm_test::visibleViews().size(), 1);
    QQuickView* window = mvvm_test::visibleViews().first();
    window->setPosition(150, 100);
    window->requestActivate();
    // Activation is asynchronous. The box is centred over the window that has the focus, so it
    // must not be shown before this one has it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, mvvm_test::waitMs));

    QRect box;
    QWindow* focusAfter = nullptr;
    whenModalWidget<QMessageBox>([&](QMessageBox* shown) {
        // Taken before the key closes the box, and with the frame, as for the window it is
        // compared with.
        box = shown->frameGeometry();
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    dialog.showMessageDialog("centred", Dialog::NoIcon, {}, quitOrCancel);
    ASSERT_TRUE(box.isValid());
    const QPoint offset = box.center() - window->frameGeometry().center();
    // Allows for rounding of the centres: an offset of (2, 1) has length 3 and passes, (3, 2) has
    // length 5 and fails.
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
    // The focus comes back some time after the box has closed, so it is polled for rather than
    // read once.
    EXPECT_TRUE(mvvm_test::waitFor([&] {
        focusAfter = QGuiApplication::focusWindow();
        return focusAfter == window;
    }));
}

}  // namespace
