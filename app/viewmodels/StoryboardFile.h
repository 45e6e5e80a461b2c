// Reading the storyboard file: every child element of the document element
// is one slide, with its photo path ("filePath") and its slide settings
// ("settings"). The reader keeps what it can: an entry without a photo path
// is skipped, slide settings the engine could not play are dropped (the
// slide then gets fresh motions), and a file damaged part-way keeps the
// entries before the damage. Each of these is described in `problems`.
//
// Stateless; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

namespace ViewModel {

struct StoryboardEntry {
    QString filePath;
    QString settings;
};

struct StoryboardContent {
    QVector<StoryboardEntry> entries;
    // One line per skipped entry, dropped settings or damage, naming it.
    QStringList problems;
};

StoryboardContent readStoryboard(QIODevice& file);

// Whether the engine can open a slide with these stored settings: empty
// settings and records it cannot read are fine (it picks motions itself),
// a readable record must name motions that exist.
bool slideSettingsPlayable(const QString& settings);

}  // namespace ViewModel
