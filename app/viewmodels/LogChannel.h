// The log channel of the application's view models.
#pragma once

namespace ViewModel {

struct LogChannel {
    static const char* name() { return "app_ViewModel"; }
};

}  // namespace ViewModel
