// Imports that settle: every photo of an account stored once, whole, in a
// file no other photo has, and every run ending with a code that says what
// is left. One row per way a run went wrong; each row ends with the same
// checks of the database file and the storage folder.
#include "ScriptedAccounts.h"
#include "ServiceRoutes.h"

#include "corvane/image/file_kind.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace i2 = corvane::instagram2;
using corvane_test::allKinds;
using corvane_test::FakeResponse;
using corvane_test::GraphQlCall;
using corvane_test::ImportSession;
using corvane_test::kAliceRows;
using corvane_test::Recorder;
using corvane_test::sorted;

// Named: the test sources are compiled in unity batches.
namespace import_settles {

namespace fs = boost::filesystem;
namespace sq = corvane::sqlite;

// The interrupted run: the test binary started again runs only the child
// test, which imports into this folder through this proxy port until killed.
const char* const kChildFolder = "IMPORT_SETTLES_CHILD_FOLDER";
const char* const kChildPort = "IMPORT_SETTLES_CHILD_PORT";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A leftover of the photo-tag rewrite: "<name>.tmp<pid>-<n>".
bool isTagRewriteLeftover(const std::string& name) {
    const auto at = name.rfind(".tmp");
    if (at == std::string::npos) return false;
    const std::string tail = name.substr(at + 4);
    const auto dash = tail.find('-');
    return dash != std::string::npos && dash > 0 && dash + 1 < tail.size() &&
           tail.find_first_not_of("0123456789-") == std::string::npos;
}

// A photo post as a page node; the media name stays plain.
std::string postNode(const std::string& jsonId, const std::string& mediaName) {
    return R"({"node":{"id":")" + jsonId + R"(","shortcode":"C)" + mediaName +
           R"(","__typename":"GraphImage","is_video":false,"display_url":")" +
           corvane_test::mediaUrl(mediaName + ".jpg") + R"(","taken_at_timestamp":1600000000}})";
}

const std::string kLongId(10000, 'x');

// The thumbnails in an account's folder.
std::size_t thumbnailsIn(const fs::path& account) {
    std::size_t count = 0;
    boost::system::error_code error;
    for (fs::recursive_directory_iterator entry(account, error), end; !error && entry != end;
         entry.increment(error))
        count += entry->path().parent_path().filename().string().rfind(".thumb.", 0) == 0 &&
                 entry->path().extension() == ".jpg";
    return count;
}

// Runs SQL texts on a database file through a connection of its own.
void execSql(const std::string& file, std::initializer_list<std::string> statements) {
    const sq::ConnectionPtr connection = sq::Connection::open(file, sq::ReadWrite | sq::Create);
    sq::Connection::LockType lock(*connection);
    for (const std::string& sql : statements) connection->execute(lock, sql);
}

class ImportSettles : public corvane_test::ScriptedServiceFixture {
public:
    // The rows of the table below reach the fixture's fake.
    using ScriptedServiceFixture::media;
    using ScriptedServiceFixture::mediaPageCursors;
    using ScriptedServiceFixture::script;
    using ScriptedServiceFixture::service;

    // Each case of a table on a fresh script and an empty log.
    void startAfresh() {
        script = std::make_shared<corvane_test::Script>();
        corvane_test::installScript(*service, script, media);
        service->clearLog();
        subscriptions.clear();
    }

    // Adds `query`, or updates it when this fixture knows it already.
    // With `retryGone` the photos given up before are asked for again.
    int run(ImportSession& session, const std::string& query = "alice",
            const i2::SubscriptionFilters& filters = allKinds(), bool retryGone = false) {
        Recorder recorder;
        const auto known = subscriptions.find(query);
        if (known != subscriptions.end())
            session.facade->updateSubscription(known->second, recorder.callbacks(), retryGone);
        else
            session.facade->addSubscription(query, filters, recorder.callbacks());
        const int code = recorder.waitFinish();
        if (recorder.subscription()) subscriptions[query] = recorder.subscription();
        EXPECT_EQ(recorder.finishCount(), 1u) << query;
        return code;
    }

    // After close(): a new facade over the folder, loaded.
    void restart(ImportSession& session) {
        session.reopen();
        ASSERT_TRUE(session.load());
        subscriptions.clear();
        for (const auto& loaded : session.loaded) subscriptions[loaded->query()] = loaded;
    }

    // `count` runs of alice in a row; their codes.
    std::vector<int> runs(ImportSession& session, int count) {
        std::vector<int> codes;
        for (int i = 0; i < count; ++i) codes.push_back(run(session));
        return codes;
    }

    using Clock = std::shared_ptr<std::atomic<std::int64_t>>;

    // The session's clock, in seconds since 1970, from now on; tests move it.
    static Clock testClock(ImportSession& session) {
        auto now = std::make_shared<std::atomic<std::int64_t>>(
            std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count());
        useClock(session, now);
        return now;
    }
    // The same clock for the session's facade (after a restart).
    static void useClock(ImportSession& session, const Clock& now) {
        session.facade->setClock([now] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(now->load()));
        });
    }

    // Three runs `daysApart` days apart while `cause` holds give no photo up;
    // the run after `cure` stores them all. The codes of the four runs.
    std::vector<int> givesNothingUp(ImportSession& session, int daysApart,
                                    const std::function<void()>& cause,
                                    const std::function<void()>& cure) {
        const auto now = testClock(session);
        cause();
        std::vector<int> codes;
        for (int i = 0; i < 3; ++i) {
            codes.push_back(run(session));
            *now += daysApart * 24 * 3600;
        }
        EXPECT_EQ(subscriptions["alice"]->goneCount(), 0u);
        cure();
        codes.push_back(run(session));
        return codes;
    }

    // The media host answers `name` (not its thumbnail) with `status`.
    void answerMediaWith(const std::string& name, int status) {
        answerMedia([name, status](const std::string& asked,
                                   bool thumbnail) -> boost::optional<FakeResponse> {
            if (thumbnail || asked != name) return boost::none;
            return FakeResponse::html("no", status);
        });
    }

    // The photo `name` waits after a failed download. Then `listing` answers
    // for three runs two days apart while the photo's stored address answers
    // "not found"; then the listings are whole again and give the photo's
    // address signed anew. The codes of the five runs.
    std::vector<int> waitsThroughListings(
        ImportSession& session, const std::string& name,
        const std::function<boost::optional<FakeResponse>(const GraphQlCall&)>& listing) {
        answerMediaWith(name, 503);
        const int failed = run(session);
        std::vector<int> codes = givesNothingUp(
            session, 2,
            [&] {
                answerPages(listing);
                answerMediaWith(name, 404);
            },
            [&] {
                answerPages({});
                std::lock_guard<std::mutex> lock(script->mutex);
                script->resigned = name;
            });
        codes.insert(codes.begin(), failed);
        return codes;
    }

    // 1001 and 1004 missing on three runs, and again four days on: given
    // up. The codes of the four runs.
    std::vector<int> givesUpMissingPair(ImportSession& session) {
        const auto now = testClock(session);
        answerMissingPair();
        std::vector<int> codes = runs(session, 3);
        // Each is met on its page (1001 on the first, 1004 on the second),
        // misses again and goes in one run.
        *now += 4 * 24 * 3600;
        codes.push_back(run(session));
        EXPECT_EQ(subscriptions["alice"]->goneCount(), 2u);
        return codes;
    }

    // The media host answers "not found" for 1001 and "gone" for 1004.
    void answerMissingPair() {
        answerMedia([](const std::string& name, bool thumbnail) -> boost::optional<FakeResponse> {
            if (thumbnail) return boost::none;
            if (name == "1001.jpg") return FakeResponse::html("not found", 404);
            if (name == "1004.jpg") return FakeResponse::html("gone", 410);
            return boost::none;
        });
    }

    void answerMedia(std::function<boost::optional<FakeResponse>(const std::string&, bool)> f) {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->mediaAnswer = std::move(f);
    }
    void answerPages(std::function<boost::optional<FakeResponse>(const GraphQlCall&)> f) {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->pageAnswer = std::move(f);
    }
    // A public account `name` (id `id`) with one page of media: the page
    // nodes `edges`, joined by commas.
    void serveAccount(const std::string& id, const std::string& name, const std::string& edges) {
        service->handle("/" + name + "/", [id, name](const corvane_test::FakeRequest&) {
            return FakeResponse::html(
                corvane_test::profilePage(id, name, R"("is_private":false,)"));
        });
        answerPages([id, edges](const GraphQlCall& call) -> boost::optional<FakeResponse> {
            if (call.variables.find(R"("id":")" + id + "\"") == std::string::npos ||
                call.queryId == corvane_test::kTaggedQuery)
                return boost::none;
            return FakeResponse::json(
                R"({"data":{"user":{"edge_owner_to_timeline_media":{"count":9,)"
                R"("page_info":{"has_next_page":false,"end_cursor":null},"edges":[)" +
                edges + "]}}}}");
        });
    }

    // Media downloads have reached the fake; a bound for runs that never
    // get there (a started child process loads and walks first).
    bool mediaStartedAtLeast(int count) {
        std::unique_lock<std::mutex> lock(script->mutex);
        return script->changed.wait_for(lock, std::chrono::seconds(120),
                                        [&] { return script->mediaStarted >= count; });
    }

    std::size_t mediaRequests(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : service->requests("/media/"))
            count += request.target == "/media/?" + name && !request.hasHeader("Accept-Language");
        return count;
    }

    // What every row leaves behind once its session is closed.
    void expectSettled(const ImportSession& session) const {
        EXPECT_EQ(session.sql("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(session.sql("SELECT count(*) FROM (SELECT 1 FROM photos GROUP BY "
                              "subscriptionId, instagram_id HAVING count(*) > 1)"),
                  "0");
        EXPECT_EQ(session.sql("SELECT count(*) FROM (SELECT 1 FROM photos GROUP BY file "
                              "HAVING count(*) > 1)"),
                  "0");
        EXPECT_EQ(session.sql("SELECT count(*) FROM (SELECT 1 FROM photos WHERE thumbnail_file "
                              "!= '' GROUP BY thumbnail_file HAVING count(*) > 1)"),
                  "0");
        for (const std::string& file : split(session.sql("SELECT file FROM photos WHERE state "
                                                         "= 0"),
                                             ',')) {
            SCOPED_TRACE(file.substr(0, 80));
            const fs::path path = session.folder.folder() / file;
            ASSERT_TRUE(fs::is_regular_file(path));
            EXPECT_LE(path.filename().string().size(), 255u);
            if (path.extension() == ".jpg")
                EXPECT_EQ(corvane::image::check_jpeg_file(path.string()),
                          corvane::image::photo_refusal::none);
            else
                EXPECT_EQ(corvane_test::readWhole(path.string()).substr(4, 4), "ftyp");
        }
        for (fs::recursive_directory_iterator entry(session.folder.folder()), end; entry != end;
             ++entry)
            EXPECT_FALSE(isTagRewriteLeftover(entry->path().filename().string())) << entry->path();
    }

    std::map<std::string, i2::SubscriptionPtr> subscriptions;

    // Runs the cases of the settling table from the one named `from` up to
    // the one named `to` (none: to the end), each on a fresh service.
    void settles(const std::string& from, const char* to);
};

