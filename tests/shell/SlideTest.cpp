/*
 * Checks a slide view model against a real engine slideshow and a thumbnail provider, using
 * generated picture files. A test builds a Slide on a path, attaches signal spies, and runs the
 * event loop until the open's outcome arrives as a state change. It then follows the photo id from
 * the slide to the provider and inspects the picture served under it. Further tests cover
 * rotation, stored settings, failed opens, a file that stops answering and slides destroyed in
 * mid-open. Spies must be attached before the event loop runs again, or the single state change
 * could be missed.
 */
#include "app/viewmodels/Slide.h"

#include "AppTestSupport.h"

#include "../support/BoundedRun.h"
#include "../support/HeldFile.h"

#include <corvane/slideshow2/common_slide.h>
#include <corvane/slideshow2/photo_manager.h>
#include <corvane/slideshow2/slideshow_context.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace app_test;
using ViewModel::Slide;

// GoogleTest builds a new fixture for each test, so files, slideshow and provider are not shared
// between tests. The alias SlideThreads is this same class; tests written under it register as a
// separate suite that can be filtered on its own.
class SlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        photo_ = qt(makePhoto(folder_, "photo.jpg"));
        turned_ = qt(makeTurnedPhoto(folder_, "turned.jpg"));
        text_ = qt(folder_.file("notes.txt"));
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a slide opens it.
        std::ofstream(text_.toStdString()) << "not a picture\n";
    }

    // Each call appends a slide to the fixture's slideshow and hands the caller sole ownership of
    // the view model around it. The provider is shared, so ids from several slides are looked up
    // in one place.
    std::unique_ptr<Slide> make(const QString& path, const QString& settings = QString()) {
        return std::make_unique<Slide>(slideshow_->add_slide(), path, settings, provider_);
    }

    // Waits for the open result.
    static bool opened(Slide& slide, QSignalSpy& stateSpy) {
        // The wait ends on the number of signals, not on the state, so a spy that already holds a
        // signal must be cleared before it is used here again.
        return waitFor([&] { return stateSpy.count() > 0; }) && slide.state() == Slide::DoneState;
    }

    QImage thumbnail(const QString& id) {
        QSize size;
        return provider_->requestPixmap(id, &size, QSize()).toImage();
    }

    // Members are destroyed in reverse order, so the folder outlives the slideshow and the
    // provider.
    corvane_test::GeneratedFolder folder_{"app-slide"};
    corvane::media::slideshow2::slideshow_ptr slideshow_ = makeSlideshow();
    QSharedPointer<Base::Qml::ImageProvider> provider_ = makePhotoProvider();
    QString photo_, turned_, text_;
};

using SlideThreads = SlideTest;

// Whether the picture is the photo as made: red left, blue right, turned
// by `quarterTurns` clockwise.
void expectColours(const QImage& image, int quarterTurns) {
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_FALSE(image.isNull());
    // The samples lie an eighth in from opposite corners, away from the colour border. In a 180x90
    // picture they are at (22, 11) and (157, 78).
    const QColor first = image.pixelColor(image.width() / 8, image.height() / 8);
    const QColor last = image.pixelColor(image.width() * 7 / 8, image.height() * 7 / 8);
    // One clockwise turn moves the red left half to the top, so the first corner stays red for 0
    // and 1 turns and is blue for 2 and 3. The count must not be negative, since % keeps the sign.
    const bool redFirst = quarterTurns % 4 < 2;
    const QColor& red = redFirst ? first : last;
    const QColor& blue = redFirst ? last : first;
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.blue(), 60);
    EXPECT_GT(blue.blue(), 200);
    EXPECT_LT(blue.red(), 60);
}

TEST_F(SlideTest, OpenedPhotoServesItsThumbnailUnderAFreshId) {
    const struct {
        QString path;
        QSize size;
        int quarterTurns;
    } cases[] = {
        {photo_, QSize(180, 90), 0}, {turned_, QSize(90, 180), 1},  // its EXIF orientation applied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::unique_ptr<Slide> slide = make(c.path);
        QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
        QSignalSpy idSpy(slide.get(), &Slide::photoIdChanged);
        EXPECT_EQ(slide->state(), Slide::InitState);
        EXPECT_TRUE(slide->photoId().isEmpty());
        ASSERT_TRUE(opened(*slide, stateSpy));
        EXPECT_EQ(stateSpy.count(), 1);
        EXPECT_EQ(idSpy.count(), 1);
        const QString id = slide->photoId();
        // A UUID without braces is 32 hex digits and 4 hyphens.
        EXPECT_EQ(id.size(), 36);
        EXPECT_FALSE(QUuid::fromString(id).isNull());
        const QImage image = thumbnail(id);
        EXPECT_EQ(image.size(), c.size);
        expectColours(image, c.quarterTurns);
        EXPECT_EQ(slide->filePath(), c.path);
    }
}

