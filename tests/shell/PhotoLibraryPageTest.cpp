// The photo import page in the real main window over the root view model
// the application makes, its import reaching the local fake of the photo
// service through the development override.
#include "MainTestSupport.h"
#include "ScriptedAccounts.h"
#include "ViewsTestSupport.h"

#include "app/viewmodels/Photo.h"
#include "app/viewmodels/PhotoLibrary.h"
#include "app/viewmodels/PhotoStack.h"
#include "app/viewmodels/Slide.h"
#include "apputils/ProxyViewModel.h"
#include "feedback/UrlRecorder.h"
#include "http/HttpTestServers.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace app_test;
using ViewModel::PhotoLibrary;
using ViewModel::PhotoStack;

// The text field's looks (Gui.TextFieldStates).
enum FieldState { DefaultLook = 0, LoadingLook = 1, ErrorLook = 2 };

// The root view model as the application makes it, given a media log: the
// import holds the log until its last thread ends, so its end tells when
// the import is really gone.
struct LoggedRig {
    // Members are built from top to bottom and destroyed in reverse. The view model comes last
    // because it is given the log, the update manager and the update pool, so it is also the first
    // to go.
    MainRig::ClearedSettings cleared;
    softwareupdate_test::ManagerRig update;
    corvane_test::ScratchFolder folder{"import-page"};
    // The rig holds one strong reference to the log. closeApplication() drops the view model and
    // then this reference, after which whatever still keeps the log alive is work that has not
    // ended.
    boost::shared_ptr<corvane::Log> log = boost::make_shared<corvane::Log>(
        boost::filesystem::path(folder.file("media.log")).wstring());
    std::unique_ptr<ViewModel::Main> main = std::make_unique<ViewModel::Main>(
        log, update.manager,
        std::make_unique<Feedback::MessageCenter>(update.pool, Feedback::MessageCenter::Context()),
        std::make_unique<Feedback::NewsCenter>(update.pool, QString()));
};

// Stand-ins for the library and its current stack: the bar's contract with
// them, in states the import reaches only rarely (a run that fails before
// it names its account).
class FakeStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title NOTIFY changed)
    Q_PROPERTY(QString profilePic MEMBER profilePic NOTIFY changed)
    Q_PROPERTY(int photosCount MEMBER photosCount NOTIFY changed)
    Q_PROPERTY(bool stackInitialized MEMBER stackInitialized NOTIFY changed)
    Q_PROPERTY(int state MEMBER state NOTIFY changed)
    Q_PROPERTY(int error MEMBER error NOTIFY changed)
    Q_PROPERTY(QDateTime lastUpdateTime MEMBER lastUpdateTime NOTIFY lastUpdateTimeChanged)
    Q_PROPERTY(int goneCount MEMBER goneCount NOTIFY changed)

public:
    // The three calls do no work and only write down their names, in order. The tests compare the
    // whole list, so a second or a wrong call fails as surely as a missing one.
    Q_INVOKABLE void update() { calls << QStringLiteral("update"); }
    Q_INVOKABLE void stop() { calls << QStringLiteral("stop"); }
    Q_INVOKABLE void retryGone() { calls << QStringLiteral("retryGone"); }

    // The tests write these members directly, which emits nothing. After a change on a stack that
    // is already shown, the test must emit changed() or lastUpdateTimeChanged() itself, or the
    // bar's bindings keep the old values.
    QString title = QStringLiteral("carol");
    QString profilePic;
    int photosCount = 0;
    bool stackInitialized = false;
    int state = PhotoStack::LoadState;
    int error = PhotoStack::NoError;
    QDateTime lastUpdateTime;
    int goneCount = 0;
    QStringList calls;

signals:
    void changed();
    void lastUpdateTimeChanged();
};

// Stands for the library as the bar sees it: a current stack, an input error and a way to ask for
// an account. It starts no import, so a test sets the stack and the error by hand.
class FakeLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* photoStack MEMBER photoStack NOTIFY photoStackChanged)
    Q_PROPERTY(QString inputError MEMBER inputError NOTIFY inputErrorChanged)

public:
    // Keeps the name instead of looking it up, so a test can tell what the bar passed on and how
    // many times.
    Q_INVOKABLE void addInstagram(const QString& name) { asked << name; }

    // Borrowed, not owned. The tests put stacks from their own scope here and must set it back to
    // null before such a stack ends, since the bar keeps reading through it.
    QObject* photoStack = nullptr;
    QString inputError;
    QStringList asked;

signals:
    void photoStackChanged();
    void inputErrorChanged();
};

// Brings up the whole application for each test in a fixed order: environment overrides, root view
// model, window. TearDown() takes them down from the window inwards while the scripted service is
// still there, so an import in flight has a server to let go of.
class ImportPage : public corvane_test::ScriptedServiceFixture {
protected:
    static void SetUpTestSuite() {
        // A static function of the same name hides the base's, so the base's suite setup has to be
        // called by hand, here and in SetUp() and TearDown() alike.
        ScriptedServiceFixture::SetUpTestSuite();
        registerViewPaths();
    }

