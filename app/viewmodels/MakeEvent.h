// The analytics event sent when a render starts: category "Make", action
// "Start", label "Preset: <preset>, Slides Count: <n>".
#pragma once

#include <QString>

namespace ViewModel {

QString makeStartLabel(const QString& presetName, int slideCount);

// Sends the event asynchronously through the process-wide analytics.
void sendMakeStartEvent(const QString& presetName, int slideCount);

}  // namespace ViewModel
