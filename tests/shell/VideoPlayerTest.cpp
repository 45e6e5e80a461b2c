/*
 * Drives the video player and its surface through short generated shows, judging the outcome by
 * window pixels, the player's clock and its signals. A Stage supplies a window with a surface in
 * it; a test hands that surface to a player, opens a source and polls, because pictures arrive
 * from a worker after the call that asked for them. Checks made without polling are for effects
 * that must be there when the call returns, such as black after a seek. The QML test needs no
 * window and checks only what the module registers.
 */
#include "multimedia/VideoPlayer.h"

#include "multimedia/VideoSurface.h"

#include "PreviewTestSupport.h"
#include "SoundServer.h"

#include <gtest/gtest.h>

#include <corvane/slideshow2/photo.h>

#include <boost/gil/algorithm.hpp>
#include <boost/gil/image.hpp>
#include <boost/gil/image_view_factory.hpp>

#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

using namespace app_test;
using Multimedia::Player;
using Multimedia::Qml::VideoPlayer;
using Multimedia::Qml::VideoSurface;

// A surface of `width` x `height` filling a shown window; grab() reads back
// the window's pixels as the scene graph renders them.
class Stage {
public:
    Stage(int width, int height) : surface(new VideoSurface(window.contentItem())) {
        window.resize(width, height);
        surface->setSize(QSizeF(width, height));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, waitMs));
    }
    // The body runs before the members are destroyed, so the surface leaves the item tree while
    // the window still exists, and the window does not delete it a second time.
    ~Stage() { delete surface; }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    QImage grab() { return window.grabWindow(); }

    // Must stay declared before the surface: members are built in this order, and the surface's
    // initializer already asks the window for its content item.
    QQuickWindow window;
    VideoSurface* surface;
};

// A picture of one colour, packed RGB.
corvane::media::video_data_ptr plainPicture(int width, int height, QColor colour) {
    boost::gil::rgb8_image_t image(width, height);
    boost::gil::fill_pixels(boost::gil::view(image),
                            boost::gil::rgb8_pixel_t(colour.red(), colour.green(), colour.blue()));
    // The image is a local and dies on return, so the caller gets the clone and not the wrapper
    // built on the image's address.
    return corvane::image::gil::video_data_gil_no_copy(&image).clone();
}

// Each channel may be off by up to 59: (200, 40, 40) passes for pure red with differences of 55,
// 40 and 40. Red and blue differ by 255 in two channels, so one never passes for the other.
bool near(QColor actual, QColor expected) {
    return std::abs(actual.red() - expected.red()) < 60 &&
           std::abs(actual.green() - expected.green()) < 60 &&
           std::abs(actual.blue() - expected.blue()) < 60;
}

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Waits until the surface shows `colour`: pictures come from the player's
// worker.
bool shows(Stage& stage, QColor colour) {
    // Each try renders a new grab, since an image taken earlier would never change. False means
    // the colour did not appear before the wait gave up.
    return waitFor([&] { return near(centre(stage.grab()), colour); });
}

