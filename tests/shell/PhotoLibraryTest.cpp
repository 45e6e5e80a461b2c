// The import page's view models over a real import facade that reaches the
// local fake of the photo service through the development override.
#include "app/viewmodels/Main.h"
#include "app/viewmodels/Photo.h"
#include "app/viewmodels/PhotoLibrary.h"
#include "app/viewmodels/PhotoStack.h"
#include "app/viewmodels/Storyboard.h"

#include "AppTestSupport.h"
#include "MainTestSupport.h"
#include "ScriptedAccounts.h"
#include "feedback/UrlRecorder.h"
#include "support/ScopedEnv.h"

#include "base/ImageProvider.h"

#include <corvane/instagram2/subscription.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

using app_test::waitFor;
using ViewModel::PhotoLibrary;
using ViewModel::PhotoStack;
namespace i2 = corvane::instagram2;

// Rows reach QML as QObject pointers under ObjectRole, so the test takes the same way in and casts
// back. An invalid index gives an empty variant, and the cast then gives null, which a caller has
// to check before use. The pointer is borrowed from the model.
ViewModel::Photo* photoAt(const PhotoStack& stack, int row) {
    return qobject_cast<ViewModel::Photo*>(
        stack.photos()->index(row, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>());
}

// A stored account whose stored-photo load ends with a chosen code.
class CodeUser : public i2::ApplicationContext::UserHandle {
public:
    // The empty weak pointer to the core gives the stack a real subscription object with no import
    // behind it.
    explicit CodeUser(int code)
        : code_(code), subscription_(i2::SubscriptionImpl::create(i2::PicloomCoreWeakPtr())) {}
    boost::shared_ptr<i2::Subscription> subscription() const override { return subscription_; }
    // The answer comes before load() returns, and no callback but finish is touched. The stack
    // therefore sees an end code without a single item before it, which is why the tests below
    // expect zero rows.
    void load(i2::ApplicationContext::LoadUserCallback callback) override {
        if (callback.finish) callback.finish(static_cast<i2::ApplicationContext::ErrorCode>(code_));
    }

private:
    int code_;
    boost::shared_ptr<i2::Subscription> subscription_;
};

TEST(PhotoStackFinish, EachCodeGivesItsStateAndError) {
    // Codes 0, 4 and 5 end well; 3, 10, 14 and 17 share ParseError; the remaining ones each have
    // an error of their own. Code 8, for example, goes through CodeUser(8).load() to finish(8) and
    // must leave the stack in ErrorState with NotEnoughFreeDiskSpace.
    const struct {
        int code;
        PhotoStack::State state;
        PhotoStack::Error error;
    } cases[] = {
        {0, PhotoStack::DoneState, PhotoStack::NoError},
        {4, PhotoStack::DoneState, PhotoStack::NoError},
        {5, PhotoStack::DoneState, PhotoStack::NoError},
        {8, PhotoStack::ErrorState, PhotoStack::NotEnoughFreeDiskSpace},
        {9, PhotoStack::ErrorState, PhotoStack::InvalidUserError},
        {12, PhotoStack::ErrorState, PhotoStack::PrivateUserError},
        {3, PhotoStack::ErrorState, PhotoStack::ParseError},
        {10, PhotoStack::ErrorState, PhotoStack::ParseError},
        {14, PhotoStack::ErrorState, PhotoStack::ParseError},
        {17, PhotoStack::ErrorState, PhotoStack::ParseError},
        {20, PhotoStack::ErrorState, PhotoStack::DownloadsFailed},
        {21, PhotoStack::ErrorState, PhotoStack::AccountBusy},
        {22, PhotoStack::ErrorState, PhotoStack::MediaGone},
        {23, PhotoStack::ErrorState, PhotoStack::NotPictures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each code gets a fresh stack, because the wait below takes leaving InitState as the sign
        // that the load has ended.
        PhotoStack stack(boost::make_shared<CodeUser>(c.code), nullptr,
                         app_test::makePhotoProvider());
        EXPECT_EQ(stack.state(), PhotoStack::InitState);
        // The spy is connected before the load starts, so a count announced from inside the call
        // would be caught too.
        QSignalSpy counts(&stack, &PhotoStack::postsCountChanged);
        stack.loadStoredPhotos();
        ASSERT_TRUE(waitFor([&] { return stack.state() != PhotoStack::InitState; }));
        EXPECT_EQ(stack.state(), c.state);
        EXPECT_EQ(stack.error(), c.error);
        EXPECT_EQ(stack.photos()->rowCount(), 0);
        EXPECT_EQ(counts.count(), 0) << "an account without items announces no count";
        // Only a stack that knows its account retries; this one has no name
        // to add again and no import, so it stays as it is.
        EXPECT_TRUE(stack.selectedPhotos().isEmpty());
    }
}

// A lookup that got nothing back is put down to the network only when the
// machine has none.
TEST(PhotoStackFinish, NothingBackWithoutANetworkIsANetworkError) {
    // Both rounds end with the same code 1, so the answer of the network check alone decides
    // between ParseError and NetworkError.
    const struct {
        bool online;
        PhotoStack::Error error;
    } cases[] = {{true, PhotoStack::ParseError}, {false, PhotoStack::NetworkError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.online);
        // The check is static, shared by all stacks, and it has to be in place before the load
        // whose end code it helps to judge.
        PhotoStack::setNetworkCheck([&] { return c.online; });
        PhotoStack stack(boost::make_shared<CodeUser>(1), nullptr, app_test::makePhotoProvider());
        stack.loadStoredPhotos();
        ASSERT_TRUE(waitFor([&] { return stack.state() != PhotoStack::InitState; }));
        EXPECT_EQ(stack.state(), PhotoStack::ErrorState);
        EXPECT_EQ(stack.error(), c.error);
    }
    // The last lambda refers to this test's local table. Emptying the check keeps a stack in a
    // later test from calling it after the table has gone.
    PhotoStack::setNetworkCheck({});
}

// Runs a PhotoLibrary against the scripted local service: two environment variables lead the
// import to a test host name and to the fake's proxy port. The log doubles as a probe for the
// import's lifetime. logs_ holds strong references, weak_ watches the same objects, and close()
// waits until the watched ones have expired.
class PhotoLibraryTest : public corvane_test::ScriptedServiceFixture {
protected:
    // The base set-up runs first because the proxy value is read from service. For the same reason
    // proxy_ is a pointer filled here, while host_, a fixed name, is set at construction.
    void SetUp() override {
        ScriptedServiceFixture::SetUp();
        proxy_ = std::make_unique<corvane_test::ScopedEnv>(
            PhotoLibrary::kHttpProxyVariable,
            ("127.0.0.1:" + std::to_string(service->proxyPort())).c_str());
    }

    // Returns only once the library has reached DoneState, so a test can add accounts straight
    // away. The wait is an EXPECT because gtest's fatal ASSERT macros work only in functions
    // returning void.
    std::unique_ptr<PhotoLibrary> makeLibrary() {
        auto log = boost::make_shared<corvane::Log>(
            boost::filesystem::path(folder_.file("import.log")).wstring());
        logs_.push_back(log);
        auto library = std::make_unique<PhotoLibrary>(log, provider_);
        EXPECT_TRUE(waitFor([&] { return library->state() == PhotoLibrary::DoneState; }));
        return library;
    }

    // Lets go of the library and waits until the import is really gone.
    void close(std::unique_ptr<PhotoLibrary>& library) {
        // The library goes first and the test's own log references second; after that only the
        // import can keep a log alive. Fill weak_ from logs_ before calling this: the resets leave
        // nothing to make weak pointers from, and with an empty weak_ the wait passes at once. An
        // already empty library pointer is fine, since resetting it does nothing.
        library.reset();
        for (auto& log : logs_) log.reset();
        EXPECT_TRUE(corvane_test::eventually([this] {
            for (const auto& log : weakLogs()) {
                if (!log.expired()) return false;
            }
            return true;
        }));
    }

    // Copying weak pointers does not extend the life of a log, so polling with this list cannot
    // delay the expiry it looks for.
    std::vector<boost::weak_ptr<corvane::Log>> weakLogs() {
        return std::vector<boost::weak_ptr<corvane::Log>>(weak_.begin(), weak_.end());
    }

    // A test that stops at a failed ASSERT while media are held never reaches its own release().
    // Doing it here, ahead of the base class, keeps held answers from standing in the way of the
    // tear-down.
    void TearDown() override {
        script->release();
        ScriptedServiceFixture::TearDown();
    }

    // True for success and failure alike, so callers check afterwards which one it was. It works
    // as a wait after a restart only because the stack leaves its old end state for LoadState
    // within the call that restarts it.
    static bool finished(const PhotoStack& stack) {
        return stack.state() == PhotoStack::DoneState || stack.state() == PhotoStack::ErrorState;
    }

    // Members are destroyed in reverse order: the log references go before the folder that holds
    // the log files, and the environment overrides go last.
    corvane_test::ScopedEnv host_{PhotoLibrary::kServiceHostVariable, "photos.test"};
    std::unique_ptr<corvane_test::ScopedEnv> proxy_;
    corvane_test::ScratchFolder folder_{"photo-library"};
    QSharedPointer<Base::Qml::ImageProvider> provider_ = app_test::makePhotoProvider();
    std::vector<boost::shared_ptr<corvane::Log>> logs_;
    // Filled by each test itself, after its logs are made and before close().
    std::vector<boost::weak_ptr<corvane::Log>> weak_;
};

TEST_F(PhotoLibraryTest, NewAccountArrivesAtTheFrontInOrder) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    // The sign and the capital are there to be removed: "@Alice" has to become the title "alice",
    // and does so before any answer has arrived.
    library->addInstagram(QStringLiteral("@Alice"));
    PhotoStack* stack = library->photoStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->state(), PhotoStack::LoadState);
    EXPECT_FALSE(stack->stackInitialized());
    EXPECT_EQ(stack->title(), QStringLiteral("alice"));

    // Records the row of each arrival as it happens. Three photos added one by one at the end give
    // 0, 1, 2; added at the front they would give 0, 0, 0. A batch is spread into its rows, so the
    // size of the batches does not matter.
    std::vector<int> insertedAt;
    QObject::connect(stack->photos(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row) insertedAt.push_back(row);
                     });
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    EXPECT_EQ(stack->state(), PhotoStack::DoneState);
    EXPECT_EQ(stack->error(), PhotoStack::NoError);
    EXPECT_TRUE(stack->stackInitialized());
    EXPECT_EQ(stack->title(), QStringLiteral("alice"));
    const int count = stack->photos()->rowCount();
    ASSERT_GT(count, 0);
    std::vector<int> expected;
    for (int row = 0; row < count; ++row) expected.push_back(row);
    EXPECT_EQ(insertedAt, expected) << "each arrival lands after the ones before it";
    EXPECT_GT(stack->photosCount(), 0);
    EXPECT_TRUE(stack->lastUpdateTime().isValid());
    const QUrl picture(stack->profilePic());
    EXPECT_TRUE(picture.isLocalFile());
    EXPECT_TRUE(QFileInfo::exists(picture.toLocalFile())) << stack->profilePic().toStdString();

    ViewModel::Photo* photo = photoAt(*stack, 0);
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(QFileInfo::exists(photo->fileName()));
    const QString id = photo->photoId();
    EXPECT_EQ(id.size(), 36);
    EXPECT_FALSE(id.contains(QLatin1Char('{')) || id.contains(QLatin1Char('}')));
    EXPECT_EQ(photo->photoId(), id) << "made once";
    QSize size;
    // The id is the key under which the image provider finds the thumbnail. It must stay the same
    // between calls, or a key already handed out would no longer match, and it must differ from
    // photo to photo.
    EXPECT_FALSE(provider_->requestPixmap(id, &size, QSize()).isNull());
    EXPECT_NE(photoAt(*stack, 1)->photoId(), id);

    // Asking again for the same account refreshes the same stack.
    library->addInstagram(QStringLiteral("ALICE"));
    EXPECT_EQ(library->photoStack(), stack);
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    // An equal count shows that the refresh added no photo a second time.
    EXPECT_EQ(stack->photos()->rowCount(), count);
    close(library);
}