struct Case {
    const char* what;
    // Set-up before the load (a session may refuse to load).
    std::function<void(ImportSettles&, ImportSession&)> before;
    // The runs on the loaded session; their finish codes.
    std::function<std::vector<int>(ImportSettles&, ImportSession&)> runs;
    std::vector<int> codes;
    // The photo rows once the session is closed.
    std::vector<std::string> rows;
    std::function<void(ImportSettles&, ImportSession&)> check;
};

const auto nothing = [](ImportSettles&, ImportSession&) {};

// The codes of ImportSettles::waitsThroughListings for a photo that waits
// it out: the failure, three runs of a short listing, then stored.
const std::vector<int> kWaitedThrough = {
    i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed,
    i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed, 0};

std::vector<std::string> withRows(std::vector<std::string> rows,
                                  std::initializer_list<std::string> more) {
    rows.insert(rows.end(), more);
    return rows;
}

bool has(const GraphQlCall& call, const std::string& part) {
    return call.variables.find(part) != std::string::npos;
}
// A call for alice's media page after `cursor` ("" for the first).
bool pageCall(const GraphQlCall& call, const std::string& cursor) {
    return call.queryId != corvane_test::kTaggedQuery && has(call, R"("id":"123","first":12)") &&
           (cursor.empty() ? !has(call, R"("after")") : has(call, R"("after":")" + cursor + "\""));
}
bool tagged(const GraphQlCall& call) {
    return call.queryId == corvane_test::kTaggedQuery && has(call, R"("id":"123")");
}
bool stories(const GraphQlCall& call) {
    return call.queryId == corvane_test::kRelsContentQuery && has(call, R"("reel_ids":["123"])");
}
// `body` for the calls `asked` is true of; nothing for the others.
boost::optional<FakeResponse> only(bool asked, const std::string& body) {
    if (!asked) return boost::none;
    return FakeResponse::json(body);
}
// A page of alice holding `posts`, with her count of posts.
std::string alicePosts(const std::vector<corvane_test::Post>& posts, const std::string& next,
                       int count = corvane_test::kAlicePosts) {
    return corvane_test::mediaPage(posts, next, "edge_owner_to_timeline_media", "user", count);
}
std::string taggedPage(const std::vector<corvane_test::Post>& posts, const std::string& next) {
    return corvane_test::mediaPage(posts, next, "edge_user_to_photos_of_you");
}
const auto allStored = [](ImportSettles&, ImportSession& s) {
    EXPECT_EQ(s.sql("SELECT DISTINCT state FROM photos"), "0");
};

// The codes of ImportSettles::waitsThroughListings for a post the short
// listing leaves out: its own page gives it at once.
const std::vector<int> kStoredFromItsPage = {i2::ApplicationContext::DownloadsFailed, 0, 0, 0, 0};

// A row of ImportSettles::waitsThroughListings: `name` is never given up
// and is stored in the end.
Case waitsThrough(const char* what, const std::string& name,
                  const std::function<boost::optional<FakeResponse>(const GraphQlCall&)>& listing,
                  const std::vector<int>& codes = kWaitedThrough,
                  const std::vector<std::string>& rows = kAliceRows,
                  std::function<void(ImportSettles&, ImportSession&)> before = nothing) {
    return {what,
            std::move(before),
            [name, listing](ImportSettles& t, ImportSession& s) {
                return t.waitsThroughListings(s, name, listing);
            },
            codes,
            rows,
            allStored};
}

// Page 1 of alice without a next page, its count written as `count`.
std::string firstPageCounting(const std::string& count) {
    std::string page = corvane_test::alicePageJson(1, "");
    const std::string stated = "\"count\":" + std::to_string(corvane_test::kAlicePosts);
    page.replace(page.find(stated), stated.size(), "\"count\":" + count);
    return page;
}

std::vector<std::string> carolRows() {
    return {"a\\b_9",           "a\nb_9",       "a/b_9",       "a_b_9",
            "carol_profilepic", kLongId + "_8", kLongId + "_9"};
}

