/*
 * Tests the news feed in two layers. The parser is given JSON directly, and its items are
 * flattened to text and compared along with the lines it logs. NewsCenter then fetches documents
 * from a FeedServer through a real request pool, and the tests look at its list model and the
 * interval its timer is armed with. The last test follows links from the centre and from buttons
 * into a recorder; it depends on the shared UrlParams, which must be created before a link is
 * opened and released afterwards.
 */
#include "feedback/NewsCenter.h"

#include "FeedServer.h"
#include "UrlRecorder.h"
#include "feedback/NewsFeed.h"
#include "feedback/UrlParams.h"
#include "support/LogCapture.h"

#include <corvane/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane_test;
using Feedback::NewsCenter;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

namespace {

const char* const kUuid = "5e2cd1a4-93c3-4f0e-a2a1-6a1f6d4f3b10";

// Flattens an item to title|preview|url|milliseconds|id|slides, so one string comparison covers it
// all. A slide reads [background duration text {button>url}]; with no text the space before it
// remains, as in "[b1 5000 ]". taken() writes the same form and must change together with this.
std::string describe(const Feedback::NewsFragment& item) {
    std::string text = item.title().toStdString() + "|" + item.previewImage().toStdString() + "|" +
                       item.url().toStdString() + "|" +
                       std::to_string(item.timestamp().toMSecsSinceEpoch()) + "|" +
                       item.id().toString(QUuid::WithoutBraces).toStdString() + "|";
    for (QObject* object : item.slides()) {
        auto* slide = qobject_cast<Feedback::NewsSlideItem*>(object);
        text += "[" + slide->background().toStdString() + " " +
                std::to_string(slide->durationMs()) + " " + slide->text().toStdString();
        for (QObject* content : slide->items()) {
            auto* button = qobject_cast<Feedback::NewsContentButtonItem*>(content);
            text += " {" + button->text().toStdString() + ">" + button->url().toStdString() + "}";
        }
        text += "]";
    }
    return text;
}

// Holds plain strings, so the outcome can be compared after the parser and its items are gone.
struct Parsed {
    bool result = false;
    std::vector<std::string> items;
    std::vector<std::string> log;
};

// The parser reports problems through the callback instead of throwing them at the caller, so a
// test gets the lines in the order in which the nodes failed.
Parsed parse(const std::string& json) {
    Parsed parsed;
    Feedback::NewsFeedParser parser(
        [&parsed](const QString& line) { parsed.log.push_back(line.toStdString()); });
    Feedback::NewsFeedParser::News news;
    parsed.result = parser.parse(corvane::json_parse(json), news);
    for (const auto& item : news) parsed.items.push_back(describe(*item));
    return parsed;
}

// A news item with the given members after the required ones.
std::string item(const std::string& title, const std::string& more = "") {
    // The extra members are appended as they are, so they must begin with a comma, as in
    // ",\"url\":\"u\"".
    return "{\"title\":\"" + title + "\",\"preview_image\":\"p.png\",\"timestamp\":1000,\"id\":\"" +
           kUuid + "\"" + more + "}";
}

// Puts no commas between items; a caller with several joins them itself.
std::string news(const std::string& items) {
    return "{\"news\":[" + items + "]}";
}

// The defaults match what item() writes, 1000 ms and kUuid, so a row names only what differs. For
// example, taken("a") is the expected text for item("a").
std::string taken(const std::string& title, const std::string& url = "",
                  const std::string& slides = "", const std::string& ms = "1000",
                  const std::string& id = kUuid) {
    return title + "|p.png|" + url + "|" + ms + "|" + id + "|" + slides;
}

// What QUuid gives for text it cannot read; an item with such an id is still taken.
const char* const kNullUuid = "00000000-0000-0000-0000-000000000000";

}  // namespace

