#include "corvane/join_when_ended.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

void handOverWhileExiting() {
    corvane::join_when_ended(boost::thread([] {}));
    std::fputs("handed over\n", stderr);
}

// An owner torn down on its own thread while the process exits hands that
// thread over after the list of ending threads has been closed.
TEST(JoinWhenEndedDeathTest, AHandOverAfterTheListClosedAtExitIsLeftToEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the list is made, so it runs after the list
            // closed: handlers and statics go in the reverse order of their
            // making.
            std::atexit(handOverWhileExiting);
            corvane::join_when_ended(boost::thread([] {}));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "handed over");
}

}  // namespace