void ImportSettles::settles(const std::string& from, const char* to) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::vector<std::string> posts = {"1001_123", "1002_123", "1003_123", "1004_123",
                                            "1005_123", "1006_123", "1032_123", "alice_profilepic"};
    const Case cases[] = {
        {"two walks of one account at once",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             // The first run's downloads wait: it holds the account while the
             // second one resolves the same account.
             {
                 std::lock_guard<std::mutex> lock(t.script->mutex);
                 t.script->holdMedia = true;
             }
             Recorder first;
             s.facade->addSubscription("alice", allKinds(), first.callbacks());
             EXPECT_TRUE(t.mediaStartedAtLeast(1));
             Recorder second;
             s.facade->addSubscription("alice", allKinds(), second.callbacks());
             const int refused = second.waitFinish();
             t.script->release();
             const int walked = first.waitFinish();
             t.subscriptions["alice"] = first.subscription();
             EXPECT_NE(s.logText().find("another run walks this account"), std::string::npos);
             return std::vector<int>{walked, refused, t.run(s)};
         },
         {0, i2::ApplicationContext::AccountBusy, 0},
         kAliceRows,
         [](ImportSettles&, ImportSession& s) {
             EXPECT_EQ(s.sql("SELECT count(*) FROM subscriptions"), "1");
         }},

        {"second rows of one photo in an older file",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             const int added = t.run(s);
             EXPECT_TRUE(s.close());
             execSql(s.dataBaseFile(), {"DROP INDEX photos_subscription_photo",
                                        "INSERT INTO photos (subscriptionId, query, instagram_id, "
                                        "file, state) SELECT subscriptionId, query, instagram_id, "
                                        "file || '.copy', 1 FROM photos"});
             t.restart(s);
             return std::vector<int>{added, t.run(s)};
         },
         {0, 0},
         kAliceRows,
         [](ImportSettles&, ImportSession& s) {
             // The downloaded row was kept; the index now refuses a second one.
             EXPECT_EQ(s.sql("SELECT DISTINCT state FROM photos"), "0");
             EXPECT_ANY_THROW(execSql(s.dataBaseFile(),
                                      {"INSERT INTO photos (subscriptionId, instagram_id) SELECT "
                                       "subscriptionId, instagram_id FROM photos LIMIT 1"}));
         }},

        {"a refused database",
         [](ImportSettles&, ImportSession& s) {
             execSql(s.dataBaseFile(), {"CREATE TABLE photos (id INTEGER)"});
         },
         [](ImportSettles& t, ImportSession& s) { return std::vector<int>{t.run(s)}; },
         {i2::ApplicationContext::DatabaseCreateError},
         {},
         [](ImportSettles& t, ImportSession& s) {
             EXPECT_FALSE(fs::exists(s.folder.folder() / "alice"));
             EXPECT_TRUE(t.service->requests("/media/").empty());
             EXPECT_TRUE(t.service->requests("/graphql/query/").empty());
             EXPECT_EQ(s.sql("SELECT count(*) FROM sqlite_master"), "1");
         }},

        {"ids that clean to one file name, and ids too long for one",
         [](ImportSettles& t, ImportSession&) {
             t.serveAccount("321", "carol",
                            postNode("a/b_9", "c1") + "," + postNode("a\\\\b_9", "c2") + "," +
                                postNode("a\\nb_9", "c3") + "," + postNode("a_b_9", "c4") + "," +
                                postNode(kLongId + "_9", "c5") + "," +
                                postNode(kLongId + "_8", "c6"));
         },
         [](ImportSettles& t, ImportSession& s) {
             const int added = t.run(s, "carol");
             return std::vector<int>{added, t.run(s, "carol")};
         },
         {0, 0},
         carolRows(),
         [](ImportSettles&, ImportSession& s) {
             // Four files for the four ids of one cleaned name, each whole.
             const std::vector<std::string> files = corvane_test::sortedRows(
                 s.sql("SELECT file FROM photos WHERE instagram_id LIKE 'a%'"));
             EXPECT_EQ(files, (std::vector<std::string>{"carol/2020-09-13 12.26.40 a_b_9 (2).jpg",
                                                        "carol/2020-09-13 12.26.40 a_b_9 (3).jpg",
                                                        "carol/2020-09-13 12.26.40 a_b_9 (4).jpg",
                                                        "carol/2020-09-13 12.26.40 a_b_9.jpg"}));
         }},

        {"posts whose ids differ only by the account's id behind a \"_\"",
         [](ImportSettles& t, ImportSession&) {
             t.serveAccount("4242", "dave",
                            postNode("777", "d1") + "," + postNode("777_4242", "d2") + "," +
                                postNode("777_4242_4242", "d3"));
         },
         [](ImportSettles& t, ImportSession& s) {
             const int added = t.run(s, "dave");
             const std::size_t asked =
                 t.mediaRequests("d1.jpg") + t.mediaRequests("d2.jpg") + t.mediaRequests("d3.jpg");
             EXPECT_EQ(asked, 3u);
             const int again = t.run(s, "dave");
             EXPECT_EQ(
                 t.mediaRequests("d1.jpg") + t.mediaRequests("d2.jpg") + t.mediaRequests("d3.jpg"),
                 asked);
             return std::vector<int>{added, again};
         },
         {0, 0},
         {"777_4242", "777_4242_4242", "777_4242_4242_4242", "dave_profilepic"},
         nullptr},

        {"pictures cut short",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             const std::string jpeg = t.media->jpeg;
             t.answerMedia(
                 [jpeg](const std::string& name, bool thumbnail) -> boost::optional<FakeResponse> {
                     if (thumbnail) return boost::none;
                     FakeResponse cut;
                     // Whole answers with their own lengths, of pictures cut short.
                     if (name == "1001.jpg") cut.body = jpeg.substr(0, 200);
                     if (name == "1004.jpg") cut.body = jpeg.substr(0, jpeg.size() / 2);
                     if (cut.body.empty()) return boost::none;
                     return cut;
                 });
             const int cutRun = t.run(s);
             // Nothing under the photos' names, nothing half-written beside them.
             for (fs::directory_iterator entry(s.folder.folder() / "alice"), end; entry != end;
                  ++entry) {
                 const std::string name = entry->path().filename().string();
                 EXPECT_EQ(name.find("1001_123"), std::string::npos) << name;
                 EXPECT_EQ(name.find("1004_123"), std::string::npos) << name;
             }
             t.answerMedia({});
             return std::vector<int>{cutRun, t.run(s)};
         },
         {i2::ApplicationContext::DownloadsFailed, 0},
         kAliceRows,
         allStored},

        {"media missing on three runs within a day, then back",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             return t.givesNothingUp(
                 s, 0, [&t] { t.answerMissingPair(); }, [&t] { t.answerMedia({}); });
         },
         {i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed,
          i2::ApplicationContext::DownloadsFailed, 0},
         kAliceRows,
         allStored},

        {"media missing on runs over days: given up, told, asked for again",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             std::vector<int> codes = t.givesUpMissingPair(s);
             // Read whole in that run: the next reads what is new only.
             t.service->clearLog();
             codes.push_back(t.run(s));
             EXPECT_EQ(t.mediaRequests("1001.jpg"), 0u);
             EXPECT_EQ(t.mediaRequests("1004.jpg"), 0u);
             EXPECT_EQ(t.mediaPageCursors(), std::vector<std::string>{"first"});
             // Back at the service, and asked for again by the user.
             t.answerMedia({});
             codes.push_back(t.run(s, "alice", allKinds(), true));
             EXPECT_EQ(t.subscriptions["alice"]->goneCount(), 0u);
             return codes;
         },
         {i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed,
          i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::MediaGone, 0, 0},
         kAliceRows,
         allStored},

        {"an account with photos given up, removed and added again",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             std::vector<int> codes = t.givesUpMissingPair(s);
             EXPECT_TRUE(s.facade->removeSubscription(t.subscriptions["alice"]));
             t.subscriptions.clear();
             codes.push_back(t.run(s));
             codes.push_back(t.run(s));
             return codes;
         },
         {i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed,
          i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::MediaGone,
          i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed},
         kAliceRows,
         [](ImportSettles&, ImportSession& s) {
             // Every file of the account is one of its rows'.
             std::set<std::string> rowFiles;
             for (const char* column : {"file", "thumbnail_file"})
                 for (const std::string& file :
                      split(s.sql(std::string("SELECT ") + column + " FROM photos"), ','))
                     rowFiles.insert(fs::path(file).lexically_normal().string());
             const fs::path storage = s.folder.folder();
             for (fs::recursive_directory_iterator entry(storage / "alice"), end; entry != end;
                  ++entry)
                 if (fs::is_regular_file(entry->path())) {
                     EXPECT_TRUE(rowFiles.count(
                         entry->path().lexically_relative(storage).lexically_normal().string()))
                         << entry->path();
                 }
         }},

        {"a removal whose thumbnails a quit left behind",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             const int alice = t.run(s);
             const int bob = t.run(s, "bob");
             EXPECT_TRUE(s.close());
             EXPECT_GT(thumbnailsIn(s.folder.folder() / "alice"), 0u);
             // What the removal wrote before the quit: the account's rows
             // are gone, its thumbnails not yet.
             execSql(s.dataBaseFile(), {"DELETE FROM photos WHERE query = 'alice'",
                                        "DELETE FROM intervals WHERE query = 'alice'",
                                        "DELETE FROM subscriptions WHERE query = 'alice'"});
             t.restart(s);
             EXPECT_TRUE(corvane_test::eventually(
                 [&s] { return thumbnailsIn(s.folder.folder() / "alice") == 0; }));
             return std::vector<int>{alice, bob};
         },
         {0, 0},
         {"4001_456", "4002_456", "bob_profilepic"},
         [](ImportSettles&, ImportSession& s) {
             // The thumbnails of the account kept stay.
             for (const std::string& file : split(s.sql("SELECT thumbnail_file FROM photos"), ','))
                 EXPECT_TRUE(fs::is_regular_file(s.folder.folder() / file)) << file;
         }},

        {"a proxy that refuses the tunnel to the media host with 404",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             // Days apart: were its answer taken for the host's, the photos
             // would be given up.
             return t.givesNothingUp(
                 s, 2, [&t] { t.service->refuseTunnel("cdn.photos.test", 404); },
                 [&t] { t.service->refuseTunnel("cdn.photos.test", 0); });
         },
         {i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed,
          i2::ApplicationContext::DownloadsFailed, 0},
         kAliceRows,
         allStored},

        // Not read is not "no longer listed": the host's 404 on the stored
        // address of a story that has not ended is no miss.
        waitsThrough(
            "a story missing from a stories answer that cannot be read", "s1.jpg",
            [](const GraphQlCall& c) { return only(stories(c), "<html>"); }, kWaitedThrough,
            kAliceRows, [](ImportSettles& t, ImportSession&) { t.script->storyEnd = 4102444800; }),

        // Listings that look well formed but stop short, whatever they count
        // and flag: what they leave out is still at the service, and its own
        // page says so.
        waitsThrough(
            "a first page that ends before the account's count", "1004.jpg",
            [](const GraphQlCall& c) {
                return only(pageCall(c, ""), corvane_test::alicePageJson(1, ""));
            },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting 0", "1004.jpg",
            [](const GraphQlCall& c) { return only(pageCall(c, ""), firstPageCounting("0")); },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting false", "1004.jpg",
            [](const GraphQlCall& c) { return only(pageCall(c, ""), firstPageCounting("false")); },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting 0.5", "1004.jpg",
            [](const GraphQlCall& c) { return only(pageCall(c, ""), firstPageCounting("0.5")); },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting 2^32", "1004.jpg",
            [](const GraphQlCall& c) {
                return only(pageCall(c, ""), firstPageCounting("4294967296"));
            },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting 2^32 + 20", "1004.jpg",
            [](const GraphQlCall& c) {
                return only(pageCall(c, ""), firstPageCounting("4294967316"));
            },
            kStoredFromItsPage),
        waitsThrough(
            "a first page that ends early counting 2^63", "1004.jpg",
            [](const GraphQlCall& c) {
                return only(pageCall(c, ""), firstPageCounting("9223372036854775808"));
            },
            kStoredFromItsPage),
        waitsThrough(
            "a first page without posts and without a next one", "1004.jpg",
            [](const GraphQlCall& c) { return only(pageCall(c, ""), alicePosts({}, "")); },
            kStoredFromItsPage),
        waitsThrough(
            "a middle page without posts that announces the next", "1004.jpg",
            [](const GraphQlCall& c) { return only(pageCall(c, "c2"), alicePosts({}, "c3")); },
            kStoredFromItsPage),
        waitsThrough(
            "a tagged first page that says it is the last", "../t1.jpg",
            [](const GraphQlCall& c) {
                return only(tagged(c), taggedPage({{"t9", 1600000000}}, ""));
            },
            kStoredFromItsPage, withRows(kAliceRows, {"t9_123"})),
        waitsThrough(
            "an empty last tagged page", "../t1.jpg",
            [](const GraphQlCall& c) {
                const bool last = has(c, R"("after":"tc")");
                return only(tagged(c),
                            last ? taggedPage({}, "") : taggedPage({{"t9", 1600000000}}, "tc"));
            },
            kStoredFromItsPage, withRows(kAliceRows, {"t9_123"})),
        waitsThrough("highlights answered with an empty reels_media", "hi1.jpg",
                     [](const GraphQlCall& c) {
                         return only(c.queryId == corvane_test::kRelsContentQuery &&
                                         has(c, "highlight_reel_ids"),
                                     corvane_test::reels({}));
                     }),
        // Its post page asks to log in.
        waitsThrough("a multi-photo post listed without its photos", "1032.jpg",
                     [](const GraphQlCall& c) {
                         std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
                         posts.back().children.clear();
                         return only(pageCall(c, ""), alicePosts(posts, "c2"));
                     }),
        waitsThrough("a highlight pack answered with nothing", "hi1.jpg",
                     [](const GraphQlCall& c) {
                         return only(c.queryId == corvane_test::kRelsContentQuery &&
                                         has(c, "highlight_reel_ids"),
                                     "");
                     }),
        waitsThrough(
            "a tagged page without posts that announces more", "../t1.jpg",
            [](const GraphQlCall& c) { return only(tagged(c), taggedPage({}, "tc")); },
            kStoredFromItsPage),
        // Ends on its own, though every page names the same next one.
        waitsThrough(
            "tagged pages whose cursor repeats", "../t1.jpg",
            [](const GraphQlCall& c) {
                return only(tagged(c), taggedPage({{"t9", 1600000000}}, "tc"));
            },
            kStoredFromItsPage, withRows(kAliceRows, {"t9_123"})),

        {"signed media addresses that change each run",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             // 1001 (first page) and 1004 (second page) are signed anew on
             // every run; the host takes only the address of the run, and
             // none before the third.
             auto generation = std::make_shared<std::atomic<int>>(1);
             auto accepting = std::make_shared<std::atomic<bool>>(false);
             t.answerPages([generation](const GraphQlCall& call) -> boost::optional<FakeResponse> {
                 const auto has = [&call](const char* part) {
                     return call.variables.find(part) != std::string::npos;
                 };
                 if (!has(R"("id":"123","first":12)") ||
                     call.queryId == corvane_test::kTaggedQuery || has(R"("after":"c3")"))
                     return boost::none;
                 const bool second = has(R"("after":"c2")");
                 std::string page =
                     corvane_test::alicePageJson(second ? 2 : 1, second ? "c3" : "c2");
                 const std::string name = second ? "?1004.jpg\"" : "?1001.jpg\"";
                 page.replace(page.find(name), name.size(),
                              name.substr(0, name.size() - 1) +
                                  "&sig=" + std::to_string(generation->load()) + "\"");
                 return FakeResponse::json(page);
             });
             t.answerMedia(
                 [generation, accepting](const std::string& name,
                                         bool thumbnail) -> boost::optional<FakeResponse> {
                     if (thumbnail) return boost::none;
                     for (const std::string signedName : {"1001.jpg", "1004.jpg"}) {
                         if (name.rfind(signedName, 0) != 0) continue;
                         if (*accepting &&
                             name == signedName + "&sig=" + std::to_string(generation->load()))
                             return boost::none;
                         return FakeResponse::html("expired", 403);
                     }
                     return boost::none;
                 });
             std::vector<int> codes;
             codes.push_back(t.run(s));
             *generation = 2;
             codes.push_back(t.run(s));
             *generation = 3;
             *accepting = true;
             codes.push_back(t.run(s));
             // Each always with the address its page gave in that run: the
             // walk reads on until it has met every waiting photo.
             for (const char* name : {"1001.jpg&sig=1", "1001.jpg&sig=2", "1001.jpg&sig=3",
                                      "1004.jpg&sig=1", "1004.jpg&sig=2", "1004.jpg&sig=3"})
                 EXPECT_EQ(t.mediaRequests(name), 1u) << name;
             return codes;
         },
         {i2::ApplicationContext::DownloadsFailed, i2::ApplicationContext::DownloadsFailed, 0},
         kAliceRows,
         [](ImportSettles&, ImportSession& s) {
             EXPECT_EQ(s.sql("SELECT DISTINCT state FROM photos"), "0");
             EXPECT_EQ(s.sql("SELECT media_url FROM photos WHERE instagram_id = '1001_123'"),
                       "https://cdn.photos.test/media/?1001.jpg&sig=3");
         }},

        {"a failed download retried without walking past its page",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             t.answerMedia(
                 [](const std::string& name, bool thumbnail) -> boost::optional<FakeResponse> {
                     if (thumbnail || name != "1001.jpg") return boost::none;
                     return FakeResponse::html("busy", 503);
                 });
             const int failed = t.run(s);
             t.answerMedia({});
             t.service->clearLog();
             const int retried = t.run(s);
             EXPECT_EQ(t.mediaRequests("1001.jpg"), 1u);
             EXPECT_EQ(t.mediaPageCursors(), std::vector<std::string>{"first"});
             return std::vector<int>{failed, retried};
         },
         {i2::ApplicationContext::DownloadsFailed, 0},
         kAliceRows,
         nothing},

        {"a thumbnail led from https to http",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             t.answerMedia(
                 [](const std::string& name, bool thumbnail) -> boost::optional<FakeResponse> {
                     if (!thumbnail || name != "1032.jpg") return boost::none;
                     return FakeResponse::html("", 302).header(
                         "Location", "http://cdn.photos.test/media/?1032.jpg");
                 });
             const int added = t.run(s);
             // Nothing was sent to the plain address: every tunnel asked for
             // is an https one.
             for (const std::string& target : t.service->tunnels())
                 EXPECT_EQ(target.substr(target.size() - 4), ":443") << target;
             return std::vector<int>{added};
         },
         {0},
         kAliceRows,
         nothing},

        {"a deleted account",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             const int added = t.run(s);
             t.service->handle("/alice/", [](const corvane_test::FakeRequest&) {
                 return FakeResponse::html("<html>Page not found</html>", 404);
             });
             t.answerPages([](const GraphQlCall& call) -> boost::optional<FakeResponse> {
                 if (call.variables.find("123") == std::string::npos) return boost::none;
                 return FakeResponse::json("{}", 404);
             });
             return std::vector<int>{added, t.run(s)};
         },
         {0, 9},
         kAliceRows,
         nothing},

        {"the extra kinds off",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             i2::SubscriptionFilters postsOnly;
             postsOnly.downloadStories = 0;
             postsOnly.downloadHighlights = 0;
             return std::vector<int>{t.run(s, "alice", postsOnly)};
         },
         {0},
         posts,
         [](ImportSettles&, ImportSession& s) {
             EXPECT_TRUE(fs::is_directory(s.folder.folder() / "alice"));
             for (const char* kind : {"story", "highlights", "tagged"})
                 EXPECT_FALSE(fs::exists(s.folder.folder() / "alice" / kind)) << kind;
         }},

        {"a run killed with its downloads in flight",
         nothing,
         [](ImportSettles& t, ImportSession& s) {
             // The child imports into this folder; this session lets go of the
             // database so that the child can take it.
             EXPECT_TRUE(s.close());
             {
                 std::lock_guard<std::mutex> lock(t.script->mutex);
                 t.script->holdMedia = true;
             }
             const std::string folderVariable =
                 std::string(kChildFolder) + "=" + s.folder.folder().string();
             const std::string portVariable =
                 std::string(kChildPort) + "=" + std::to_string(t.service->proxyPort());
             std::vector<char*> environment;
             for (char** variable = environ; *variable; ++variable)
                 environment.push_back(*variable);
             environment.push_back(const_cast<char*>(folderVariable.c_str()));
             environment.push_back(const_cast<char*>(portVariable.c_str()));
             environment.push_back(nullptr);
             const std::string filter = "--gtest_filter=ImportSettlesChild.*";
             char* arguments[] = {const_cast<char*>("/proc/self/exe"),
                                  const_cast<char*>(filter.c_str()), nullptr};
             pid_t child = -1;
             EXPECT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments,
                                   environment.data()),
                       0);
             EXPECT_TRUE(t.mediaStartedAtLeast(3));
             ::kill(child, SIGKILL);
             int status = 0;
             ::waitpid(child, &status, 0);
             EXPECT_TRUE(WIFSIGNALED(status));
             t.script->release();
             // What a kill during a photo's tag rewrite leaves beside it.
             fs::create_directories(s.folder.folder() / "alice");
             std::ofstream((s.folder.folder() / "alice" /
                            ("2020-09-13 12.31.40 1001_123.jpg.tmp" + std::to_string(child) + "-0"))
                               .string())
                 << "half";
             t.restart(s);
             return std::vector<int>{t.run(s)};
         },
         {0},
         kAliceRows,
         [](ImportSettles&, ImportSession& s) {
             EXPECT_EQ(s.sql("SELECT DISTINCT state FROM photos"), "0");
             EXPECT_EQ(s.sql("SELECT count(*) FROM subscriptions"), "1");
         }},
    };

    const auto named = [&cases](const std::string& what) {
        return std::find_if(std::begin(cases), std::end(cases),
                            [&what](const Case& c) { return what == c.what; });
    };
    const Case* first = named(from);
    const Case* last = to ? named(to) : std::end(cases);
    ASSERT_TRUE(first < last) << from;
    for (const Case& c : std::vector<Case>(first, last)) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        c.before(*this, session);
        const bool loaded = session.load();
        EXPECT_EQ(loaded, c.codes.front() < 15 || c.codes.front() > 19);
        EXPECT_EQ(c.runs(*this, session), c.codes);
        script->release();
        ASSERT_TRUE(session.close());
        if (!loaded) {
            if (c.check) c.check(*this, session);
            continue;
        }
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(c.rows));
        expectSettled(session);
        if (c.check) c.check(*this, session);
    }
}