TEST_F(SlideTest, PathsThatAreNoPictureEndInErrorWithoutAnId) {
    // Covers a file that exists but holds text, a file that does not exist, and no path at all.
    const QString cases[] = {text_, qt(folder_.file("missing.jpg")), QString()};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        std::unique_ptr<Slide> slide = make(path);
        QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
        QSignalSpy idSpy(slide.get(), &Slide::photoIdChanged);
        ASSERT_TRUE(waitFor([&] { return stateSpy.count() > 0; }));
        // Delivers anything still queued, so that a second state change or a late id would be
        // counted below.
        QCoreApplication::processEvents();
        EXPECT_EQ(stateSpy.count(), 1);
        EXPECT_EQ(slide->state(), Slide::ErrorState);
        EXPECT_EQ(idSpy.count(), 0);
        EXPECT_TRUE(slide->photoId().isEmpty());
    }
}

TEST_F(SlideTest, EachRotationGivesANewIdAndBlanksTheOldOne) {
    std::unique_ptr<Slide> slide = make(photo_);
    QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
    ASSERT_TRUE(opened(*slide, stateSpy));
    // These spies start after the open, so their counts cover the rotations alone.
    QSignalSpy changedSpy(slide.get(), &Slide::changed);
    QSignalSpy idSpy(slide.get(), &Slide::photoIdChanged);
    const QString first = slide->photoId();
    const QString unturned = slide->settings();

    slide->rotateCw();
    const QString second = slide->photoId();
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_EQ(idSpy.count(), 1);
    EXPECT_EQ(second.size(), 36);
    EXPECT_NE(second, first);
    // The replaced id stays known to the provider but yields a null picture, so a view still
    // holding it gets a blank, not the old orientation.
    EXPECT_TRUE(provider_->contains(first));
    EXPECT_TRUE(thumbnail(first).isNull());
    EXPECT_EQ(thumbnail(second).size(), QSize(90, 180));
    expectColours(thumbnail(second), 1);
    EXPECT_NE(slide->settings(), unturned) << "the rotation is part of the record";

    slide->rotateAcw();
    const QString third = slide->photoId();
    EXPECT_EQ(changedSpy.count(), 2);
    // Turning back restores the first orientation but not the first id: ids are not reused even
    // when the picture looks the same.
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_TRUE(thumbnail(second).isNull());
    EXPECT_EQ(thumbnail(third).size(), QSize(180, 90));
    expectColours(thumbnail(third), 0);
}

TEST_F(SlideTest, RotatingAFailedSlideReportsWithoutAnId) {
    std::unique_ptr<Slide> slide = make(text_);
    QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
    ASSERT_TRUE(waitFor([&] { return stateSpy.count() > 0; }));
    QSignalSpy changedSpy(slide.get(), &Slide::changed);
    QSignalSpy idSpy(slide.get(), &Slide::photoIdChanged);
    slide->rotateCw();
    slide->rotateAcw();
    // Both signals come once per rotation even though there is no picture and the id stays empty.
    EXPECT_EQ(changedSpy.count(), 2);
    EXPECT_EQ(idSpy.count(), 2);
    EXPECT_TRUE(slide->photoId().isEmpty());
}

TEST_F(SlideTest, StoredSettingsComeBackOnANewSlide) {
    std::unique_ptr<Slide> slide = make(photo_);
    QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
    ASSERT_TRUE(opened(*slide, stateSpy));
    slide->rotateCw();
    const QString stored = slide->settings();

    std::unique_ptr<Slide> again = make(photo_, stored);
    QSignalSpy againSpy(again.get(), &Slide::stateChanged);
    ASSERT_TRUE(opened(*again, againSpy));
    EXPECT_EQ(again->settings(), stored);
    // The unturned thumbnail is 180x90, so the swapped sides show that the stored rotation was
    // applied during the open.
    EXPECT_EQ(thumbnail(again->photoId()).size(), QSize(90, 180));
}