// A failure costs only the node it occurs in: a bad button leaves its slide, a bad slide leaves
// its item, and a bad item leaves the rest of the feed. The logged text is compared in full, with
// the wording of the JSON library and of stoi, so a change in either shows up here.
TEST(NewsFeed, ItemsSlidesAndButtonsFollowTheFeed) {
    // The one complete button in the content items row. The entries beside it differ in one way or
    // another: a type in other letter case or an unknown type is skipped silently, while a missing
    // type or text is logged.
    const std::string button =
        "{\"type\":\"app-button\",\"url\":\"https://127.0.0.1:1/b\",\"text\":\"Go\"}";
    // An item without an address is taken if its slides are an array, even an empty one, or null;
    // other kinds of slides need a non-empty address. Durations are strings read by stoi: "
    // 120abc" gives 120, a missing one gives 4000, and "abc" or 99999999999, too large for an int,
    // loses the slide, as does a plain number. Timestamps are numbers cut to whole milliseconds,
    // 1500.9 to 1500, and true counts as 1. Ids may carry braces, and duplicates are both kept.
    const struct {
        const char* what;
        std::string json;
        std::vector<std::string> items;
        std::vector<std::string> log;
    } cases[] = {
        {"neither url nor slides", news(item("a")), {taken("a")}, {}},
        {"empty slides without url", news(item("a", ",\"slides\":[]")), {taken("a")}, {}},
        {"slides all in error",
         news(item("a", ",\"slides\":[{\"text\":\"no background\"}]")),
         {taken("a")},
         {"parseSlideNode: Parse slide node error: [json.exception.out_of_range.403] key "
          "'background' not found"}},
        {"slides no array, no url",
         news(item("a", ",\"slides\":\"x\"")),
         {},
         {"parseNewsNode: Parse news item error: parseNewsNode: Error parse news: news item does "
          "not contain url or slides."}},
        {"slides no array, empty url",
         news(item("a", ",\"url\":\"\",\"slides\":{}")),
         {},
         {"parseNewsNode: Parse news item error: parseNewsNode: Error parse news: news item does "
          "not contain url or slides."}},
        {"slides no array with url",
         news(item("a", ",\"url\":\"u\",\"slides\":5")),
         {taken("a", "u")},
         {}},
        {"durations",
         news(item("a",
                   ",\"slides\":[{\"background\":\"b1\",\"duration\":\"5000\"},"
                   "{\"background\":\"b2\",\"text\":\"t\"},"
                   "{\"background\":\"b3\",\"duration\":\" 120abc\"},"
                   "{\"background\":\"b4\",\"duration\":\"abc\"},"
                   "{\"background\":\"b5\",\"duration\":\"99999999999\"},"
                   "{\"background\":\"b6\",\"duration\":5000}]")),
         {taken("a", "", "[b1 5000 ][b2 4000 t][b3 120 ]")},
         {"parseSlideNode: Parse slide node error: stoi",
          "parseSlideNode: Parse slide node error: stoi",
          "parseSlideNode: Parse slide node error: [json.exception.type_error.302] type must be "
          "string, but is number"}},
        {"timestamps",
         news("{\"title\":\"f\",\"preview_image\":\"p.png\",\"timestamp\":1500.9,\"id\":\"" +
              std::string(kUuid) +
              "\"},{\"title\":\"t\",\"preview_image\":\"p.png\",\"timestamp\":true,\"id\":\"" +
              kUuid +
              "\"},{\"title\":\"s\",\"preview_image\":\"p.png\",\"timestamp\":\"1500\",\"id\":\"" +
              kUuid + "\"}"),
         {taken("f", "", "", "1500"), taken("t", "", "", "1")},
         {"parseNewsNode: Parse news item error: [json.exception.type_error.302] type must be "
          "number, but is string"}},
        {"ids",
         news("{\"title\":\"x\",\"preview_image\":\"p.png\",\"timestamp\":0,\"id\":\"not a uuid\"},"
              "{\"title\":\"b\",\"preview_image\":\"p.png\",\"timestamp\":0,\"id\":\"{" +
              std::string(kUuid) + "}\"}," + item("a") + "," + item("a")),
         {taken("x", "", "", "0", kNullUuid), taken("b", "", "", "0"), taken("a"), taken("a")},
         {}},
        {"null and absent members",
         news(item("n", ",\"url\":null") + "," + item("s", ",\"slides\":null") + "," +
              item("i", ",\"slides\":[{\"background\":\"b\",\"items\":null}]") + "," +
              item("m", ",\"slides\":[{\"background\":\"b\",\"items\":7}]")),
         {taken("s"), taken("i", "", "[b 4000 ]"), taken("m", "", "[b 4000 ]")},
         {"parseNewsNode: Parse news item error: [json.exception.type_error.302] type must be "
          "string, but is null"}},
        {"content items",
         news(item("c", ",\"slides\":[{\"background\":\"b\",\"items\":[" + button +
                            ",{\"type\":\"App-Button\",\"url\":\"u\",\"text\":\"t\"},"
                            "{\"type\":\"label\"},{\"url\":\"u\"},"
                            "{\"type\":\"app-button\",\"url\":\"u\"}]}]")),
         {taken("c", "", "[b 4000  {Go>https://127.0.0.1:1/b}]")},
         {"parseSlideItemNode: Parse item error: [json.exception.out_of_range.403] key 'type' not "
          "found",
          "parseNewsContentButtonItem: Parse item app-button error: "
          "[json.exception.out_of_range.403] key 'text' not found"}},
        {"missing title",
         news("{\"preview_image\":\"p\"}," + item("a")),
         {taken("a")},
         {"parseNewsNode: Parse news item error: [json.exception.out_of_range.403] key 'title' "
          "not found"}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.json);
        // The result says only that the document had a news array. It stays true when items in it
        // fail, even if none is left.
        EXPECT_TRUE(parsed.result) << c.what;
        EXPECT_THAT(parsed.items, ElementsAreArray(c.items)) << c.what;
        EXPECT_THAT(parsed.log, ElementsAreArray(c.log)) << c.what;
    }
}