TEST_F(ImportSettles, EveryPhotoOnceWholeInItsOwnFileAndEveryRunEnds) {
    settles("two walks of one account at once",
            "a story missing from a stories answer that cannot be read");
}

// What a listing leaves out, or could not be read for, is still at the
// service: it waits, and is stored once a listing or its own page gives it.
TEST_F(ImportSettles, WhatAListingLeavesOutWaitsAndIsStored) {
    settles("a story missing from a stories answer that cannot be read",
            "signed media addresses that change each run");
}

TEST_F(ImportSettles, MediaAddressesAccountsAndEndedRunsSettle) {
    settles("signed media addresses that change each run", nullptr);
}

// A suite of its own, so that it runs beside the table above.
class ImportSettlesOverDays : public ImportSettles {};

// A waiting photo that left the account (its post deleted or no longer
// tagging the account, its story ended, its highlight emptied) is never
// listed again, and its own source says so: the post's own page, the
// story's end, the highlight's own answer. Runs on which the source says so
// count the media host's "not found" on its stored address as misses; over
// three days the photo is given up and the updates end as done reading only
// the first page, also when the account's count never agrees with its
// listing. Listed again further down with its host answering, it is stored
// by the next day's whole read, without the user's "Try again".
TEST_F(ImportSettlesOverDays, APhotoThatLeftIsGivenUpAndOneThatComesBackIsStored) {
    using corvane_test::Post;
    // alice's pages without 1004, counting `count` posts.
    const auto withoutPost = [](int count) {
        return [count](const GraphQlCall& call) -> boost::optional<FakeResponse> {
            if (pageCall(call, "c2"))
                return FakeResponse::json(
                    alicePosts({{"1005", 1500000200, Post::VideoWithoutUrl, {}}}, "c3", count));
            const bool first = pageCall(call, "");
            if (!first && !pageCall(call, "c3")) return boost::none;
            return FakeResponse::json(
                alicePosts(corvane_test::alicePage(first ? 1 : 3), first ? "c2" : "", count));
        };
    };
    const struct {
        const char* what;
        std::string media;
        std::function<boost::optional<FakeResponse>(const GraphQlCall&)> left;
        // What the script says while the photo is away.
        std::function<void(corvane_test::Script&, bool)> away;
        // A post of the media pages: the runs read every page while it waits.
        bool onPages;
    } cases[] = {
        {"a post deleted on the second page", "1004.jpg",
         withoutPost(corvane_test::kAlicePosts - 1),
         [](corvane_test::Script& script, bool away) {
             if (away)
                 script.deletedPosts.insert("1004");
             else
                 script.deletedPosts.clear();
         },
         true},
        // The account counts a post it never lists.
        {"a post deleted while the count stays one above the listing", "1004.jpg",
         withoutPost(corvane_test::kAlicePosts),
         [](corvane_test::Script& script, bool away) {
             if (away)
                 script.deletedPosts.insert("1004");
             else
                 script.deletedPosts.clear();
         },
         true},
        {"a photo removed from its multi-photo post", "1032.jpg",
         [](const GraphQlCall& call) -> boost::optional<FakeResponse> {
             std::vector<Post> posts = corvane_test::alicePage(1);
             posts.back().children = {"1031"};
             return only(pageCall(call, ""), alicePosts(posts, "c2"));
         },
         [](corvane_test::Script& script, bool away) {
             script.sidecarChildren =
                 away ? std::vector<std::string>{"1031"} : std::vector<std::string>{};
         },
         true},
        {"a story that ended", "s1.jpg",
         [](const GraphQlCall& call) -> boost::optional<FakeResponse> {
             if (!stories(call)) return boost::none;
             return FakeResponse::json(corvane_test::reels({}));
         },
         nullptr, false},
        {"a post that no longer tags the account", "../t1.jpg",
         [](const GraphQlCall& call) -> boost::optional<FakeResponse> {
             if (!tagged(call)) return boost::none;
             return FakeResponse::json(taggedPage({}, ""));
         },
         [](corvane_test::Script& script, bool away) { script.untagged = away; }, false},
        {"a highlight emptied", "hi1.jpg",
         [](const GraphQlCall& call) -> boost::optional<FakeResponse> {
             if (call.queryId != corvane_test::kRelsContentQuery ||
                 !has(call, "highlight_reel_ids"))
                 return boost::none;
             return FakeResponse::json(
                 corvane_test::reels({{"h1", ""}, {"h2", corvane_test::storyItem("hi2", true)}}));
         },
         nullptr, false},
    };
    const std::int64_t hour = 3600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        const std::string name = c.media;
        const auto answer = [this, name](int status) { answerMediaWith(name, status); };
        answer(503);
        ASSERT_EQ(run(session), i2::ApplicationContext::DownloadsFailed);
        const auto mark = [&](bool away) {
            if (!c.away) return;
            std::lock_guard<std::mutex> lock(script->mutex);
            c.away(*script, away);
        };
        const auto leave = [&] {
            answerPages(c.left);
            mark(true);
            answer(404);
        };
        const auto comeBack = [&] {
            answerPages({});
            mark(false);
            answerMedia({});
        };
        // The time of the last whole read outlives the program.
        const auto restartNow = [&] {
            ASSERT_TRUE(session.close());
            restart(session);
            useClock(session, now);
        };
        const std::vector<std::string> whole{"first", "c2", "c3"};
        const std::vector<std::string> first{"first"};
        const std::vector<std::string> waiting = c.onPages ? whole : first;
        const int failed = i2::ApplicationContext::DownloadsFailed;
        const struct {
            std::int64_t hours;
            std::function<void()> before;
            int code;
            std::vector<std::string> pages;
            std::size_t asked;
            std::size_t gone;
        } steps[] = {
            // Misses an hour, two days and three days after the failure.
            {1, leave, failed, waiting, 1, 0},
            {48, nullptr, failed, waiting, 1, 0},
            {73, nullptr, i2::ApplicationContext::MediaGone, waiting, 1, 1},
            {73, restartNow, 0, first, 0, 1},
            // Back at the service: the whole read of the day after stores it.
            {96, comeBack, 0, first, 0, 1},
            {97, nullptr, 0, whole, 1, 0},
            {97, restartNow, 0, first, 0, 0},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.hours);
            if (step.before) step.before();
            *now = start + step.hours * hour;
            service->clearLog();
            EXPECT_EQ(run(session), step.code);
            EXPECT_EQ(mediaPageCursors(), step.pages);
            EXPECT_EQ(mediaRequests(name), step.asked);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), step.gone);
        }
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(kAliceRows));
        EXPECT_EQ(session.sql("SELECT DISTINCT state FROM photos"), "0");
        expectSettled(session);
    }
}

