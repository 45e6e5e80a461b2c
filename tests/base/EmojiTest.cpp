/*
 * Checks the emoji table, the two matchers, the UTF-8 splitter and first use from several threads,
 * all through the public functions of Emoji. The table tests read entries through the index lookup
 * until it returns null, then compare positions, texts, skin tone variants and sections. The
 * matcher tests feed short UTF-16 inputs and check which stored entry comes back and how many
 * units were consumed. Expected texts are built from code points, so invisible joiners and
 * selectors stay readable in the rows.
 */
#include "base/Emoji.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QVector>

#include <atomic>
#include <thread>

namespace {

// Code points above 0xFFFF become surrogate pairs, so the result is counted in UTF-16 units:
// {0x1F600} has size 2, {0x263A} has size 1. The expected match lengths in this file rely on that.
QString fromCodePoints(std::initializer_list<char32_t> points) {
    QString text;
    for (const char32_t point : points) text += QString::fromUcs4(&point, 1);
    return text;
}

// The walk ends at the first null, so the returned size is also the first index without an entry.
// The pointers refer to the table itself, which lets the tests compare entries by address.
QVector<const Emoji::Entry*> allEntries() {
    QVector<const Emoji::Entry*> entries;
    for (int i = 0; const Emoji::Entry* entry = Emoji::emojiAt(i); ++i) entries.push_back(entry);
    return entries;
}

// The comparison is exact, selectors included: U+263A finds its entry, while U+263A U+FE0F gives
// null. Each call walks the table again.
const Emoji::Entry* entryWithText(const QString& text) {
    for (const Emoji::Entry* entry : allEntries())
        if (entry->text == text) return entry;
    return nullptr;
}

QString withoutVariationSelectors(QString text) {
    return text.remove(QChar(0xFE0F));
}

TEST(EmojiData, GridCellsSkinTonesAndKeys) {
    const QVector<const Emoji::Entry*> entries = allEntries();
    // Stops the test on a short or empty table, since the loops below would otherwise have little
    // or nothing to check.
    ASSERT_GT(entries.size(), 2000);
    EXPECT_EQ(Emoji::emojiAt(-1), nullptr);
    EXPECT_EQ(Emoji::emojiAt(entries.size()), nullptr);

    const char32_t modifiers[] = {0x1F3FB, 0x1F3FC, 0x1F3FD, 0x1F3FE, 0x1F3FF};
    QSet<QString> keys;
    int withSkinTones = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const Emoji::Entry& entry = *entries[i];
        // Entries fill a grid of 40 columns row by row: index 85 must sit in row 2, column 5,
        // because 2 * 40 + 5 = 85.
        EXPECT_EQ(entry.gridRow * 40 + entry.gridColumn, i);
        EXPECT_FALSE(entry.text.isEmpty());
        EXPECT_NE(entry.text.front(), QChar(0xFE0F)) << i;
        // A single code point is stored bare. Where a selector belongs to it, that is told by
        // fe0fSuffix, which may be set only on such one-point entries.
        if (entry.text.toUcs4().size() == 1) {
            EXPECT_FALSE(entry.text.contains(QChar(0xFE0F))) << i;
        }
        if (entry.fe0fSuffix) {
            EXPECT_EQ(entry.text.toUcs4().size(), 1) << i;
        }
        // Two entries must not differ in selectors alone. Inputs may leave selectors out and still
        // match, so such a pair could not be told apart.
        const QString key = withoutVariationSelectors(entry.text);
        EXPECT_FALSE(keys.contains(key)) << i;
        keys.insert(key);

        if (!entry.hasSkinTones) continue;
        ++withSkinTones;
        // The last variant read below is at i + 5, so this must stop the test before the index
        // runs past the end.
        ASSERT_LT(i + 5, entries.size());
        const QVector<uint> base = entry.text.toUcs4();
        for (int k = 0; k < 5; ++k) {
            // The five variants follow their base directly, in the order of the modifiers array.
            const Emoji::Entry& variant = *entries[i + 1 + k];
            QVector<uint> expected = base;
            // The modifier goes right after the first code point, also when the base is a longer
            // joined sequence. For {0x261D} the first variant is {0x261D, 0x1F3FB}.
            expected.insert(1, modifiers[k]);
            EXPECT_EQ(variant.text.toUcs4(), expected) << i << " variant " << k;
            EXPECT_EQ(variant.baseEntry, &entry);
            EXPECT_FALSE(variant.hasSkinTones);
        }
    }
    // Without this count, a table in which no entry had skin tones would skip all the variant
    // checks and still pass.
    EXPECT_GT(withSkinTones, 100);
    EXPECT_EQ(entries[0]->baseEntry, nullptr);
}

