#include "corvane/errors.h"

// The family is header-only; this unit anchors the library target and checks
// that the header stands on its own.
namespace corvane {
namespace errors {
static_assert(sizeof(vq_error) > 0, "error family must be complete");
} // namespace errors
} // namespace corvane