// alice's pages without post 1004.
boost::optional<FakeResponse> pagesWithout1004(const GraphQlCall& call);

// Who spoke is told by the connection the answer came over, never by marks
// in its head: a delivery network in front of the service marks every
// answer of the post host, of the media host or of both, and a photo that
// left is still given up after three days and the account settles, whether
// the import reaches the service directly, through tinyproxy's CONNECT
// tunnel or through dante's SOCKS5. A proxy's refusal of the tunnel to the
// media host gives nothing up over four days, and the photo is stored once
// the tunnel opens.
TEST_F(ImportSettlesOverDays, MarksOfADeliveryNetworkNeverHideTheServicesWord) {
    using corvane_test::ServiceRoute;
    corvane_test::ServiceRoutes routes(*service);
    const corvane_test::HeaderList via = {{"Via", "1.1 varnish"}};
    const corvane_test::HeaderList cache = {{"X-Cache", "HIT from cache-x"}};
    const corvane_test::HeaderList none;
    enum Kind { deletedPost, endedStory, untaggedPost, refusedTunnel };
    const struct {
        Kind kind;
        ServiceRoute route;
        corvane_test::HeaderList postHost;
        corvane_test::HeaderList mediaHost;
    } cases[] = {
        {deletedPost, ServiceRoute::direct, via, none},
        {deletedPost, ServiceRoute::connectTunnel, none, cache},
        {deletedPost, ServiceRoute::socks5, cache, via},
        {endedStory, ServiceRoute::direct, cache, cache},
        {endedStory, ServiceRoute::connectTunnel, via, via},
        {endedStory, ServiceRoute::socks5, none, via},
        {untaggedPost, ServiceRoute::direct, none, via},
        {untaggedPost, ServiceRoute::connectTunnel, cache, none},
        {untaggedPost, ServiceRoute::socks5, via, cache},
        {refusedTunnel, ServiceRoute::connectTunnel, via, via},
        {refusedTunnel, ServiceRoute::socks5, cache, cache},
    };
    const char* const kinds[] = {"a deleted post", "an ended story", "an untagged post",
                                 "a refused tunnel to the media host"};
    const std::string names[] = {"1004.jpg", "s1.jpg", "../t1.jpg", "1001.jpg"};
    const int failed = i2::ApplicationContext::DownloadsFailed;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kinds[c.kind]) + ", " + corvane_test::describe(c.route) +
                     ", marks on the post host: " + std::to_string(c.postHost.size()) +
                     ", on the media host: " + std::to_string(c.mediaHost.size()));
        startAfresh();
        service->markAnswers("www.photos.test", c.postHost);
        service->markAnswers("cdn.photos.test", c.mediaHost);
        ImportSession session(*service);
        routes.take(c.route, *session.facade->httpContext().connectionSettings());
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        const std::string name = names[c.kind];
        answerMediaWith(name, 503);
        ASSERT_EQ(run(session), failed) << routes.logs();
        // The photo leaves the service, or the proxy refuses its host.
        switch (c.kind) {
            case deletedPost:
                answerPages(pagesWithout1004);
                break;
            case endedStory:
                answerPages([](const GraphQlCall& call) -> boost::optional<FakeResponse> {
                    if (!stories(call)) return boost::none;
                    return FakeResponse::json(corvane_test::reels({}));
                });
                break;
            case untaggedPost:
                answerPages([](const GraphQlCall& call) -> boost::optional<FakeResponse> {
                    if (!tagged(call)) return boost::none;
                    return FakeResponse::json(taggedPage({}, ""));
                });
                break;
            case refusedTunnel:
                service->refuseTunnel("cdn.photos.test", 404);
                break;
        }
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            if (c.kind == deletedPost) script->deletedPosts.insert("1004");
            script->untagged = c.kind == untaggedPost;
        }
        if (c.kind != refusedTunnel) answerMediaWith(name, 404);
        const bool leaves = c.kind != refusedTunnel;
        const struct {
            std::int64_t hours;
            int code;
            std::size_t gone;
        } steps[] = {
            {1, failed, 0},
            {48, failed, 0},
            {73, leaves ? int(i2::ApplicationContext::MediaGone) : failed, leaves ? 1u : 0u},
            {97, leaves ? 0 : failed, leaves ? 1u : 0u},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.hours);
            *now = start + step.hours * 3600;
            EXPECT_EQ(run(session), step.code);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), step.gone);
        }
        if (!leaves) {
            service->refuseTunnel("cdn.photos.test", 0);
            answerMedia({});
            *now = start + 98 * 3600;
            EXPECT_EQ(run(session), 0);
        }
        // The route was taken: only the proxies hand tunnels on to the
        // service's own proxy listener.
        EXPECT_EQ(service->tunnels().empty(), c.route == ServiceRoute::direct);
        routes.leave(*session.facade->httpContext().connectionSettings());
        service->markAnswers("www.photos.test", none);
        service->markAnswers("cdn.photos.test", none);
        answerPages({});
        answerMedia({});
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->deletedPosts.clear();
            script->untagged = false;
        }
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(kAliceRows));
        EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE state != 0"), leaves ? "1" : "0");
        expectSettled(session);
    }
}

// Only the address asked for speaks for itself, and only inside TLS: a
// waiting photo the service still lists, whose media address redirects to
// another host of the service that knows no such path, or along a chain on
// the media host to its "not found", is never given up over four days,
// whether the import reaches the service directly, through tinyproxy's
// CONNECT tunnel or through dante's SOCKS5; nor is one whose listing gives
// a plain address that a local server standing in for a captive portal
// answers "not found" on the direct route. Each is stored once its address
// works.
TEST_F(ImportSettlesOverDays, ANotFoundAfterARedirectOrOverPlainHttpGivesNothingUp) {
    using corvane_test::ServiceRoute;
    corvane_test::ServiceRoutes routes(*service);
    corvane_test::Nginx portal;
    const std::string plainAddress =
        "http://cdn.photos.test:" + std::to_string(portal.port()) + "/media/?1004.jpg";
    enum Kind { toAnotherHost, alongAChain, plainHttp };
    const struct {
        Kind kind;
        ServiceRoute route;
    } cases[] = {
        {toAnotherHost, ServiceRoute::direct},      {toAnotherHost, ServiceRoute::connectTunnel},
        {toAnotherHost, ServiceRoute::socks5},      {alongAChain, ServiceRoute::direct},
        {alongAChain, ServiceRoute::connectTunnel}, {alongAChain, ServiceRoute::socks5},
        {plainHttp, ServiceRoute::direct},
    };
    const char* const kinds[] = {"a redirect to another host", "a chain on the media host",
                                 "a plain address"};
    const int failed = i2::ApplicationContext::DownloadsFailed;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kinds[c.kind]) + ", " + corvane_test::describe(c.route));
        startAfresh();
        ImportSession session(*service);
        routes.take(c.route, *session.facade->httpContext().connectionSettings());
        ASSERT_TRUE(session.load());
        const Kind kind = c.kind;
        const std::vector<int> codes = givesNothingUp(
            session, 2,
            [&] {
                if (kind == plainHttp) {
                    const std::string plain = plainAddress;
                    answerPages([plain](const GraphQlCall& call) -> boost::optional<FakeResponse> {
                        if (!pageCall(call, "c2")) return boost::none;
                        std::string page = corvane_test::alicePageJson(2, "c3");
                        const std::string stored = corvane_test::mediaUrl("1004.jpg");
                        page.replace(page.find(stored), stored.size(), plain);
                        return FakeResponse::json(page);
                    });
                    return;
                }
                answerMedia([kind](const std::string& name,
                                   bool thumbnail) -> boost::optional<FakeResponse> {
                    if (thumbnail) return boost::none;
                    if (kind == toAnotherHost && name == "1004.jpg")
                        return FakeResponse::html("", 302).header(
                            "Location", "https://www.photos.test/nowhere/1004.jpg");
                    const std::map<std::string, std::string> chain = {
                        {"1004.jpg", "/media/?hop-1004.jpg"},
                        {"hop-1004.jpg", "https://cdn.photos.test/media/?gone-1004.jpg"}};
                    const auto hop = chain.find(name);
                    if (hop != chain.end())
                        return FakeResponse::html("", 302).header("Location", hop->second);
                    if (name == "gone-1004.jpg") return FakeResponse::html("gone", 404);
                    return boost::none;
                });
            },
            [&] {
                answerPages({});
                answerMedia({});
            });
        EXPECT_EQ(codes, std::vector<int>({failed, failed, failed, 0})) << routes.logs();
        // The "not found" came from where the case says.
        switch (c.kind) {
            case toAnotherHost:
                EXPECT_FALSE(service->requests("/nowhere/1004.jpg").empty());
                break;
            case alongAChain:
                EXPECT_GE(mediaRequests("gone-1004.jpg"), 3u);
                break;
            case plainHttp:
                EXPECT_NE(portal.logLine("/media/?1004.jpg"), "");
                break;
        }
        routes.leave(*session.facade->httpContext().connectionSettings());
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(kAliceRows));
        EXPECT_EQ(session.sql("SELECT DISTINCT state FROM photos"), "0");
        expectSettled(session);
    }
}