// Refusal has two forms. Looking up "news" in an array, or in an object without that key, throws
// and is logged; a value that is found but is null or an object is refused without a line. An
// empty array is a valid feed with no news.
TEST(NewsFeed, DocumentsWithoutANewsArrayAreRefused) {
    const struct {
        const char* json;
        bool result;
        bool logged;
    } cases[] = {
        {"[1,2]", false, true},
        {"{\"items\":[]}", false, true},
        {"{\"news\":null}", false, false},
        {"{\"news\":{}}", false, false},
        {"{\"news\":[]}", true, false},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.json);
        EXPECT_EQ(parsed.result, c.result) << c.json;
        EXPECT_TRUE(parsed.items.empty()) << c.json;
        // Stops the test on a mismatch, since the first line is read right after.
        ASSERT_EQ(parsed.log.size(), c.logged ? 1u : 0u) << c.json;
        if (c.logged) {
            // Only the start is compared, because the two logged cases end in different library
            // errors.
            EXPECT_THAT(parsed.log[0], StartsWith("parse: Error parse news: [json.exception."));
        }
    }
}

namespace {

// A news centre over a real request pool.
class NewsUnderTest {
public:
    explicit NewsUnderTest(const QString& url)
        : centre_(std::make_unique<NewsCenter>(requests_.pool(), url)) {}
    // Once the centre is gone, an answer still under way has no receiver, and draining lets the
    // pool finish before it is destroyed.
    ~NewsUnderTest() {
        centre_.reset();
        requests_.drain();
    }
    NewsCenter& centre() { return *centre_; }
    TestRequestPool& requests() { return requests_; }
    // Updates, lets the answer arrive and returns the armed interval.
    int update() {
        // The timer is read only after the drain and the event run, since the centre arms it when
        // the answer has been handled. The result is -1 if it stays idle.
        centre_->update();
        EXPECT_TRUE(requests_.drain());
        QCoreApplication::processEvents();
        return centre_->timer().isActive() ? centre_->timer().interval() : -1;
    }
    // Goes through the model's rows and the objects' named properties, the way a view would,
    // rather than through the feed classes. A renamed property therefore shows up as an empty
    // title.
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        Base::NotifyListModel* model = centre_->news();
        for (int row = 0; row < model->rowCount(); ++row) {
            QObject* object =
                model->data(model->index(row), Base::NotifyListModel::ObjectRole).value<QObject*>();
            result.push_back(object->property("title").toString().toStdString());
        }
        return result;
    }

private:
    TestRequestPool requests_;
    std::unique_ptr<NewsCenter> centre_;
};

}  // namespace

