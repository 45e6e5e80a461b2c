/*
 * Keeps the non-template half of the coroutines' logging, which the header's templates and the
 * coroutines share.
 */
#include "CoroLog.h"

#include <locale>

namespace corvane {
namespace http {
namespace detail {

const char* const hiddenValue = "<hidden>";

void prepareFormatting() {
    // The initialisation of a local static runs once, and threads arriving meanwhile wait for it,
    // so the loop is not repeated.
    static const bool prepared = [] {
        const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
        for (int c = 0; c < 256; ++c) ctype.narrow(static_cast<char>(c), '\0');
        return true;
    }();
    (void)prepared;
}

CoroLogger makeCoroLogger(const char* class_name, const void* tag, const void* owner) {
    return CoroLogger("http", class_name, tag != nullptr ? tag : owner);
}

void logWrongOverload(CoroLogger& logger, const char* step, const char* arguments) {
    logger.write(5, std::string("calling wrong overload ") + step + "(" + arguments + ")");
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
