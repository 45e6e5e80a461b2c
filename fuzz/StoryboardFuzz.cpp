// Outside bytes as the storyboard file read at start. The reader keeps only
// entries with a photo path, and every entry's settings must open in the
// engine the way a slide opens them: its stored motions must exist. The
// input is also tried as one entry's settings text.
#include "app/viewmodels/StoryboardFile.h"

#include "FuzzInput.h"

#include <corvane/slideshow2/ken_burns.h>
#include <corvane/slideshow2/slide_records.h>

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

namespace slideshow2 = corvane::media::slideshow2;

// What a slide's photo open does with stored settings before it loads.
void openLikeASlide(const QString& settings) {
    slideshow2::ken_burns_desc motions;
    motions.landscape = slideshow2::random_ken_burns_effect(0);
    motions.portrait = slideshow2::random_ken_burns_effect(1);
    slideshow2::slide_properties_t record;
    if (slideshow2::slide_properties_from_xml(settings.toStdString(), record))
        slideshow2::ken_burns_desc_from_xml(record.ken_burns, motions);
    try {
        slideshow2::create_ken_burns(motions.landscape);
        slideshow2::create_ken_burns(motions.portrait);
    } catch (const std::exception&) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (corvane_fuzz::quiet_logs(), true);
    (void)quiet;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const ViewModel::StoryboardContent content = ViewModel::readStoryboard(file);
    for (const ViewModel::StoryboardEntry& entry : content.entries) {
        if (entry.filePath.isEmpty()) std::abort();
        openLikeASlide(entry.settings);
    }
    const QString settings = QString::fromUtf8(bytes);
    if (ViewModel::slideSettingsPlayable(settings)) openLikeASlide(settings);
    return 0;
}
