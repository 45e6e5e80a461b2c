// Loading the import database through the core: handles of stored
// subscriptions, the codes of refused files, the backup, and moving the
// storage folder.
#include "ImportTestSupport.h"

#include "../http/HttpTestServers.h"
#include "../support/Eventually.h"
#include "corvane/instagram/internal_settings.h"
#include "corvane/instagram2/application_context.h"
#include "corvane/instagram2/subscriptions.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

using corvane_test::ImportFolder;
namespace i2 = corvane::instagram2;
using App = i2::ApplicationContext;

namespace {

// The core is given the name "picloom" and works on this file, so the constant has to change
// together with dataBaseName in makeCore.
const char* const kDataBase = ".picloom.sqlite";

// What one load delivered. A code of -1 means that finish has not come.
struct LoadResult {
    std::vector<boost::shared_ptr<const App::UserHandle>> handles;
    int code = -1;
    // "handle" and "finish" in the order they came.
    std::vector<std::string> order;
};

class PicloomCoreLoad : public ::testing::Test {
protected:
    // Makes a fresh core over the same folder, so each one has to read its state from the files.
    // Only a weak reference to the log is kept, since a strong one would stop it from ever
    // expiring in TearDown.
    i2::PicloomCorePtr makeCore() {
        i2::PicloomCoreSettings settings;
        settings.logger = boost::make_shared<corvane::Log>(folder.wfile("import.log"));
        settings.dataBaseName = "picloom";
        logs.push_back(settings.logger);
        return i2::PicloomCore::create(folder.folder(), false, settings);
    }

    // Load and handle threads may hold the last references: wait until every
    // core made here is gone with its log.
    void TearDown() override {
        for (const auto& log : logs)
            EXPECT_TRUE(corvane_test::eventually([&log] { return log.expired(); }));
    }

    // Starts a load and blocks until finish comes. The callbacks fill the result without a lock:
    // setting the promise last makes their writes visible to the waiting thread. A second finish
    // would make set_value throw, so a load has to end exactly once.
    static LoadResult load(const i2::PicloomCorePtr& core) {
        auto result = std::make_shared<LoadResult>();
        std::promise<void> done;
        App::LoadFolderCallback callback;
        callback.user = [result](const boost::shared_ptr<const App::UserHandle>& handle) {
            result->handles.push_back(handle);
            result->order.push_back("handle");
        };
        callback.finish = [result, &done](App::ErrorCode code) {
            result->code = code;
            result->order.push_back("finish");
            done.set_value();
        };
        core->load(callback);
        EXPECT_EQ(done.get_future().wait_for(corvane_test::kRequestWaitBound),
                  std::future_status::ready);
        return *result;
    }

    // Two subscriptions in the database file; the first has three photos
    // of which only the second is downloaded.
    void storeSubscriptions() {
        const i2::PicloomCorePtr core = folder.core();
        // The data is written through the database directly, not through a load, so the tests
        // start from a file that no load has touched.
        const i2::DataBasePtr db = folder.openDataBase(kDataBase);
        core->setDataBase(db);
        int id = 0;
        for (const char* query : {"ann", "bob"}) {
            const i2::SubscriptionImplPtr s = i2::SubscriptionImpl::create(core);
            s->setQuery(query);
            s->setType(1);
            // The subscription goes in before its photos, because their rows refer to it by its
            // key.
            db->saveSubscription(s);
            if (std::string(query) != "ann") continue;
            // The counter makes photos 1, 2 and 3 with times 1001, 1002 and 1003 and files f1, f2
            // and f3. Only photo 2 is marked as downloaded, and bob gets no photos.
            for (bool stored : {false, true, false}) {
                corvane::instagram::InstagramElementDescription e;
                e.id = std::to_string(++id);
                e.shortcode = "c" + e.id;
                e.taken_at = 1000 + id;
                const i2::PhotoImplPtr photo =
                    i2::PhotoImpl::create(core, s, e, {}, L"t.jpg", L"f" + std::to_wstring(id));
                photo->setState(stored);
                photo->setId(db->addPhoto(photo));
            }
        }
        // Closing here lets the next core, or a test that edits rows by hand, open the file on its
        // own.
        db->close();
    }

