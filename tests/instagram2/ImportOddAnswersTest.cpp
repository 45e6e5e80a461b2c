// Whole imports against the scripted accounts when the service answers
// oddly: every run ends within a bound with a finish code that tells the
// truth, and what the account has is either stored, with the right bytes
// under its final name, or left as a row that the next run tries again.
#include "ScriptedAccounts.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <functional>

namespace i2 = corvane::instagram2;
using corvane_test::allKinds;
using corvane_test::ImportSession;
using corvane_test::kAliceRows;
using corvane_test::Recorder;
using corvane_test::Script;
using corvane_test::sorted;

namespace {

namespace fs = boost::filesystem;

// Shared steps for the tests below. A test arranges the script, runs imports through a session's
// facade and then looks at three things: the finish code, the service's request log, and what the
// closed session left in its database, log and folder.
class ImportOddAnswers : public corvane_test::ScriptedServiceFixture {
public:
    // A generous bound: a run takes seconds, but the machine may be busy.
    static constexpr std::chrono::seconds kBound{90};

    // Starts the import and blocks until its finish callback has come or kBound has passed, then
    // returns what the recorder saw. The controller that addSubscription returns is dropped, so a
    // run started here cannot be stopped; the stop test calls the facade itself. Each run gets a
    // new Recorder.
    int add(ImportSession& session, Recorder& recorder) {
        session.facade->addSubscription("alice", allKinds(), recorder.callbacks());
        return recorder.waitFinish(kBound);
    }

    // Counts requests in the service's log whose target is exactly the media address of `name`. A
    // request that carries Accept-Language is left out even when its target matches. The count
    // goes back to the last clearLog(), so a test about a second run clears the log first.
    std::size_t mediaRequests(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : service->requests("/media/"))
            count += request.target == "/media/?" + name && !request.hasHeader("Accept-Language");
        return count;
    }
};

// Takes the list by value, so the shared kAliceRows that callers pass stays as it is. An item that
// is not in the list changes nothing.
std::vector<std::string> without(std::vector<std::string> items, const std::string& item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    return items;
}

// The download of media `name` (not its thumbnail) answers `body` with 200.
void answerWith(Script& script, const std::string& name, const std::string& body) {
    // The closure holds its own copies of the name and the body, because it is called when a
    // request comes in, long after this function has returned.
    script.mediaAnswer = [name, body](
                             const std::string& asked,
                             bool thumbnail) -> boost::optional<corvane_test::FakeResponse> {
        // No answer from here for thumbnails and for other media, so that one odd answer leaves
        // the rest of the account as it was and the other rows can still be expected as stored.
        if (thumbnail || asked != name) return boost::none;
        corvane_test::FakeResponse response;
        response.body = body;
        return response;
    };
}

// A JPEG with bytes that belong to no segment before its first table, which
// libjpeg reads with a warning.
std::string withStrayBytes(const std::string& jpeg) {
    // FF DB is the marker that opens a quantization table. The stray bytes go right before it,
    // after the end of the segment that precedes it.
    const std::size_t table = jpeg.find("\xFF\xDB");
    // An empty result tells the caller that there was no table to put the bytes before.
    if (table == std::string::npos) return std::string();
    // The length 3 has to be given: the first stray byte is zero, and a string built from the
    // literal alone would end there and be empty. With the table at offset 20, the result is 20
    // old bytes, the 3 stray ones, then the old bytes from 20 on.
    return jpeg.substr(0, table) + std::string("\x00\x42\x17", 3) + jpeg.substr(table);
}

