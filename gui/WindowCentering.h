// Placing a top-level widget (a message box or dialog) before it is shown.
// GUI thread.
#pragma once

class QWidget;

namespace Gui {

// Without force, a widget whose frame lies wholly on some screen stays put.
// Otherwise it moves to the middle of the default screen's size, taken from
// the origin (the screen's own position is not added).
void centerOnScreen(QWidget* widget, bool force);

// Puts the widget's centre on the centre of the first of: the active window,
// the focus window unless it is a pop-up, the modal window, the first
// top-level QMainWindow, the first visible top-level window. The widget's
// size is its size hint when useSizeHint is set, else its frame size.
// Returns false, leaving the widget alone, when there is nothing to centre on.
bool centerOnActiveWindow(QWidget* widget, bool useSizeHint);

}  // namespace Gui