TEST(NewsCenter, AParsedFeedFillsTheModelAndFailuresKeepIt) {
    FeedServer server;
    server.put("news.json",
               news(item("one",
                         ",\"url\":\"https://127.0.0.1:1/one\",\"slides\":[{"
                         "\"background\":\"bg.png\",\"duration\":\"2500\",\"text\":\"t\","
                         "\"items\":[{\"type\":\"app-button\",\"url\":\"u\",\"text\":"
                         "\"Go\"}]}]") +
                    "," + item("two")));
    // The document is valid but its only item is not, since the title is a number. It separates an
    // empty result from a failed one.
    server.put("none.json", news("{\"title\":1}"));
    server.put("text.json", "no json");
    server.put("null.json", "null");
    server.put("nonews.json", "{\"items\":[]}");
    NewsUnderTest centre(server.qurl("news.json"));
    EXPECT_EQ(centre.update(), NewsCenter::kParsedReloadMs);
    EXPECT_EQ(centre.titles(), (std::vector<std::string>{"one", "two"}));
    // Leaves out the role that titles() passes and still expects the row's object.
    QObject* first =
        centre.centre().news()->data(centre.centre().news()->index(0)).value<QObject*>();
    // The object is dereferenced from here on, so the test must stop if it is missing.
    ASSERT_NE(first, nullptr);
    // The nested objects are read by property name as well. This checks the names and the list
    // types that users of the meta-object system rely on, which the compiler cannot check.
    EXPECT_EQ(first->property("slideCount").toInt(), 1);
    const auto slides = first->property("slides").value<QList<QObject*>>();
    ASSERT_EQ(slides.size(), 1);
    // The feed gives the duration as the string "2500"; the property holds the number.
    EXPECT_EQ(slides[0]->property("durationMs").toInt(), 2500);
    EXPECT_EQ(slides[0]->property("background").toString(), "bg.png");
    const auto items = slides[0]->property("items").value<QList<QObject*>>();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->property("type").toInt(), Feedback::NewsContentAbstractItem::Button);
    EXPECT_EQ(items[0]->property("text").toString(), "Go");

    // Whatever fails keeps the news and waits six hours.
    for (const QString& url :
         {QString::fromStdString(closedPortUrl("/news.json")), server.qurl("text.json"),
          server.qurl("null.json"), server.qurl("nonews.json")}) {
        // A new capture and a new centre for each address keep a failure line from being counted
        // for the next one.
        LogCapture capture;
        NewsUnderTest failing(url);
        EXPECT_EQ(failing.update(), NewsCenter::kFailedReloadMs) << url.toStdString();
        bool failedLine = false;
        for (const auto& record : capture.records())
            failedLine =
                failedLine || (record.class_name == std::string("NewsCenter") &&
                               record.severity == 4 && record.message == "failed to download");
        // Only the closed port fails to download; the other three arrive and fail in reading,
        // which is not logged this way. The slash in the pattern matters: "/nonews.json" contains
        // "news.json" but not "/news.json".
        EXPECT_EQ(failedLine, url.contains("/news.json")) << url.toStdString();
    }
    // A feed whose items all fail empties the list.
    NewsUnderTest emptied(server.qurl("none.json"));
    // Counts as a parsed feed, so the interval is the one for success although no item survived.
    EXPECT_EQ(emptied.update(), NewsCenter::kParsedReloadMs);
    EXPECT_TRUE(emptied.titles().empty());
}