TEST_F(PhotoLibraryTest, StopIsDoneAtOnceAndTheCancelKeepsIt) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    {
        // The script is shared with the service's side, so its fields are changed under its mutex.
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdMedia = true;
    }
    library->addInstagram(QStringLiteral("alice"));
    PhotoStack* stack = library->photoStack();
    // Waiting until a media request has begun makes sure that stop() meets a transfer under way
    // and not a lookup.
    ASSERT_TRUE(script->waitFor([&] { return script->mediaStarted > 0; }));
    QSignalSpy completed(stack, &PhotoStack::downloadCompleted);
    stack->stop();
    // Checked while the media are still held: DoneState comes from stop() itself and not from the
    // end of the download.
    EXPECT_EQ(stack->state(), PhotoStack::DoneState);
    script->release();
    // The cancelled download reports its end only after the release. That late end must leave the
    // state and error as stop() set them.
    ASSERT_TRUE(waitFor([&] { return completed.count() == 1; }));
    EXPECT_EQ(stack->state(), PhotoStack::DoneState);
    EXPECT_EQ(stack->error(), PhotoStack::NoError);
    close(library);
}

TEST_F(PhotoLibraryTest, FailedDownloadsKeepTheAddedAccountAndAnUpdateFetchesThem) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        // One picture the service will not deliver is enough to end the whole download with
        // DownloadsFailed, while the other photos are kept.
        script->missing.insert("1001.jpg");
    }
    library->addInstagram(QStringLiteral("alice"));
    PhotoStack* stack = library->photoStack();
    QSignalSpy updated(stack, &PhotoStack::lastUpdateTimeChanged);
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    EXPECT_EQ(stack->state(), PhotoStack::ErrorState);
    EXPECT_EQ(stack->error(), PhotoStack::DownloadsFailed);
    EXPECT_TRUE(stack->stackInitialized()) << "the account is stored; only photos are missing";
    EXPECT_EQ(updated.count(), 1);
    // Kept for the comparison at the end: once the picture is available again, the update has to
    // raise the number of rows above this one.
    const int partial = stack->photos()->rowCount();

    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->missing.clear();
    }
    stack->update();
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    EXPECT_EQ(stack->state(), PhotoStack::DoneState);
    EXPECT_EQ(stack->error(), PhotoStack::NoError);
    EXPECT_GT(stack->photos()->rowCount(), partial);
    close(library);
}

