/*
 * Finds emoji and emoticons at the start of UTF-16 text and lists emoji by section. The packed
 * arrays in Data are unpacked once, on first use, into a table of entries and a trie over their
 * texts; the other functions reach both through table(). Nothing changes the table after that, so
 * the Entry pointers handed out stay valid and lookups need no lock. Emoticons are resolved to
 * entries through the same trie, and the section lists are index ranges over the same entries.
 */
#include "base/Emoji.h"

#include "base/EmojiData.h"

#include <corvane/text_convert.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace Emoji {
namespace {

// Left out of the trie's keys and skipped in the input by matchSequence(), so text matches with or
// without it. Both places must agree, or keys that contain it would stop matching.
constexpr char16_t variationSelector = 0xFE0F;

// A node of the key trie: the entry whose key ends here (or -1) and its
// children, a sorted slice of the edge arrays.
struct Node {
    int entry = -1;
    int firstEdge = 0;
    int edgeCount = 0;
};

// edgeUnits and edgeTargets run in parallel: position i holds a unit and the index of the node it
// leads to. Each node owns one contiguous slice of both.
struct Table {
    std::vector<Entry> entries;
    std::vector<Node> nodes;
    std::vector<char16_t> edgeUnits;
    std::vector<int> edgeTargets;

    // The binary search relies on each slice being in ascending order, which buildTrie() gets from
    // iterating a std::map.
    const Node* child(const Node& node, char16_t unit) const {
        const auto begin = edgeUnits.begin() + node.firstEdge;
        const auto end = begin + node.edgeCount;
        const auto found = std::lower_bound(begin, end, unit);
        if (found == end || *found != unit) return nullptr;
        return &nodes[static_cast<std::size_t>(edgeTargets[found - edgeUnits.begin()])];
    }
};

struct Emoticon {
    const char* text;
    char32_t codePoint;
};

// Where one emoticon begins another, the longer one is tried first.
constexpr Emoticon emoticons[] = {
    {"3(", 0x1F614},  {"3-)", 0x1F60C}, {"8o", 0x1F632},  {"8|", 0x1F633},  {"8-)", 0x1F60D},
    {":'(", 0x1F622}, {":((", 0x1F629}, {":-(", 0x1F61E}, {":-)", 0x1F60A}, {":-*", 0x1F61A},
    {":-D", 0x1F603}, {":-p", 0x1F60B}, {":X", 0x1F637},  {":]", 0x1F60F},  {":_(", 0x1F62D},
    {":o", 0x1F628},  {":|", 0x1F610},  {";-)", 0x1F609}, {";-P", 0x1F61C}, {";o", 0x1F630},
    {"<3", 0x2764},   {">((", 0x1F621}, {">(", 0x1F620},  {"B-)", 0x1F60E}, {"O:)", 0x1F607},
    {"xD", 0x1F606},  {"}:)", 0x1F608},
};
// The same 27 sizes the array of resolved entries in matchEmoticon(); change both together with
// the list.
static_assert(sizeof(emoticons) / sizeof(emoticons[0]) == 27, "one entry per emoticon");

// The trie is built through a map-based tree, then laid out flat so that a
// lookup allocates nothing.
struct BuildNode {
    int entry = -1;
    std::map<char16_t, int> children;
};

// Keys are split into UTF-16 units, so a character outside the basic plane takes two levels.
// U+1F600 (D83D DE00) and U+1F601 (D83D DE01) share the node for D83D and part at the second unit,
// four nodes with the root. Nodes are named by index because emplace_back() may move the tree and
// would leave references dangling.
void buildTrie(Table& table) {
    std::vector<BuildNode> tree(1);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        int node = 0;
        for (const QChar c : table.entries[i].text) {
            if (c.unicode() == variationSelector) continue;
            const auto found = tree[static_cast<std::size_t>(node)].children.find(c.unicode());
            if (found != tree[static_cast<std::size_t>(node)].children.end()) {
                node = found->second;
            } else {
                tree.emplace_back();
                const int added = static_cast<int>(tree.size() - 1);
                tree[static_cast<std::size_t>(node)].children.emplace(c.unicode(), added);
                node = added;
            }
        }
        // Two texts that differ only in variation selectors end at the same node, and the later
        // entry wins.
        tree[static_cast<std::size_t>(node)].entry = static_cast<int>(i);
    }
    table.nodes.resize(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        Node& node = table.nodes[i];
        node.entry = tree[i].entry;
        // Taken before this node's edges are appended, so it marks where its slice begins; node
        // indices are the same in the tree and the flat table.
        node.firstEdge = static_cast<int>(table.edgeUnits.size());
        node.edgeCount = static_cast<int>(tree[i].children.size());
        for (const auto& edge : tree[i].children) {
            table.edgeUnits.push_back(edge.first);
            table.edgeTargets.push_back(edge.second);
        }
    }
}

// The entry listed for exactly one code point.
const Entry* entryOf(char32_t codePoint) {
    // The text is one unit for U+2764 and two for the code points above U+FFFF. Comparing the
    // matched length with it also covers the failed match, where length stays 0.
    const QString text = QString::fromUcs4(&codePoint, 1);
    int length = 0;
    const Entry* entry = matchSequence(text.constData(), text.constData() + text.size(), &length);
    return length == text.size() ? entry : nullptr;
}

