// One-call logging of a formatted message through the trivial logger.
#pragma once

#include <boost/format.hpp>

namespace corvane {

// Writes the formatted text as one record of `severity` (0 trace .. 5 fatal)
// when the logging core accepts it. Never throws: a record that cannot be
// formatted (arguments missing) or is filtered out is dropped.
void logFormat(int severity, const boost::format& message);

}  // namespace corvane