// A suite of its own, so that it runs beside the others.
class ImportSettlesOnItsOwnWord : public ImportSettles {
public:
    // The media name a row's stored address names, without the "page-" of
    // the addresses the posts' own pages give.
    std::string picture(ImportSession& session, const std::string& row) const {
        std::string url =
            session.sql("SELECT media_url FROM photos WHERE instagram_id = '" + row + "'");
        url = url.substr(url.find('?') + 1);
        return url.rfind("page-", 0) == 0 ? url.substr(5) : url;
    }
};

// alice's first page with post 1003 holding `children`, in that order.
std::string firstPageHolding(const std::vector<std::string>& children) {
    std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
    posts.back().children = children;
    return alicePosts(posts, "c2");
}
// The own page of post 1003 holding `children`, in that order.
FakeResponse sidecarPage(const std::vector<std::string>& children) {
    return FakeResponse::json(corvane_test::postPageJson(
        {"1003", 1600000100, corvane_test::Post::Sidecar, children}, false));
}
// alice's pages without post 1004.
boost::optional<FakeResponse> pagesWithout1004(const GraphQlCall& call) {
    using corvane_test::Post;
    if (pageCall(call, "c2"))
        return FakeResponse::json(
            alicePosts({{"1005", 1500000200, Post::VideoWithoutUrl, {}}}, "c3"));
    return boost::none;
}

// A waiting photo the service still has, while answers come that say
// nothing of it (another post's page, reached directly or through a
// redirect, a proxy's refusal of the tunnel to the media host) or list the photos
// of its post in another order or without the first: over runs spanning
// four days it is never given up, it is stored once the service answers
// again, and every row holds its own picture.
TEST_F(ImportSettlesOnItsOwnWord, NoPhotoTheServiceStillHasIsGivenUpOrTakenForAnother) {
    using corvane_test::Post;
    const auto redirectTo = [](const std::string& shortcode) {
        return FakeResponse::html("", 301).header(
            "Location", "https://www.photos.test/p/" + shortcode + "/?__a=1");
    };
    struct Case {
        const char* what;
        // Answers 503 on the first run, so that its row waits.
        std::string waiting;
        // The service on the runs `hours` after the first, by step.
        std::function<void(ImportSettlesOnItsOwnWord&, std::size_t)> meanwhile;
        std::vector<std::int64_t> hours;
        // The pictures of rows, by id.
        std::map<std::string, std::string> pictures;
        // The rows were written by an older program, which kept no photo's
        // own id.
        bool olderRows = false;
    };
    const std::vector<std::int64_t> days = {1, 48, 74, 75};
    const Case cases[] = {
        {"the second photo of a post waits, its photos listed in another order",
         "1032.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages([](const GraphQlCall& c) {
                 return only(pageCall(c, ""), firstPageHolding({"1032", "1031"}));
             });
             t.service->handle("/p/S1003/", [](const corvane_test::FakeRequest&) {
                 return sidecarPage({"1032", "1031"});
             });
         },
         days,
         {{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}}},
        {"the first photo of a post waits, its photos listed in another order",
         "1031.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages([](const GraphQlCall& c) {
                 return only(pageCall(c, ""), firstPageHolding({"1032", "1031"}));
             });
         },
         days,
         {{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}}},
        {"the first photo of a post waits, its page lists its photos in another order",
         "1031.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages(
                 [](const GraphQlCall& c) { return only(pageCall(c, ""), firstPageHolding({})); });
             t.service->handle("/p/S1003/", [](const corvane_test::FakeRequest&) {
                 return sidecarPage({"1032", "1031"});
             });
         },
         days,
         {{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}}},
        // Told by its address, which is the same as stored.
        {"an older program's row of the first photo, the second waits, its photos listed "
         "in another order",
         "1032.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages([](const GraphQlCall& c) {
                 return only(pageCall(c, ""), firstPageHolding({"1032", "1031"}));
             });
         },
         days,
         {{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}},
         true},
        // Addresses signed anew: told as the one photo no other row holds.
        {"an older program's row of the first photo waits, its photos listed in another order "
         "at addresses signed anew",
         "1031.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages([](const GraphQlCall& c) {
                 return only(pageCall(c, ""), firstPageHolding({"1032", "1031"}));
             });
             std::lock_guard<std::mutex> lock(t.script->mutex);
             t.script->resigned = "1031.jpg";
         },
         days,
         {{"1003_123", "1031.jpg&sig=2"}, {"1032_123", "1032.jpg"}},
         true},
        {"the second photo of a post waits, the first deleted at the service",
         "1032.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages([](const GraphQlCall& c) {
                 return only(pageCall(c, ""), firstPageHolding({"1032"}));
             });
             t.service->handle("/p/S1003/", [](const corvane_test::FakeRequest&) {
                 return sidecarPage({"1032"});
             });
         },
         days,
         {{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}}},
        {"a waiting post's page redirects to a post of several photos",
         "1004.jpg",
         [redirectTo](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages(pagesWithout1004);
             t.answerMediaWith("1004.jpg", 404);
             t.service->handle("/p/S1003/", [](const corvane_test::FakeRequest&) {
                 return sidecarPage({"1031", "1032"});
             });
             t.service->handle("/p/S1004/", [redirectTo](const corvane_test::FakeRequest&) {
                 return redirectTo("S1003");
             });
         },
         days,
         {{"1004_123", "1004.jpg"}}},
        {"a waiting tagged post's page is another post's, which tags another user",
         "../t1.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages(
                 [](const GraphQlCall& c) { return only(tagged(c), taggedPage({}, "")); });
             t.answerMediaWith("../t1.jpg", 404);
             t.service->handle("/p/S../t1/", [](const corvane_test::FakeRequest&) {
                 return FakeResponse::json(corvane_test::postPageJson(
                     {"1001", 1600000300, corvane_test::Post::Photo, {}}, false));
             });
         },
         days,
         {{"../t1_123", "../t1.jpg"}}},
        // The post's page says it is gone, yet the media host was never
        // asked: its "not found" is no miss.
        {"a deleted post whose media host's tunnel the proxy refuses with 404",
         "1004.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t) {
             t.answerPages(pagesWithout1004);
             t.service->refuseTunnel("cdn.photos.test", 404);
             std::lock_guard<std::mutex> lock(t.script->mutex);
             t.script->deletedPosts.insert("1004");
         },
         days,
         {{"1004_123", "1004.jpg"}}},
        // An old miss, the post page finding the photo, then a few hours of
        // the service's own 404: too few to give it up.
        {"a post page finds the photo between misses",
         "1004.jpg",
         [](ImportSettlesOnItsOwnWord& t, std::size_t step) {
             t.answerPages(pagesWithout1004);
             const bool found = step == 1;
             // At the address the listing gave and at the one its page gives.
             t.answerMedia(
                 [found](const std::string& name, bool thumbnail) -> boost::optional<FakeResponse> {
                     if (thumbnail || (name != "1004.jpg" && name != "page-1004.jpg"))
                         return boost::none;
                     return FakeResponse::html("no", found ? 503 : 404);
                 });
             std::lock_guard<std::mutex> lock(t.script->mutex);
             if (found)
                 t.script->deletedPosts.clear();
             else
                 t.script->deletedPosts.insert("1004");
         },
         {1, 2, 74, 75},
         {{"1004_123", "1004.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        answerMediaWith(c.waiting, 503);
        EXPECT_EQ(run(session), i2::ApplicationContext::DownloadsFailed);
        if (c.olderRows) {
            ASSERT_TRUE(session.close());
            execSql(session.dataBaseFile(), {"UPDATE photos SET photo_id = NULL"});
            restart(session);
            useClock(session, now);
        }
        for (std::size_t step = 0; step < c.hours.size(); ++step) {
            SCOPED_TRACE(c.hours[step]);
            c.meanwhile(*this, step);
            *now = start + c.hours[step] * 3600;
            EXPECT_NE(run(session), i2::ApplicationContext::MediaGone);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), 0u);
        }
        // The service as it was.
        corvane_test::installScript(*service, script, media);
        service->refuseTunnel("cdn.photos.test", 0);
        answerPages({});
        answerMedia({});
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->deletedPosts.clear();
        }
        *now = start + 97 * 3600;
        EXPECT_EQ(run(session), 0);
        EXPECT_EQ(subscriptions["alice"]->goneCount(), 0u);
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(kAliceRows));
        EXPECT_EQ(session.sql("SELECT DISTINCT state FROM photos"), "0");
        for (const auto& row : c.pictures) EXPECT_EQ(picture(session, row.first), row.second);
        EXPECT_EQ(session.sql("SELECT photo_id FROM photos WHERE instagram_id = '1003_123'"),
                  "1031");
        expectSettled(session);
    }
}

// Post 1003 shown as a post of one photo, with its own id and the picture
// of its photo `left`: on alice's first page, and on its own page at the
// same address.
std::string firstPageShowingAlone(const std::string& left) {
    std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
    posts.back() = {"1003", 1600000100, corvane_test::Post::Photo, {}, left};
    return alicePosts(posts, "c2");
}
FakeResponse alonePage(const std::string& left) {
    std::string page = corvane_test::postPageJson(
        {"1003", 1600000100, corvane_test::Post::Photo, {}, left}, false);
    for (std::size_t at = page.find("page-"); at != std::string::npos; at = page.find("page-"))
        page.erase(at, 5);
    return FakeResponse::json(page);
}

// A step of a run over days: its hour, its code, the photos given up.
struct DayRun {
    std::int64_t hours;
    int code;
    std::size_t gone;
};