// Runs one import for each row of a table. A case arranges the script, imports into a session of
// its own, closes it, and compares the finish code, the rows by state and the stored files with
// what the case lists. The script is replaced after each case, so the order of the cases does not
// matter.
TEST_F(ImportOddAnswers, EachEndsWithItsCodeRowsAndFiles) {
    struct Case {
        const char* what;
        // Called with script->mutex held. It must not lock that mutex itself, as a std::mutex
        // cannot be taken twice by one thread.
        std::function<void(Script&)> arrange;
        int code;
        // Rows stored (state 0), and rows left for the next run (any other
        // state: 1 and the not-found answers so far).
        std::vector<std::string> stored;
        // A photo the import never got to is in neither list. With the repeated cursor, 1006_123
        // is missing from `stored` and `retried` is empty, so the test also demands that no row
        // was made for it.
        std::vector<std::string> retried;
        // Further checks, run after the session is closed. May be null.
        std::function<void(const ImportOddAnswers&, const ImportSession&)> check;
    };
    // The two codes split the bad answers. NotPictures is expected when the bytes are of another
    // kind than asked for, or when there are none. DownloadsFailed is expected when the transfer
    // fails, and also when the bytes start as the right kind but do not open, such as half a JPEG.
    const int failed = i2::ApplicationContext::DownloadsFailed;
    const int notPictures = i2::ApplicationContext::NotPictures;
    // The import's log names what came instead of the photo.
    const auto named = [](const std::string& id, const std::string& what) {
        // Captures by value, since the check runs from the table after the arguments of `named`
        // are gone. For the PNG case the text looked for is "not stored: 1001_123 answered a PNG
        // picture where a JPEG picture was asked for".
        return [id, what](const ImportOddAnswers&, const ImportSession& session) {
            const std::string log = session.logText();
            // A failure prints the last 4000 characters of the log. A log of 10000 is printed from
            // 6000; a shorter one is printed whole, and the comparison keeps the unsigned
            // subtraction from wrapping.
            EXPECT_NE(log.find("not stored: " + id + " answered " + what), std::string::npos)
                << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
        };
    };
    // Makes a check that a failed download left nothing on disk, neither under the final name in
    // its row nor under that name with ".part".
    const auto noFile = [](const std::string& id) {
        return [id](const ImportOddAnswers&, const ImportSession& session) {
            const std::string file =
                session.sql("SELECT file FROM photos WHERE instagram_id = '" + id + "'");
            // The row must name a file even though the download failed. With an empty name the two
            // checks below would say nothing about this photo.
            ASSERT_FALSE(file.empty());
            EXPECT_FALSE(fs::exists(session.path(file))) << file;
            EXPECT_FALSE(fs::exists(session.path(file + ".part"))) << file;
        };
    };
    const std::vector<Case> cases = {
        {"the normal account", [](Script&) {}, 0, kAliceRows, {}, nullptr},
        {"a page that names itself as the next one",
         [](Script& s) { s.repeatCursor = true; },
         10,
         without(kAliceRows, "1006_123"),
         {},
         [](const ImportOddAnswers& test, const ImportSession&) {
             // Page 2 was read once; the walk stopped at its repeated cursor.
             std::size_t pages = 0;
             // Each comparison adds 0 or 1, so the sum is the number of queries that asked for the
             // page after cursor c2.
             for (const auto& request : test.service->requests("/graphql/query/"))
                 pages +=
                     corvane_test::graphQlCall(request.target).variables.find(R"("after":"c2")") !=
                     std::string::npos;
             EXPECT_EQ(pages, 1u);
         }},
        {"a media address that redirects to itself",
         [](Script& s) { s.selfRedirect.insert("1001.jpg"); },
         failed,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         [noFile](const ImportOddAnswers& test, const ImportSession& session) {
             // A ceiling and not an exact count: fewer requests are fine, but a redirect followed
             // without end would go past it.
             EXPECT_LE(test.mediaRequests("1001.jpg"), 22u);
             noFile("1001_123")(test, session);
         }},
        {"media answered 404",
         [](Script& s) { s.mediaStatus["1001.jpg"] = 404; },
         failed,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         noFile("1001_123")},
        {"media answered 500",
         [](Script& s) { s.mediaStatus["1002.mp4"] = 500; },
         failed,
         without(kAliceRows, "1002_123"),
         {"1002_123"},
         noFile("1002_123")},
        {"media answered 429",
         [](Script& s) { s.mediaStatus["1004.jpg"] = 429; },
         failed,
         without(kAliceRows, "1004_123"),
         {"1004_123"},
         noFile("1004_123")},
        {"an HTML page answered with 200 for a photo",
         [](Script& s) { s.htmlBody.insert("1001.jpg"); },
         notPictures,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         named("1001_123", "an HTML page where a JPEG picture was asked for")},
        {"a PNG for a photo",
         [this](Script& s) { answerWith(s, "1001.jpg", media->png); },
         notPictures,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         named("1001_123", "a PNG picture where a JPEG picture was asked for")},
        {"a WebP for a photo",
         [this](Script& s) { answerWith(s, "1004.jpg", media->webp); },
         notPictures,
         without(kAliceRows, "1004_123"),
         {"1004_123"},
         named("1004_123", "a WebP picture where a JPEG picture was asked for")},
        {"an empty answer for a photo",
         [](Script& s) { answerWith(s, "1001.jpg", ""); },
         notPictures,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         named("1001_123", "an empty answer where a JPEG picture was asked for")},
        {"an MP4 for a photo",
         [this](Script& s) { answerWith(s, "1001.jpg", media->mp4); },
         notPictures,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         named("1001_123", "an MP4 (ISO media) file where a JPEG picture was asked for")},
        {"a JPEG for a video",
         [this](Script& s) { answerWith(s, "1002.mp4", media->jpeg); },
         notPictures,
         without(kAliceRows, "1002_123"),
         {"1002_123"},
         named("1002_123", "a JPEG picture where a video was asked for")},
        {"the markers of a JPEG without a picture",
         [](Script& s) { answerWith(s, "1001.jpg", std::string("\xFF\xD8\xFF\xD9", 4)); },
         failed,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         noFile("1001_123")},
        {"the first half of a JPEG as a whole answer",
         [this](Script& s) {
             // The first half still begins like a JPEG, so it is not taken for another kind of
             // file. The run is expected to end with DownloadsFailed here, unlike the PNG and HTML
             // cases.
             answerWith(s, "1004.jpg", media->jpeg.substr(0, media->jpeg.size() / 2));
         },
         failed,
         without(kAliceRows, "1004_123"),
         {"1004_123"},
         noFile("1004_123")},
        {"an MP4 whose container does not open",
         [this](Script& s) { answerWith(s, "1002.mp4", media->mp4.substr(0, 40)); },
         failed,
         without(kAliceRows, "1002_123"),
         {"1002_123"},
         noFile("1002_123")},
        {"a JPEG with stray bytes between its segments",
         [this](Script& s) {
             const std::string stray = withStrayBytes(media->jpeg);
             // A failed ASSERT leaves only this lambda; the loop goes on, and the recorded failure
             // still fails the test. Without the check an empty body would be served, which is a
             // different case of this table.
             ASSERT_FALSE(stray.empty());
             answerWith(s, "1001.jpg", stray);
         },
         0,
         kAliceRows,
         {},
         nullptr},
        {"an https address sent on to plain http",
         [](Script& s) { s.downgrade.insert("1001.jpg"); },
         failed,
         without(kAliceRows, "1001_123"),
         {"1001_123"},
         [noFile](const ImportOddAnswers& test, const ImportSession& session) {
             for (const std::string& tunnel : test.service->tunnels())
                 EXPECT_EQ(tunnel.find("http://"), std::string::npos) << tunnel;
             noFile("1001_123")(test, session);
         }},
        {"posts whose id is missing or a number",
         [](Script& s) { s.idlessPosts = true; },
         0,
         kAliceRows,
         {},
         [](const ImportOddAnswers&, const ImportSession& session) {
             // In LIKE a bare underscore matches any one character, so it is escaped to mean
             // itself. The pattern finds ids that begin with an underscore, which is what 1001_123
             // would become if the part before the underscore were empty: _123.
             EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE instagram_id LIKE '\\_%' "
                                   "ESCAPE '\\'"),
                       "0");
             EXPECT_NE(session.logText().find("elements without id skipped: "), std::string::npos);
         }},
        {"a thumbnail of 9 MiB",
         [](Script& s) { s.hugeThumbnail.insert("1001.jpg"); },
         0,
         kAliceRows,
         {},
         [](const ImportOddAnswers&, const ImportSession& session) {
             // The row names a thumbnail file, yet none was written. The photo itself is still
             // stored and the run ends with 0, so a refused thumbnail does not count as a failed
             // download.
             const std::string thumbnail =
                 session.sql("SELECT thumbnail_file FROM photos WHERE instagram_id = '1001_123'");
             EXPECT_FALSE(fs::exists(session.path(thumbnail))) << thumbnail;
             // The counterpart: another photo of the same run does have its thumbnail on disk, so
             // the missing one is not due to thumbnails being left out altogether.
             const std::string other =
                 session.sql("SELECT thumbnail_file FROM photos WHERE instagram_id = '1004_123'");
             EXPECT_TRUE(fs::exists(session.path(other))) << other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The service answers from this script while an import runs, so changes are made under
            // its mutex. The block ends before the import starts, which lets the lock go in time.
            std::lock_guard<std::mutex> lock(script->mutex);
            c.arrange(*script);
        }
        // The service lives through all the cases. Without this, the counts of pages and media
        // requests in the checks would include those of earlier cases.
        service->clearLog();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        Recorder recorder;
        EXPECT_EQ(add(session, recorder), c.code);
        // Finishing twice would be as wrong as not finishing, and the code alone would not show
        // it.
        EXPECT_EQ(recorder.finishCount(), 1u);
        // Closed before the database, the log and the files are read, so that the checks see what
        // the run left behind.
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(
                      session.sql("SELECT instagram_id FROM photos WHERE state = 0")),
                  sorted(c.stored));
        EXPECT_EQ(corvane_test::sortedRows(
                      session.sql("SELECT instagram_id FROM photos WHERE state != 0")),
                  sorted(c.retried));
        // Every stored file is of its kind: a video as it came, a photo a
        // JPEG (tagged after its download).
        for (const std::string& file :
             corvane_test::sortedRows(session.sql("SELECT file FROM photos WHERE state = 0"))) {
            const std::string bytes = corvane_test::readWhole(session.path(file));
            // A video must match the served bytes exactly. Tagging changes a photo after its
            // download, so only its first three bytes, the start of a JPEG, can be compared.
            if (fs::path(file).extension() == ".mp4")
                EXPECT_EQ(bytes, media->mp4) << file;
            else
                EXPECT_EQ(bytes.substr(0, 3), media->jpeg.substr(0, 3)) << file;
        }
        // Calling an empty std::function would throw, and some cases have no check.
        if (c.check) c.check(*this, session);
        // A new script drops all that this case arranged. It has to be installed as well, since
        // that is what hands it to the service.
        script = std::make_shared<Script>();
        installScript(*service, script, media);
    }
}

