// Ports for the servers of test processes that run side by side: a port
// that one process holds is never handed to another.
#include "../support/FreePort.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

TEST(FreePort, APortAnotherProcessHoldsIsNeverGiven) {
    // Enough that ports drawn from the system's free ones would meet.
    constexpr int kEach = 300;
    int ports[2];
    int done[2];
    ASSERT_EQ(pipe(ports), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ports[0]);
        close(done[1]);
        for (int i = 0; i < kEach; ++i) {
            const unsigned short port = corvane_test::freePort();
            if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
        }
        close(ports[1]);
        // Holds its ports until the parent has taken its own.
        char byte;
        const ssize_t ignored = read(done[0], &byte, 1);
        (void)ignored;
        _exit(0);
    }
    close(ports[1]);
    close(done[0]);
    std::set<unsigned short> held;
    unsigned short port = 0;
    while (read(ports[0], &port, sizeof port) == sizeof port) held.insert(port);
    close(ports[0]);
    EXPECT_EQ(held.size(), static_cast<std::size_t>(kEach));

    std::vector<unsigned short> given;
    for (int i = 0; i < kEach; ++i) given.push_back(corvane_test::freePort());
    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const unsigned short mine : given) EXPECT_EQ(held.count(mine), 0u) << mine;
    EXPECT_EQ(std::set<unsigned short>(given.begin(), given.end()).size(), given.size());
}