    void SetUp() override {
        ScriptedServiceFixture::SetUp();
        // Asked here and not in a constructor, because a virtual call made while the base is being
        // constructed would not reach the override in ImportWithoutProxy.
        if (proxyFromEnvironment())
            proxy_ = std::make_unique<corvane_test::ScopedEnv>(
                PhotoLibrary::kHttpProxyVariable,
                ("127.0.0.1:" + std::to_string(service->proxyPort())).c_str());
        rig_ = std::make_unique<LoggedRig>();
        // The library must have come to rest before the window loads. Later waits look for the
        // same DoneState and should see the end of an import the test began, not the end of the
        // start-up.
        ASSERT_TRUE(waitFor([&] { return library()->state() == PhotoLibrary::DoneState; }));
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        // An ASSERT that fails here skips the test body, but TearDown() still runs, so the
        // teardown must cope with members that were not made yet.
        ASSERT_TRUE(view_->root());
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("photoGrid")));
        // Typed keys go to the active window.
        view_->view()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_->view(), waitMs));
    }
    void TearDown() override {
        // The window goes first because it was given a plain pointer to the root view model, which
        // closeApplication() destroys next.
        view_.reset();
        closeApplication();
        ScriptedServiceFixture::TearDown();
    }

    // Whether the import reaches the service through the development
    // override's proxy, set before the import is made.
    virtual bool proxyFromEnvironment() const { return true; }

    // Lets go of the root view model: the import cancels what it still
    // downloads, so its threads end even while the server holds the media.
    void closeApplication() {
        // There is no rig when SetUp() gave up before making one.
        if (!rig_) return;
        // A weak pointer watches the log without keeping it alive. It has to be taken before the
        // resets below, which leave nothing to take it from.
        boost::weak_ptr<corvane::Log> log = rig_->log;
        // May be empty already: the closing test resets the view model itself, and a second reset
        // does nothing.
        rig_->main.reset();
        rig_->log.reset();
        // Well inside the 20 s for which the server holds the media.
        EXPECT_TRUE(
            corvane_test::eventually([&] { return log.expired(); }, std::chrono::seconds(15)))
            << "the import outlives the application";
        // Comes after the check on purpose. Letting the media go earlier would end the downloads
        // for the import and hide an import that waits for them.
        script->release();
        rig_.reset();
    }

    // Reads through the rig without a check, so neither this nor stack() may be called once the
    // root view model has been reset.
    PhotoLibrary* library() const { return rig_->main->photoLibraryViewModel(); }
    // Null while no account is chosen: after a refused name on a fresh page and after the page has
    // closed. Tests that go on to read the stack assert it or wait on it first.
    PhotoStack* stack() const { return library()->photoStack(); }
    QQuickItem* item(const char* name) const { return view_->item(QString::fromLatin1(name)); }
    QQuickItem* visible(const char* name) const {
        return findVisibleItem(view_->view()->contentItem(), QString::fromLatin1(name));
    }
    // An item that is missing or hidden gives an empty string, the same as an item with no text.
    // Comparing with a text that is not empty therefore also checks that the item can be seen.
    QString text(const char* name) const {
        QQuickItem* found = visible(name);
        return found ? found->property("text").toString() : QString();
    }
    // Follows the page's toolBar property to the action without checking either step, so
    // openPage() must have succeeded before.
    QObject* downloadAction() const {
        return page_->property("toolBar")
            .value<QObject*>()
            ->property("downloadAction")
            .value<QObject*>();
    }

    // "Add Instagram" from the storyboard's add menu; the page once it stands.
    void openPage() {
        // A failed ASSERT in this helper ends the helper and not the test that called it. The test
        // is marked as failed but goes on with whatever page_ and searchBox_ then hold.
        view_->chooseFromAddMenu(QStringLiteral("instagramItem"));
        // The tool bar is looked up by name, and its parent item is then taken as the page, whose
        // toolBar property downloadAction() reads.
        page_ = view_->waitForItem(QStringLiteral("libraryToolBar"));
        ASSERT_TRUE(page_);
        page_ = page_->parentItem();
        searchBox_ = view_->waitForItem(QStringLiteral("searchBox"));
        // The page and the box are looked up anew on each opening, because the pointers from an
        // earlier opening belong to a page that has been closed.
        ASSERT_TRUE(searchBox_);
        // The screens take no input while they move.
        QQuickItem* screens = item("screens");
        ASSERT_TRUE(waitFor([&] { return !screens->property("busy").toBool(); }));
    }

    // Types `name` into the account box and presses Enter.
    void search(const QString& name) {
        // The keys are sent to the window, not to the box, so without the focus they would land
        // elsewhere.
        ASSERT_TRUE(searchBox_->hasActiveFocus()) << "the box takes the keys";
        // A refused name stays in the box. After "#tag", typing "nobody" without this would leave
        // both names in it.
        QMetaObject::invokeMethod(searchBox_, "clear");
        view_->type(name);
        // Checks that the keys arrived before Enter sends the name, so a lost key shows up here
        // and not as an odd lookup result.
        ASSERT_EQ(searchBox_->property("text").toString(), name);
        QTest::keyClick(view_->view(), Qt::Key_Return);
    }

    // One of the FieldState values, read as a plain number from the box's QML property.
    int look() const { return searchBox_->property("contentState").toInt(); }

    // Either end counts, so a wait on this returns as soon as a run fails instead of using up its
    // time. The caller then checks which of the two ends it was.
    static bool finished(const PhotoStack& stack) {
        return stack.state() == PhotoStack::DoneState || stack.state() == PhotoStack::ErrorState;
    }

    // The cells carry their row in their object name, so row 2 is found as "cell2". Null when the
    // grid has made no cell for that row.
    QQuickItem* cell(int row) const {
        return findItem(view_->view()->contentItem(), QStringLiteral("cell%1").arg(row));
    }
    // Every cell the grid made shows its thumbnail.
    bool thumbnailsShown() const {
        QQuickItem* grid = visible("libraryGrid");
        // An empty grid is not a finished one. Without this the loop below would have nothing to
        // check and the wait would end before the first photo came.
        if (!grid || grid->property("count").toInt() == 0) return false;
        for (int row = 0; row < grid->property("count").toInt(); ++row) {
            QQuickItem* made = cell(row);
            // A row whose cell is not made yet counts as not shown, so the result is true once all
            // rows have both a cell and a loaded image.
            if (!made) return false;
            QQuickItem* image = findItem(made, QStringLiteral("image"));
            if (!image || image->property("status").toInt() != 1 /* Image.Ready */) return false;
        }
        return true;
    }
    // Asks for both the state and its sign: the cell is marked as selected and its badge is really
    // visible.
    static bool ticked(QQuickItem* cell) {
        QQuickItem* badge = findItem(cell, QStringLiteral("tickBadge"));
        return cell->property("selectionHighlighted").toBool() && badge && badge->isVisible();
    }

    // The right click also selects the cell, which the first test relies on. The entry is left to
    // settle before the click, so that the click does not aim at a place it is moving away from.
    void chooseFromMenu(QQuickItem* onCell, const char* entry) {
        view_->click(onCell, Qt::RightButton);
        QQuickItem* found = view_->waitForItem(QString::fromLatin1(entry));
        ASSERT_TRUE(found) << entry;
        ShownView::settle(found);
        view_->click(found);
        // Waiting for the menu to go lets a caller open the next one at once, without the click
        // landing on a menu that is still closing.
        EXPECT_TRUE(waitFor([&] { return !visible(entry); })) << "the menu closes";
    }

    // Set when the fixture is constructed, so it holds before SetUp() makes the import, with or
    // without the proxy. The proxy override waits for SetUp() because its value needs the
    // service's port.
    corvane_test::ScopedEnv host_{PhotoLibrary::kServiceHostVariable, "photos.test"};
    std::unique_ptr<corvane_test::ScopedEnv> proxy_;
    std::unique_ptr<LoggedRig> rig_;
    std::unique_ptr<ShownView> view_;
    // Both point into the window's scene and are not owned. They are good from openPage() until
    // the page closes.
    QQuickItem* page_ = nullptr;
    QQuickItem* searchBox_ = nullptr;
};

