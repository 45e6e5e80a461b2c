#include "corvane/slideshow2/common_slide.h"

#include "SlideshowCoreTestSupport.h"

#include "../support/BoundedRun.h"
#include "../support/Eventually.h"
#include "../support/HeldFile.h"
#include "../support/TestData.h"

#include "corvane/image/face_detect_processor.h"
#include "corvane/image/file_watch.h"
#include "corvane/image/photo_records.h"
#include "corvane/media/video_data.h"
#include "corvane/slideshow2/gil_slideshow_impl.h"
#include "corvane/slideshow2/photo_manager.h"
#include "corvane/slideshow2/slide_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>

using namespace core_test;

namespace {

const char* const kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// Collects one completion.
class opened_flag {
public:
    slide::open_completion completion() {
        return [this](slide::OpenResult r) { record_.add(r); };
    }
    // The result; a completion that does not come within seconds fails the test.
    slide::OpenResult wait() {
        if (!record_.wait_for(1)) {
            ADD_FAILURE() << "no completion in time";
            return slide::failed;
        }
        return record_.entries().front();
    }

private:
    slideshow_test::callback_record<slide::OpenResult> record_;
};

class Slide : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new temp_folder;
        landscape_ = make_colour_photo(*dir_, "landscape.jpg", 800, 600, "blue");
        portrait_ = make_colour_photo(*dir_, "portrait.jpg", 600, 800, "lime");
        square_ = make_colour_photo(*dir_, "square.jpg", 600, 600, "yellow");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A slideshow with small pools; face detection with the system cascade
    // unless `cascade` is false (then no cascade at all).
    static slideshow_ptr make_show(bool face_detect, bool ken_burns = true, bool cascade = true) {
        media_settings_ptr s = media_settings::create();
        s->set("hardware-concurrency", "2");
        if (cascade) s->set("facedetect-xml-filename", kCascade);
        slideshow_ptr show = gil_slideshow::create(s);
        media_settings_ptr a = media_settings::create();
        a->set("ken-burns", ken_burns ? "1" : "0");
        a->set("face-detect", face_detect ? "1" : "0");
        a->set("frame-aspect", "4/3");
        a->set("frame-height", "240");
        show->apply_settings(a);
        return show;
    }

    // Opens `path` on a new slide of `show` and waits for the completion.
    static slide_ptr open(const slideshow_ptr& show, const std::string& path,
                          const std::string& properties = "",
                          slide::OpenResult expected = slide::opened) {
        slide_ptr s = show->add_slide();
        opened_flag flag;
        ControllerPtr job =
            s->open_photo(path, media_settings_ptr(), flag.completion(), properties);
        EXPECT_TRUE(job);
        EXPECT_EQ(flag.wait(), expected);
        return s;
    }

    static common_slide_impl& impl(const slide_ptr& s) {
        return *static_cast<common_slide_impl*>(s->impl());
    }

    // The transforms of motion `m` for a 320 x 240 frame and a picture.
    static std::vector<double> transforms(ken_burns& m, int w, int h) {
        m.init(320, 240, w, h);
        const ken_burns_transform s = m.start_transform(), e = m.end_transform();
        return {s.a, s.b, s.c, s.d, s.e, s.f, e.a, e.b, e.c, e.d, e.e, e.f};
    }
    static bool same_motion(ken_burns* got, const ken_burns_ptr& want) {
        return got && transforms(*got, 400, 300) == transforms(*want, 400, 300);
    }

    static std::string properties(const std::string& landscape, const std::string& portrait,
                                  const std::string& face, int rotation) {
        ken_burns_desc kb;
        kb.landscape = landscape;
        kb.portrait = portrait;
        kb.facedetect = face;
        image::photo_desc desc;
        image::image_transform t;
        t.rotate = rotation;
        t.correct_orientantion = true;
        desc.set_transform(t);
        slide_properties_t record;
        record.ken_burns = ken_burns_desc_to_xml(kb);
        record.photo_properties = image::photo_desc_to_xml(desc);
        return slide_properties_to_xml(record);
    }

    static temp_folder* dir_;
    static std::string landscape_, portrait_, square_;
};

temp_folder* Slide::dir_ = nullptr;
std::string Slide::landscape_, Slide::portrait_, Slide::square_;

class SlideConcurrency : public Slide {};

}  // namespace

