/*
 * Turns a storyboard XML stream into slide entries plus a list of readable problem lines. The
 * reader walks the tokens once, takes the elements directly below the root, and passes each one's
 * settings through the playability check before appending it. That check parses the settings into
 * a slide record, then the record's motions, and looks both names up in the engine's effect list.
 * Nothing is kept between calls.
 */
#include "app/viewmodels/StoryboardFile.h"

#include <corvane/slideshow2/ken_burns.h>
#include <corvane/slideshow2/slide_records.h>

#include <QIODevice>
#include <QXmlStreamReader>

namespace ViewModel {

namespace slideshow2 = corvane::media::slideshow2;

namespace {

bool knownMotion(const std::string& name) {
    for (const slideshow2::ken_burns_effect& effect : slideshow2::ken_burns_effects())
        if (effect.name == name) return true;
    return false;
}

}  // namespace

bool slideSettingsPlayable(const QString& settings) {
    if (settings.isEmpty()) return true;
    slideshow2::slide_properties_t record;
    if (!slideshow2::slide_properties_from_xml(settings.toStdString(), record)) return true;
    // The engine starts from motions of its own and lets the record
    // overwrite them, also part-way when the record breaks off.
    slideshow2::ken_burns_desc motions;
    // A motion the record does not set stays "static", so that name goes through the lookup below
    // as well.
    motions.landscape = motions.portrait = "static";
    slideshow2::ken_burns_desc_from_xml(record.ken_burns, motions);
    return knownMotion(motions.landscape) && knownMotion(motions.portrait);
}

StoryboardContent readStoryboard(QIODevice& file) {
    StoryboardContent content;
    QXmlStreamReader xml(&file);
    int depth = 0;
    int number = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        // The depth goes up only for start elements, as the first test short-circuits. In
        // <a><b><c/></b></a>, b reaches 2 and is read, while c reaches 3 and is passed over.
        if (token != QXmlStreamReader::StartElement || ++depth != 2) continue;

        // Counted before the checks, so messages give the position in the file: after a skipped
        // first entry, the next is still 2.
        ++number;
        const QXmlStreamAttributes attributes = xml.attributes();
        StoryboardEntry entry{attributes.value(QStringLiteral("filePath")).toString(),
                              attributes.value(QStringLiteral("settings")).toString()};
        if (entry.filePath.isEmpty()) {
            content.problems << QStringLiteral("storyboard entry %1 has no photo path: skipped")
                                    .arg(number);
            continue;
        }
        if (!slideSettingsPlayable(entry.settings)) {
            content.problems << QStringLiteral(
                                    "storyboard entry %1 (%2) names unknown motions: new ones "
                                    "are chosen")
                                    .arg(number)
                                    .arg(entry.filePath);
            entry.settings.clear();
        }
        content.entries.append(entry);
    }
    // An error also makes atEnd() true, so the loop stops there and the entries already appended
    // are kept.
    if (xml.hasError()) {
        content.problems << QStringLiteral(
                                "storyboard file damaged at line %1 (%2): %3 entries read, the "
                                "rest is skipped")
                                .arg(xml.lineNumber())
                                .arg(xml.errorString())
                                .arg(content.entries.size());
    }
    return content;
}

}  // namespace ViewModel
