// Emoji recognition: a fixed list of emoji (up to Emoji 4.0) with their
// UTF-16 texts, the longest listed sequence at a place in a text, a few
// ASCII emoticons and the list grouped in seven sections.
//
// The table is built once, on the first call of any operation, from any
// thread; afterwards it is only read and every operation runs on any thread
// at the same time. Entries live until the process ends and are never freed
// by callers.
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstdint>
#include <string>
#include <vector>

namespace Emoji {

// One entry of the compiled-in list.
struct PackedEntry {
    // Index of the entry this one is a skin-tone variant of, plus one; 0 for
    // no variant.
    std::uint32_t baseLink : 12;
    // UTF-16 units of the text.
    std::uint32_t textLength : 6;
    std::uint32_t gridColumn : 6;
    std::uint32_t gridRow : 6;
    std::uint32_t fe0fSuffix : 1;
    std::uint32_t hasSkinTones : 1;
};

struct Entry {
    // Refers to the compiled-in text; nothing is copied.
    QString text;
    // The cell in a grid of 40 columns: index = gridRow * 40 + gridColumn.
    qint16 gridColumn = 0;
    qint16 gridRow = 0;
    // Listed with U+FE0F after its one code point (stored without it).
    bool fe0fSuffix = false;
    // Followed in the list by its five skin-tone variants.
    bool hasSkinTones = false;
    // For a skin-tone variant, the entry it varies; null otherwise.
    const Entry* baseEntry = nullptr;
};

// Builds the table; later calls, and calls after any other operation, do
// nothing.
void Init();

// Null for an index outside the table.
const Entry* emojiAt(int index);

// The entry whose text (every U+FE0F aside) starts at `start`: the longest
// one found. A U+FE0F after any unit of the input is passed over. On a match
// the units consumed go to `length`; without one `length` is left alone.
const Entry* matchSequence(const QChar* start, const QChar* end, int* length = nullptr);

// One of the ASCII emoticons at `start` (":-)", "<3" ...); `length` is 2 or
// 3 on a match.
const Entry* matchEmoticon(const QChar* start, const QChar* end, int* length = nullptr);

// The stored texts, as UTF-8, of every emoji found in `text` in order.
// Invalid UTF-8 is dropped.
std::vector<std::string> split(const std::string& text);

// Base entries (no skin-tone variants) of a section 0 to 6; 0 and an empty
// list for any other section.
int sectionSize(int section);
QVector<const Entry*> sectionEntries(int section);
// Every base entry in index order.
QVector<const Entry*> baseEntries();

}  // namespace Emoji