TEST_F(PhotoLibraryTest, ClosingDuringADownloadReturns) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdMedia = true;
    }
    library->addInstagram(QStringLiteral("alice"));
    // Without this wait the library could be closed before any transfer had started, and the test
    // would not reach the case it is about.
    ASSERT_TRUE(script->waitFor([&] { return script->mediaStarted > 0; }));
    // The library goes while the media is still held; the transfer already
    // under way ends with the server's answer and then lets the import go.
    library.reset();
    // The media are let go only after the library has been destroyed. If its destructor waited for
    // the transfer, this line would never be reached and the test would hang.
    script->release();
    // The library pointer is already empty, so this call only drops the log references and waits
    // for the import to end.
    close(library);
}

TEST_F(PhotoLibraryTest, TheNextStartLoadsStoredAccountsInOneChange) {
    auto library = makeLibrary();
    library->addInstagram(QStringLiteral("alice"));
    ASSERT_TRUE(waitFor([&] { return finished(*library->photoStack()); }));
    const int count = library->photoStack()->photos()->rowCount();
    ASSERT_GT(count, 0);
    weak_.assign(logs_.begin(), logs_.end());
    // The first import has to be gone before a second library opens what it stored.
    close(library);

    auto log = boost::make_shared<corvane::Log>(
        boost::filesystem::path(folder_.file("import-2.log")).wstring());
    logs_.push_back(log);
    weak_.assign(logs_.begin(), logs_.end());
    PhotoLibrary again(log, provider_);
    std::vector<std::pair<int, int>> changes;
    // The row signal is hooked up from inside stateChanged, because the stack does not exist
    // earlier and its rows come later. With five stored photos the expected record is the single
    // pair (0, 4); loading them one at a time would give five pairs.
    QObject::connect(&again, &PhotoLibrary::stateChanged, [&] {
        ASSERT_EQ(again.stacks()->count(), 1);
        auto stack = qSharedPointerCast<PhotoStack>(again.stacks()->at(0));
        QObject::connect(stack->photos(), &QAbstractItemModel::rowsInserted,
                         [&changes](const QModelIndex&, int first, int last) {
                             changes.emplace_back(first, last);
                         });
    });
    ASSERT_TRUE(waitFor([&] { return again.state() == PhotoLibrary::DoneState; }));
    auto stack = qSharedPointerCast<PhotoStack>(again.stacks()->at(0));
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    EXPECT_EQ(stack->state(), PhotoStack::DoneState);
    EXPECT_EQ(stack->title(), QStringLiteral("alice"));
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, count - 1}}));
    // Loading stored accounts makes none of them current; in these tests a current stack appears
    // only through addInstagram().
    EXPECT_EQ(again.photoStack(), nullptr);
}