TEST(EmojiData, ListStopsAtEmojiFourWithoutLoneSigns) {
    uint highest = 0;
    for (const Emoji::Entry* entry : allEntries()) {
        for (const uint point : entry->text.toUcs4())
            if (point < 0x1F1E6 || point > 0x1F1FF) highest = std::max(highest, point);
    }
    // The maximum alone does not keep later emoji out: U+1F929 is below U+1F9C0, so the rows below
    // check it by itself.
    EXPECT_EQ(highest, 0x1F9C0u);
    const struct {
        std::initializer_list<char32_t> text;
        bool listed;
    } rows[] = {
        {{0x1F600}, true},
        {{0x1F3F3, 0xFE0F, 0x200D, 0x1F308}, true},  // rainbow flag
        {{0x1F469, 0x200D, 0x2695, 0xFE0F}, true},   // woman health worker
        {{0x1F469, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F48B, 0x200D, 0x1F469}, true},
        {{0x263A}, true},
        {{0x0023, 0xFE0F, 0x20E3}, true},
        {{0x1F929}, false},  // star-struck, Emoji 5.0
        {{0x2640}, false},
        {{0x2642}, false},
        {{0x2695}, false},
        {{0x1F1FA, 0x1F1F3}, false},
        {{0x1F3FB}, false},
        {{0x263A, 0xFE0F}, false},
    };
    // The signs U+2640, U+2642 and U+2695 may occur inside joined sequences but must have no entry
    // of their own. The last row fails the exact lookup because U+263A is stored without its
    // selector.
    for (const auto& row : rows) {
        const QString text = fromCodePoints(row.text);
        EXPECT_EQ(entryWithText(text) != nullptr, row.listed) << text.toStdString();
    }
    EXPECT_TRUE(entryWithText(fromCodePoints({0x263A}))->fe0fSuffix);
    EXPECT_TRUE(entryWithText(fromCodePoints({0x261D}))->hasSkinTones);
}

TEST(EmojiData, SectionsSliceTheBaseEntries) {
    const QVector<const Emoji::Entry*> bases = Emoji::baseEntries();
    QVector<const Emoji::Entry*> joined;
    for (int section = 0; section < 7; ++section) {
        const QVector<const Emoji::Entry*> entries = Emoji::sectionEntries(section);
        EXPECT_EQ(entries.size(), Emoji::sectionSize(section));
        EXPECT_GT(entries.size(), 0);
        // A repeated call must give the same pointers in the same order.
        EXPECT_EQ(Emoji::sectionEntries(section), entries);
        joined += entries;
    }
    // This compares addresses, so the seven sections joined in order must be exactly the base
    // list, with no entry missing, repeated or moved.
    EXPECT_EQ(joined, bases);
    // Section numbers outside 0 to 6 give size 0 and an empty list.
    for (const int section : {-1, 7, 1000}) {
        EXPECT_EQ(Emoji::sectionSize(section), 0);
        EXPECT_TRUE(Emoji::sectionEntries(section).isEmpty());
    }
    int variants = 0;
    for (const Emoji::Entry* entry : allEntries()) variants += entry->baseEntry ? 1 : 0;
    // An entry is either a base or a variant with baseEntry set, so the two counts must add up to
    // the whole table.
    EXPECT_EQ(bases.size() + variants, allEntries().size());
    for (const Emoji::Entry* entry : bases) EXPECT_EQ(entry->baseEntry, nullptr);

    EXPECT_EQ(Emoji::sectionEntries(0).front()->text, fromCodePoints({0x1F600}));
    EXPECT_EQ(Emoji::sectionEntries(1).front()->text, fromCodePoints({0x1F435}));
    EXPECT_EQ(Emoji::sectionEntries(6).back()->text, fromCodePoints({0x1F1FF, 0x1F1FC}));
}

// One input with the stored text it should find. The length counts UTF-16 units taken from the
// input, which can differ from the size of the stored text, and is not used for rows without a
// match.
struct MatchRow {
    const char* name;
    QString input;
    QString entry;  // empty: no match
    int length;
};