// Walks one import from the empty page to slides in the storyboard. The steps build on each other:
// the photos picked from the grid in the middle are the ones looked for among the slides at the
// end.
TEST_F(ImportPage, AnAccountFillsTheGridAndTheChosenPhotosBecomeSlides) {
    openPage();
    EXPECT_EQ(text("noPhotosText"), QStringLiteral("No Photos"));
    EXPECT_EQ(searchBox_->property("placeholderText").toString(),
              QStringLiteral("Enter Instagram username"));
    EXPECT_FALSE(downloadAction()->property("enabled").toBool()) << "the box is empty";
    view_->screenshot("import-empty");

    search(QStringLiteral("alice"));
    ASSERT_TRUE(stack());
    ASSERT_TRUE(waitFor([&] { return finished(*stack()); }));
    // The wait ends on a failed run as well, so success is asserted on its own before anything is
    // read from the grid.
    ASSERT_EQ(stack()->state(), PhotoStack::DoneState);
    ASSERT_TRUE(waitFor([&] { return thumbnailsShown(); }));
    EXPECT_FALSE(visible("noPhotos"));
    EXPECT_FALSE(visible("searchBox")) << "the account row takes the box's place";
    EXPECT_EQ(text("titleText"), QStringLiteral("alice"));
    EXPECT_EQ(text("photoCountText"), QStringLiteral("%1 photo(s)").arg(stack()->photosCount()));
    // The age depends on how long the import took, so both forms pass: "Updated recently", or a
    // number with a unit such as "Updated 1 minute(s) ago".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Updated (recently|\\d+ \\w+\\(s\\) ago)$"))
                    .match(text("lastUpdateText"))
                    .hasMatch())
        << text("lastUpdateText").toStdString();
    QQuickItem* picture = visible("profilePicture");
    ASSERT_TRUE(picture);
    // The account's picture loads separately from the thumbnails, so it has its own wait; 1 is
    // Image.Ready, as in thumbnailsShown().
    EXPECT_TRUE(waitFor([&] { return picture->property("status").toInt() == 1; }));
    EXPECT_TRUE(visible("refreshButton"));
    EXPECT_FALSE(visible("errorIcon"));
    view_->screenshot("import-grid");

    // The context menu reaches the desktop with the file, its folder and its post.
    QQuickItem* first = cell(0);
    // Copied as text while the cell is there, because the comparison at the end happens after the
    // page and its cells are gone.
    const QString file =
        qobject_cast<ViewModel::Photo*>(first->property("viewModel").value<QObject*>())->fileName();
    // Has to exist before the first menu entry is chosen: it takes the addresses the page opens,
    // so they can be compared below.
    corvane_test::UrlRecorder opened({"https", "http", "file"});
    for (const char* entry : {"viewPhotoItem", "showPhotoItem", "showOnInstagramItem"})
        chooseFromMenu(first, entry);
    // One address for each entry, in the order of the loop: the photo's file, the folder that
    // holds it, then a web page on the host given by the override.
    ASSERT_EQ(opened.opened().size(), 3u);
    EXPECT_EQ(opened.opened()[0].url, QUrl::fromLocalFile(file));
    EXPECT_EQ(opened.opened()[1].url, QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    EXPECT_EQ(opened.opened()[2].url.host(), QStringLiteral("www.photos.test"));
    // The cell has had three right clicks by now and is still ticked, so a right click selects and
    // does not toggle as a left click does.
    EXPECT_TRUE(ticked(first)) << "a right click selects";

    // Left clicks toggle: the third cell on, the second on and off again.
    view_->click(cell(2));
    // The selection goes from the first cell, to first and third, to first, third and second, and
    // back to first and third. The two clicks on the second cell show that a click undoes exactly
    // its own cell.
    view_->click(cell(1));
    EXPECT_TRUE(ticked(cell(1)));
    view_->click(cell(1));
    EXPECT_TRUE(ticked(cell(0)));
    EXPECT_FALSE(ticked(cell(1)));
    EXPECT_TRUE(ticked(cell(2)));
    const QString third =
        qobject_cast<ViewModel::Photo*>(cell(2)->property("viewModel").value<QObject*>())
            ->fileName();
    QQuickItem* add = view_->waitForItem(QStringLiteral("addSelectedButton"));
    ASSERT_TRUE(add);
    // The button comes into place once something is selected, so it must stand still before it is
    // clicked.
    ShownView::settle(add);
    view_->screenshot("import-selected");

    view_->click(add);
    EXPECT_TRUE(waitFor([&] { return !item("libraryToolBar"); })) << "the page closes";
    EXPECT_EQ(library()->photoStack(), nullptr);
    ViewModel::Storyboard* storyboard = rig_->main->storyboardViewModel();
    ASSERT_EQ(storyboard->slideList()->count(), 2);
    // The slides must lie under the application's own data folder and exist on disk after the
    // page, and the stack with it, has been let go.
    const QString storage = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QStringList slides;
    for (int i = 0; i < 2; ++i) {
        const QString path =
            qobject_cast<ViewModel::Slide*>(storyboard->slideList()->at(i).data())->filePath();
        EXPECT_TRUE(path.startsWith(storage + "/")) << path.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        slides << path;
    }
    // Compares full paths, so it also shows that a slide uses the very file the grid showed and
    // not a copy under another name.
    EXPECT_EQ(slides, QStringList({file, third})) << "in the order they were chosen";
}

