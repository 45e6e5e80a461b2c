#include "CoroLog.h"

namespace corvane {
namespace http {
namespace detail {

const char* const hiddenValue = "<hidden>";

CoroLogger makeCoroLogger(const char* class_name, const void* tag, const void* owner) {
    return CoroLogger("http", class_name, tag != nullptr ? tag : owner);
}

void logWrongOverload(CoroLogger& logger, const char* step, const char* arguments) {
    logger.write(5, std::string("calling wrong overload ") + step + "(" + arguments + ")");
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
