// What the import does with texts it cannot read as they are: a caption
// that is not Unicode, a page far larger than the service ever sends, an
// added date in the database that is not a date. The first is mended and
// costs nothing else, the second fails its page with a code and without
// being held several times over, the third costs its own row only.
#include "ImportTestSupport.h"
#include "ScriptedAccounts.h"

#include "../support/HeapPeak.h"
#include "corvane/instagram2/parse_subscription_async.h"
#include "corvane/instagram2/subscriptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace i2 = corvane::instagram2;
namespace sq = corvane::sqlite;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using corvane_test::ImportSession;
using corvane_test::Post;
using corvane_test::Recorder;
using corvane_test::sorted;

namespace {

namespace unreadable_text {

const std::string kReplacement = "\xEF\xBF\xBD";

// Photos and videos only: the account's pages are the whole walk.
i2::SubscriptionFilters postsOnly() {
    i2::SubscriptionFilters filters;
    filters.downloadStories = 0;
    filters.downloadHighlights = 0;
    return filters;
}

// A post of "carol" with a caption, as it stands in a media page.
std::string captioned(const Post& post, const std::string& caption) {
    std::string node = post.json();
    node.insert(1,
                R"("edge_media_to_caption":{"edges":[{"node":{"text":")" + caption + R"("}}]},)");
    return node;
}

std::string page(const std::vector<std::string>& nodes, const std::string& next) {
    std::string text = R"({"data":{"user":{"edge_owner_to_timeline_media":{"count":3,)"
                       R"("page_info":)";
    text += next.empty() ? R"({"has_next_page":false,"end_cursor":null})"
                         : R"({"has_next_page":true,"end_cursor":")" + next + R"("})";
    text += R"(,"edges":[)";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        text += std::string(i ? "," : "") + R"({"node":)" + nodes[i] + "}";
    return text + "]}}}}";
}

// The posts of carol, and the photo rows of a whole first import.
const std::vector<std::string> kCarolPosts = {"3001_321", "3002_321", "3003_321"};
const std::vector<std::string> kCarolRows = {"3001_321", "3002_321", "3003_321",
                                             "carol_profilepic"};

class ImportUnreadableText : public corvane_test::ScriptedServiceFixture {
protected:
    static constexpr std::chrono::seconds kBound{90};

    // Serves carol (id 321): two pages, the first holding `firstPage`'s
    // answer.
    void serveCarol(std::function<std::string()> firstPage) {
        service->handle("/carol/", [](const FakeRequest&) {
            return FakeResponse::html(
                corvane_test::profilePage("321", "carol", R"("is_private":false,)"));
        });
        service->handle("/graphql/query/", [firstPage](const FakeRequest& request) {
            const std::string variables = corvane_test::graphQlCall(request.target).variables;
            if (variables.find(R"("id":"321")") == std::string::npos)
                return FakeResponse::json("{}", 404);
            if (variables.find(R"("after":"c2")") != std::string::npos)
                return FakeResponse::json(page({Post{"3003", 1500000000}.json()}, ""));
            // The body moves in: a large one is not copied on its way out.
            FakeResponse response = FakeResponse::json("");
            response.body = firstPage();
            return response;
        });
    }

    static std::string firstPage(const std::string& caption) {
        return page({captioned(Post{"3001", 1600000200}, caption), Post{"3002", 1600000100}.json()},
                    "c2");
    }

    int run(ImportSession& session, const i2::SubscriptionPtr& stored, Recorder& recorder,
            std::chrono::seconds bound = kBound) {
        if (stored)
            session.facade->updateSubscription(stored, recorder.callbacks());
        else
            session.facade->addSubscription("carol", postsOnly(), recorder.callbacks());
        return recorder.waitFinish(bound);
    }

