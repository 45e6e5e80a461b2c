/*
 * Checks the preview player's view model: the picture height it sets on the slideshow, what
 * opening, playing and closing do to the player, and which thread touches the media. Calls made on
 * the GUI thread change the player's state at once, while the work on the slideshow is done by a
 * worker, so the tests check the state directly and wait for the rest. A stub slideshow notes what
 * the worker tells it, and a gate can hold its media back to show that the GUI thread does not
 * wait. Where the media are gated, the gate is shut before the call under test and opened after
 * it.
 */
#include "app/viewmodels/Player.h"

#include "PreviewTestSupport.h"
#include "SoundServer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

namespace {

using namespace app_test;
using Multimedia::Player;

// Reads the height from the slideshow's own video format, so a match shows that the value got
// through the model to the source.
int pictureHeight(const corvane::media::slideshow2::slideshow_ptr& show) {
    return show->av_source()->video_source()->format()->height();
}

// The search goes on one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(PlayerViewModelTest, ThePicturesFollowTheSurfaceHeightUpTo480) {
    NoSoundServer noServer;
    const auto show = makeSlideshow();
    applySettings(show, {{"frame-aspect", "16/9"}});
    // Capturing starts after the aspect setting and before the model is built, so the count below
    // covers the model's first height as well.
    corvane_test::LevelLogCapture applied(corvane::log_info);
    ViewModel::Player model(show);
    EXPECT_EQ(model.surfaceHeight(), 480);
    EXPECT_EQ(pictureHeight(show), 480);
    QSignalSpy height(&model, &ViewModel::Player::surfaceHeightChanged);
    QSignalSpy surface(&model, &ViewModel::Player::surfaceChanged);

    // The kept height is the smaller of the written one and 480: 481 becomes 480, while 300 stays.
    const struct { int written, kept; } cases[] = {{720, 480}, {300, 300}, {481, 480}, {480, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        model.setSurfaceHeight(c.written);
        EXPECT_EQ(model.surfaceHeight(), c.kept);
        EXPECT_EQ(pictureHeight(show), c.kept);
    }
    // 480 at construction, 300, 480 again: the repeated heights change nothing.
    EXPECT_EQ(count(applied.text(), "frame-height"), 3) << applied.text();

    Multimedia::Qml::VideoSurface item;
    model.setSurface(&item);
    EXPECT_EQ(model.surface(), &item);
    EXPECT_EQ(height.count() + surface.count(), 0) << "the setters report nothing";
}

// A slideshow that offers the source it is given (none by default) and
// records what it is told.
class SourcelessShow : public corvane::media::slideshow2::slideshow::Impl {
public:
    // Null unless a test sets source, which it does before building the view model.
    corvane::media::av_source_ptr av_source() override { return source; }
    corvane::media::slideshow2::slide_ptr insert_slide(std::size_t) override { return {}; }
    void move_slide(std::size_t, std::size_t) override {}
    void remove_slide(std::size_t) override {}
    corvane::media::slideshow2::slide_ptr get_slide(std::size_t) override { return {}; }
    std::size_t slides_count() override { return 0; }
    std::size_t index_of(corvane::media::slideshow2::slide_ptr) const override { return 0; }
    void clear_slides() override {}
    void set_audio_track(corvane::media::audio_track_ptr) override {}
    void apply_settings(corvane::media_settings_ptr) override {}
    // Counts the calls made on the GUI thread; the tests expect none. The fields are atomic
    // because the worker writes them while the test reads them.
    void set_read_ahead(bool on) override {
        const QCoreApplication* application = QCoreApplication::instance();
        if (application && QThread::currentThread() == application->thread()) ++fromGui;
        readAhead = on;
    }
    void on_change_timeline() override {}
    void on_change_video_format() override {}

    corvane::media::av_source_ptr source;
    std::atomic<bool> readAhead{false};
    std::atomic<int> fromGui{0};
};

TEST(PlayerViewModelTest, ASlideshowWithoutSourceOpensNothing) {
    NoSoundServer noServer;
    // The slideshow made from this pointer takes it over. The raw copy is for looking at the flags
    // and is valid only while that slideshow lives.
    auto* show = new SourcelessShow;
    ViewModel::Player model(boost::make_shared<corvane::media::slideshow2::slideshow>(show));
    model.initialize();
    EXPECT_EQ(model.player()->state(), Player::StopState);
    // The player stays stopped for want of a source, yet the read-ahead is still switched on, and
    // off again at the close. Both happen on the worker and have to be waited for.
    EXPECT_TRUE(waitFor([&] { return show->readAhead.load(); }));
    model.deinitialize();
    EXPECT_EQ(model.player()->state(), Player::StopState);
    EXPECT_TRUE(waitFor([&] { return !show->readAhead; }));
}

// The slideshow's media answer only when let: opening the preview, seeking,
// playing and closing it return all the same, and neither the source nor
// the read-ahead switch is reached from the GUI thread.
TEST(PlayerViewModelThreads, OpeningAndClosingThePreviewNeverWaitForTheMedia) {
    SoundServer server;
    ASSERT_TRUE(server.ready());
    corvane_test::GeneratedFolder folder("player-view-model");
    const auto music = makeMusicShow(folder, 6);
    const auto gate = std::make_shared<Gate>();
    auto* show = new SourcelessShow;
    show->source = GatedSource::create(music, gate);
    const auto slideshow = boost::make_shared<corvane::media::slideshow2::slideshow>(show);
    auto model = std::make_unique<ViewModel::Player>(slideshow);
    Multimedia::Qml::VideoPlayer* player = model->player();

    // Shut before the opening, so the worker's first call into the media is caught and everything
    // up to gate->open() runs with the worker stuck.
    gate->shut();
    model->initialize();
    EXPECT_EQ(player->state(), Player::PauseState);
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; })) << "the seek to the start waits";
    EXPECT_FALSE(show->readAhead) << "switched on after the seek";
    player->play();
    player->pause();
    model->deinitialize();
    EXPECT_EQ(player->state(), Player::StopState);
    model->initialize();
    gate->open();
    // The six seconds of music appear as 6000 ms. Reaching this after open, close and open again
    // shows that the last opening is the one that counts.
    ASSERT_TRUE(waitFor([&] { return player->maxTime() == 6000; }));
    EXPECT_TRUE(waitFor([&] { return show->readAhead.load(); }));
    EXPECT_EQ(player->time(), 0);

    gate->shut();
    player->play();
    ASSERT_TRUE(waitFor([&] { return gate->held() == 1; }));
    // A seek, the close and the end of the view model all come while the worker is held. Each must
    // return, or the gate below would never be opened.
    player->setTime(3000);
    model->deinitialize();
    model.reset();
    EXPECT_GT(slideshow.use_count(), 1) << "the worker still holds the slideshow";
    gate->open();
    // A count of one leaves only the test's own reference, so the worker has finished with the
    // slideshow.
    EXPECT_TRUE(waitFor([&] { return slideshow.use_count() == 1; }));
    orderWorkerGuards();
    EXPECT_FALSE(show->readAhead);
    EXPECT_EQ(gate->fromGui() + show->fromGui, 0);
}