// First a name the library turns down by itself, then four accounts whose runs fail at different
// points. Each account starts from a freshly opened page.
TEST_F(ImportPage, RefusedNamesAndFailedAccountsSayWhy) {
    openPage();
    search(QStringLiteral("#tag"));
    EXPECT_EQ(stack(), nullptr) << "a refused name starts nothing";
    EXPECT_EQ(look(), ErrorLook);
    EXPECT_FALSE(library()->inputError().isEmpty());
    EXPECT_EQ(text("inputErrorText"), library()->inputError());

    // For each account, the sentence its error popup must show and the media file to spoil, if
    // any. An empty string spoils nothing.
    const struct {
        const char* name;
        const char* says;
        const char* missing;
        // Media answered with a page instead of a picture.
        const char* page;
    } cases[] = {
        {"nobody", "Can’t download content from the account because it doesn’t exist", "", ""},
        {"hidden", "Can’t download content from the account because it’s private", "", ""},
        {"alice", "Some photos could not be downloaded. Update to try them again", "1001.jpg", ""},
        {"bob",
         "For some photos the service sent files that are not pictures, so they were not saved", "",
         "4001.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The service answers on other threads while the test runs, so its script is changed
            // under its lock. What is added stays for the later cases: the file missing for
            // "alice" is still missing when "bob" is asked for.
            std::lock_guard<std::mutex> lock(script->mutex);
            if (*c.missing) script->missing.insert(c.missing);
            if (*c.page) script->htmlBody.insert(c.page);
        }
        search(QString::fromLatin1(c.name));
        ASSERT_TRUE(waitFor([&] { return finished(*stack()); }));
        EXPECT_EQ(stack()->state(), PhotoStack::ErrorState);
        // The import names the account before it asks the service, so the
        // account row shows and its error icon says why.
        QQuickItem* icon = view_->waitForItem(QStringLiteral("errorIcon"));
        ASSERT_TRUE(icon);
        EXPECT_EQ(text("titleText"), QString::fromLatin1(c.name));
        EXPECT_FALSE(visible("lastUpdateText"));
        EXPECT_TRUE(visible("refreshButton"));
        ShownView::settle(icon);
        // A point just inside the icon. The pointer is first put 40 pixels to its left and then
        // moved onto it, so the icon sees it enter even if it was resting there before.
        const QPoint at = icon->mapToScene(QPointF(8, 8)).toPoint();
        QTest::mouseMove(view_->view(), at - QPoint(40, 0));
        QTest::mouseMove(view_->view(), at);
        EXPECT_TRUE(waitFor([&] { return visible("errorPopup") != nullptr; }));
        // The sentences hold typographic apostrophes, which take several bytes in UTF-8. They are
        // therefore decoded as UTF-8, while the plain account names go through Latin-1.
        EXPECT_EQ(item("errorPopup")->property("descriptionText").toString(),
                  QString::fromUtf8(c.says));
        ShownView::settle(item("errorPopup"));
        view_->screenshot(QStringLiteral("import-failed-%1").arg(c.name));

        // Back and in again: the page starts without an account.
        view_->clickItem(QStringLiteral("backButton"));
        // Without this wait openPage() could find the tool bar of the page that is still leaving
        // and keep pointers to it.
        ASSERT_TRUE(waitFor([&] { return !item("libraryToolBar"); }));
        openPage();
        EXPECT_EQ(text("noPhotosText"), QStringLiteral("No Photos"));
    }
}