TEST(VideoSurfaceTest, ThePictureIsLetterboxedOnBlack) {
    const QColor white(Qt::white), black(Qt::black);
    // The picture is 4:3. In 1000 x 500 the full height gives a width of 500 * 640 / 480 = 666 and
    // a left edge of (1000 - 666) / 2 = 167; in 500 x 1000 the full width gives a height of 375
    // and a top edge of 312.
    const struct {
        int width, height;
        QRect picture;
    } cases[] = {
        {1000, 500, QRect(167, 0, 666, 500)},  // wider: full height, centred across
        {500, 1000, QRect(0, 312, 500, 375)},  // narrower: full width, centred down
        {640, 480, QRect(0, 0, 640, 480)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Stage stage(c.width, c.height);
        stage.surface->setFrame(plainPicture(640, 480, white));
        const QImage grab = stage.grab();
        // The pixel positions below are in window units, so they hold only if the grab has one
        // pixel per unit.
        ASSERT_EQ(grab.size(), QSize(c.width, c.height));
        const QRect& p = c.picture;
        EXPECT_TRUE(near(grab.pixelColor(p.topLeft()), white));
        EXPECT_TRUE(near(grab.pixelColor(p.bottomRight()), white));
        // Without a bar there is no column at left - 1 to read. QRect::right() is the last column
        // inside, here 167 + 666 - 1 = 832, so 833 is the first black one.
        if (p.left() > 0) {
            EXPECT_EQ(grab.pixelColor(p.left() - 1, p.center().y()), black);
            EXPECT_EQ(grab.pixelColor(p.right() + 1, p.center().y()), black);
        }
        if (p.top() > 0) {
            EXPECT_EQ(grab.pixelColor(p.center().x(), p.top() - 1), black);
            EXPECT_EQ(grab.pixelColor(p.center().x(), p.bottom() + 1), black);
        }
        stage.surface->setFrame(corvane::media::video_data_ptr());
        EXPECT_EQ(centre(stage.grab()), black) << "no picture paints black";
    }
}

TEST(MultimediaQmlModuleTest, QmlMakesSurfacesAndReadsThePlayStates) {
    QQmlEngine engine;
    QQmlComponent surface(&engine);
    surface.setData(
        "import corvane.multimedia 1.0\n"
        "VideoSurface { property int playing: Player.PlayState }",
        QUrl());
    std::unique_ptr<QObject> made(surface.create());
    ASSERT_TRUE(made) << surface.errorString().toStdString();
    EXPECT_NE(qobject_cast<VideoSurface*>(made.get()), nullptr);
    // An int property whose binding fails stays 0, so the 1 shows that QML resolved the enum
    // value.
    EXPECT_EQ(made->property("playing").toInt(), 1);

    QQmlComponent player(&engine);
    player.setData("import corvane.multimedia 1.0\nPlayer {}", QUrl());
    // An uncreatable type still lends its enums to QML, as above, but creating one yields null and
    // the reason given at registration.
    std::unique_ptr<QObject> refused(player.create());
    EXPECT_FALSE(refused);
    EXPECT_TRUE(player.errorString().contains("Can't create Player!"))
        << player.errorString().toStdString();

    for (const char* type : {"Multimedia::AudioPlayer *", "Multimedia::Qml::VideoPlayer *",
                             "Multimedia::Qml::VideoSurface *"})
        EXPECT_NE(QMetaType::type(type), QMetaType::UnknownType) << type;
}

TEST(VideoPlayerTest, TheAspectIsThatOfThePictures) {
    NoSoundServer noServer;
    corvane_test::GeneratedFolder folder("video-player");
    VideoPlayer player;
    EXPECT_FLOAT_EQ(player.aspect(), 16.0f / 9.0f) << "without a source";
    const struct {
        const char* aspect;
        const char* height;
        float expected;
    } cases[] = {{"16/9", "720", 16.0f / 9.0f}, {"9/16", "1920", 0.5625f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const auto show = makeMusicShow(folder, 2);
        applySettings(show, {{"frame-aspect", c.aspect}, {"frame-height", c.height}});
        // A new spy for each show, so signals from the previous source cannot satisfy the wait.
        // The first expected value equals the one without a source, so only a signal proves that
        // the show was looked at.
        QSignalSpy aspect(&player, &VideoPlayer::aspectChanged);
        player.setSource(previewSource(show));
        // Told at once, then again once the worker read the pictures' format.
        ASSERT_TRUE(waitFor(
            [&] { return !aspect.isEmpty() && aspect.last().at(0).toFloat() == c.expected; }));
        EXPECT_FLOAT_EQ(player.aspect(), c.expected);
    }
    player.setSource(corvane::media::av_source_ptr());
    EXPECT_FLOAT_EQ(player.aspect(), 16.0f / 9.0f);
}

// Player times are in milliseconds: the show ends at 6000 and turns from red to blue at 3000, so
// 500 and 1000 are red positions and 4500 is a blue one.
class VideoPlayerShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ready());
        // Three seconds of red, then three of blue.
        show_ = makeMusicShow(folder_, 6, 0);
        ASSERT_TRUE(
            addPhotos(show_, {makePlainPhoto(folder_, "red"), makePlainPhoto(folder_, "blue")}));
    }

    // Members are destroyed in reverse order: the show is released before its folder, and the
    // sound server goes last.
    SoundServer server_;
    corvane_test::GeneratedFolder folder_{"video-player"};
    corvane::media::slideshow2::slideshow_ptr show_;
    const QColor red_{Qt::red}, blue_{Qt::blue};
};

using VideoPlayerThreads = VideoPlayerShowTest;

TEST_F(VideoPlayerShowTest, PausedPicturesFollowThePosition) {
    // Declared before the player, so the player is destroyed first, while its surface still
    // exists.
    Stage stage(320, 180);
    VideoPlayer player;
    player.setSurface(stage.surface);
    const auto source = previewSource(show_);
    ASSERT_TRUE(openShow(player, show_));
    ASSERT_EQ(player.state(), Player::PauseState);
    EXPECT_TRUE(shows(stage, red_)) << "the first picture";

    // A seek blanks the surface at once; the new picture follows.
    player.setTime(4500);
    EXPECT_EQ(centre(stage.grab()), QColor(Qt::black));
    EXPECT_TRUE(shows(stage, blue_)) << "a seek while paused repaints";
    player.setTime(500);
    EXPECT_TRUE(shows(stage, red_));

    player.play();
    ASSERT_TRUE(waitFor([&] { return player.time() >= 3500; }));
    player.pause();
    // Had the show reached its end, the pause would no longer test a position in the middle of it.
    ASSERT_LT(player.time(), 6000);
    EXPECT_TRUE(shows(stage, blue_)) << "pausing shows the paused position";

    QSignalSpy state(&player, &Player::stateChanged);
    QSignalSpy times(&player, &VideoPlayer::timeChanged);
    QSignalSpy aspect(&player, &VideoPlayer::aspectChanged);
    const qint64 at = player.time();
    player.setSource(source);
    // Setting a new source would blank the surface and reset the clock; the same one must leave
    // the signals, the time and the picture alone.
    EXPECT_EQ(state.count() + times.count() + aspect.count(), 0) << "the same source again";
    EXPECT_EQ(player.time(), at);
    EXPECT_TRUE(near(centre(stage.grab()), blue_));

    player.setSource(corvane::media::av_source_ptr());
    EXPECT_EQ(player.state(), Player::StopState);
    EXPECT_EQ(centre(stage.grab()), QColor(Qt::black));
}