// One centre sees a good feed, then three bad bodies under the same address, then a good one
// again. The old list must survive each failure while the timer changes to the interval for
// failures.
TEST(NewsCenter, AFailureAfterAParsedFeedKeepsTheNews) {
    FeedServer server;
    server.put("news.json", news(item("kept")));
    NewsUnderTest centre(server.qurl("news.json"));
    EXPECT_EQ(centre.update(), NewsCenter::kParsedReloadMs);
    const std::vector<std::string> kept{"kept"};
    // The bodies fail at different stages: the first is not JSON, the second has a news member
    // that is no array, and the third has no members to look up.
    for (const std::string& body :
         {std::string("no json"), std::string("{\"news\":null}"), std::string("[]")}) {
        server.put("news.json", body);
        EXPECT_EQ(centre.update(), NewsCenter::kFailedReloadMs) << body;
        EXPECT_EQ(centre.titles(), kept) << body;
    }
    server.put("news.json", news(item("next")));
    EXPECT_EQ(centre.update(), NewsCenter::kParsedReloadMs);
    // The new feed replaces the list. Were it appended, "kept" would still come first.
    EXPECT_EQ(centre.titles(), (std::vector<std::string>{"next"}));
}

// An update does not wait for one already under way or merge with it, so the server counts two.
// Both answers carry the same item, and the list still has one row because an answer replaces the
// list instead of adding to it.
TEST(NewsCenter, TwoQuickUpdatesSendTwoRequests) {
    FeedServer server;
    server.put("news.json", news(item("a")));
    NewsUnderTest centre(server.qurl("news.json"));
    // Called on the centre itself, without draining, so that the first request is still open when
    // the second is sent.
    centre.centre().update();
    EXPECT_EQ(centre.update(), NewsCenter::kParsedReloadMs);
    EXPECT_EQ(server.requests("news.json"), 2);
    EXPECT_EQ(centre.titles(), (std::vector<std::string>{"a"}));
}

// The centre's open() adds only the source to an address, while a button adds the redirect locale
// as well. Parameters already present stay in front: "?x=1" becomes
// "?x=1&source=vellumo&redirect-locale=de".
TEST(NewsCenter, LinksOpenWithTheUrlParametersAndOnlyOnTheWeb) {
    Feedback::UrlParams::create(QStringLiteral("vellumo"), QStringLiteral("de"), QString());
    // The file and mailto schemes are recorded too, so a link that should have been refused would
    // raise the count below instead of going unnoticed.
    UrlRecorder recorder({"http", "https", "file", "mailto"});
    LogCapture capture;
    NewsUnderTest centre("");
    Feedback::NewsContentButtonItem button("Go", "https://127.0.0.1:1/offer?x=1");
    centre.centre().open("https://127.0.0.1:1/story");
    button.trigger();
    centre.centre().open("file:///etc/passwd");
    Feedback::NewsContentButtonItem("Mail", "mailto:someone@localhost").trigger();
    // Must hold before the entries are indexed. Two of the four links are web addresses, and they
    // are recorded in the order in which they were opened.
    ASSERT_EQ(recorder.opened().size(), 2u);
    EXPECT_EQ(recorder.opened()[0].url.toString(), "https://127.0.0.1:1/story?source=vellumo");
    EXPECT_EQ(recorder.opened()[1].url.toString(),
              "https://127.0.0.1:1/offer?x=1&source=vellumo&redirect-locale=de");
    // The file and mailto links each leave one line, so a refusal is visible in the log and not
    // silent, whether it comes from the centre or from a button.
    int refused = 0;
    for (const auto& record : capture.records())
        if (record.message.find("Not opening") != std::string::npos) ++refused;
    EXPECT_EQ(refused, 2);
    // Without an address the centre sends nothing.
    EXPECT_EQ(centre.update(), -1);
    // The parameters are global to the process; left in place, they would carry over into tests
    // that run later.
    Feedback::UrlParams::release();
}