// Leaves the page and then quits while the server holds the media back, and checks that neither
// step waits for the server.
TEST_F(ImportPage, ClosingDuringADownloadReturnsPromptly) {
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        // Set before the search, so the first photo asked for is already held.
        script->holdMedia = true;
    }
    openPage();
    search(QStringLiteral("alice"));
    // Makes sure a download is really under way. Leaving any earlier would test nothing more than
    // stopping a lookup.
    ASSERT_TRUE(script->waitFor([&] { return script->mediaStarted > 0; }));
    // A shared pointer of the test's own keeps the stack alive after the library lets go of it, so
    // its state can still be read below.
    QSharedPointer<PhotoStack> running = library()->currentStack();
    ASSERT_EQ(running->state(), PhotoStack::LoadState);

    view_->clickItem(QStringLiteral("backButton"));
    ASSERT_TRUE(waitFor([&] { return !item("libraryToolBar"); }));
    EXPECT_EQ(library()->photoStack(), nullptr) << "leaving the page resets the library";
    // A stopped run ends as done and not as an error: leaving the page is no failure.
    EXPECT_EQ(running->state(), PhotoStack::DoneState) << "and stops the download";
    // Given up before the quit, so the test does not itself keep the stack alive while the
    // application closes.
    running.clear();

    // Quitting while the media is still held: the import's wait must end on
    // its own; past the bound the watchdog lets the media go and the test fails.
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        // The flag is read under the lock and the wait has a condition, so a close that finishes
        // before the watchdog starts waiting is still noticed. The wait gives false just when 15
        // seconds pass with the flag unset.
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(15), [&] { return closed; })) {
            released = true;
            script->release();
        }
    });
    // The same order as in TearDown(), window before view model. The rig itself stays, so that
    // closeApplication() can still check that the log is let go.
    view_.reset();
    rig_->main.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    done.notify_all();
    // The watchdog uses the locals above by reference, so it must have ended before they do.
    // Joining also makes its last write to the released flag visible to the check.
    watchdog.join();
    EXPECT_FALSE(released) << "closing waited for the held download";
}

