// The compiled-in emoji list, written by tools/make_emoji_table.py at build
// time. Internal to the emoji module.
#pragma once

#include "base/Emoji.h"

namespace Emoji {
namespace Data {

constexpr int sectionCount = 7;

// The entries' texts, back to back in entry order.
extern const int textLength;
extern const char16_t text[];
extern const int entryCount;
extern const PackedEntry entries[];
// Ascending indices of the entries that are no skin-tone variant; the
// sections are consecutive slices of it.
extern const int baseCount;
extern const quint16 baseIndices[];
extern const int sectionSizes[sectionCount];

}  // namespace Data
}  // namespace Emoji
