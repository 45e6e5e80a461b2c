// Quitting the application while its feed requests hang on a server that
// sent a head and part of a body and then stalls: closing the main window
// ends the run cleanly without waiting for the requests' time-outs.
#include "ProcessTestSupport.h"

#include "support/HostilePeer.h"
#include "support/TestData.h"
#include "support/WaitBound.h"

#include <QElapsedTimer>

#include <chrono>
#include <iostream>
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

// Quitting during a render of the tallest format (960 x 1920) from photos
// of 12 megapixels: once the quit is confirmed the application ends without
// finishing the render or its encoder's frames in flight, and the unfinished
// video is removed. Six minutes of video would take many times the deadline
// to render; how soon the render lets go is measured by
// bench/render/run-render-cancel-bench.sh.
TEST(ShellRenderQuit, ConfirmingTheQuitDuringARenderEndsTheRunAndRemovesTheVideo) {
    corvane_test::GeneratedFolder media("render-quit");
    QStringList photos;
    for (const auto& [name, picture] : {std::pair("noise-4000x3000.jpg", "xc: +noise Random"),
                                        std::pair("gradient-4000x3000.jpg", "gradient:red-blue")})
        photos << QString::fromStdString(media.make(
            name, std::string("convert -size 4000x3000 ") + picture + " -quality 92 {out}"));
    const QString music = QString::fromStdString(media.make(
        "tone-30s.m4a", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=30 {out}"));

    AppHome home(CORVANE_SLIDESHOW, false);
    const QString output = home.path(QStringLiteral("videos"));
    QDir().mkpath(output);
    const QString storyboard = home.path(QStringLiteral("storyboard.xml"));
    QString slides;
    for (int i = 0; i < 6; ++i)
        slides += QStringLiteral("<Slide filePath=\"%1\"/>").arg(photos[i % photos.size()]);
    shell_process::writeText(
        storyboard, (QStringLiteral("<Slides>") + slides + QStringLiteral("</Slides>\n")).toUtf8());
    // The iPhone format: 960 x 1920.
    home.presetSettings(QStringLiteral("tollwick.com"),
                        {{QStringLiteral("Settings/needClarify"), false},
                         {QStringLiteral("Settings/outputFolder"), output},
                         {QStringLiteral("Settings/format"), 9},
                         {QStringLiteral("Settings/slideDuration"), 60.0},
                         {QStringLiteral("Music/filePath"), music},
                         {QStringLiteral("Storyboard/slides"), storyboard}});

    AppRun run(home, {});
    const QString window = Xdo::findWindow(shell_process::mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();
    // Under way: the encoders have written their first packets, into the
    // hidden file the video is until it is whole.
    const auto written = [&] {
        const QFileInfoList files = QDir(output).entryInfoList(QDir::Files | QDir::Hidden);
        return files.isEmpty() ? -1 : files.first().size();
    };
    // The photos open after the window shows, and Make does nothing until
    // they are open: the key is pressed again, every half second, until the
    // render has made its file (the render screen then holds the key).
    QElapsedTimer pressed;
    ASSERT_TRUE(shell_process::waitUntil(
        [&] {
            if (written() < 0 && (!pressed.isValid() || pressed.elapsed() >= 500)) {
                Xdo::keys(window, {QStringLiteral("ctrl+s")});
                pressed.start();
            }
            return written() > 64 * 1024;
        },
        shell_process::startMs))
        << run.output().toStdString();

    // The close asks in the window whether to quit the render; the keys that
    // follow the request reach the question, whose default keeps the render:
    // Tab moves to "Quit" and Return presses it.
    ASSERT_TRUE(Xdo::close(window));
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("Tab")}));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("Return")}));
    EXPECT_EQ(run.waitForExit(shell_process::quitMs), 0) << run.output().toStdString();
    std::cout << "[          ] the application ended " << clock.elapsed()
              << " ms after the quit was confirmed" << std::endl;
    EXPECT_EQ(QDir(output).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "the unfinished video";
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

}  // namespace
