// The log channel of the Gui library.
#pragma once

namespace Gui {

struct GuiChannel {
    static const char* name() { return "app_Gui"; }
};

}  // namespace Gui