    // Reads the log afresh on each call, so a test sees what has been written up to that moment. A
    // log that does not exist reads as empty.
    std::string logText() const {
        std::ifstream file(folder.file("import.log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    ImportFolder folder;
    std::vector<boost::weak_ptr<corvane::Log>> logs;
};

TEST_F(PicloomCoreLoad, HandsOutStoredSubscriptionsWithDownloadedPhotosOnly) {
    storeSubscriptions();
    const i2::PicloomCorePtr core = makeCore();
    const LoadResult result = load(core);
    EXPECT_EQ(result.code, 0);
    ASSERT_EQ(result.handles.size(), 2u);
    EXPECT_EQ(result.order.back(), "finish");
    // The load itself makes this copy, next to the database.
    EXPECT_TRUE(boost::filesystem::exists(folder.file(std::string(kDataBase) + ".backup")));

    // The handles come in no particular order.
    const auto found =
        std::find_if(result.handles.begin(), result.handles.end(),
                     [](const auto& h) { return h->subscription()->query() == "ann"; });
    ASSERT_NE(found, result.handles.end());
    const auto handle = *found;
    std::promise<std::vector<std::string>> calls;
    // The callbacks share ownership of the list, and its final state is copied into the promise
    // when finish comes.
    auto seen = std::make_shared<std::vector<std::string>>();
    App::LoadUserCallback callback;
    callback.subscription = [seen](const boost::shared_ptr<const i2::Subscription>& s) {
        seen->push_back("subscription " + s->query());
    };
    callback.photo = [seen](const boost::shared_ptr<const i2::Photo>& photo) {
        seen->push_back("photo " + photo->element().id);
    };
    callback.finish = [seen, &calls](App::ErrorCode code) {
        seen->push_back("finish " + std::to_string(code));
        calls.set_value(*seen);
    };
    // Handles are delivered as pointers to const, while load is not a const method.
    boost::const_pointer_cast<App::UserHandle>(handle)->load(callback);
    auto future = calls.get_future();
    ASSERT_EQ(future.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
    // Comparing the whole list checks the order as well: the subscription first, then its photos,
    // then finish. Photos 1 and 3 are missing because they were never downloaded.
    EXPECT_EQ(future.get(), (std::vector<std::string>{"subscription ann", "photo 2", "finish 0"}));
}

TEST_F(PicloomCoreLoad, RefusedFilesGiveTheirCodeAndNoHandle) {
    // With sql empty, raw is written as the whole file; otherwise the statements build the
    // database.
    struct Case {
        const char* what;
        std::vector<std::string> sql;
        std::string raw;
        int code;
    };
    // Builds a database that holds nothing but its version row, so the version alone decides the
    // outcome.
    const auto meta = [](const char* version) {
        return std::vector<std::string>{
            "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
            std::string("INSERT INTO meta VALUES ('version', ") + version + ")"};
    };
    // Version 21 is too new and gives 15, version 9 is too old and gives 16. A file that is no
    // database and one whose version cannot be found both give 17.
    const Case cases[] = {
        {"newer version", meta("21"), "", 15},
        {"version below 10", meta("9"), "", 16},
        {"not a database", {}, std::string(4096, 'x'), 17},
        {"tables without a version row",
         {"CREATE TABLE subscriptions (id BLOB PRIMARY KEY, query TEXT)",
          "INSERT INTO subscriptions VALUES (x'00', 'old')"},
         "",
         17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boost::filesystem::remove(folder.file(kDataBase));
        if (!c.sql.empty()) {
            for (const std::string& sql : c.sql) folder.exec(kDataBase, {sql});
        } else {
            std::ofstream(folder.file(kDataBase)) << c.raw;
        }
        // Taken after the file is prepared and before the load, so any byte the load changes shows
        // up below.
        const std::string before = corvane_test::readBytes(folder.file(kDataBase));
        const LoadResult result = load(makeCore());
        EXPECT_EQ(result.code, c.code);
        EXPECT_TRUE(result.handles.empty());
        // A refused file is never rewritten.
        EXPECT_EQ(corvane_test::readBytes(folder.file(kDataBase)), before);
        EXPECT_NE(logText().find("create database error: "), std::string::npos);
        EXPECT_NE(logText().find("loadImpl: database creation error - " + std::to_string(c.code)),
                  std::string::npos);
    }
}

// Another process holding the database file keeps the load out: after the
// lock wait it ends with the creation error, and loads once the file is let go.
TEST_F(PicloomCoreLoad, AFileAnotherProcessHoldsIsRefusedUntilItIsLetGo) {
    // Creates a valid database first and drops the core with it, so that only the other process
    // holds the file afterwards.
    folder.core()->setDataBase(folder.openDataBase(kDataBase));
    const std::string held = folder.file("held");
    // With isolation_level=None the Python module starts no transactions of its own, so BEGIN
    // EXCLUSIVE takes the lock at once. The marker file is created only after that. Reading
    // standard input then keeps the process, and with it the lock, alive until the pipe is closed.
    const std::string command =
        "python3 -c 'import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute(\"PRAGMA locking_mode = EXCLUSIVE\")\n"
        "c.execute(\"BEGIN EXCLUSIVE\")\n"
        "open(sys.argv[2], \"w\").close()\n"
        "sys.stdin.read()' " +
        folder.file(kDataBase) + " " + held;
    FILE* holder = ::popen(command.c_str(), "w");
    ASSERT_NE(holder, nullptr);
    // The process needs time to start. Loading before the marker exists could find the file still
    // free and succeed.
    const bool holding = corvane_test::eventually([&] { return boost::filesystem::exists(held); });
    if (holding) {
        const LoadResult refused = load(makeCore());
        EXPECT_EQ(refused.code, App::DatabaseCreateError);
        EXPECT_NE(logText().find("database is locked"), std::string::npos);
    }
    // Closing the pipe ends the script's read, and pclose waits for the process, which releases
    // the lock. This comes before the assertion below, which would leave the test and the process
    // behind.
    EXPECT_EQ(::pclose(holder), 0);
    ASSERT_TRUE(holding);
    EXPECT_EQ(load(makeCore()).code, 0);
}

// Files edited by hand: what cannot be read is left out with a line naming
// it, the rest loads, and no file a row points at is touched.
TEST_F(PicloomCoreLoad, HandEditedRowsLoadOrAreSkippedByThemselves) {
    corvane_test::ScratchFolder outside("outside");
    const std::string victim = outside.file("victim.jpg");
    // The last whole second the system clock can hold. With 64-bit nanoseconds that is 9223372036,
    // in the year 2262, so both 20000000000 and the year 9999 used below lie past it.
    const std::int64_t latest =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max())
            .count();
    // One statement that damages the stored data, and what must be left after the load. The last
    // two fields name the subscription whose time is held at the clock's end; left empty, they
    // match none.
    struct Case {
        const char* what;
        std::string sql;
        std::vector<std::string> subscriptions;  // sorted queries
        std::vector<std::string> annPhotos;      // ids of the photos loaded
        std::string logged;                      // "" when nothing is skipped
        std::string heldUpdate = "";             // whose update time is held
        std::string heldAdded = "";              // whose added date is held
    };
    // A time that is out of range or unreadable keeps its row. A path that leaves the storage
    // folder, or a key of the wrong length, costs only the row it stands in.
    const std::vector<Case> cases = {
        {"an update time past the clock's range",
         "UPDATE subscriptions SET last_update_time = 20000000000 WHERE query = 'ann'",
         {"ann", "bob"},
         {"1", "2", "3"},
         "",
         "ann"},
        {"an added date past the clock's range",
         "UPDATE subscriptions SET date_added = '9999-12-31T00:00:00' WHERE query = 'bob'",
         {"ann", "bob"},
         {"1", "2", "3"},
         "",
         "",
         "bob"},
        {"an absolute media path",
         "UPDATE photos SET file = '" + victim + "' WHERE instagram_id = '2'",
         {"ann", "bob"},
         {"1", "3"},
         "photos row 2 (instagram_id '2'): a file path outside"},
        {"a thumbnail path that climbs out",
         "UPDATE photos SET thumbnail_file = 'ann/../../victim.jpg' WHERE instagram_id = '1'",
         {"ann", "bob"},
         {"2", "3"},
         "photos row 1 (instagram_id '1'): a file path outside"},
        {"a photo with a short subscription key",
         "UPDATE photos SET subscriptionId = x'01' WHERE instagram_id = '3'",
         {"ann", "bob"},
         {"1", "2"},
         "photos row 3 (instagram_id '3'): "},
        {"a subscription with a short key among good ones",
         "INSERT INTO subscriptions (id, query, type, date_added) VALUES "
         "(x'0102', 'broken', 1, '2999-01-01T00:00:00')",
         {"ann", "bob"},
         {"1", "2", "3"},
         "subscriptions row 3 (query 'broken'): "},
        {"an added date that is no date keeps its row",
         "UPDATE subscriptions SET date_added = '2020-01-01Tnoon' WHERE query = 'bob'",
         {"ann", "bob"},
         {"1", "2", "3"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new database and a new log. A skip line left by the case before
        // would otherwise satisfy or spoil the search below.
        boost::filesystem::remove(folder.file(kDataBase));
        boost::filesystem::remove(folder.file("import.log"));
        std::ofstream(victim) << "keep";
        storeSubscriptions();
        folder.exec(kDataBase, {c.sql});
        const i2::PicloomCorePtr core = makeCore();
        const LoadResult result = load(core);
        EXPECT_EQ(result.code, 0);
        std::vector<std::string> queries;
        i2::SubscriptionImplPtr ann;
        for (const i2::SubscriptionImplPtr& s : core->subscriptions()->items()) {
            queries.push_back(s->query());
            if (s->query() == "ann") ann = s;
        }
        // The subscriptions come in no fixed order, so they are sorted before the comparison.
        std::sort(queries.begin(), queries.end());
        EXPECT_EQ(queries, c.subscriptions);
        ASSERT_TRUE(ann);
        std::vector<std::string> photos;
        // This asks the loaded subscription itself, so photos that were never downloaded count
        // too. The handles, by contrast, pass on downloaded ones only.
        for (const char* id : {"1", "2", "3"})
            if (ann->containsPhotoId(id)) photos.push_back(id);
        EXPECT_EQ(photos, c.annPhotos);
        const std::string text = logText();
        // With logged empty this searches for the bare prefix, so any skipped row fails the case.
        // Otherwise the line has to name the expected row.
        EXPECT_EQ(text.find("loadSubscriptions: skipped " + c.logged) != std::string::npos,
                  !c.logged.empty())
            << text;
        EXPECT_EQ(corvane_test::readBytes(victim), "keep");
        // Times past the clock's range are held at its end.
        const auto seconds = [](i2::Subscription::TimePoint t) {
            return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
        };
        for (const i2::SubscriptionImplPtr& s : core->subscriptions()->items()) {
            // Comparing two conditions checks both ways: the named subscription is held at the end
            // of the range, and the others are not.
            EXPECT_EQ(seconds(s->lastUpdateTime()) == latest, s->query() == c.heldUpdate);
            EXPECT_EQ(seconds(s->dateAdded()) == latest, s->query() == c.heldAdded);
        }
    }
}

TEST_F(PicloomCoreLoad, FailedBackupStillHandsOutTheSubscriptionsThenTellsIt) {
    storeSubscriptions();
    // Tests run as root: a folder in the backup's place is what stops it.
    boost::filesystem::create_directory(folder.file(std::string(kDataBase) + ".backup"));
    const LoadResult result = load(makeCore());
    // A failed backup has a code of its own, but it does not stop the load: both handles come
    // first, and finish reports the failure last.
    EXPECT_EQ(result.code, 19);
    EXPECT_EQ(result.order, (std::vector<std::string>{"handle", "handle", "finish"}));
    EXPECT_NE(logText().find("copy database error: "), std::string::npos);
    // The unfinished copy must not stay behind when it cannot take the backup's place.
    EXPECT_FALSE(boost::filesystem::exists(folder.file(std::string(kDataBase) + ".backup.part")));
}

TEST_F(PicloomCoreLoad, ASecondLoadReadsTheSubscriptionsAgain) {
    storeSubscriptions();
    const i2::PicloomCorePtr core = makeCore();
    EXPECT_EQ(load(core).handles.size(), 2u);
    const LoadResult again = load(core);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.handles.size(), 2u);
    // Two and not four: the second load replaces what the first one read instead of adding to it.
    EXPECT_EQ(core->subscriptions()->items().size(), 2u);
}

TEST(PicloomCoreMoveStorage, RefusesBadDestinationsAndMovesOtherwise) {
    ImportFolder folder;
    const boost::filesystem::path root(folder.folder());
    boost::filesystem::create_directories(root / "src" / "inner");
    std::ofstream((root / "src" / "a.txt").string()) << "a";
    boost::filesystem::create_directories(root / "taken");

    struct Case {
        const char* what;
        boost::filesystem::path source;
        boost::filesystem::path destination;
        bool result;
    };
    // The order matters: the last case moves the source away, so the refusals that need it have to
    // run first. Its destination has a parent that does not exist yet and has to be created.
    const Case cases[] = {
        {"inside the source", root / "src", root / "src" / "inner" / "dest", false},
        {"missing source", root / "nowhere", root / "dest", false},
        {"existing destination", root / "src", root / "taken", false},
        {"fresh destination", root / "src", root / "moved" / "here", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outcome comes through a callback that refers to this local promise, so each case
        // waits for it before the next begins.
        std::promise<bool> reported;
        i2::PicloomCore::moveStorageFolder(c.source.wstring(), c.destination.wstring(),
                                           [&reported](bool ok) { reported.set_value(ok); });
        auto future = reported.get_future();
        ASSERT_EQ(future.wait_for(corvane_test::kRequestWaitBound), std::future_status::ready);
        EXPECT_EQ(future.get(), c.result);
        // Only this case checks the folders at once: a refused move into the source itself must
        // neither create the destination nor lose a file.
        if (!c.result && std::string(c.what) == "inside the source") {
            EXPECT_FALSE(boost::filesystem::exists(c.destination));
            EXPECT_TRUE(boost::filesystem::exists(root / "src" / "a.txt"));
        }
    }
    EXPECT_TRUE(boost::filesystem::exists(root / "moved" / "here" / "a.txt"));
    EXPECT_FALSE(boost::filesystem::exists(root / "src"));
    // The refused move must not have put anything into the folder that already existed.
    EXPECT_TRUE(boost::filesystem::is_empty(root / "taken"));
}

TEST_F(PicloomCoreLoad, InternalSettingsComeFromTheFirstPlaceThatAnswers) {
    corvane_test::Nginx nginx;
    std::ofstream(nginx.file("settings.json"))
        << R"({"likesQuery": "query_hash=from-the-feed", "userPostsPageSize": 7})";
    std::ofstream(nginx.file("broken.json")) << "{ not json";
    // What the built-in settings give; a case expects this value when none of its addresses yields
    // usable settings.
    const std::string defaults = corvane::instagram::makeDefaultInternalSettigns()->likesQuery();

    struct Case {
        const char* name;
        std::vector<std::string> urls;
        std::string likesQuery;
    };
    // The list is tried in order, so the missing document leads on to the served one. A document
    // that cannot be parsed counts as no answer, and with nothing left the defaults stay.
    const std::vector<Case> cases = {
        {"no place", {}, defaults},
        {"missing, then served",
         {nginx.url("/missing.json"), nginx.url("/settings.json")},
         "query_hash=from-the-feed"},
        {"a document that is no JSON", {nginx.url("/broken.json")}, defaults},
    };
    for (const Case& c : cases) {
        const i2::PicloomCorePtr core = makeCore();
        // The addresses have to be set before the load, after which the settings are expected to
        // be in place.
        core->setInternalSettings(c.urls);
        // The load succeeds in each case: settings that cannot be fetched or parsed are no reason
        // to refuse the database.
        EXPECT_EQ(load(core).code, 0) << c.name;
        ASSERT_TRUE(core->internalSettings()) << c.name;
        EXPECT_EQ(core->internalSettings()->likesQuery(), c.likesQuery) << c.name;
    }
}

}  // namespace