// The import page in a window whose import knows no proxy at its start.
class ImportWithoutProxy : public ImportPage {
protected:
    bool proxyFromEnvironment() const override { return false; }
    void TearDown() override {
        // The application goes first. The network check and the application proxy belong to the
        // whole process and would otherwise carry over into later tests, so they are put back once
        // nothing here uses them.
        ImportPage::TearDown();
        PhotoStack::setNetworkCheck({});
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    // Clicks the field `name` and types `text` into it.
    void typeInto(const char* name, const QString& text) {
        QQuickItem* field = view_->waitForItem(QString::fromLatin1(name));
        ASSERT_TRUE(field) << name;
        view_->click(field);
        // A click moves the focus by way of the event loop; keys sent before it arrives would go
        // to the field filled in before.
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << name;
        view_->type(text);
        EXPECT_EQ(field->property("text").toString(), text) << name;
    }
};

// A proxy set on the preferences' proxy page carries the next request: the
// account's lookup reaches the service through tinyproxy, with its login.
TEST_F(ImportWithoutProxy, AProxySetOnTheProxyPageCarriesTheNextRequest) {
    // Sits between the application and the service: it asks for a login and passes what it accepts
    // on to the service's own proxy. Its log shows which hosts were asked for through it.
    corvane_test::Tinyproxy tinyproxy(
        "carol", "s3cret",
        "Upstream http 127.0.0.1:" + std::to_string(service->proxyPort()) + "\n");

    view_->clickItem(QStringLiteral("settingsButton"));
    view_->clickItem(QStringLiteral("tab3"));
    QQuickItem* page = view_->waitForItem(QStringLiteral("proxyPage"));
    ASSERT_TRUE(page);
    view_->screenshot("proxy-page");
    // Nothing is set yet: the switch opens the form.
    view_->clickItem(QStringLiteral("proxySwitch"));
    QQuickItem* form = view_->waitForItem(QStringLiteral("setupProxy"));
    ASSERT_TRUE(form);
    // The form is found as soon as it exists, which is before it has finished opening, so the
    // clicks wait for its opened flag.
    ASSERT_TRUE(waitFor([&] { return form->property("opened").toBool(); }));
    QQuickItem* type = view_->waitForItem(QStringLiteral("proxyTypeBox"));
    ASSERT_TRUE(type);
    ShownView::settle(type);
    view_->click(type);
    QQuickItem* http = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // Cleared on each try, because an item found on an earlier try may be gone by the next.
        http = nullptr;
        std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
            // A hidden item ends the search below it, and so does a match already found, so the
            // first visible entry wins.
            if (!item->isVisible() || http) return;
            // The text belongs to a label inside the list entry. The entry is told from other
            // labels reading "http" by its parent having a clicked() signal, and that parent is
            // what gets clicked.
            if (item->property("text").toString() == QLatin1String("http") && item->parentItem() &&
                item->parentItem()->metaObject()->indexOfSignal("clicked()") >= 0)
                http = item->parentItem();
            for (QQuickItem* child : item->childItems()) look(child);
        };
        look(view_->view()->contentItem());
        return http != nullptr;
    }));
    ShownView::settle(http);
    view_->click(http);
    typeInto("hostField", QStringLiteral("127.0.0.1"));
    typeInto("portField", QString::number(tinyproxy.port()));
    typeInto("loginField", QStringLiteral("carol"));
    typeInto("passwordField", QStringLiteral("s3cret"));
    view_->screenshot("proxy-form");
    view_->clickItem(QStringLiteral("saveButton"));

    auto* proxy = qobject_cast<AppUtils::Qml::ProxyViewModel*>(
        rig_->main->settingsViewModel()->proxy().data());
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(waitFor([&] { return proxy->enabled(); }));
    EXPECT_EQ(proxy->proxyType(), AppUtils::Qml::ProxyViewModel::HTTP);
    EXPECT_EQ(text("proxyServer"), QStringLiteral("127.0.0.1:%1").arg(tinyproxy.port()));
    EXPECT_TRUE(view_->item(QStringLiteral("proxySwitch"))->property("checked").toBool());
    // Saving the form must reach further than the view model: the proxy that Qt uses for the whole
    // application has to be the new one.
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), tinyproxy.port());
    view_->screenshot("proxy-set");
    QTest::keyClick(view_->view(), Qt::Key_Escape);
    // Gone once its closing has played.
    ASSERT_TRUE(waitFor([&] { return !item("settingsView") && !visible("fadeLayer"); }))
        << "Escape closes the preferences";
    // Shows that a CONNECT found later comes from the search below and not from something the
    // application asked for earlier.
    EXPECT_EQ(tinyproxy.log().find("CONNECT www."), std::string::npos)
        << "no request before: " << tinyproxy.log();

    openPage();
    search(QStringLiteral("alice"));
    ASSERT_TRUE(stack());
    // Through two proxies, every photo of the account.
    ASSERT_TRUE(waitFor([&] { return finished(*stack()); }, 3 * waitMs));
    EXPECT_EQ(stack()->state(), PhotoStack::DoneState);
    // The lookup goes to the www host and the photos come from the cdn host, so both names in the
    // log show that the two kinds of request take the new proxy.
    EXPECT_NE(tinyproxy.log().find("CONNECT www.photos.test:443"), std::string::npos)
        << tinyproxy.log();
    EXPECT_NE(tinyproxy.log().find("CONNECT cdn.photos.test:443"), std::string::npos)
        << "the photos come through it too";
}

// Without a network the lookup fails; the page says so and offers to try
// again, which starts the lookup anew.
TEST_F(ImportWithoutProxy, WithoutANetworkThePageSaysSoAndTriesAgain) {
    // Replaces the check for the whole process with one that reports no network; TearDown() takes
    // it away again.
    PhotoStack::setNetworkCheck([] { return false; });
    openPage();
    search(QStringLiteral("alice"));
    ASSERT_TRUE(stack());
    ASSERT_TRUE(waitFor([&] { return finished(*stack()); }));
    EXPECT_EQ(stack()->state(), PhotoStack::ErrorState);
    EXPECT_EQ(stack()->error(), PhotoStack::NetworkError);
    EXPECT_TRUE(
        waitFor([&] { return text("noPhotosText") == QStringLiteral("No network connection"); }));
    EXPECT_TRUE(visible("offlineText"));
    QQuickItem* again = view_->waitForItem(QStringLiteral("tryAgainButton"));
    ASSERT_TRUE(again);
    // The same message is pictured in a small and a large window. The button is left to settle
    // after each resize, because its place depends on the size.
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
        view_->view()->resize(size);
        ASSERT_TRUE(waitFor([&] { return view_->root()->width() == size.width(); }));
        ShownView::settle(again);
        view_->screenshot(
            QStringLiteral("import-no-network-%1x%2").arg(size.width()).arg(size.height()));
    }

    // Made before the click so no change of state is missed. It listens to the stack on show now,
    // so trying again has to reuse that stack.
    QSignalSpy states(stack(), &PhotoStack::stateChanged);
    view_->click(again);
    // The stack is still in its error state from the first run, so finished() alone would be true
    // at once. Two changes, into the new run and out of it, show that the lookup really started
    // again.
    EXPECT_TRUE(waitFor([&] { return states.count() >= 2 && finished(*stack()); }))
        << "tried again";
    EXPECT_EQ(stack()->error(), PhotoStack::NetworkError);
}