// A stop between the photos of a multi-photo post, then an update: every
// photo of the post ends stored.
TEST_F(ImportOddAnswers, AStopInsideAMultiPhotoPostLosesNoneOfItsPhotos) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        // Set before the import starts; otherwise the request for this thumbnail could be answered
        // before the hold was in place.
        script->holdThumbnail.insert("1032.jpg");
    }
    Recorder stopped;
    corvane::Controller controller =
        session.facade->addSubscription("alice", allKinds(), stopped.callbacks());
    // Waits until the service is holding the thumbnail request, so the stop falls at a known point
    // inside the post and not at a moment that depends on timing.
    ASSERT_TRUE(script->waitFor([&] { return script->heldThumbnail; }));
    // Stopped while the thumbnail is still held. If it were released first, the import could store
    // the rest of the post before the stop reached it.
    controller.stop();
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->holdThumbnail.clear();
        // Wakes the held answer. The name is removed under the same mutex, so the waiting side
        // cannot miss the change.
        script->changed.notify_all();
    }
    EXPECT_EQ(stopped.waitFinish(kBound), 4);
    const i2::SubscriptionPtr subscription = stopped.subscription();
    ASSERT_TRUE(subscription);

    // A recorder of its own, so that the finish of the stopped run cannot be taken for that of the
    // update.
    Recorder resumed;
    session.facade->updateSubscription(subscription, resumed.callbacks());
    EXPECT_EQ(resumed.waitFinish(kBound), 0);
    ASSERT_TRUE(session.close());
    // Two rows with state 0 give "0,0" in either order. A lost photo would give a single "0", and
    // an unfinished one would put another number in the text.
    EXPECT_EQ(session.sql("SELECT group_concat(state) FROM photos WHERE instagram_id IN "
                          "('1003_123', '1032_123')"),
              "0,0");
    // All rows against distinct ids. If kAliceRows had 8 entries, the text would be "8:8", and a
    // photo stored a second time by the update would make it "9:8".
    EXPECT_EQ(session.sql("SELECT count(*) || ':' || count(DISTINCT instagram_id) FROM photos"),
              std::to_string(kAliceRows.size()) + ":" + std::to_string(kAliceRows.size()));
    for (const char* id : {"1003_123", "1032_123"}) {
        const std::string file =
            session.sql(std::string("SELECT file FROM photos WHERE instagram_id = '") + id + "'");
        // file_size throws when the file does not exist, so a missing file fails the test as well
        // as one that is nearly empty.
        EXPECT_GT(fs::file_size(session.path(file)), 100u) << id;
    }
}

}  // namespace