// The alias gives the tests that lean on the worker a suite name of their own over the same
// fixture, so a filter can select them.
TEST_F(VideoPlayerThreads, PicturesAndMusicPlayFromOneSource) {
    Stage stage(320, 180);
    VideoPlayer player;
    player.setSurface(stage.surface);
    show_->set_read_ahead(true);
    ASSERT_TRUE(openShow(player, show_));
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.time() >= 3300; }));
    // Bounded by the show's own clock: a loaded machine may be slow to catch
    // up after a skip, but the blue picture shows before the blue half ends.
    ASSERT_TRUE(
        waitFor([&] { return near(centre(stage.grab()), blue_) || player.time() >= 5800; }));
    // The wait above also ends when the clock reaches 5800, so the colour has to be checked again
    // here.
    EXPECT_TRUE(near(centre(stage.grab()), blue_)) << "the pictures keep up with the music";
    player.setTime(1000);
    ASSERT_TRUE(waitFor([&] { return player.time() >= 1300; }));
    player.pause();
    // The server may hold the new stream back for a moment at its start, so
    // the clock may have passed into the blue half meanwhile.
    const qint64 at = player.time();
    // Within 100 ms of the change at 3000 either colour may be on screen, so nothing is checked
    // there: 1300 must show red and 3200 blue, while 3050 is skipped.
    if (at < 2900 || at > 3100) {
        EXPECT_TRUE(shows(stage, at < 3000 ? red_ : blue_)) << at;
    }
    player.setSource(corvane::media::av_source_ptr());
    // After the player's last read of the show.
    std::atomic<bool> off{false};
    // The lambda holds its own reference to the show but only borrows the local flag, so the test
    // has to wait for the flag before it returns.
    player.runOnWorker([show = show_, &off] {
        show->set_read_ahead(false);
        off = true;
    });
    EXPECT_TRUE(waitFor([&] { return off.load(); }));
}

// Picture reads that the source holds, as a stuck share holds them: seeking,
// playing, pausing and letting the source go return at once and never call
// into the source from the GUI thread; the surface stays blank meanwhile,
// and the picture of the last seek shows once the source answers.
TEST_F(VideoPlayerThreads, AHeldPictureReadHoldsOnlyTheWorker) {
    Stage stage(320, 180);
    VideoPlayer player;
    player.setSurface(stage.surface);
    const auto gate = std::make_shared<Gate>();
    player.setSource(GatedSource::create(show_, gate));
    // The full length is known and the first picture shown before the gate shuts, so the read held
    // later comes from the seeks and not from opening.
    ASSERT_TRUE(waitFor([&] { return player.maxTime() == 6000; }));
    EXPECT_TRUE(shows(stage, red_));

    gate->shut();
    player.setTime(1000);
    player.setTime(4500);
    // Two seeks, yet one held read: the worker is stuck in the first it reached. A red picture
    // from 1000 may still come after the gate opens; the wait is for blue from 4500 to follow.
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; }));
    EXPECT_EQ(centre(stage.grab()), QColor(Qt::black));
    gate->open();
    EXPECT_TRUE(shows(stage, blue_)) << "the picture of the last seek";

    gate->shut();
    player.play();
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; }));
    player.pause();
    player.setSource(corvane::media::av_source_ptr());
    EXPECT_EQ(player.state(), Player::StopState);
    EXPECT_EQ(centre(stage.grab()), QColor(Qt::black));
    gate->open();
    // The source was let go while a read was still inside it, so its destruction is awaited only
    // after the gate opens.
    EXPECT_TRUE(waitFor([&] { return gate->isDestroyed(); }));
    orderWorkerGuards();
    // Read last, so the count also covers letting the source go and destroying it.
    EXPECT_EQ(gate->fromGui(), 0);
}

TEST_F(VideoPlayerShowTest, ASurfaceDeletedWhilePlayingIsLeftAlone) {
    // Held by pointer so that the stage can go before the player, the reverse of the other tests.
    auto stage = std::make_unique<Stage>(320, 180);
    VideoPlayer player;
    player.setSurface(stage->surface);
    ASSERT_TRUE(openShow(player, show_));
    player.play();
    ASSERT_TRUE(waitFor([&] { return player.time() >= 300; }));
    stage.reset();
    const qint64 from = player.time();
    ASSERT_TRUE(waitFor([&] { return player.time() >= from + 300; })) << "it plays on";
    // A seek blanks the surface and a pause repaints it, so both would reach for the deleted one
    // if the player still kept it.
    player.setTime(100);
    player.pause();
    EXPECT_EQ(player.state(), Player::PauseState);
}

}  // namespace