// A multi-photo post cut down to one photo, which the service then shows as
// a post of one photo (its id and one picture): each row keeps its own
// picture. The photo left is stored, waiting or not, also one no row held
// (the post's photos deleted and another added), as a photo of its own; the
// photo no longer shown is given up after three days of the service's own
// word; the account settles. Shown with its photos again, the post's photo
// stored alone is met by its own id. The photo left is met by its picture
// wherever the listing puts the signature of its address.
TEST_F(ImportSettlesOnItsOwnWord, APostCutToOnePhotoKeepsEachPhotosOwnPicture) {
    const int failed = i2::ApplicationContext::DownloadsFailed;
    const int gone = i2::ApplicationContext::MediaGone;
    const std::vector<DayRun> givenUp = {
        {1, failed, 0}, {48, failed, 0}, {73, gone, 1}, {97, 0, 1}};
    const struct {
        const char* what;
        std::string waiting;
        std::string left;
        std::vector<DayRun> runs;
        // The row left unstored ("" for none).
        std::string unstored;
        // The photos the post then shows again, by their ids (none: it
        // does not).
        std::vector<std::string> regrown = {};
        // The listing signs the address in front of the picture's name.
        bool signInFront = false;
    } cases[] = {
        {"the first photo waits, the second is left", "1031.jpg", "1032", givenUp, "1003_123"},
        {"the second photo waits and is left", "1032.jpg", "1032", {{1, 0, 0}, {25, 0, 0}}, ""},
        {"the second photo waits and is left, signed in front of its name",
         "1032.jpg",
         "1032",
         {{1, 0, 0}, {25, 0, 0}},
         "",
         {},
         true},
        {"the first photo waits and is left", "1031.jpg", "1031", {{1, 0, 0}, {25, 0, 0}}, ""},
        {"the first photo waits, both deleted and another added", "1031.jpg", "1033", givenUp,
         "1003_123"},
        {"the second photo waits, both deleted and another added, later one more",
         "1032.jpg",
         "1033",
         givenUp,
         "1032_123",
         {"1033", "1034"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        answerMediaWith(c.waiting, 503);
        ASSERT_EQ(run(session), failed);
        const std::string left = c.left;
        answerPages([left](const GraphQlCall& call) {
            return only(pageCall(call, ""), firstPageShowingAlone(left));
        });
        service->handle("/p/S1003/",
                        [left](const corvane_test::FakeRequest&) { return alonePage(left); });
        // The listing gives the photo left at an address signed anew, and the
        // one stored before has expired; the photo no longer shown is gone
        // at the media host too.
        const std::string waiting = c.waiting;
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->resigned = left + ".jpg";
            script->signInFront = c.signInFront;
        }
        const bool inFront = c.signInFront;
        const auto signedAnew = [inFront](const std::string& name) {
            return inFront ? "sig=2&" + name : name + "&sig=2";
        };
        answerMedia([left, waiting](const std::string& name,
                                    bool thumbnail) -> boost::optional<FakeResponse> {
            if (thumbnail) return boost::none;
            if (name == left + ".jpg") return FakeResponse::html("expired", 403);
            if (name == waiting) return FakeResponse::html("gone", 404);
            return boost::none;
        });
        for (const DayRun& step : c.runs) {
            SCOPED_TRACE(step.hours);
            *now = start + step.hours * 3600;
            EXPECT_EQ(run(session), step.code);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), step.gone);
        }
        const std::vector<std::string> regrown = c.regrown;
        if (!regrown.empty()) {
            // First on the page, so that a run that stops at the first stored
            // post meets it.
            answerPages([regrown](const GraphQlCall& call) {
                std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
                posts.back().children = regrown;
                std::rotate(posts.begin(), posts.end() - 1, posts.end());
                return only(pageCall(call, ""), alicePosts(posts, "c2"));
            });
            *now = start + (c.runs.back().hours + 24) * 3600;
            EXPECT_EQ(run(session), 0);
        }
        ASSERT_TRUE(session.close());
        // A photo no row held has a row of its own beside the post's.
        std::vector<std::string> added;
        std::vector<std::string> rows;
        for (const std::string& row :
             corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")))
            (row.rfind("1003_123_", 0) == 0 ? added : rows).push_back(row);
        // The photo left keeps the row it was stored in alone.
        std::vector<std::string> expected = kAliceRows;
        for (const std::string& child : regrown)
            if (child != left) expected.push_back(child + "_123");
        EXPECT_EQ(rows, sorted(expected));
        const bool gained = left == "1033";
        EXPECT_EQ(added.size(), gained ? 1u : 0u);
        for (const std::string& row : added) {
            EXPECT_EQ(picture(session, row), signedAnew("1033.jpg"));
            EXPECT_EQ(session.sql("SELECT ifnull(photo_id, '') FROM photos WHERE instagram_id = '" +
                                  row + "'"),
                      regrown.empty() ? "" : "1033");
        }
        // Each row its own picture: the photo left that waited at the address
        // the listing gave it.
        const bool leftWaited = c.waiting == left + ".jpg";
        for (const auto& own :
             std::map<std::string, std::string>{{"1003_123", "1031.jpg"}, {"1032_123", "1032.jpg"}})
            EXPECT_EQ(picture(session, own.first),
                      leftWaited && own.second == waiting ? signedAnew(own.second) : own.second)
                << own.first;
        EXPECT_EQ(session.sql("SELECT photo_id FROM photos WHERE instagram_id = '1003_123'"),
                  "1031");
        EXPECT_EQ(session.sql("SELECT instagram_id FROM photos WHERE state != 0"), c.unstored);
        expectSettled(session);
    }
}

// Two waiting photos of a multi-photo post whose addresses show one
// picture, and then the post shown as that one photo, on alice's first page
// and its own page or on its own page only: the post's row holds the
// picture and is stored; the other is never asked for again and is given up
// after three days of the post's own word; the account settles.
TEST_F(ImportSettlesOnItsOwnWord, RowsShowingOnePictureEachSettle) {
    const int failed = i2::ApplicationContext::DownloadsFailed;
    const struct {
        const char* what;
        bool listed;
    } cases[] = {
        {"shown on the first page", true},
        {"shown on its own page only", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        // Both photos of 1003 at the address of 1031's picture, which fails.
        answerPages([](const GraphQlCall& call) -> boost::optional<FakeResponse> {
            if (!pageCall(call, "")) return boost::none;
            std::string page = firstPageHolding({"1031", "1032"});
            const std::string second = corvane_test::mediaUrl("1032.jpg");
            page.replace(page.find(second), second.size(), corvane_test::mediaUrl("1031.jpg"));
            return FakeResponse::json(page);
        });
        answerMediaWith("1031.jpg", 503);
        ASSERT_EQ(run(session), failed);
        // Then the post is one photo showing that picture, which now comes.
        const bool listed = c.listed;
        answerPages([listed](const GraphQlCall& call) -> boost::optional<FakeResponse> {
            if (!pageCall(call, "")) return boost::none;
            if (listed) return FakeResponse::json(firstPageShowingAlone("1031"));
            std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
            posts.pop_back();
            return FakeResponse::json(alicePosts(posts, "c2"));
        });
        service->handle("/p/S1003/",
                        [](const corvane_test::FakeRequest&) { return alonePage("1031"); });
        answerMedia({});
        const struct {
            std::int64_t hours;
            int code;
            std::size_t gone;
            std::size_t asked;
        } steps[] = {
            {1, failed, 0, 1},
            {48, failed, 0, 0},
            {73, i2::ApplicationContext::MediaGone, 1, 0},
            {97, 0, 1, 0},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.hours);
            *now = start + step.hours * 3600;
            service->clearLog();
            EXPECT_EQ(run(session), step.code);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), step.gone);
            EXPECT_EQ(mediaRequests("1031.jpg"), step.asked);
        }
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(kAliceRows));
        EXPECT_EQ(session.sql("SELECT instagram_id FROM photos WHERE state != 0"), "1032_123");
        EXPECT_EQ(picture(session, "1003_123"), "1031.jpg");
        expectSettled(session);
    }
}

// A database of the earlier program, whose rows of a multi-photo post keep
// no photo's own id (the first photo under the post's id), in that
// program's schema: each row is met by the photo showing its picture, at
// addresses signed anew, before any new photo counts as stored. A photo
// added to the post is stored, a waiting photo is stored once the service
// gives it, and the row of a photo deleted at the service never takes the
// id of one added.
TEST_F(ImportSettlesOnItsOwnWord, AnEarlierProgramsRowsAreMetByTheirOwnPhotos) {
    const int failed = i2::ApplicationContext::DownloadsFailed;
    const int gone = i2::ApplicationContext::MediaGone;
    const struct {
        const char* what;
        // Answers 503 on the first run ("" for none).
        std::string waiting;
        // The photos of post 1003 at the service afterwards.
        std::vector<std::string> children;
        std::vector<DayRun> runs;
        // The stored address of the post's row; its own id once met.
        std::string postPicture;
        std::string postPhotoId;
    } cases[] = {
        {"a photo added to a stored post",
         "",
         {"1031", "1032", "1033"},
         {{1, 0, 0}, {25, 0, 0}, {49, 0, 0}},
         "1031.jpg",
         "1031"},
        {"a photo added to a post whose first photo waits",
         "1031.jpg",
         {"1031", "1032", "1033"},
         {{1, 0, 0}, {25, 0, 0}},
         "1031.jpg&sig=2",
         "1031"},
        {"a photo added to a post whose waiting first photo was deleted",
         "1031.jpg",
         {"1032", "1033"},
         {{1, failed, 0}, {48, failed, 0}, {73, gone, 1}, {97, 0, 1}},
         "1031.jpg",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        const auto now = testClock(session);
        const std::int64_t start = *now;
        if (!c.waiting.empty()) answerMediaWith(c.waiting, 503);
        ASSERT_EQ(run(session), c.waiting.empty() ? 0 : failed);
        // The earlier program's schema, and its rows.
        ASSERT_TRUE(session.close());
        execSql(session.dataBaseFile(), {"ALTER TABLE photos DROP COLUMN photo_id",
                                         "ALTER TABLE photos DROP COLUMN first_miss_time",
                                         "ALTER TABLE subscriptions DROP COLUMN last_gone_check"});
        restart(session);
        useClock(session, now);
        const std::vector<std::string> children = c.children;
        // The post comes first, so that a run that stops at the first stored
        // post meets it.
        answerPages([children](const GraphQlCall& call) {
            std::vector<corvane_test::Post> posts = corvane_test::alicePage(1);
            posts.back().children = children;
            std::rotate(posts.begin(), posts.end() - 1, posts.end());
            return only(pageCall(call, ""), alicePosts(posts, "c2"));
        });
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->sidecarChildren = children;
            script->resigned = "1031.jpg";
        }
        const bool deleted = std::find(children.begin(), children.end(), "1031") == children.end();
        if (deleted)
            answerMediaWith("1031.jpg", 404);
        else
            answerMedia({});
        for (const DayRun& step : c.runs) {
            SCOPED_TRACE(step.hours);
            *now = start + step.hours * 3600;
            EXPECT_EQ(run(session), step.code);
            EXPECT_EQ(subscriptions["alice"]->goneCount(), step.gone);
        }
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
                  sorted(withRows(kAliceRows, {"1033_123"})));
        EXPECT_EQ(picture(session, "1003_123"), c.postPicture);
        EXPECT_EQ(session.sql("SELECT ifnull(photo_id, '') FROM photos WHERE instagram_id = "
                              "'1003_123'"),
                  c.postPhotoId);
        EXPECT_EQ(picture(session, "1032_123"), "1032.jpg");
        EXPECT_EQ(picture(session, "1033_123"), "1033.jpg");
        EXPECT_EQ(session.sql("SELECT instagram_id FROM photos WHERE state != 0"),
                  deleted ? "1003_123" : "");
        expectSettled(session);
    }
}

