/*
 * Tests how an update feed turns into an offered update, no update or an error. The helpers build
 * feed text from small pieces, and `readAppcast` gets it as bytes together with the inputs of the
 * running application and a logger. Tables of rows cover the choice of the item, the accepted
 * addresses, unusable documents and the size and depth bounds; single cases cover the patch
 * fields, dates, entities, the Qt meta type and the element prefix. Where logging matters, a
 * capture has to be alive before the document is read.
 */
#include "softwareupdate/Appcast.h"

#include "AppcastText.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QVariant>

#include <string>
#include <vector>

namespace {

using SoftwareUpdate::AppcastInputs;
using SoftwareUpdate::AppcastOutcome;
using ::testing::ElementsAreArray;

// The logger is built at the first call and then shared by the tests. Its second name, "Manager",
// is what the log checks expect as the class name of a record.
corvane::logger_t<false>& log() {
    static corvane::logger_t<false> logger("SoftwareUpdate", "Manager");
    return logger;
}

// The running application that the rows are measured against: 2.0.1.1056 is newer than this
// version, while 2.0.1 is not. Fields left alone keep the defaults of `AppcastInputs`, and rows
// rely on that; the asked check, for example, sets a skipped version and leaves `silent` as it is.
AppcastInputs defaults() {
    AppcastInputs inputs;
    inputs.appVersion = QStringLiteral("2.0.1.1055");
    inputs.platform = QStringLiteral("ubuntu-64");
    return inputs;
}

// Wraps the items in the rss and channel elements. A test that needs a DOCTYPE or attributes on
// the root has to write its document by hand.
QByteArray feed(const std::string& items) {
    return QByteArray::fromStdString(softwareupdate_test::appcastFeed(items));
}

// One item with the usual elements; `inner` holds its version and enclosures.
std::string item(const std::string& name, const std::string& inner, bool link = true) {
    // The name goes unescaped into title, notes and link, so item "b" is recognised later by
    // "notes b", and a name such as `&secret;` becomes an entity reference. Without `link` there
    // is no download page, so an update that can't be installed from its package has nothing to
    // fall back on.
    return "<item><title>" + name + "</title><description>notes " + name +
           "</description><pubDate>Tue, 10 Mar 2020 09:30:00 +0100</pubDate>" +
           (link ? "<link>https://example.invalid/" + name + "</link>" : "") + inner + "</item>";
}

std::string version(const std::string& text) {
    return "<sparkle:version>" + text + "</sparkle:version>";
}

// Without extra attributes the enclosure names no platform and is accepted for the default one.
// Attributes such as `sparkle:os` or `sparkle:version` are added to narrow it.
std::string zipEnclosure(const std::string& attributes = "") {
    return "<enclosure url=\"https://example.invalid/p.zip\" md5=\"zipmd5\" " + attributes + "/>";
}

// What a row expects. `{none}` is enough for a row without an update, as the remaining fields are
// compared just for updates.
struct Expected {
    AppcastOutcome::Kind kind;
    const char* version = "";
    std::vector<std::string> descriptions = {};
    bool manual = false;
};

// One feed and its outcome. `adjust` is a plain function pointer, so a row's lambda can't capture
// anything; null means that the default inputs are used unchanged.
struct Row {
    const char* what;
    std::string items;
    Expected expected;
    void (*adjust)(AppcastInputs&) = nullptr;
};

// Items are walked from the top. With 2.0.1.1055 running, a feed of 2.2, 2.1 and 2.0 offers 2.2,
// takes the notes of 2.2 and 2.1 in feed order, and leaves out those of 2.0. An older item at the
// top ends the walk, so a 3.0 below a 1.0 isn't found, whereas an item with no version element is
// passed over.
TEST(Appcast, ChoosesTheFirstQualifyingItem) {
    const auto update = AppcastOutcome::Update;
    const auto none = AppcastOutcome::NoUpdate;
    const Row rows[] = {
        {"newest first: later items add their notes",
         item("b", version("2.2") + zipEnclosure()) + item("a", version("2.1") + zipEnclosure()) +
             item("old", version("2.0") + zipEnclosure()),
         {update, "2.2", {"notes b", "notes a"}}},
        {"oldest first ends at the first item",
         item("old", version("1.0") + zipEnclosure()) + item("b", version("3.0") + zipEnclosure()),
         {none}},
        {"an empty version ends the walk",
         item("empty", version("") + zipEnclosure()) + item("b", version("3.0") + zipEnclosure()),
         {none}},
        {"an item without a version is skipped",
         item("none", zipEnclosure()) + item("b", version("3.0") + zipEnclosure()),
         {update, "3.0", {"notes b"}}},
        {"the running version is not newer",
         item("same", version("2.0.1.1055") + zipEnclosure()),
         {none}},
        {"one build newer",
         item("b", version("2.0.1.1056") + zipEnclosure()),
         {update, "2.0.1.1056", {"notes b"}}},
        {"a shorter newer version",
         item("b", version("2.0.2") + zipEnclosure()),
         {update, "2.0.2", {"notes b"}}},
        {"a shorter older version", item("b", version("2.0.1") + zipEnclosure()), {none}},
        {"1.10 is newer than 1.9",
         item("b", version("1.10") + zipEnclosure()),
         {update, "1.10", {"notes b"}},
         [](AppcastInputs& in) { in.appVersion = QStringLiteral("1.9"); }},
        {"beta version without beta access",
         item("b",
              "<sparkle:conditionalVersion sparkle:beta=\"no\">3.0</sparkle:conditionalVersion>" +
                  version("2.5") + zipEnclosure()),
         {update, "2.5", {"notes b"}}},
        {"beta version with beta access, whatever the value",
         item("b",
              "<sparkle:conditionalVersion sparkle:beta=\"no\">3.0</sparkle:conditionalVersion>" +
                  version("2.5") + zipEnclosure()),
         {update, "3.0", {"notes b"}},
         [](AppcastInputs& in) { in.betaAccessEnabled = true; }},
        {"conditional version without attributes counts always",
         item("b", "<sparkle:conditionalVersion>3.0</sparkle:conditionalVersion>" + version("2.5") +
                       zipEnclosure()),
         {update, "3.0", {"notes b"}}},
        {"conditional version with another attribute is ignored",
         item("b", "<sparkle:conditionalVersion os=\"x\">3.0</sparkle:conditionalVersion>" +
                       version("2.5") + zipEnclosure()),
         {update, "2.5", {"notes b"}},
         [](AppcastInputs& in) { in.betaAccessEnabled = true; }},
        {"enclosures of other platforms are ignored",
         item("other", version("3.0") + zipEnclosure("sparkle:os=\"windows-64\"")) +
             item("b", version("2.5") + zipEnclosure("sparkle:os=\"ubuntu-64\"")),
         {update, "2.5", {"notes b"}}},
        {"an enclosure version that is not newer is ignored",
         item("b", version("3.0") + zipEnclosure("sparkle:version=\"2.0\"")),
         {none}},
        {"the enclosure's version wins",
         item("b", version("3.0") + zipEnclosure("sparkle:version=\"2.9\"")),
         {update, "2.9", {"notes b"}}},
        {"silent check: the skipped version is not offered",
         item("b", version("3.0") + zipEnclosure()),
         {none},
         [](AppcastInputs& in) {
             // Version 3.0 is newer than the running 2.0.1.1055, so it is the skipped version
             // together with the silent check that holds it back.
             in.silent = true;
             in.skipVersion = QStringLiteral("3.0");
         }},
        {"silent check: a version newer than the skipped one",
         item("c", version("3.1") + zipEnclosure()) + item("b", version("3.0") + zipEnclosure()),
         {update, "3.1", {"notes c"}},
         [](AppcastInputs& in) {
             // The skipped version bounds the notes as well: 3.1 is offered, but the notes of the
             // skipped 3.0 are not added to it.
             in.silent = true;
             in.skipVersion = QStringLiteral("3.0");
         }},
        {"asked check: the skipped version is offered again",
         item("b", version("3.0") + zipEnclosure()),
         {update, "3.0", {"notes b"}},
         [](AppcastInputs& in) { in.skipVersion = QStringLiteral("3.0"); }},
        {"too old for the package: the download page",
         item("b", version("3.0") + zipEnclosure("sparkle:minimumApplicationVersion=\"2.5\"")),
         {update, "3.0", {"notes b"}, true}},
        {"too old and no download page",
         item("b", version("3.0") + zipEnclosure("sparkle:minimumApplicationVersion=\"2.5\""),
              false),
         {none}},
        {"no package address: the download page",
         item("b", version("3.0") + "<enclosure md5=\"zipmd5\"/>"),
         {update, "3.0", {"notes b"}, true}},
        {"no package address and no download page",
         item("b", version("3.0") + "<enclosure/>", false) +
             item("a", version("2.5") + zipEnclosure()),
         {update, "2.5", {"notes a"}}},
        {"a read-only application folder makes every update manual",
         item("b", version("3.0") + zipEnclosure()),
         {update, "3.0", {"notes b"}, true},
         [](AppcastInputs& in) { in.manualOnly = true; }},
        {"a later item without a package for this platform adds no notes",
         item("b", version("3.0") + zipEnclosure()) +
             item("a", version("2.5") + zipEnclosure("sparkle:os=\"mac\"")) +
             item("c", version("2.4") + zipEnclosure()),
         {update, "3.0", {"notes b", "notes c"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh inputs for each row, so that what one row adjusts doesn't carry over to the next.
        AppcastInputs inputs = defaults();
        if (row.adjust) row.adjust(inputs);
        const AppcastOutcome outcome = SoftwareUpdate::readAppcast(feed(row.items), inputs, log());
        // A wrong kind ends the whole test, later rows included, because the patch checks below
        // make sense only for the expected kind.
        ASSERT_EQ(outcome.kind, row.expected.kind);
        EXPECT_TRUE(outcome.error.isEmpty());
        if (row.expected.kind != AppcastOutcome::Update) continue;
        EXPECT_EQ(outcome.patch.version.toStdString(), row.expected.version);
        std::vector<std::string> descriptions;
        for (const QString& d : outcome.patch.descriptions) descriptions.push_back(d.toStdString());
        // Compares order and count too, so a note too many fails as surely as a missing one.
        EXPECT_THAT(descriptions, ElementsAreArray(row.expected.descriptions));
        EXPECT_EQ(outcome.patch.manual, row.expected.manual);
    }
}

// The first enclosure is for another platform and must be passed over; the second offers both a
// ZIP and a 7z package, which shows which of the two fills the patch.
TEST(Appcast, FillsThePatchFromTheChosenItem) {
    const QByteArray document = feed(
        "<item><title>Version 3</title><description>new things</description>"
        "<pubDate>Tue, 10 Mar 2020 09:30:00 +0100</pubDate><link>https://example.invalid/3</link>" +
        version("3.0") +
        "<enclosure sparkle:os=\"mac\" url=\"https://example.invalid/mac.zip\"/>"
        "<enclosure sparkle:minimumSystemVersion=\"10.1\" url=\"https://example.invalid/p.zip\" "
        "md5=\"zipmd5\" sparkle:urlLzma=\"https://example.invalid/p.7z\" "
        "sparkle:md5Lzma=\"lzmamd5\"/></item>");
    const AppcastOutcome outcome = SoftwareUpdate::readAppcast(document, defaults(), log());
    ASSERT_EQ(outcome.kind, AppcastOutcome::Update);
    const SoftwareUpdate::Patch& patch = outcome.patch;
    EXPECT_EQ(patch.title, "Version 3");
    EXPECT_EQ(patch.version, "3.0");
    // 09:30 at +0100 is 08:30 UTC. QDateTime compares moments, so the patch may hold the date in
    // another time zone and still be equal.
    EXPECT_EQ(patch.date, QDateTime(QDate(2020, 3, 10), QTime(8, 30), Qt::UTC));
    // The link is kept even though this update isn't manual.
    EXPECT_EQ(patch.manualUrl, "https://example.invalid/3");
    EXPECT_FALSE(patch.manual);
    // With a 7z package the ZIP attributes do not count.
    EXPECT_EQ(patch.compression, "lzma");
    EXPECT_EQ(patch.autoUrl, "https://example.invalid/p.7z");
    EXPECT_EQ(patch.hash, "lzmamd5");
    EXPECT_EQ(patch.minimumSystemVersion, "10.1");

    // With no 7z address in the enclosure, the address and hash come from the plain `url` and
    // `md5` attributes.
    const AppcastOutcome zipOnly = SoftwareUpdate::readAppcast(
        feed(item("b", version("3.0") + zipEnclosure())), defaults(), log());
    EXPECT_EQ(zipOnly.patch.compression, "zip");
    EXPECT_EQ(zipOnly.patch.autoUrl, "https://example.invalid/p.zip");
    EXPECT_EQ(zipOnly.patch.hash, "zipmd5");

    // An enclosure without an address still gives an update, as the item has a link: it turns
    // manual, the package address stays empty and the compression still reads "zip".
    const AppcastOutcome noAddress = SoftwareUpdate::readAppcast(
        feed(item("b", version("3.0") + "<enclosure/>")), defaults(), log());
    EXPECT_TRUE(noAddress.patch.manual);
    EXPECT_EQ(noAddress.patch.compression, "zip");
    EXPECT_TRUE(noAddress.patch.autoUrl.isEmpty());
}

// A date that can't be parsed costs the update only its date: the item has a link, a newer version
// and a package, so it is still offered.
TEST(Appcast, AMalformedDateLeavesTheDateInvalid) {
    const AppcastOutcome outcome = SoftwareUpdate::readAppcast(
        feed("<item><link>https://example.invalid/x</link><pubDate>yesterday</pubDate>" +
             version("3.0") + zipEnclosure() + "</item>"),
        defaults(), log());
    ASSERT_EQ(outcome.kind, AppcastOutcome::Update);
    EXPECT_FALSE(outcome.patch.date.isValid());
}

// The manual link is opened by the desktop and the package fetched: an
// update whose link or package address is not a web address is no update.
TEST(Appcast, AnUpdateWithALinkOtherThanAWebAddressIsNoUpdate) {
    const struct {
        const char* link;
        const char* package;
        AppcastOutcome::Kind kind;
    } rows[] = {
        {"https://example.invalid/page", "https://example.invalid/p.zip", AppcastOutcome::Update},
        {"HTTP://example.invalid/page", "http://example.invalid/p.zip", AppcastOutcome::Update},
        {"https://example.invalid/page", "", AppcastOutcome::Update},
        {"javascript:alert(1)", "https://example.invalid/p.zip", AppcastOutcome::NoUpdate},
        {"file:///etc/passwd", "https://example.invalid/p.zip", AppcastOutcome::NoUpdate},
        {"https://example.invalid/page", "file:///tmp/p.zip", AppcastOutcome::NoUpdate},
        {"https://example.invalid/page", "javascript:x", AppcastOutcome::NoUpdate},
        {"https://example.invalid/page", "ftp://example.invalid/p.zip", AppcastOutcome::NoUpdate},
        {"page.html", "https://example.invalid/p.zip", AppcastOutcome::NoUpdate},
        {"https:///no-host", "https://example.invalid/p.zip", AppcastOutcome::NoUpdate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.link) + " " + row.package);
        // An empty package leaves the `url` attribute out altogether instead of writing an empty
        // one, so that row tests an update with nothing but its link.
        const std::string enclosure =
            *row.package ? "<enclosure url=\"" + std::string(row.package) + "\"/>" : "<enclosure/>";
        const AppcastOutcome outcome = SoftwareUpdate::readAppcast(
            feed("<item><title>t</title><link>" + std::string(row.link) + "</link>" +
                 version("3.0") + enclosure + "</item>"),
            defaults(), log());
        EXPECT_EQ(outcome.kind, row.kind);
        if (row.kind == AppcastOutcome::NoUpdate) {
            // A refused update must not leave its version behind in the patch. An empty string
            // passes here as well as a null one, since QString treats them as equal.
            EXPECT_EQ(outcome.patch.version, QString());
        }
    }
}

// Two kinds of failure: text that doesn't parse, and well-formed XML without a channel directly
// below the root. Both log the whole document, but at different severities, 0 for the first and 2
// for the second.
TEST(Appcast, UnusableDocumentsAreErrors) {
    const struct {
        const char* what;
        QByteArray document;
        const char* error;
        int documentSeverity;
    } rows[] = {
        {"not XML", "<rss><channel><item>", "can't read xml data", 0},
        {"empty", "", "can't read xml data", 0},
        {"no channel", "<rss><item/></rss>", "invalid xml data", 2},
        {"channel below the first level", "<rss><x><channel/></x></rss>", "invalid xml data", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row and before the reading, so that the count of two below covers
        // this document alone.
        corvane_test::LogCapture capture;
        const AppcastOutcome outcome = SoftwareUpdate::readAppcast(row.document, defaults(), log());
        EXPECT_EQ(outcome.kind, AppcastOutcome::Error);
        EXPECT_EQ(outcome.error.toStdString(), row.error);
        const auto records = capture.records();
        // Has to stop the test on a mismatch, because the lines below index both records.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].message, "parsing");
        EXPECT_EQ(records[1].message, "xml data:\n" + row.document.toStdString());
        EXPECT_EQ(records[1].severity, row.documentSeverity);
        EXPECT_EQ(records[1].class_name.value_or(""), "Manager");
    }
}

// A feed whose one item's description holds `levels` nested elements: the
// document is levels + 4 deep.
QByteArray nestedFeed(int levels) {
    // The four further levels are rss, channel, item and description. `nestedFeed(60)` is thus 64
    // deep and still read, while `nestedFeed(61)` is 65 deep and refused.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<b>";
        close += "</b>";
    }
    // Apart from its depth the item is a complete update to 3.0, so a refusal can come only from
    // the nesting.
    return feed("<item><title>n</title><link>https://example.invalid/</link>" + version("3.0") +
                zipEnclosure() + "<description>" + open + "x" + close + "</description></item>");
}

// A feed of at least `bytes` bytes: many items, all older than the running
// version but the first.
QByteArray largeFeed(int bytes) {
    // The newer item has to come first: an older one at the top would end the walk, and a document
    // within the bounds would then give no update.
    std::string items = item("new", version("3.0") + zipEnclosure());
    const std::string old = item("old", version("1.0") + zipEnclosure());
    while (static_cast<int>(items.size()) < bytes) items += old;
    // The loop counts the items alone, and the feed's frame comes on top, so the result is always
    // larger than `bytes`. The excess is the frame and part of one item, a few hundred bytes,
    // which is why `limit - 2000` stays below the limit.
    return feed(items);
}

// Documents that would cost minutes or gigabytes to build are refused by the
// bound they pass, with a line that names it; those within the bounds are
// read.
TEST(Appcast, RefusesDocumentsOverItsBounds) {
    // 4194304 bytes, handed over explicitly in the rows. The feed with 100000 levels has about
    // 700000 bytes of tags, far below this, so its depth is what gets it refused.
    const int limit = 4 * 1024 * 1024;
    const struct {
        const char* what;
        QByteArray document;
        AppcastOutcome::Kind kind;
        int maxBytes;
    } rows[] = {
        {"100000 levels in a description", nestedFeed(100000), AppcastOutcome::Error, limit},
        {"65 levels", nestedFeed(61), AppcastOutcome::Error, limit},
        {"64 levels", nestedFeed(60), AppcastOutcome::Update, limit},
        {"over 4 MiB of items", largeFeed(limit), AppcastOutcome::Error, limit},
        {"just under 4 MiB of items", largeFeed(limit - 2000), AppcastOutcome::Update, limit},
        {"over a lowered limit", largeFeed(2000), AppcastOutcome::Error, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AppcastInputs inputs = defaults();
        inputs.maxBytes = row.maxBytes;
        corvane_test::LogCapture capture;
        const AppcastOutcome outcome = SoftwareUpdate::readAppcast(row.document, inputs, log());
        EXPECT_EQ(outcome.kind, row.kind);
        if (row.kind == AppcastOutcome::Update) {
            EXPECT_EQ(outcome.patch.version, "3.0");
            // The log is checked for refused documents only.
            continue;
        }
        // The caller gets the same error text as for malformed XML; the reason for the refusal is
        // found only in the log.
        EXPECT_EQ(outcome.error, "can't read xml data");
        // Only why it was refused is logged, never the document.
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].severity, 3);
        // The size bound words its line with "bytes refused", the depth bound with "nested
        // deeper".
        EXPECT_THAT(records[1].message, ::testing::AnyOf(::testing::HasSubstr("bytes refused"),
                                                         ::testing::HasSubstr("nested deeper")));
    }
}

// Entities of the document cannot blow it up or read local files.
TEST(Appcast, EntitiesStayInsideTheDocument) {
    // Each entity repeats the one before ten times. `a0` has 16 characters, `a1` 160, and `a9`
    // would have 16 * 10^9, about 16 GB, from a document of less than a kilobyte.
    std::string bomb = "<!DOCTYPE rss [<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        const std::string previous = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += previous;
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + value + "\">";
    }
    // The reference in the title is what asks for the expansion. The item has no version, so a
    // reader that got through the document would report no update; an error shows that the reading
    // stopped.
    bomb += "]><rss><channel><item><title>&a9;</title></item></channel></rss>";
    const AppcastOutcome expanded =
        SoftwareUpdate::readAppcast(QByteArray::fromStdString(bomb), defaults(), log());
    EXPECT_EQ(expanded.kind, AppcastOutcome::Error);
    EXPECT_EQ(expanded.error, "can't read xml data");

    // The entity is the whole name of the item, so any text read from the file would show up in
    // the title.
    const std::string external =
        "<!DOCTYPE rss [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]><rss><channel>" +
        item("&secret;", version("3.0") + zipEnclosure()) + "</channel></rss>";
    const AppcastOutcome outcome =
        SoftwareUpdate::readAppcast(QByteArray::fromStdString(external), defaults(), log());
    // The external entity is left unresolved: the title stays empty.
    ASSERT_EQ(outcome.kind, AppcastOutcome::Update);
    EXPECT_EQ(outcome.patch.title, "");
}

TEST(Appcast, PatchTravelsAsARegisteredMetaType) {
    // Must come before the lookup by name, which gives `UnknownType` for a type that isn't
    // registered. Qt needs the registration to queue a signal that carries a patch to another
    // thread.
    SoftwareUpdate::Patch::registerMetaType();
    const int type = QMetaType::type("SoftwareUpdate::Patch");
    ASSERT_NE(type, QMetaType::UnknownType);
    SoftwareUpdate::Patch patch;
    patch.version = QStringLiteral("3.0");
    patch.descriptions << QStringLiteral("notes");
    const QVariant value = QVariant::fromValue(patch);
    // The type found by name and the one the template call uses must be the same, or a patch
    // stored one way couldn't be read the other way.
    EXPECT_EQ(value.userType(), type);
    EXPECT_EQ(value.value<SoftwareUpdate::Patch>().descriptions, QStringList{"notes"});
    // The dialog reads the fields by name.
    const QMetaObject& meta = SoftwareUpdate::Patch::staticMetaObject;
    // -1 when there is no property of that name, for instance after a rename, so the test stops
    // before using the index.
    const int property = meta.indexOfProperty("version");
    ASSERT_GE(property, 0);
    EXPECT_EQ(meta.property(property).readOnGadget(&patch).toString(), "3.0");
    // Properties are for reading only; code that fills a patch sets its members directly, as
    // above.
    EXPECT_FALSE(meta.property(property).isWritable());
}

// Elements are matched by their written name, prefix included. The feeds of the other tests don't
// declare the `sparkle` prefix at all and are read just the same.
TEST(Appcast, ReadsThePrefixLiterally) {
    // A declared namespace changes nothing; a different prefix for the same
    // namespace is not read.
    const std::string declared =
        "<rss xmlns:sparkle=\"urn:example:appcast\" xmlns:su=\"urn:example:appcast\"><channel>";
    const AppcastOutcome withPrefix = SoftwareUpdate::readAppcast(
        QByteArray::fromStdString(declared + item("b", version("3.0") + zipEnclosure()) +
                                  "</channel></rss>"),
        defaults(), log());
    EXPECT_EQ(withPrefix.kind, AppcastOutcome::Update);
    // `su:version` isn't recognised although both prefixes stand for one namespace. The item then
    // counts as one without a version and is skipped, and with no other item there is no update.
    const AppcastOutcome otherPrefix = SoftwareUpdate::readAppcast(
        QByteArray::fromStdString(declared +
                                  item("b", "<su:version>3.0</su:version>" + zipEnclosure()) +
                                  "</channel></rss>"),
        defaults(), log());
    EXPECT_EQ(otherPrefix.kind, AppcastOutcome::NoUpdate);
}

}  // namespace