TEST_F(Slide, WithoutLoaderTheCompletionComesAtOnce) {
    for (const slideshow_context_ptr& context :
         {slideshow_context_ptr(), boost::make_shared<slideshow_context>()}) {
        common_slide s(context);
        bool called = false;
        ControllerPtr job = s.open_photo(
            landscape_, media_settings_ptr(),
            [&](slide::OpenResult r) {
                EXPECT_EQ(r, slide::no_loader);
                called = true;
            },
            "");
        EXPECT_TRUE(called);
        EXPECT_FALSE(job);
        EXPECT_EQ(s.impl()->ken_burns(), nullptr);
        EXPECT_FALSE(s.thumbnail());
    }
}

TEST_F(Slide, FreshSlidePicksRandomMotionsAndOpensUnturned) {
    slideshow_ptr show = make_show(false);
    slide_ptr s = show->add_slide();
    EXPECT_EQ(s->impl()->ken_burns(), nullptr) << "no motion before the photo has opened";
    log_capture warnings(log_warning);
    opened_flag flag;
    s->open_photo(landscape_, media_settings_ptr(), flag.completion(), "");
    ASSERT_EQ(flag.wait(), slide::opened);
    EXPECT_EQ(warnings.text(), "");

    const video_data_ptr thumb = s->thumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 180);
    EXPECT_EQ(thumb->height(), 135);
    EXPECT_EQ(s->impl()->photo()->impl()->description().transform().rotate, 0);

    slide_properties_t record;
    ASSERT_TRUE(slide_properties_from_xml(s->get_properties(), record));
    ken_burns_desc kb;
    ASSERT_TRUE(ken_burns_desc_from_xml(record.ken_burns, kb));
    EXPECT_EQ(kb.landscape.substr(0, 3), "ls_");
    EXPECT_EQ(kb.portrait.substr(0, 3), "pt_");
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns(kb.landscape)));
}

TEST_F(Slide, MotionFollowsThePhotoShape) {
    slideshow_ptr show = make_show(false);
    const std::string props = properties("ls_lr_out", "pt_tb_out_1", "", 0);
    struct shape_case {
        std::string path;
        const char* expected;
    } cases[] = {{landscape_, "ls_lr_out"}, {portrait_, "pt_tb_out_1"}, {square_, "ls_lr_out"}};
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.path);
        slide_ptr s = open(show, c.path, props);
        EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns(c.expected)));
        EXPECT_FALSE(impl(s).is_face_detecting());
    }
    // Turning the landscape photo makes it play its portrait motion.
    slide_ptr s = open(show, landscape_, props);
    s->rotate(1);
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns("pt_tb_out_1")));
}

TEST_F(Slide, StaticMotionWhenPanAndZoomIsOff) {
    slideshow_ptr show = make_show(false, false);
    slide_ptr s =
        open(show, landscape_, properties("ls_lr_out", "pt_tb_out_1", "0;1;1;0.5;0.5;0", 0));
    ken_burns* m = s->impl()->ken_burns();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), "ken_burns_static");
}

TEST_F(Slide, StoredRecordsComeBack) {
    // Turned once clockwise, detected without a face: no new detection, and
    // the landscape photo now plays its portrait motion.
    slideshow_ptr show = make_show(true);
    slide_ptr s = open(show, landscape_, properties("ls_lr_out", "pt_bt_out_1", "0;1;0", 1));
    EXPECT_EQ(s->impl()->photo()->impl()->description().transform().rotate, 1);
    EXPECT_FALSE(impl(s).is_face_detecting());
    EXPECT_EQ(impl(s).face().detected, 1);
    EXPECT_EQ(impl(s).face().found, 0);
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns("pt_bt_out_1")));
    const video_data_ptr thumb = s->thumbnail();
    EXPECT_EQ(thumb->width(), 135);

    // The text saved now holds the same names, face and turn.
    slide_properties_t record;
    ASSERT_TRUE(slide_properties_from_xml(s->get_properties(), record));
    ken_burns_desc kb;
    ASSERT_TRUE(ken_burns_desc_from_xml(record.ken_burns, kb));
    EXPECT_EQ(kb.landscape, "ls_lr_out");
    EXPECT_EQ(kb.portrait, "pt_bt_out_1");
    EXPECT_EQ(kb.facedetect, "0;1;0");
    image::photo_desc desc;
    ASSERT_TRUE(image::photo_desc_from_xml(record.photo_properties, desc));
    EXPECT_EQ(desc.transform().rotate, 1);
}