// The bar alone over the stand-ins, in one window.
class ImportBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    void SetUp() override {
        // The bar reads from library_ through a plain pointer. The window is declared after the
        // library and the harness file, so it is destroyed before them.
        view_ = std::make_unique<ShownView>(harness_.url(), &library_);
        ASSERT_TRUE(view_->root());
        bar_ = view_->item(QStringLiteral("bar"));
        ASSERT_TRUE(bar_);
        box_ = view_->item(QStringLiteral("searchBox"));
        ASSERT_TRUE(box_);
    }

    // Writing the member tells the bar nothing, so the signal is sent by hand. Fill the stack in
    // before the call, because the bar reads it at that moment, and call this with null before the
    // stack ends.
    void show(FakeStack* stack) {
        library_.photoStack = stack;
        emit library_.photoStackChanged();
    }
    void refuse(const QString& text) {
        library_.inputError = text;
        emit library_.inputErrorChanged();
    }
    // As with the page's text(), a hidden item and an empty one both give an empty string, so an
    // empty expectation means that no message can be read.
    QString shown(const char* name) const {
        QQuickItem* found =
            findVisibleItem(view_->view()->contentItem(), QString::fromLatin1(name));
        return found ? found->property("text").toString() : QString();
    }
    // The actions are properties of the bar and not items in the scene, so they are read from the
    // bar by name.
    QObject* action(const char* name) const { return bar_->property(name).value<QObject*>(); }

    HarnessFile harness_{QStringLiteral(R"(
Item {
    width: 950
    height: 200
    App.PhotoLibraryToolBar {
        objectName: "bar"
        width: parent.width
        viewModel: dataContext
    }
}
)")};
    FakeLibrary library_;
    std::unique_ptr<ShownView> view_;
    QQuickItem* bar_ = nullptr;
    QQuickItem* box_ = nullptr;
};