Table& table() {
    static Table instance;
    static std::once_flag built;
    std::call_once(built, [] {
        Table& t = instance;
        // Reserved in one step: entries point at earlier entries.
        t.entries.reserve(static_cast<std::size_t>(Data::entryCount));
        // The texts lie end to end without separators, so the position of each one is the sum of
        // the lengths before it; entries must be read in order.
        const char16_t* text = Data::text;
        for (int i = 0; i < Data::entryCount; ++i) {
            const PackedEntry& packed = Data::entries[i];
            Entry entry;
            // No copy is made: the string refers to Data::text, which has to outlive the entries.
            entry.text = QString::fromRawData(reinterpret_cast<const QChar*>(text),
                                              static_cast<int>(packed.textLength));
            text += packed.textLength;
            entry.gridColumn = static_cast<qint16>(packed.gridColumn);
            entry.gridRow = static_cast<qint16>(packed.gridRow);
            entry.fe0fSuffix = packed.fe0fSuffix != 0;
            entry.hasSkinTones = packed.hasSkinTones != 0;
            // The link counts from one, with 0 for no base: a link of 3 points at entries[2]. The
            // base must already have been unpacked, so it has to precede the entries that link to
            // it.
            if (packed.baseLink != 0) entry.baseEntry = &t.entries[packed.baseLink - 1];
            t.entries.push_back(entry);
        }
        buildTrie(t);
    });
    return instance;
}

}  // namespace

// Optional: it builds the table ahead of time, and otherwise the first lookup does so.
void Init() {
    table();
}

const Entry* emojiAt(int index) {
    const Table& t = table();
    if (index < 0 || static_cast<std::size_t>(index) >= t.entries.size()) return nullptr;
    return &t.entries[static_cast<std::size_t>(index)];
}

// Walks the trie as far as the text allows and keeps the last node that ended a key, so the
// longest listed sequence wins. For D83D DE00 FE0F followed by "a", with D83D DE00 listed, the
// match is found after the second unit, the selector is counted in and the length is 3. Without a
// match *length is left untouched, so callers set it beforehand.
const Entry* matchSequence(const QChar* start, const QChar* end, int* length) {
    const Table& t = table();
    const Node* node = &t.nodes.front();
    const QChar* at = start;
    int found = -1;
    int foundLength = 0;
    while (at < end) {
        node = t.child(*node, at->unicode());
        if (!node) break;
        ++at;
        // Skipped before the entry is recorded, so that the selector belongs to the match and is
        // not left over as the start of the next one.
        if (at < end && at->unicode() == variationSelector) ++at;
        if (node->entry >= 0) {
            found = node->entry;
            foundLength = static_cast<int>(at - start);
        }
    }
    if (found < 0) return nullptr;
    if (length) *length = foundLength;
    return &t.entries[static_cast<std::size_t>(found)];
}

const Entry* matchEmoticon(const QChar* start, const QChar* end, int* length) {
    // Resolved once, index by index with emoticons; a code point the table does not list leaves a
    // null, which the loop below passes over.
    static const std::array<const Entry*, 27> entries = [] {
        std::array<const Entry*, 27> result{};
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = entryOf(emoticons[i].codePoint);
        return result;
    }();
    const std::ptrdiff_t available = end - start;
    // The first hit ends the search, so the order of the list decides: ">((" is tried before ">("
    // and takes all three characters.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const char* text = emoticons[i].text;
        const std::ptrdiff_t size =
            static_cast<std::ptrdiff_t>(std::char_traits<char>::length(text));
        if (size > available) continue;
        bool same = true;
        for (std::ptrdiff_t k = 0; k < size && same; ++k) same = start[k] == QLatin1Char(text[k]);
        if (!same || !entries[i]) continue;
        if (length) *length = static_cast<int>(size);
        return entries[i];
    }
    return nullptr;
}

std::vector<std::string> split(const std::string& text) {
    const corvane::utf16_string units = corvane::utf8_to_utf16(text);
    const QChar* at = reinterpret_cast<const QChar*>(units.data());
    const QChar* end = at + units.size();
    std::vector<std::string> result;
    while (at < end) {
        int length = 0;
        if (const Entry* entry = matchSequence(at, end, &length)) {
            // The listed text is returned, not the input's spelling, so a sequence typed without
            // its variation selectors comes back in the table's form.
            result.push_back(entry->text.toUtf8().toStdString());
            at += length;
        } else {
            ++at;
        }
    }
    return result;
}

int sectionSize(int section) {
    // The cast turns a negative section into a huge number, so one comparison rejects both ends:
    // -1 becomes 4294967295.
    if (static_cast<unsigned>(section) >= static_cast<unsigned>(Data::sectionCount)) return 0;
    return Data::sectionSizes[section];
}

QVector<const Entry*> sectionEntries(int section) {
    if (static_cast<unsigned>(section) >= static_cast<unsigned>(Data::sectionCount)) return {};
    static std::array<QVector<const Entry*>, Data::sectionCount> lists;
    static std::array<std::once_flag, Data::sectionCount> built;
    const auto s = static_cast<std::size_t>(section);
    // Each section has its own flag and is filled at its first request. Sections lie one after
    // another in baseIndices, so the sizes before it give the start: with sizes 5 and 3, section 1
    // covers positions 5 to 7.
    std::call_once(built[s], [section, s] {
        int first = 0;
        for (int i = 0; i < section; ++i) first += Data::sectionSizes[i];
        for (int i = first; i < first + Data::sectionSizes[section]; ++i)
            lists[s].push_back(emojiAt(Data::baseIndices[i]));
    });
    return lists[s];
}

// Builds a new list at each call, in the order of baseIndices, the array sectionEntries() takes
// its ranges from.
QVector<const Entry*> baseEntries() {
    QVector<const Entry*> result;
    result.reserve(Data::baseCount);
    for (int i = 0; i < Data::baseCount; ++i) result.push_back(emojiAt(Data::baseIndices[i]));
    return result;
}

}  // namespace Emoji
