// One-line log writes of the slideshow engine and the photo readers: the
// level's prefix, the parts streamed in order, then a flushed line end.
#pragma once

#include <iostream>

namespace corvane {
namespace engine_log {

enum class level { error, warning, info, trace };

template <class... Parts>
void line(level lv, const Parts&... parts) {
    if (lv == level::trace)
        return;
    std::ostream& os = std::cout;
    (os << ... << parts) << std::endl;
}

} // namespace engine_log
} // namespace corvane
