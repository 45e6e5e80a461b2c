// How long a test waits for something it set going (a request, a server's
// start, a handler, an event): a bound against a hang only, never part of
// what a test checks. Under ThreadSanitizer on a busy machine, a few dozen
// requests took more than five seconds.
#pragma once

#include <chrono>

namespace corvane_test {

constexpr std::chrono::seconds kRequestWaitBound{60};

}  // namespace corvane_test
