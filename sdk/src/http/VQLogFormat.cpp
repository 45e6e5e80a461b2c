#include "corvane/http/log_format.h"

#include "corvane/log_sources.h"

namespace corvane {

void logFormat(int severity, const boost::format& message) {
    try {
        log_trivial(severity, message);
    } catch (...) {
        // Logging is a side channel: a format with missing arguments must
        // not fail the operation that wanted to report something.
    }
}

}  // namespace corvane