// More waiting posts whose pages say nothing than one run asks for take
// turns: the next run asks for those the last one left.
TEST_F(ImportSettlesOnItsOwnWord, WaitingPostsTakeTurnsForTheirPages) {
    // One run asks for 100 pages: the second asks for the 10 the first left.
    const int posts = 110;
    std::string edges;
    for (int i = 0; i < posts; ++i) {
        const std::string name = "w" + std::to_string(i);
        edges += (i ? "," : "") + postNode(std::to_string(5000 + i), name);
        service->handle("/p/C" + name + "/", [](const corvane_test::FakeRequest&) {
            return FakeResponse::html("<html><body>Log in</body></html>");
        });
    }
    serveAccount("4343", "erin", edges);
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    // Every picture waits; the listing then leaves every post out, and their
    // pages ask to sign in.
    answerMedia([](const std::string&, bool thumbnail) -> boost::optional<FakeResponse> {
        if (thumbnail) return boost::none;
        return FakeResponse::html("busy", 503);
    });
    EXPECT_EQ(run(session, "erin"), i2::ApplicationContext::DownloadsFailed);
    serveAccount("4343", "erin", "");
    std::set<std::string> asked;
    for (int i = 0; i < 2; ++i) {
        service->clearLog();
        run(session, "erin");
        std::size_t pages = 0;
        for (const auto& request : service->requests()) {
            if (request.path.rfind("/p/Cw", 0) != 0) continue;
            asked.insert(request.path);
            ++pages;
        }
        EXPECT_EQ(pages, 100u) << i;
    }
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(posts));
}

// The sweep after a load removes the thumbnails no row names, and only
// inside the storage folder: never through an account folder that is a link
// out of it, alike however the storage folder is spelled, never those of a
// row the load could not read. A stored picture whose thumbnail is missing
// gets it made again from its file.
TEST_F(ImportSettlesOnItsOwnWord, TheThumbnailSweepRemovesOnlyItsOwn) {
    corvane_test::ScratchFolder outside("sweep-outside");
    const fs::path outsideThumbnail = outside.folder() / ".thumb.picloom" / "keep.jpg";
    const auto thumbnailOf = [](ImportSession& s, const std::string& row) {
        return s.folder.folder() /
               s.sql("SELECT thumbnail_file FROM photos WHERE instagram_id = '" + row + "'");
    };
    struct Case {
        const char* what;
        // The spelling of the storage folder at every start ("" as is).
        std::function<fs::path(ImportSession&)> spelling;
        // With the session closed after an import of alice: arranges the
        // folder.
        std::function<void(ImportSession&)> arrange;
        std::function<void(ImportSession&)> check;
    };
    const auto asIs = [](ImportSession&) { return fs::path(); };
    const auto none = [](ImportSession&) {};
    const Case cases[] = {
        {"an account folder that is a link out of the storage folder", asIs,
         [&](ImportSession& s) {
             fs::create_directories(outsideThumbnail.parent_path());
             std::ofstream(outsideThumbnail.string()) << media->jpeg;
             fs::create_directory_symlink(outside.folder(), s.folder.folder() / "zed");
         },
         [&](ImportSession&) { EXPECT_TRUE(fs::exists(outsideThumbnail)); }},
        {"the storage folder spelled with ./",
         [](ImportSession& s) {
             return s.folder.folder().parent_path() / "." / s.folder.folder().filename() / ".";
         },
         none, nullptr},
        {"the storage folder reached through a link",
         [](ImportSession& s) {
             fs::create_directory_symlink(s.folder.folder(), s.folder.folder() / "self");
             return s.folder.folder() / "self";
         },
         none, nullptr},
        // "link/.." is the folder above the link's target, as the system
        // resolves it, not the folder the link is in.
        {"the storage folder spelled with .. after a link",
         [&](ImportSession& s) {
             fs::create_directory_symlink(s.folder.folder(), outside.folder() / "to-storage");
             return outside.folder() / "to-storage" / ".." / s.folder.folder().filename();
         },
         none,
         [&](ImportSession& s) {
             EXPECT_FALSE(fs::exists(outside.folder() / s.folder.folder().filename()));
         }},
        {"a row the load cannot read", asIs,
         [&](ImportSession& s) {
             execSql(s.dataBaseFile(), {"UPDATE photos SET file = '/elsewhere/1001.jpg' WHERE "
                                        "instagram_id = '1001_123'"});
         },
         nullptr},
        {"a stored picture without its thumbnail", asIs,
         [&](ImportSession& s) { fs::remove(thumbnailOf(s, "1001_123")); },
         [&](ImportSession& s) {
             const fs::path made = thumbnailOf(s, "1001_123");
             EXPECT_TRUE(corvane_test::eventually([&] { return fs::exists(made); }));
             EXPECT_EQ(corvane::image::check_jpeg_file(made.string()),
                       corvane::image::photo_refusal::none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        ImportSession session(*service);
        const fs::path spelled = c.spelling(session);
        if (!spelled.empty()) {
            ASSERT_TRUE(session.close());
            session.reopen(spelled);
        }
        ASSERT_TRUE(session.load());
        ASSERT_EQ(run(session), 0);
        ASSERT_TRUE(session.close());
        c.arrange(session);
        std::vector<fs::path> thumbnails;
        for (const std::string& file : split(session.sql("SELECT thumbnail_file FROM photos"), ','))
            if (fs::exists(session.folder.folder() / file))
                thumbnails.push_back(session.folder.folder() / file);
        // One thumbnail no row names, in the account's own folder.
        const fs::path stray = session.folder.folder() / "alice" / ".thumb.picloom" / "stray.jpg";
        std::ofstream(stray.string()) << media->jpeg;
        session.reopen(spelled);
        ASSERT_TRUE(session.load());
        EXPECT_TRUE(corvane_test::eventually([&] {
            return session.logText().find("thumbnails no photo names removed: ") !=
                   std::string::npos;
        }));
        EXPECT_NE(session.logText().find("thumbnails no photo names removed: 1\n"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(stray));
        for (const fs::path& thumbnail : thumbnails)
            EXPECT_TRUE(fs::exists(thumbnail)) << thumbnail;
        if (c.check) c.check(session);
        ASSERT_TRUE(session.close());
    }
}

// The sweep at the start of a run removes what a process that died while
// writing a photo of the account left beside it, and nothing else: not the
// temporary of a process that still runs, not a file of a like name that is
// no photo's.
TEST_F(ImportSettles, TheLeftoverSweepRemovesOnlyDeadTemporariesOfTheAccountsPhotos) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    ASSERT_EQ(run(session), 0);
    ASSERT_TRUE(session.close());
    const std::string file =
        session.path(session.sql("SELECT file FROM photos WHERE instagram_id = '1001_123'"));
    const std::string thumbnail = session.path(
        session.sql("SELECT thumbnail_file FROM photos WHERE instagram_id = '1004_123'"));
    // A process that has ended: a child waited for.
    pid_t child = -1;
    char* arguments[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&child, "true", nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child);
    const fs::path alice = session.folder.folder() / "alice";
    const struct {
        std::string path;
        bool removed;
    } files[] = {
        {file + ".tmp" + dead + "-0", true},
        {thumbnail + ".tmp" + dead + "-7", true},
        // Process 1 runs as long as the system does.
        {file + ".tmp1-0", false},
        {(alice / "notes.tmp2024-01").string(), false},
        {(alice / ("holiday.jpg.tmp" + dead + "-0")).string(), false},
    };
    for (const auto& f : files) std::ofstream(f.path) << "half";
    restart(session);
    ASSERT_EQ(run(session), 0);
    ASSERT_TRUE(session.close());
    for (const auto& f : files) EXPECT_NE(fs::exists(f.path), f.removed) << f.path;
    EXPECT_EQ(corvane_test::readWhole(file).substr(0, 3), media->jpeg.substr(0, 3));
}

// A handle of a stored account let go after main has returned: the core's
// shutdown has joined its threads, so the last release ends nothing that runs.
// (A suite of its own: the fake's threads outlive the exiting child, which
// ThreadSanitizer would report.)
class ImportSettlesDeathTest : public ImportSettles {};

TEST_F(ImportSettlesDeathTest, AHandleReleasedAfterTheShutdownEndsNoThread) {
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    ASSERT_EQ(run(session, "bob"), 0);
    ASSERT_TRUE(session.close());
    session.reopen();
    boost::weak_ptr<corvane::http::IoContextWithThread> ioThread =
        session.facade->httpContext().ioThread();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static boost::shared_ptr<const i2::ApplicationContext::UserHandle> kept;
            std::promise<int> loaded;
            i2::ApplicationContext::LoadFolderCallback callback;
            callback.user =
                [](const boost::shared_ptr<const i2::ApplicationContext::UserHandle>& handle) {
                    kept = handle;
                };
            callback.finish = [&loaded](i2::ApplicationContext::ErrorCode code) {
                loaded.set_value(code);
            };
            session.facade->load(callback);
            if (loaded.get_future().get() != 0 || !kept) std::_Exit(3);
            session.facade->shutdown();
            // Joined: the I/O thread's context is gone with the shutdown.
            if (!ioThread.expired()) std::_Exit(4);
            session.facade.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Runs only when started by the interrupted-run row: an import of alice into
// the given folder, until the parent kills this process.
TEST(ImportSettlesChild, ImportsUntilKilled) {
    const char* folder = std::getenv(kChildFolder);
    const char* port = std::getenv(kChildPort);
    if (!folder || !port) GTEST_SKIP() << "started by ImportSettles only";
    corvane_test::TestDomainAddresses domain;
    const auto facade =
        corvane_test::importFacade(folder, static_cast<unsigned short>(std::stoi(port)));
    std::promise<int> loaded;
    i2::ApplicationContext::LoadFolderCallback callback;
    callback.finish = [&loaded](i2::ApplicationContext::ErrorCode code) { loaded.set_value(code); };
    facade->load(callback);
    ASSERT_EQ(loaded.get_future().get(), 0);
    Recorder recorder;
    facade->addSubscription("alice", allKinds(), recorder.callbacks());
    // The parent's kill comes long before this bound.
    recorder.waitFinish(std::chrono::seconds(120));
    FAIL() << "not killed";
}

}  // namespace import_settles