    std::size_t mediaDownloads() const {
        std::size_t count = 0;
        for (const auto& request : service->requests("/media/"))
            count += !request.hasHeader("Accept-Language");
        return count;
    }
};

// A caption that is not Unicode is mended where the page is read: the page
// keeps all its posts, the caption is stored with U+FFFD in place of what
// could not be read, the log says so, and the next run finds nothing to do.
TEST_F(ImportUnreadableText, ABadCaptionIsMendedAndTheAccountSettles) {
    struct Case {
        const char* what;
        std::string caption;  // as written in the page
        std::string stored;   // as the photo's title
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8 bytes", "sun\xFF\xFEset", "sun" + kReplacement + kReplacement + "set"},
        {"a lone surrogate escape", "sun\\udc80set", "sun" + kReplacement + "set"},
        {"a high surrogate escape without its pair", "sun\\ud83dset", "sun" + kReplacement + "set"},
        {"a character cut short", "sunset \xF0\x9F\x8C", "sunset " + kReplacement},
        {"a surrogate written in UTF-8", "sun\xED\xB2\x80",
         "sun" + kReplacement + kReplacement + kReplacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->clearLog();
        serveCarol([caption = c.caption] { return firstPage(caption); });
        ImportSession session(*service);
        ASSERT_TRUE(session.load());
        Recorder added;
        EXPECT_EQ(run(session, nullptr, added), 0);
        const i2::SubscriptionPtr subscription = added.subscription();
        ASSERT_TRUE(subscription);
        const std::size_t downloads = mediaDownloads();
        EXPECT_EQ(downloads, kCarolRows.size());

        // Every later run settles: nothing new, nothing fetched again.
        for (int again = 0; again < 2; ++again) {
            Recorder updated;
            EXPECT_EQ(run(session, subscription, updated), 0);
            EXPECT_EQ(updated.finishCount(), 1u);
        }
        EXPECT_EQ(mediaDownloads(), downloads);

        const std::string log = session.logText();
        ASSERT_TRUE(session.close());
        EXPECT_EQ(corvane_test::sortedRows(
                      session.sql("SELECT instagram_id FROM photos WHERE state = 0")),
                  sorted(kCarolRows));
        EXPECT_EQ(session.sql("SELECT title FROM photos WHERE instagram_id = '3001_321'"),
                  c.stored);
        EXPECT_EQ(session.sql("SELECT count(*) FROM photos WHERE instagram_id = '3001_321'"), "1");
        EXPECT_NE(log.find("not valid Unicode replaced with U+FFFD, page of 'carol'"),
                  std::string::npos)
            << log;
    }
}

// A page of 50 MB is no page of the service: it fails with code 10 as soon
// as it has come, is neither copied nor parsed, and the run's memory stays
// within four times the page. The next run, with a real page, imports the
// account.
TEST_F(ImportUnreadableText, APageFarLargerThanAnyRealOneFailsUnread) {
    const std::size_t size = 50u << 20;
    ASSERT_GT(size, i2::ParseSubscriptionAsyncBase::maxPageBytes);
    // The answer is made before the measure starts and moves out of the
    // fake: what grows is the import's own.
    auto huge = std::make_shared<std::string>(firstPage(std::string(size, 'x')));
    auto served = std::make_shared<bool>(false);
    serveCarol([huge, served] {
        if (*served) return firstPage("sunset");
        *served = true;
        return std::move(*huge);
    });
    ImportSession session(*service);
    ASSERT_TRUE(session.load());
    Recorder refused;
    std::uint64_t growth = 0;
    {
        const corvane_test::HeapPeak peak;
        // 50 MB through TLS under the sanitizers, beside other tests, takes
        // minutes: the bound only catches a run that never ends.
        EXPECT_EQ(run(session, nullptr, refused, std::chrono::seconds(900)), 10);
        growth = peak.growth();
    }
    std::cout << "[ peak     ] a 50 MB page refused: " << growth / (1 << 20)
              << " MiB above the run's start\n";
    // Parsed, it took nine times its size; refused, what is left is the
    // transfer's own buffers, under the bound every page keeps.
    EXPECT_LE(growth, 4 * size);
    EXPECT_EQ(mediaDownloads(), 0u);

    const i2::SubscriptionPtr subscription = refused.subscription();
    ASSERT_TRUE(subscription);
    Recorder next;
    EXPECT_EQ(run(session, subscription, next), 0);
    const std::string log = session.logText();
    ASSERT_TRUE(session.close());
    EXPECT_EQ(corvane_test::sortedRows(session.sql("SELECT instagram_id FROM photos")),
              sorted(kCarolPosts));
    EXPECT_NE(log.find("[ParseSubscriptionAsyncBase]: page refused, more than " +
                       std::to_string(i2::ParseSubscriptionAsyncBase::maxPageBytes) + " bytes"),
              std::string::npos)
        << log.substr(0, 4000);
}

// Added dates as the database holds them: a text that is not a date and
// time in range is refused before any calendar reads it; its row still loads
// (its account is not lost), with its last update time as its added time and
// a line naming it.
TEST(StoredAddedDates, AnUnreadableDateKeepsItsRow) {
    struct Case {
        const char* what;
        std::string text;
        std::int64_t seconds;  // -1: unreadable, the last update time stands in
    };
    const std::vector<Case> cases = {
        {"the written form", "2020-09-13T12:26:40", 1600000000},
        {"a space, slashes, a month name and a fraction", "2020/Sep/13 12:26:40.75", 1600000000},
        {"a damaged text that overflowed the calendar's reading", "\xb2*20001-01T00:00:00", -1},
        {"a year of five digits", "20001-01-01T00:00:00", -1},
        {"a year before the calendar", "1399-12-31T00:00:00", -1},
        {"month 13", "2020-13-01T00:00:00", -1},
        {"the 30th of February", "2020-02-30T00:00:00", -1},
        {"hour 24", "2020-01-01T24:00:00", -1},
        {"a negative time", "2020-01-01T-1:00:00", -1},
        {"digits beyond any integer", "2020-01-01T00:00:99999999999999999999", -1},
        {"a fraction too long", "2020-01-01T00:00:00.1234567890", -1},
        {"a signed day", "2020-01-+1T00:00:00", -1},
        {"a date without time", "2020-01-01", -1},
        {"an empty text", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        corvane_test::ImportFolder folder;
        const i2::PicloomCorePtr core = folder.core();
        const i2::DataBasePtr db = folder.openDataBase();
        folder.exec("picloom.db",
                    {"INSERT INTO subscriptions (id, query, type, date_added) VALUES "
                     "(X'01010101010101010101010101010101', 'kept', 1, '2021-01-01T00:00:00')",
                     "INSERT INTO subscriptions (id, query, type, date_added, last_update_time) "
                     "VALUES (X'02020202020202020202020202020202', 'dated', 1, '', 1500000000)"});
        const auto connection = sq::Connection::open(folder.file("picloom.db"), sq::ReadWrite);
        {
            sq::Connection::LockType lock(*connection);
            const auto statement = connection->statement(
                lock, "UPDATE subscriptions SET date_added = ? WHERE query = 'dated'");
            statement->bind(lock, 0, c.text);
            statement->execute(lock);
        }
        const i2::SubscriptionsPtr loaded = db->loadSubscriptions(core);
        std::vector<std::string> queries;
        for (const i2::SubscriptionImplPtr& s : loaded->items()) {
            queries.push_back(s->query());
            if (s->query() == "dated") {
                EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                              s->dateAdded().time_since_epoch())
                              .count(),
                          c.seconds < 0 ? 1500000000 : c.seconds);
            }
        }
        EXPECT_EQ(sorted(queries), (std::vector<std::string>{"dated", "kept"}));
        EXPECT_EQ(folder.query("picloom.db", "SELECT count(*) FROM subscriptions"), "2");
        const std::string log = corvane_test::readBytes(folder.file("import.log"));
        EXPECT_EQ(log.find("loadSubscriptions: skipped"), std::string::npos) << log;
        EXPECT_EQ(log.find("added time unreadable, row kept") != std::string::npos, c.seconds < 0)
            << log;
        if (c.seconds < 0) {
            EXPECT_NE(log.find("(query 'dated'): date_added"), std::string::npos) << log;
        }
    }
}

}  // namespace unreadable_text

}  // namespace