// The preview's worker holds the slideshow's source from the open to the
// close (or the view model's end): it waits there, not on the GUI thread,
// while a render still holds the source, and switches the read-ahead only
// while it holds it.
TEST(PlayerViewModelThreads, ThePreviewHoldsTheSourceFromOpenToClose) {
    NoSoundServer noServer;
    auto* show = new SourcelessShow;
    const auto slideshow = boost::make_shared<corvane::media::slideshow2::slideshow>(show);
    corvane::media::slideshow2::source_use_gate& use = slideshow->source_use();
    // The test plays the part of the render: while it holds the source, the worker can only queue
    // up, which waiting() shows as 1.
    ASSERT_TRUE(use.acquire());  // a render reads
    auto model = std::make_unique<ViewModel::Player>(slideshow);
    model->initialize();
    ASSERT_TRUE(waitFor([&] { return use.waiting() == 1; }));
    EXPECT_FALSE(show->readAhead);
    use.release();
    ASSERT_TRUE(waitFor([&] { return show->readAhead.load(); }));
    EXPECT_TRUE(use.held());

    model->deinitialize();
    // Once the source is free the read-ahead flag is checked without a wait, which holds only if
    // the worker switched it off before letting go.
    ASSERT_TRUE(waitFor([&] { return !use.held(); }));
    EXPECT_FALSE(show->readAhead) << "switched off before the source was let go";
    // A render takes the source; a second close lets go of nothing.
    ASSERT_TRUE(use.acquire());
    // This close has no opening to match. If it let go of the source all the same, it would end
    // the test's hold, the next opening would get the source at once, and waiting() would not
    // reach 1.
    model->deinitialize();
    model->initialize();
    ASSERT_TRUE(waitFor([&] { return use.waiting() == 1; }));
    use.release();
    ASSERT_TRUE(waitFor([&] { return show->readAhead.load(); }));
    // No deinitialize() this time: destroying the view model has to switch off and let go by
    // itself.
    model.reset();
    EXPECT_TRUE(waitFor([&] { return !use.held(); })) << "let go when the view model goes";
    EXPECT_FALSE(show->readAhead);
    EXPECT_EQ(show->fromGui, 0);
}

TEST(PlayerViewModelTest, TheSurfaceMayGoFirst) {
    NoSoundServer noServer;
    const auto show = makeSlideshow();
    ViewModel::Player model(show);
    auto item = std::make_unique<Multimedia::Qml::VideoSurface>();
    model.setSurface(item.get());
    // The model does not own the surface. After the item is deleted, surface() has to give null
    // and not the old address.
    item.reset();
    EXPECT_EQ(model.surface(), nullptr);
}

TEST(PlayerViewModelTest, ThePreviewPlaysTheSlideshowFromItsStart) {
    SoundServer server;
    ASSERT_TRUE(server.ready());
    corvane_test::GeneratedFolder folder("player-view-model");
    const auto show = makeMusicShow(folder, 6, 0);
    ASSERT_TRUE(addPhotos(show, {makePlainPhoto(folder, "red"), makePlainPhoto(folder, "blue")}));
    ViewModel::Player model(show);
    Multimedia::Qml::VideoPlayer* player = model.player();
    ASSERT_NE(player, nullptr);

    model.deinitialize();
    EXPECT_EQ(player->state(), Player::StopState) << "closing what was never opened";

    // The second round shows that a closed preview can be opened again and starts from the
    // beginning as the first did.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Where a previous preview or a render left it.
        player->runOnWorker([show] { show->av_source()->seek(2500); });
        model.initialize();
        EXPECT_EQ(player->state(), Player::PauseState);
        ASSERT_TRUE(waitFor([&] { return player->maxTime() == 6000; }));
        EXPECT_EQ(player->time(), 0);
        player->play();
        EXPECT_EQ(player->state(), Player::PlayState);
        // Waits for real progress, so the zeros after the close are a reset and not values that
        // never moved.
        ASSERT_TRUE(waitFor([&] { return player->time() >= 300; }));

        model.deinitialize();
        EXPECT_EQ(player->state(), Player::StopState);
        EXPECT_EQ(player->maxTime(), 0);
        EXPECT_EQ(player->time(), 0);
    }
}

}  // namespace