TEST_F(Slide, StoredFaceAimsTheMotionAtTheTurnedFace) {
    slideshow_ptr show = make_show(true);
    slide_ptr s =
        open(show, landscape_, properties("ls_lr_out", "pt_tb_out_1", "0;1;1;0.25;0.1;0", 1));
    ken_burns* m = s->impl()->ken_burns();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), "ken_burns_face");
    // The detection saw the photo unturned: (0.25, 0.1) turned clockwise is
    // (0.9, 0.25).
    EXPECT_TRUE(same_motion(m, boost::make_shared<ken_burns_face>(0, 0.9, 0.25, 1.1)));
}

TEST_F(Slide, UnreadablePropertiesWarnAndFallBack) {
    slideshow_ptr show = make_show(false);
    log_capture warnings(log_warning);
    slide_ptr s = open(show, landscape_, "not a record");
    EXPECT_NE(warnings.text().find("[open_photo] deserialize slide properties error"),
              std::string::npos);
    EXPECT_EQ(s->impl()->photo()->impl()->description().transform().rotate, 0);

    slide_ptr other = show->add_slide();
    opened_flag unused;
    EXPECT_THROW(other->open_photo(landscape_, media_settings_ptr(), unused.completion(),
                                   properties("no_such_motion", "pt_tb_out_1", "", 0)),
                 std::runtime_error);
}

TEST_F(Slide, FailedOpenLeavesTheSlideEmpty) {
    slideshow_ptr show = make_show(false);
    slide_ptr s = open(show, dir_->file("missing.jpg"), "", slide::failed);
    EXPECT_FALSE(s->thumbnail());
    EXPECT_EQ(s->impl()->ken_burns(), nullptr);
    log_capture warnings(log_warning);
    EXPECT_EQ(s->get_properties(), "");
    EXPECT_NE(warnings.text().find("[common_slide_impl::get_properties] : empty photo"),
              std::string::npos);
}

// A failed open still reports `failed`; the slide tells why the photo was
// refused.
TEST_F(Slide, AFailedOpenTellsWhyThePhotoWasRefused) {
    using corvane::image::photo_refusal;
    corvane_test::GeneratedFolder files("slide-refusals");
    files.make("noise.jpg", "convert -size 640x480 plasma:fractal -seed 3 {out}");
    const std::string noise = files.quoted_source("noise.jpg");
    const struct {
        const char* name;
        const char* recipe;  // none: the file does not exist
        photo_refusal refusal;
    } cases[] = {
        {"missing.jpg", nullptr, photo_refusal::cannot_open},
        {"text.jpg", "echo 'not a photo' > {out}", photo_refusal::not_jpeg},
        {"png.jpg", "convert -size 8x8 xc:red png:{out}", photo_refusal::not_jpeg},
        {"cmyk.jpg", "convert -size 64x48 xc:red -colorspace CMYK {out}",
         photo_refusal::colour_space},
        {"cut.jpg", "head -c 20000 {noise} > {out}", photo_refusal::damaged},
        {"header-cut.jpg", "head -c 300 {noise} > {out}", photo_refusal::damaged},
    };
    slideshow_ptr show = make_show(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string recipe = c.recipe ? c.recipe : "";
        const std::size_t at = recipe.find("{noise}");
        if (at != std::string::npos) recipe.replace(at, 7, noise);
        const std::string path = c.recipe ? files.make(c.name, recipe) : files.file(c.name);
        const slide_ptr s = open(show, path, "", slide::failed);
        EXPECT_EQ(s->refusal(), c.refusal);
    }
    EXPECT_EQ(open(show, landscape_)->refusal(), photo_refusal::none);
}

// Face detection that ends without a result (no cascade to detect with)
// must not keep the renderer waiting.
TEST_F(SlideConcurrency, DetectionWithoutResultEndsTheWait) {
    slideshow_ptr show = make_show(true, true, false);
    slide_ptr s = open(show, landscape_, properties("ls_lr_out", "pt_tb_out_1", "", 0));
    s->impl()->wait_motion(600000);
    EXPECT_FALSE(s->impl()->motion_pending());
    ken_burns* m = s->impl()->ken_burns();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(impl(s).is_face_detecting());
    if (impl(s).face().detected)
        EXPECT_EQ(impl(s).face().found, 0);
    else
        EXPECT_TRUE(same_motion(m, create_ken_burns("ls_lr_out")));
    // Asking again does not wait for a new detection either.
    EXPECT_NE(s->impl()->ken_burns(), nullptr);
}

