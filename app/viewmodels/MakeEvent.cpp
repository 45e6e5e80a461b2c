/*
 * Builds the label of a render's start event and hands the event to the process-wide analytics; a
 * preset "HD" with 12 slides gives "Preset: HD, Slides Count: 12".
 */
#include "app/viewmodels/MakeEvent.h"

#include "feedback/Analytics.h"

namespace ViewModel {

QString makeStartLabel(const QString& presetName, int slideCount) {
    return QStringLiteral("Preset: ") + presetName + QStringLiteral(", Slides Count: ") +
           QString::number(slideCount);
}

void sendMakeStartEvent(const QString& presetName, int slideCount) {
    Feedback::Analytics::addEvent(QStringLiteral("Make"), QStringLiteral("Start"),
                                  makeStartLabel(presetName, slideCount), boost::none,
                                  QVariantMap(), true);
}

}  // namespace ViewModel
