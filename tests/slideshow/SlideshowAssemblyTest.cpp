/*
 * Builds whole slideshows through gil_slideshow::create and checks how their parts fit together:
 * worker counts, one lasting source, slides that read the show's switches, rendered frames and
 * teardown. The fixture makes three photos once per suite. opened_show() loads them into a show
 * and waits until they are open, and frames() reads every picture back as bytes, so that two
 * renders can be compared. The tests that use read-ahead sit in a derived suite, which runs the
 * same static set-up again.
 */
#include "corvane/slideshow2/gil_slideshow_impl.h"

#include "SlideshowCoreTestSupport.h"

#include "corvane/media/audio_format.h"
#include "corvane/media/video_data.h"
#include "corvane/slideshow2/common_slide.h"
#include "corvane/slideshow2/photo_manager.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/thread/condition_variable.hpp>

using namespace core_test;

namespace {

class SlideshowAssembly : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_folder;
        photos_.push_back(make_colour_photo(*dir_, "a.jpg", 640, 480, "blue"));
        photos_.push_back(make_colour_photo(*dir_, "b.jpg", 480, 640, "lime"));
        photos_.push_back(make_colour_photo(*dir_, "c.jpg", 640, 480, "yellow"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        // The derived suite runs SetUpTestSuite again on these same statics. Without the clear its
        // push_back calls would add to the old list, and opened_show() would build six slides,
        // three of them from the deleted folder.
        photos_.clear();
    }

    static media_settings_ptr settings(const std::map<std::string, std::string>& values) {
        media_settings_ptr s = media_settings::create();
        for (const auto& kv : values) s->set(kv.first, kv.second);
        return s;
    }

    // A slideshow of the three photos, opened, with 4 s slides and 1 s
    // transitions in 160 x 120 frames at 25 fps.
    static slideshow_ptr opened_show() {
        slideshow_ptr show = gil_slideshow::create(settings({{"hardware-concurrency", "2"}}));
        int pending = 0;
        boost::mutex mutex;
        boost::condition_variable done;
        for (const std::string& path : photos_) {
            slide_ptr s = show->add_slide();
            ++pending;
            s->open_photo(
                path, media_settings_ptr(),
                [&](slide::OpenResult r) {
                    EXPECT_EQ(r, slide::opened);
                    boost::mutex::scoped_lock lock(mutex);
                    --pending;
                    done.notify_all();
                },
                "");
        }
        {
            // The completions hold pending, mutex and done by reference, so this function must not
            // return before the last one has run. They notify under the lock, which keeps `done`
            // from being destroyed while notify_all is still using it.
            boost::mutex::scoped_lock lock(mutex);
            while (pending) done.wait(lock);
        }
        show->apply_settings(settings({{"video-frame-rate", "25"},
                                       {"frame-aspect", "4/3"},
                                       {"frame-height", "120"},
                                       {"slide-duration", "4"},
                                       {"transition-duration", "1"},
                                       {"ken-burns", "1"}}));
        return show;
    }

    // Rewinds to 0 first, so each call gives the whole show whatever was read before. A null read
    // ends the loop.
    static std::vector<std::vector<std::uint8_t>> frames(const slideshow_ptr& show) {
        av_source_ptr source = show->av_source();
        source->seek(0);
        std::vector<std::vector<std::uint8_t>> out;
        while (video_data_timed_ptr f = source->video_source()->read()) {
            const video_data_ptr& p = f->data;
            std::vector<std::uint8_t> b;
            // Copies width * 3 bytes of each row and steps by line_size, so padding at the end of
            // a row never enters a comparison. A 160 x 120 frame gives 57600 bytes.
            for (int y = 0; y < p->height(); ++y)
                b.insert(b.end(), p->plane(0) + y * p->line_size(0),
                         p->plane(0) + y * p->line_size(0) + p->width() * 3);
            out.push_back(std::move(b));
        }
        return out;
    }

    static temp_folder* dir_;
    static std::vector<std::string> photos_;
};

temp_folder* SlideshowAssembly::dir_ = nullptr;
std::vector<std::string> SlideshowAssembly::photos_;

class SlideshowAssemblyConcurrency : public SlideshowAssembly {};

}  // namespace

TEST_F(SlideshowAssembly, FaceDetectionWorkersAreHalfTheProcessors) {
    // Half, rounded down, but at least one: 9 gives 4, while 0 and 1 both give 1.
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1},
                                                   {4, 2}, {6, 3}, {8, 4}, {9, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(gil_slideshow_impl::face_detect_workers(c.first), c.second) << c.first;
}