TEST_F(SlideConcurrency, SlideReleasedWhileItsPhotoLoads) {
    // Face detection off: OpenCV's own threads are not built for
    // ThreadSanitizer, and this case is about the loader's completion.
    slideshow_ptr show = make_show(false);
    for (int round = 0; round < 4; ++round) {
        opened_flag flag;
        ControllerPtr job;
        {
            slide_ptr s = show->add_slide();
            job = s->open_photo(landscape_, media_settings_ptr(), flag.completion(), "");
            if (round % 2) job->stop();
            show->remove_slide(0);
        }
        // Whatever the race gave (the load may have finished first), the
        // completion comes once and nothing touches the released slide.
        const slide::OpenResult r = flag.wait();
        EXPECT_TRUE(r == slide::failed || r == slide::opened);
    }
}

TEST_F(SlideConcurrency, FaceOfARealPhoto) {
    CORVANE_FETCHED_FILE(messi, "messi5.jpg");

    slideshow_ptr show = make_show(true);
    slide_ptr s = open(show, messi);
    s->impl()->wait_motion(600000);
    ken_burns* m = s->impl()->ken_burns();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), "ken_burns_face");
    const face_record f = impl(s).face();
    EXPECT_EQ(f.detected, 1);
    EXPECT_EQ(f.found, 1);
    // The face sits in the middle third of the picture, in its upper half.
    EXPECT_GT(f.x, 0.3);
    EXPECT_LT(f.x, 0.7);
    EXPECT_GT(f.y, 0.0);
    EXPECT_LT(f.y, 0.5);
    EXPECT_TRUE(same_motion(m, boost::make_shared<ken_burns_face>(f.zoom_out, f.x, f.y, 1.1)));
}

// The motion never waits for a detection: until it has reported, the photo
// plays its own motion.
TEST_F(SlideConcurrency, TheMotionDoesNotWaitForTheDetection) {
    CORVANE_FETCHED_FILE(messi, "messi5.jpg");
    slideshow_ptr show = make_show(false);
    slide_ptr s = open(show, messi, properties("ls_lr_out", "pt_tb_out_1", "", 0));
    show->apply_settings(media_settings::create()->set("face-detect", "1"));
    EXPECT_TRUE(s->impl()->motion_pending());
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns("ls_lr_out")));
    s->impl()->wait_motion(600000);
    EXPECT_FALSE(s->impl()->motion_pending());
    EXPECT_EQ(s->impl()->ken_burns()->name(), "ken_burns_face");
}

// Face detection turned on after the photos were added, and a photo's file
// stops answering: its detection is given up once its read has waited for
// the answer bound, whether the wait is the photo's own or that of a
// detection queued behind it on the pool's one worker. The photo plays its
// own motion; the detection queued behind it runs on a worker that took the
// held one's place.
TEST_F(SlideConcurrency, AHeldDetectionIsGivenUpAndTheOnesBehindItRun) {
    temp_folder files;
    const std::string held_path = make_colour_photo(files, "held.jpg", 800, 600, "red");
    slideshow_ptr show = make_show(false);
    const std::string props = properties("ls_lr_out", "pt_tb_out_1", "", 0);
    slide_ptr held_slide = open(show, held_path, props);
    slide_ptr behind = open(show, portrait_, props);
    corvane_test::held_file held(held_path);
    ASSERT_TRUE(held.made());
    show->apply_settings(media_settings::create()->set("face-detect", "1"));

    // One worker: the held photo's job takes it, the other waits in line.
    impl(held_slide).face_detect();
    behind->impl()->wait_motion(200);
    EXPECT_FALSE(behind->impl()->motion_pending());
    EXPECT_EQ(impl(behind).face().detected, 1) << "detected on the new worker";

    held_slide->impl()->wait_motion(200);
    EXPECT_FALSE(held_slide->impl()->motion_pending()) << "given up, not asked for again";
    EXPECT_EQ(impl(held_slide).face().detected, 0);
    EXPECT_TRUE(same_motion(held_slide->impl()->ken_burns(), create_ken_burns("ls_lr_out")));

    // The held job ends once the file answers.
    held.answer(held.size());
}

// A load nobody waits for: the slide takes the photo and nothing is called
// or logged for the missing completion.
TEST_F(Slide, LoadWithoutACompletionIsQuiet) {
    media_settings_ptr one_worker = media_settings::create();
    one_worker->set("hardware-concurrency", "1");
    slideshow_context_ptr context = boost::make_shared<slideshow_context>();
    context->photo_loader = photo_manager::create(one_worker);
    log_capture errors(log_error);

    slide_ptr quiet = boost::make_shared<common_slide>(context);
    quiet->open_photo(landscape_, media_settings_ptr(), slide::open_completion(), "");
    // One worker takes the loads in order: when the second one reports, the
    // first has ended.
    slide_ptr second = boost::make_shared<common_slide>(context);
    opened_flag flag;
    second->open_photo(portrait_, media_settings_ptr(), flag.completion(), "");
    ASSERT_EQ(flag.wait(), slide::opened);
    EXPECT_TRUE(quiet->impl()->photo());
    EXPECT_EQ(errors.text(), "");
}