TEST_F(PhotoLibraryTest, TheAccountBoxTakesAccountNamesOnly) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    // Each text has to be refused in the same way: an input error, no current stack and no signal.
    // The lone "@" covers a name that is empty once the sign is taken off.
    for (const char* text :
         {"#tag", "loc:1", "https://www.photos.test/alice/", "a b", "saved:x", "@"}) {
        SCOPED_TRACE(text);
        QSignalSpy changed(library.get(), &PhotoLibrary::photoStackChanged);
        library->addInstagram(QString::fromUtf8(text));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(library->photoStack(), nullptr);
        EXPECT_FALSE(library->inputError().isEmpty());
    }
    EXPECT_EQ(library->stacks()->count(), 0);
    // The error left by "@" is still showing here. Finding it afterwards shows that an empty text
    // neither clears the message nor starts anything.
    library->addInstagram(QString());
    EXPECT_FALSE(library->inputError().isEmpty()) << "an empty box changes nothing";

    library->addInstagram(QStringLiteral("@Bob"));
    EXPECT_TRUE(library->inputError().isEmpty());
    ASSERT_NE(library->photoStack(), nullptr);
    EXPECT_EQ(library->photoStack()->title(), QStringLiteral("bob"));
    // Only the end matters here, not its result; it keeps the close below from meeting a running
    // lookup.
    ASSERT_TRUE(waitFor([&] { return finished(*library->photoStack()); }));
    close(library);
}