TEST_F(SlideshowAssembly, BadConcurrencyFailsTheConstruction) {
    EXPECT_THROW(gil_slideshow::create(settings({{"hardware-concurrency", "abc"}})),
                 boost::bad_lexical_cast);
    EXPECT_THROW(gil_slideshow::create(settings({{"hardware-concurrency", "-"}})),
                 boost::bad_lexical_cast);
    // Zero counts as one; neither cascade key is needed to build.
    EXPECT_TRUE(gil_slideshow::create(settings({{"hardware-concurrency", "0"}})));
    EXPECT_TRUE(gil_slideshow::create(media_settings_ptr()));
}

TEST_F(SlideshowAssembly, OneSourceForTheLifeOfTheSlideshow) {
    slideshow_ptr show = gil_slideshow::create(settings({{"hardware-concurrency", "1"}}));
    // The temporary shared pointer is gone after this statement, so the raw address stays valid
    // just because the slideshow holds the source itself.
    av_source* first = show->av_source().get();
    EXPECT_EQ(show->av_source().get(), first);
    ASSERT_NE(first->video_source(), nullptr);
    ASSERT_NE(first->audio_source(), nullptr);
    // Still usable after the caller's pointers are gone; silence without music.
    EXPECT_EQ(show->av_source()->audio_source()->format()->sample_rate(), 44100);
    // Switching the read-ahead, twice each way, keeps that source.
    show->set_read_ahead(true);
    show->set_read_ahead(true);
    EXPECT_EQ(show->av_source().get(), first);
    show->set_read_ahead(false);
    show->set_read_ahead(false);
    EXPECT_EQ(show->av_source().get(), first);
}

TEST_F(SlideshowAssembly, SlidesShareTheContextAndSeeTheSwitches) {
    slideshow_ptr show = gil_slideshow::create(settings({{"hardware-concurrency", "2"}}));
    slide_ptr a = show->add_slide();
    slide_ptr b = show->add_slide();
    // The references point into the slides, which a and b keep alive. That is why ia can still be
    // asked after show.reset() below.
    auto& ia = *static_cast<common_slide_impl*>(a->impl());
    auto& ib = *static_cast<common_slide_impl*>(b->impl());
    EXPECT_FALSE(ia.face_detect_enabled());
    EXPECT_TRUE(ia.ken_burns_off()) << "the default settings have pan-and-zoom off";
    show->apply_settings(settings({{"ken-burns", "1"}, {"face-detect", "1"}}));
    EXPECT_TRUE(ia.face_detect_enabled());
    EXPECT_TRUE(ib.face_detect_enabled());
    EXPECT_FALSE(ib.ken_burns_off());

    // A slide that outlives its slideshow reads the switches as off and keeps
    // the pools alive.
    show.reset();
    // ken_burns_off() is false here, though it was true under the default settings: without an
    // owner a slide does not fall back to those defaults.
    EXPECT_FALSE(ia.face_detect_enabled());
    EXPECT_FALSE(ia.ken_burns_off());
}

TEST_F(SlideshowAssembly, RendersTheOpenedPhotos) {
    slideshow_ptr show = opened_show();
    const auto all = frames(show);
    // Three slides of 4 s make 12 s, and at 25 fps that is 300 frames of 40 ms. Frame 50 is thus
    // the moment 2000 ms, and frame 100 is 4000 ms. The size is asserted first because the indexes
    // below rely on it.
    ASSERT_EQ(all.size(), 300u);
    EXPECT_FALSE(is_black(all[0]));
    EXPECT_NE(all[0], all[50]) << "the motion moves";
    EXPECT_FALSE(is_black(all[100]));
    // Two renders of the same slideshow give the same frames.
    EXPECT_TRUE(frames(show) == all);
    show->clear_slides();
    EXPECT_EQ(show->av_source()->video_source()->duration(), 0);
}

TEST_F(SlideshowAssemblyConcurrency, ReadAheadRendersTheSameFrames) {
    slideshow_ptr show = opened_show();
    const auto direct = frames(show);
    show->set_read_ahead(true);
    EXPECT_TRUE(frames(show) == direct);
    show->set_read_ahead(false);
}

TEST_F(SlideshowAssemblyConcurrency, DestroyedWhileReadingAhead) {
    slideshow_ptr show = opened_show();
    av_source_ptr source = show->av_source();
    show->set_read_ahead(true);
    source->seek(0);
    const video_data_timed_ptr first = source->video_source()->read();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->time, 0);
    // Read-ahead is switched off before the two owners let go. `first` is still held when the weak
    // pointer is checked, so a frame that has been handed out must not own the source either.
    show->set_read_ahead(false);
    const boost::weak_ptr<av_source> watch = source;
    source.reset();
    show.reset();
    // Nothing (a read-ahead worker least of all) keeps the source alive.
    EXPECT_TRUE(watch.expired());
}