TEST(EmojiMatch, SequencesTakeTheLongestListedKey) {
    const QString grinning = fromCodePoints({0x1F600});
    const QString keycap = fromCodePoints({'#', 0xFE0F, 0x20E3});
    const QString kiss =
        fromCodePoints({0x1F469, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F48B, 0x200D, 0x1F469});
    const QString family3 = fromCodePoints({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    const QString family4 = family3 + fromCodePoints({0x200D, 0x1F466});
    // One U+FE0F after a unit is passed over, even between surrogate halves, but a second one ends
    // the match. U+FE0E is not consumed. When a join is cut or unlisted, the match falls back to
    // the shorter entry: kiss has 2+1+1+1+1+2+1+2 = 11 units, and its first 10 give just the
    // woman, length 2.
    const MatchRow rows[] = {
        {"empty", QString(), QString(), 0},
        {"hash alone", QStringLiteral("#"), QString(), 0},
        {"digit alone", QStringLiteral("1"), QString(), 0},
        {"keycap without selector", fromCodePoints({'#', 0x20E3}), keycap, 2},
        {"keycap", keycap, keycap, 3},
        {"keycap, selector after", fromCodePoints({'#', 0x20E3, 0xFE0F}), keycap, 3},
        {"two selectors", fromCodePoints({'#', 0xFE0F, 0xFE0F, 0x20E3}), QString(), 0},
        {"emoji style", fromCodePoints({0x263A, 0xFE0F}), fromCodePoints({0x263A}), 2},
        {"text style", fromCodePoints({0x263A, 0xFE0E}), fromCodePoints({0x263A}), 1},
        {"second selector ends", fromCodePoints({0x1F600, 0xFE0F, 0xFE0F}), grinning, 3},
        {"selector first", fromCodePoints({0xFE0F, 0x1F600}), QString(), 0},
        {"no skin tones", fromCodePoints({0x1F600, 0x1F3FB}), grinning, 2},
        {"skin tone", fromCodePoints({0x261D, 0x1F3FB}), fromCodePoints({0x261D, 0x1F3FB}), 3},
        {"split surrogate", QString(QChar(0xD83D)) + QChar(0xFE0F) + QChar(0xDE00), grinning, 3},
        {"kiss", kiss, kiss, 11},
        {"kiss cut", kiss.left(10), fromCodePoints({0x1F469}), 2},
        {"family of three", family3, family3, 8},
        {"family of four", family4, family4, 11},
        {"broken join", fromCodePoints({0x1F468, 0x200D, 0x1F469, 0x200D}),
         fromCodePoints({0x1F468}), 2},
        {"unlisted join", fromCodePoints({0x1F600, 0x200D, 0x1F600}), grinning, 2},
        {"gendered role without selectors", fromCodePoints({0x26F9, 0x200D, 0x2640}),
         fromCodePoints({0x26F9, 0xFE0F, 0x200D, 0x2640, 0xFE0F}), 3},
        {"regional indicator", fromCodePoints({0x1F1E6}), QString(), 0},
        {"lone skin tone", fromCodePoints({0x1F3FB}), QString(), 0},
        {"United Nations", fromCodePoints({0x1F1FA, 0x1F1F3}), QString(), 0},
        {"flag", fromCodePoints({0x1F1FA, 0x1F1F8}), fromCodePoints({0x1F1FA, 0x1F1F8}), 4},
        {"text after", grinning + QStringLiteral("abc"), grinning, 2},
    };
    for (const MatchRow& row : rows) {
        // A value no match can produce, so the rows without a match can prove that the length is
        // left untouched.
        int length = -7;
        const Emoji::Entry* entry = Emoji::matchSequence(
            row.input.constData(), row.input.constData() + row.input.size(), &length);
        if (row.entry.isEmpty()) {
            EXPECT_EQ(entry, nullptr) << row.name;
            EXPECT_EQ(length, -7) << row.name;
        } else {
            // Ends the test on null, because the next check reads through the pointer.
            ASSERT_NE(entry, nullptr) << row.name;
            EXPECT_EQ(entry->text, row.entry) << row.name;
            EXPECT_EQ(length, row.length) << row.name;
        }
    }
    const QString skinTone = fromCodePoints({0x261D, 0x1F3FB});
    // The length argument can be left out. The end is at 3 because U+261D takes one unit and
    // U+1F3FB takes two.
    EXPECT_EQ(Emoji::matchSequence(skinTone.constData(), skinTone.constData() + 3)->baseEntry,
              entryWithText(fromCodePoints({0x261D})));
}

TEST(EmojiMatch, EmoticonsAreAFixedSet) {
    // The longer emoticon wins: ">((" gives three units, while ">(x" stops at ">(" with two. Case
    // matters, as "xD" matches and "XD" does not. Unlike in sequences, a selector between the
    // characters breaks the match.
    const MatchRow rows[] = {
        {">( then x", QStringLiteral(">(x"), fromCodePoints({0x1F620}), 2},
        {">((", QStringLiteral(">(("), fromCodePoints({0x1F621}), 3},
        {":-) then text", QStringLiteral(":-) hi"), fromCodePoints({0x1F60A}), 3},
        {"<3", QStringLiteral("<3"), fromCodePoints({0x2764}), 2},
        {"O:)", QStringLiteral("O:)"), fromCodePoints({0x1F607}), 3},
        {"xD", QStringLiteral("xD"), fromCodePoints({0x1F606}), 2},
        {"}:)", QStringLiteral("}:)"), fromCodePoints({0x1F608}), 3},
        {":'(", QStringLiteral(":'("), fromCodePoints({0x1F622}), 3},
        {"empty", QString(), QString(), 0},
        {":)", QStringLiteral(":)"), QString(), 0},
        {":(", QStringLiteral(":("), QString(), 0},
        {":D", QStringLiteral(":D"), QString(), 0},
        {";)", QStringLiteral(";)"), QString(), 0},
        {":P", QStringLiteral(":P"), QString(), 0},
        {":-P", QStringLiteral(":-P"), QString(), 0},
        {";-p", QStringLiteral(";-p"), QString(), 0},
        {"XD", QStringLiteral("XD"), QString(), 0},
        {"cut short", QStringLiteral(":-"), QString(), 0},
        {"selector inside", QStringLiteral("<") + QChar(0xFE0F) + QStringLiteral("3"), QString(),
         0},
    };
    for (const MatchRow& row : rows) {
        int length = -7;
        const Emoji::Entry* entry = Emoji::matchEmoticon(
            row.input.constData(), row.input.constData() + row.input.size(), &length);
        if (row.entry.isEmpty()) {
            EXPECT_EQ(entry, nullptr) << row.name;
            EXPECT_EQ(length, -7) << row.name;
        } else {
            ASSERT_NE(entry, nullptr) << row.name;
            EXPECT_EQ(entry->text, row.entry) << row.name;
            EXPECT_EQ(length, row.length) << row.name;
        }
    }
}

TEST(EmojiSplit, ListsStoredTextsInOrder) {
    const auto utf8 = [](const QString& text) { return text.toUtf8().toStdString(); };
    const QString grinning = fromCodePoints({0x1F600});
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    } rows[] = {
        {"empty", std::string(), {}},
        {"plain text", "no emoji here :-)", {}},
        {"emoji style",
         utf8(QStringLiteral("a") + fromCodePoints({0x263A, 0xFE0F}) + "b"),
         {utf8(fromCodePoints({0x263A}))}},
        {"stored form",
         utf8(fromCodePoints({0x26F9, 0x200D, 0x2640})),
         {utf8(fromCodePoints({0x26F9, 0xFE0F, 0x200D, 0x2640, 0xFE0F}))}},
        {"unlisted join",
         utf8(fromCodePoints({0x1F600, 0x200D, 0x1F600})),
         {utf8(grinning), utf8(grinning)}},
        {"invalid bytes dropped",
         "\xff" + utf8(grinning) + "\xc3" + "x" + utf8(grinning),
         {utf8(grinning), utf8(grinning)}},
        {"keycap and flag",
         utf8(fromCodePoints({'1', 0x20E3, ' ', 0x1F1E9, 0x1F1EA})),
         {utf8(fromCodePoints({'1', 0xFE0F, 0x20E3})), utf8(fromCodePoints({0x1F1E9, 0x1F1EA}))}},
    };
    for (const auto& row : rows) EXPECT_EQ(Emoji::split(row.input), row.expected) << row.name;
}

// The first use on several threads at once builds one table (TSan run).
TEST(EmojiThreads, FirstUseFromManyThreads) {
    constexpr int threadCount = 6;
    // A start gate: each thread counts itself in and spins until all six have arrived, so their
    // first calls overlap as much as possible.
    std::atomic<int> waiting{threadCount};
    // Sized before the threads start, so each thread writes only its own slot and needs no lock.
    // The slots are read after the joins.
    std::vector<const Emoji::Entry*> firsts(threadCount);
    std::vector<std::size_t> found(threadCount);
    std::vector<std::thread> threads;
    const std::string text = QString::fromUcs4(U"x\U0001F600y\u263A").toUtf8().toStdString();
    for (int i = 0; i < threadCount; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            // Odd threads initialize explicitly and even ones go straight to use, so both ways
            // into the table compete.
            if (i % 2) Emoji::Init();
            found[i] = Emoji::split(text).size();
            firsts[i] = Emoji::emojiAt(0);
            Emoji::sectionEntries(i % 3);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(found[i], 2u);
        // Equal addresses show that the threads saw the same table.
        EXPECT_EQ(firsts[i], firsts[0]);
    }
    // Six null pointers would also be equal to each other, so the first one must be checked too.
    ASSERT_NE(firsts[0], nullptr);
}

}  // namespace