// The GUI thread never reads the photo to turn it: a slide whose file
// stopped answering turns at once.
TEST_F(SlideTest, RotatingASlideWhoseFileIsHeldReturnsAtOnce) {
    std::unique_ptr<Slide> slide = make(photo_);
    QSignalSpy stateSpy(slide.get(), &Slide::stateChanged);
    ASSERT_TRUE(opened(*slide, stateSpy));
    corvane_test::held_file held(photo_.toStdString());
    ASSERT_TRUE(held.made());
    {
        // The bound covers the rotation only; the file is still held when the thumbnail is checked
        // afterwards.
        corvane_test::bounded_scope bounded;
        slide->rotateCw();
    }
    EXPECT_EQ(thumbnail(slide->photoId()).size(), QSize(90, 180));
    expectColours(thumbnail(slide->photoId()), 1);
}

// An open held by a share that stopped answering is given up once its call
// into the file has waited for the loader's bound: the slide is not in
// error, it waits for its share and tells why, and opens when told that its
// file is there again.
TEST_F(SlideThreads, AnOpenHeldByASilentShareWaitsForTheShare) {
    // The file is held before the slide exists, so its first open is the one that gets stuck.
    corvane_test::held_file held(photo_.toStdString());
    ASSERT_TRUE(held.made());
    namespace slideshow2 = corvane::media::slideshow2;
    const auto context = boost::make_shared<slideshow2::slideshow_context>();
    context->photo_loader = slideshow2::photo_manager::create(corvane::media_settings_ptr());
    const auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    context->photo_loader->set_answer_ms(1000);
    // The clock moves only when the test moves it, so the bound can pass without real waiting. The
    // lambda shares ownership of the counter, which keeps it valid for as long as the loader holds
    // the clock, and the atomic allows reads from another thread.
    context->photo_loader->set_answer_clock([now] { return now->load(); });

    Slide slide(boost::make_shared<slideshow2::common_slide>(context), photo_, QString(),
                provider_);
    QSignalSpy stateSpy(&slide, &Slide::stateChanged);
    // The open has to be stuck in the file before the clock is advanced; a wait that began after
    // the jump would not have used up its bound.
    ASSERT_TRUE(waitFor([&]() -> bool {
        return context->photo_loader->waiting() == 1 && held.reader_waits();
    }));
    // The held pipe's share, the local disk, answers its look: the open is
    // given up as its file's own silence, after a few bounds.
    *now += 1000 * corvane::image::file_watch::kAnsweringShareFactor;
    ASSERT_TRUE(waitFor([&] { return stateSpy.count() > 0; }));
    EXPECT_EQ(slide.state(), Slide::WaitingState);
    EXPECT_TRUE(slide.waiting());
    EXPECT_EQ(slide.refusal(), Slide::NotAnswering);
    EXPECT_TRUE(slide.photoId().isEmpty());
    held.answer(held.size());
    // The given-up open returns and lets go of the pipe; then the share
    // answers again.
    ASSERT_TRUE(waitFor([&] { return held.let_go(); }));
    ASSERT_TRUE(held.restore());

    EXPECT_TRUE(slide.setFileState(ViewModel::FileStates::Ready));
    EXPECT_EQ(slide.state(), Slide::InitState);
    // The spy still holds the change to the waiting state, which would end the next wait at once.
    stateSpy.clear();
    ASSERT_TRUE(opened(slide, stateSpy)) << slide.state();
    EXPECT_EQ(slide.refusal(), Slide::NoRefusal);
    EXPECT_FALSE(slide.photoId().isEmpty());
}

TEST_F(SlideThreads, SlidesDestroyedWhileOpeningNeverGetTheirResult) {
    // One loader thread takes the opens in order, so the survivor's result
    // comes after every result of the slides destroyed before it.
    slideshow_ = makeSlideshow(1);
    // Each slide is destroyed before the event loop runs again, so its result can only arrive
    // after it is gone.
    for (int i = 0; i < 8; ++i) make(photo_).reset();
    std::unique_ptr<Slide> survivor = make(photo_);
    QSignalSpy stateSpy(survivor.get(), &Slide::stateChanged);
    ASSERT_TRUE(opened(*survivor, stateSpy));
    QCoreApplication::processEvents();
    EXPECT_EQ(stateSpy.count(), 1);
}

}  // namespace