namespace {

// A subscription row whose added date cannot be read still loads: adding
// the account again finds it, and nothing is downloaded a second time.
TEST_F(ImportOddAnswers, AnAccountWithADamagedDateIsStillKnown) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder first;
    ASSERT_EQ(add(session, first), 0);
    ASSERT_TRUE(session.close());
    // Month 13, day 45 and a word for the time. The row is changed while the session is closed, so
    // the load after reopen() is what meets the damaged date.
    session.sql("UPDATE subscriptions SET date_added = '2020-13-45Tnoon'");
    session.reopen();
    ASSERT_TRUE(session.load());
    EXPECT_TRUE(session.loadedSubscription("alice"));
    // Forgets the requests of the first import, which did download 1001.jpg, so that the count of
    // 0 below speaks of the second one alone.
    service->clearLog();

    Recorder again;
    EXPECT_EQ(add(session, again), 0);
    EXPECT_EQ(mediaRequests("1001.jpg"), 0u);
    ASSERT_TRUE(session.close());
    // One row, with the damaged text as it was: adding the account again neither made a second
    // subscription nor wrote a new date over the old one.
    EXPECT_EQ(session.sql("SELECT count(*) || ':' || date_added FROM subscriptions"),
              "1:2020-13-45Tnoon");
    EXPECT_EQ(session.sql("SELECT count(*) FROM photos"), std::to_string(kAliceRows.size()));
    EXPECT_NE(session.logText().find("added time unreadable, row kept"), std::string::npos);
}