// A detection that ends without ever calling back (here: a pool that was
// never started drops the job at once) ends the wait as well.
TEST_F(SlideConcurrency, DetectionThatNeverReportsEndsTheWait) {
    slideshow_settings record;
    record.ken_burns = true;
    record.face_detect = true;
    slideshow_context_ptr context = boost::make_shared<slideshow_context>();
    context->photo_loader = photo_manager::create(media_settings_ptr());
    context->face_detect = boost::make_shared<image::face_detect_processor>();
    context->attach_settings(&record);

    slide_ptr s = boost::make_shared<common_slide>(context);
    opened_flag flag;
    s->open_photo(landscape_, media_settings_ptr(), flag.completion(),
                  properties("ls_lr_out", "pt_tb_out_1", "", 0));
    ASSERT_EQ(flag.wait(), slide::opened);
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns("ls_lr_out")));
    EXPECT_FALSE(impl(s).is_face_detecting());
    EXPECT_EQ(impl(s).face().detected, 0);
    context->detach_settings();
}

// Photos on a share that stopped answering, opened with a stored turn: a
// slide whose open waits in the file goes at once, and one whose open is
// given up tells that its file does not answer.
TEST_F(SlideConcurrency, AHeldOpenHoldsNeitherTheSlideNorItsRemoval) {
    temp_folder files;
    const std::string removed_path = make_colour_photo(files, "removed.jpg", 800, 600, "red");
    const std::string kept_path = make_colour_photo(files, "kept.jpg", 800, 600, "blue");
    corvane_test::held_file removed_file(removed_path), kept_file(kept_path);
    ASSERT_TRUE(removed_file.made());
    ASSERT_TRUE(kept_file.made());
    const auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    slideshow_context_ptr context = boost::make_shared<slideshow_context>();
    context->photo_loader =
        photo_manager::create(media_settings::create()->set("hardware-concurrency", "2"));
    context->photo_loader->set_answer_ms(1000);
    context->photo_loader->set_answer_clock([now] { return now->load(); });
    const std::string turned = properties("ls_lr_out", "pt_tb_out_1", "", 1);

    opened_flag removed_flag, kept_flag;
    slide_ptr removed = boost::make_shared<common_slide>(context);
    removed->open_photo(removed_path, media_settings_ptr(), removed_flag.completion(), turned);
    slide_ptr kept = boost::make_shared<common_slide>(context);
    kept->open_photo(kept_path, media_settings_ptr(), kept_flag.completion(), turned);
    ASSERT_TRUE(corvane_test::eventually([&] {
        return context->photo_loader->waiting() == 2 && removed_file.reader_waits() &&
               kept_file.reader_waits();
    }));

    corvane_test::run_bounded([&] { removed.reset(); });
    // The share of the held files answers other calls: a file that alone
    // does not answer is given up after a few bounds.
    *now += 1000 * image::file_watch::kAnsweringShareFactor;
    EXPECT_EQ(kept_flag.wait(), slide::failed);
    EXPECT_EQ(kept->refusal(), image::photo_refusal::not_answering);
    EXPECT_FALSE(kept->impl()->photo());
    EXPECT_EQ(removed_flag.wait(), slide::failed);

    removed_file.answer(removed_file.size());
    kept_file.answer(kept_file.size());
}

// A turn reads nothing: a slide whose file stopped answering turns at once,
// and its motion follows the new shape.
TEST_F(Slide, TurningASlideWhoseFileIsHeldReturnsAtOnce) {
    temp_folder files;
    const std::string held_path = make_colour_photo(files, "held.jpg", 800, 600, "red");
    slideshow_ptr show = make_show(false);
    slide_ptr s = open(show, held_path, properties("ls_lr_out", "pt_tb_out_1", "", 0));
    corvane_test::held_file held(held_path);
    ASSERT_TRUE(held.made());

    corvane_test::run_bounded([&] { s->rotate(1); });
    EXPECT_EQ(s->thumbnail()->width(), 135);
    EXPECT_EQ(s->thumbnail()->height(), 180);
    EXPECT_TRUE(same_motion(s->impl()->ken_burns(), create_ken_burns("pt_tb_out_1")));
}