TEST_F(PhotoLibraryTest, AFailedLookupShowsItsErrorAndRetries) {
    auto library = makeLibrary();
    weak_.assign(logs_.begin(), logs_.end());
    library->addInstagram(QStringLiteral("nobody"));
    // The shared pointer keeps this stack usable after another account has become the current one.
    QSharedPointer<PhotoStack> failed = library->currentStack();
    ASSERT_TRUE(waitFor([&] { return finished(*failed); }));
    EXPECT_EQ(failed->state(), PhotoStack::ErrorState);
    EXPECT_EQ(failed->error(), PhotoStack::InvalidUserError);

    // Another name while the failed one is still current gets its own stack.
    library->addInstagram(QStringLiteral("hidden"));
    QSharedPointer<PhotoStack> hidden = library->currentStack();
    ASSERT_NE(hidden, failed);
    EXPECT_EQ(hidden->title(), QStringLiteral("hidden"));
    ASSERT_TRUE(waitFor([&] { return finished(*hidden); }));
    EXPECT_EQ(hidden->error(), PhotoStack::PrivateUserError);
    EXPECT_EQ(library->stacks()->count(), 2);

    // Refresh after the error asks the service again.
    const auto asked = service->requests("/nobody/").size();
    failed->update();
    EXPECT_EQ(failed->state(), PhotoStack::LoadState);
    ASSERT_TRUE(waitFor([&] { return finished(*failed); }));
    EXPECT_EQ(failed->error(), PhotoStack::InvalidUserError);
    EXPECT_GT(service->requests("/nobody/").size(), asked);
    // The test's own references go first, so that it holds no stack while close() waits for the
    // import to disappear.
    hidden.clear();
    failed.clear();
    close(library);
}

