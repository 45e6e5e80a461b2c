// Quitting the application while its feed requests hang on a server that
// sent a head and part of a body and then stalls: closing the main window
// ends the run cleanly without waiting for the requests' time-outs.
#include "ProcessTestSupport.h"

#include "support/HostilePeer.h"
#include "support/WaitBound.h"

#include <chrono>
#include <ostream>
#include <string>

namespace {

using shell_process::AppHome;
using shell_process::AppRun;
using shell_process::Xdo;

struct QuitCase {
    const char* name;
    // Requests the peer holds before the window is closed; none closes it
    // as soon as it shows, while the start-up is still under way.
    std::size_t hanging;

    friend void PrintTo(const QuitCase& test, std::ostream* os) { *os << test.name; }
};

class ShellQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ShellQuit, ClosingTheMainWindowEndsTheRunAndDropsTheStalledConnections) {
    const QuitCase& test = GetParam();
    corvane_test::HostilePeer peer;
    const auto feed = [&peer](const char* name) {
        return QString::fromStdString(peer.url(std::string("/stall?feed=") + name));
    };
    AppHome home(CORVANE_SLIDESHOW, false);
    home.checkLeaks = true;
    AppRun run(home, {QStringLiteral("--appcast=") + feed("appcast"),
                      QStringLiteral("--messages=") + feed("messages"),
                      QStringLiteral("--news=") + feed("news")});
    // Only the visible window: Qt's client leader, never mapped, carries the
    // same title and ignores a close request.
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    const auto received = [&peer] {
        std::string heads;
        for (const std::string& head : peer.requests())
            heads += head.substr(0, head.find('\r')) + '\n';
        return heads;
    };
    ASSERT_TRUE(shell_process::waitUntil([&] { return peer.requests().size() >= test.hanging; },
                                         shell_process::startMs))
        << received() << run.output().toStdString();

    ASSERT_TRUE(Xdo::close(window));
    // Below the requests' own time-outs: an end that waits for them fails.
    const auto bound = std::chrono::milliseconds(corvane_test::kRequestWaitBound);
    EXPECT_EQ(run.waitForExit(static_cast<int>(bound.count())), 0)
        << received() << run.output().toStdString();
    EXPECT_TRUE(shell_process::waitUntil([&] {
        return peer.stallsLeft() == peer.requests().size();
    })) << peer.stallsLeft()
        << " of\n"
        << received();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

// The news and the first update check are asked for within seconds of the
// start; the messages feed later.
INSTANTIATE_TEST_SUITE_P(Moments, ShellQuit,
                         ::testing::Values(QuitCase{"duringTheStart", 0},
                                           QuitCase{"whileRequestsHang", 2}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return info.param.name;
                         });

}  // namespace
