#include "app/viewmodels/MakeEvent.h"

namespace ViewModel {

QString makeStartLabel(const QString& presetName, int slideCount) {
    return QStringLiteral("Preset: ") + presetName + QStringLiteral(", Slides Count: ") +
           QString::number(slideCount);
}

// The analytics service is not part of the build yet; until it is, the
// event goes nowhere.
void sendMakeStartEvent(const QString& presetName, int slideCount) {
    (void)makeStartLabel(presetName, slideCount);
}

}  // namespace ViewModel