// An account typed under its new name is the subscription stored under the
// old one; a name that finds no account leaves no subscription behind.
TEST_F(ImportOddAnswers, AnAccountIsKnownByItsIdAndAnUnknownOneLeavesNoRow) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder first;
    ASSERT_EQ(add(session, first), 0);
    service->clearLog();

    Recorder renamed;
    // The script knows this account under both names. The import has to match it by its id, as no
    // stored subscription has this name yet.
    session.facade->addSubscription("alicia", allKinds(), renamed.callbacks());
    EXPECT_EQ(renamed.waitFinish(kBound), 0);
    EXPECT_EQ(mediaRequests("1001.jpg"), 0u);

    Recorder unknown;
    session.facade->addSubscription("nobody", allKinds(), unknown.callbacks());
    EXPECT_EQ(unknown.waitFinish(kBound), 9);
    ASSERT_TRUE(session.close());
    // The whole table is this one row: the stored name has changed to the new one, the id is the
    // same, and "nobody" has left nothing.
    EXPECT_EQ(session.sql("SELECT query || ':' || instagram_id FROM subscriptions"), "alicia:123");
    // Nothing twice; only the profile picture, named after the account, is
    // new.
    EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")), sorted([] {
                  std::vector<std::string> rows = kAliceRows;
                  rows.push_back("alicia_profilepic");
                  return rows;
              }()));
}

}  // namespace