// The stack in these cases never counts as initialized, so the box stays in view and has to carry
// the result itself, by its look and by the text beside it.
TEST_F(ImportBar, TheBoxLeavesItsLoadingLookWhenTheLookupEndsAndSaysWhy) {
    const QString missing =
        QStringLiteral("Can’t download content from the account because it doesn’t exist");
    const QString closed =
        QStringLiteral("Can’t download content from the account because it’s private");
    const QString failed = QStringLiteral("Impossible to download");
    // Where there is no stack, the state and error numbers are unused. The last case has both a
    // refused name and a failed lookup, and the refused name's text must win.
    const struct {
        const char* what;
        bool withStack;
        int state;
        int error;
        const char* refused;
        int look;
        QString says;
    } cases[] = {
        {"nothing yet", false, 0, 0, "", DefaultLook, QString()},
        {"refused name", false, 0, 0, "Not a name", ErrorLook, QStringLiteral("Not a name")},
        {"lookup running", true, PhotoStack::LoadState, PhotoStack::NoError, "", LoadingLook,
         QString()},
        {"unknown account", true, PhotoStack::ErrorState, PhotoStack::InvalidUserError, "",
         ErrorLook, missing},
        {"private account", true, PhotoStack::ErrorState, PhotoStack::PrivateUserError, "",
         ErrorLook, closed},
        {"no disk space", true, PhotoStack::ErrorState, PhotoStack::NotEnoughFreeDiskSpace, "",
         ErrorLook,
         QStringLiteral("Can’t download content because there isn’t enough free disk space")},
        {"lookup failed", true, PhotoStack::ErrorState, PhotoStack::ParseError, "", ErrorLook,
         failed},
        {"account walked by another run", true, PhotoStack::ErrorState, PhotoStack::AccountBusy, "",
         ErrorLook, QStringLiteral("The account is already being updated")},
        {"stopped before the lookup", true, PhotoStack::DoneState, PhotoStack::NoError, "",
         DefaultLook, QString()},
        {"refused after a failure", true, PhotoStack::ErrorState, PhotoStack::ParseError,
         "Not a name", ErrorLook, QStringLiteral("Not a name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStack stack;
        stack.state = c.state;
        stack.error = c.error;
        show(c.withStack ? &stack : nullptr);
        refuse(QString::fromLatin1(c.refused));
        EXPECT_TRUE(box_->isVisible());
        EXPECT_EQ(box_->property("contentState").toInt(), c.look);
        EXPECT_EQ(shown("inputErrorText"), c.says);
        if (c.error == PhotoStack::AccountBusy)
            view_->screenshot(QStringLiteral("import-bar-account-busy"));
        // The stack ends with this turn of the loop, so the library must let go of it first.
        show(nullptr);
    }
}

TEST_F(ImportBar, AnAddedAccountShowsItsCountAndUpdateTextAndItsControlStopsOrUpdates) {
    // Typed names go to the library; an empty box offers nothing.
    EXPECT_FALSE(action("downloadAction")->property("enabled").toBool());
    // The text is set directly, as the keys are not what is tested here. Filling the box is what
    // lets the action run when it is triggered below.
    box_->setProperty("text", QStringLiteral("dave"));
    QMetaObject::invokeMethod(action("downloadAction"), "trigger");
    EXPECT_EQ(library_.asked, QStringList({"dave"}));

    FakeStack stack;
    // This flag is what swaps the box for the account row, as the checks below show.
    stack.stackInitialized = true;
    stack.state = PhotoStack::DoneState;
    stack.photosCount = 1234;
    // Two hours are 7200 seconds, which the bar gives as "2 hour(s)". Likewise the count of 1234
    // is shortened to "1.2k".
    stack.lastUpdateTime = QDateTime::currentDateTime().addSecs(-2 * 3600);
    show(&stack);
    EXPECT_FALSE(box_->isVisible());
    EXPECT_EQ(shown("titleText"), QStringLiteral("carol"));
    EXPECT_EQ(shown("photoCountText"), QStringLiteral("1.2k photo(s)"));
    EXPECT_EQ(shown("lastUpdateText"), QStringLiteral("Updated 2 hour(s) ago"));
    stack.lastUpdateTime = QDateTime();
    // The time has a signal of its own, so changed() would not make the bar read it again.
    emit stack.lastUpdateTimeChanged();
    // Reads the bar's property and not the label, because shown() would also give an empty string
    // for a label that is merely hidden.
    EXPECT_EQ(bar_->property("lastUpdateText").toString(), QString()) << "no valid time, no text";

    // One control in two forms: it stops a run that is loading and starts an update in the three
    // other states, the failed one included.
    const struct {
        int state;
        const char* button;
        const char* call;
    } cases[] = {
        {PhotoStack::LoadState, "pauseButton", "stop"},
        {PhotoStack::DoneState, "refreshButton", "update"},
        {PhotoStack::ErrorState, "refreshButton", "update"},
        {PhotoStack::InitState, "refreshButton", "update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        stack.state = c.state;
        emit stack.changed();
        // Cleared for each case, so the list must hold exactly the one call made by this click.
        stack.calls.clear();
        view_->clickItem(QString::fromLatin1(c.button));
        EXPECT_EQ(stack.calls, QStringList({QString::fromLatin1(c.call)}));
        // The icon follows the state alone here: the stack's error stays NoError throughout, and
        // the icon must still show in the error state.
        EXPECT_EQ(static_cast<bool>(
                      findVisibleItem(view_->view()->contentItem(), QStringLiteral("errorIcon"))),
                  c.state == PhotoStack::ErrorState);
    }
    show(nullptr);
}

// Photos given up are counted beside the account, with the way to ask for
// them again; the run that gave them up says so in its error popup too.
TEST_F(ImportBar, PhotosGivenUpAreCountedWithAWayToAskForThemAgain) {
    FakeStack stack;
    stack.stackInitialized = true;
    show(&stack);
    // The sentence has its own singular and gives the number in full, 1234 and not "1.2k" as in
    // the photo count. It stays away while a run is loading, even with 2 photos gone, and when
    // none are gone.
    const struct {
        int goneCount;
        int state;
        int error;
        QString says;
    } cases[] = {
        {3, PhotoStack::ErrorState, PhotoStack::MediaGone,
         QStringLiteral("3 photos are no longer at the service")},
        {1, PhotoStack::DoneState, PhotoStack::NoError,
         QStringLiteral("1 photo is no longer at the service")},
        {1234, PhotoStack::InitState, PhotoStack::NoError,
         QStringLiteral("1234 photos are no longer at the service")},
        {2, PhotoStack::LoadState, PhotoStack::NoError, QString()},
        {0, PhotoStack::DoneState, PhotoStack::NoError, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goneCount);
        stack.goneCount = c.goneCount;
        stack.state = c.state;
        stack.error = c.error;
        emit stack.changed();
        EXPECT_EQ(shown("goneText"), c.says);
        if (c.goneCount == 3) view_->screenshot(QStringLiteral("import-bar-photos-gone"));
        // Just the run that gave the photos up carries this error, and its popup must use the same
        // sentence as the text beside the account.
        if (c.error == PhotoStack::MediaGone) {
            EXPECT_EQ(
                view_->item(QStringLiteral("errorPopup"))->property("descriptionText").toString(),
                c.says);
        }
        // The button goes with the sentence: both are there or neither is, so the expected text
        // also decides whether the button must show.
        const bool offered = !c.says.isEmpty();
        EXPECT_EQ(static_cast<bool>(findVisibleItem(view_->view()->contentItem(),
                                                    QStringLiteral("retryGoneButton"))),
                  offered);
        if (!offered) continue;
        stack.calls.clear();
        view_->clickItem(QStringLiteral("retryGoneButton"));
        EXPECT_EQ(stack.calls, QStringList({QStringLiteral("retryGone")}));
    }
    // The stack is a local and ends before the fixture's window does, so the bar is taken off it
    // first.
    show(nullptr);
}

}  // namespace

#include "PhotoLibraryPageTest.moc"