TEST_F(PhotoLibraryTest, SelectedPhotosBecomeSlidesAndOpenTheirPages) {
    // The rig's main view model hands out the library here, so the pointer is borrowed and close()
    // is not used.
    app_test::MainRig rig;
    ViewModel::PhotoLibrary* library = rig.main->photoLibraryViewModel();
    ASSERT_TRUE(waitFor([&] { return library->state() == PhotoLibrary::DoneState; }));
    library->addInstagram(QStringLiteral("alice"));
    PhotoStack* stack = library->photoStack();
    ASSERT_TRUE(waitFor([&] { return finished(*stack); }));
    ASSERT_GE(stack->photos()->rowCount(), 3);

    auto* selection = stack->photosSelection();
    const auto select = [&](int row) {
        selection->select(stack->photos()->index(row, 0), QItemSelectionModel::Select);
    };
    // Row 2 is chosen before row 0 on purpose: selectedPhotos() has to keep the order of choosing,
    // so the result is 2, 0 and not 0, 2.
    select(2);
    select(0);
    const auto chosen = stack->selectedPhotos();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].data(), photoAt(*stack, 2));
    EXPECT_EQ(chosen[1].data(), photoAt(*stack, 0));

    ViewModel::Storyboard* storyboard = rig.main->storyboardViewModel();
    // Compared as a difference, so slides already on the storyboard do not disturb the check.
    const int before = storyboard->slides()->rowCount();
    library->addSelected();
    EXPECT_EQ(storyboard->slides()->rowCount(), before + 2);

    corvane_test::UrlRecorder recorder({"https", "http", "file", "ftp"});
    ViewModel::Photo* photo = photoAt(*stack, 0);
    photo->viewPhoto();
    photo->showPhoto();
    photo->showOnInstagram();
    // The photo and its folder open once their looks, off this thread, answer.
    ASSERT_TRUE(app_test::waitFor([&] { return recorder.opened().size() >= 3u; }));
    // The wait above ends at three or more; this fixes the number at exactly three, one for each
    // call.
    ASSERT_EQ(recorder.opened().size(), 3u);
    EXPECT_EQ(recorder.opened()[0].url.host(), QStringLiteral("www.photos.test"));
    EXPECT_EQ(recorder.opened()[0].url.scheme(), QStringLiteral("https"));
    // The page was asked for last but is recorded first, because it needs no look at the disk. The
    // photo and its folder may answer in either order, so they are only searched for in the list.
    const QList<QUrl> files{recorder.opened()[1].url, recorder.opened()[2].url};
    EXPECT_TRUE(files.contains(QUrl::fromLocalFile(photo->fileName())));
    EXPECT_TRUE(files.contains(QUrl::fromLocalFile(QFileInfo(photo->fileName()).absolutePath())));
}

TEST(PhotoPage, OnlyTheServicesHttpsPagesOpen) {
    corvane_test::TestDomainAddresses domain;
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://www.photos.test/p/S1/", true},
        {"http://www.photos.test/p/S1/", false},
        {"https://www.elsewhere.test/p/S1/", false},
        {"https://user@www.photos.test/p/S1/", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        corvane::instagram::InstagramElementDescription element;
        element.id = "1";
        element.post_url = c.url;
        // The file path leads nowhere and there are no thumbnail bytes. viewPhoto() and
        // showPhoto() therefore have nothing to open, and what is recorded can only be the page.
        ViewModel::Photo photo(
            i2::PhotoImpl::create(nullptr, nullptr, element, nullptr, L"", L"/nowhere/1.jpg"),
            app_test::makePhotoProvider());
        // A new recorder for each address starts counting at zero, so one round cannot add to the
        // next.
        corvane_test::UrlRecorder recorder({"https", "http", "file"});
        photo.showOnInstagram();
        photo.viewPhoto();
        photo.showPhoto();
        ASSERT_EQ(recorder.opened().size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(recorder.opened()[0].url, QUrl(QString::fromUtf8(c.url)));
        }
        EXPECT_TRUE(photo.photoId().isEmpty()) << "no thumbnail bytes, no id";
    }
}

}  // namespace
