/*
 * Checks the table of named pan and zoom motions and the transforms they compute. A motion is
 * created by name, given the frame and photo sizes through init, and then asked for its start and
 * end transform. The expected numbers are worked out by hand from the cover scale, the smallest at
 * which the photo fills the frame, and a zoom of 1.1 times that. Offsets are in frame pixels: zero
 * shows the photo's left or top edge, a negative value moves the photo left or up.
 */
#include "corvane/slideshow2/ken_burns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

using namespace corvane::media::slideshow2;

namespace {

// Frame size comes first, photo size second. The transforms depend on these sizes, so init has to
// run before either is requested.
ken_burns_ptr made(const std::string& name, int W, int H, int w, int h) {
    ken_burns_ptr m = create_ken_burns(name);
    m->init(W, H, w, h);
    return m;
}

// Equal a and d with zero b and c mean uniform scaling without rotation or shear. Offsets get an
// absolute tolerance because they may come from subtracting large numbers, where a comparison in
// units of the last place is too strict near zero.
void expect_transform(const ken_burns_transform& t, double s, double tx, double ty) {
    EXPECT_DOUBLE_EQ(t.a, s);
    EXPECT_EQ(t.b, 0);
    EXPECT_EQ(t.c, 0);
    EXPECT_DOUBLE_EQ(t.d, s);
    EXPECT_NEAR(t.e, tx, 1e-9);
    EXPECT_NEAR(t.f, ty, 1e-9);
}

}  // namespace

TEST(KenBurnsTable, RowsKeepTheirOrderNamesAndOrientations) {
    struct row {
        const char* name;
        int orientation;
        const char* cls;
    };
    // Two names, pt_bt_out_1 and pt_bt_out_2, lead to the same class, so the class name alone does
    // not identify a row.
    const row expected[] = {
        {"ls_lr_out", 0, "ken_burns_landscape_lr_zoom_out"},
        {"ls_rl_out", 0, "ken_burns_landscape_rl_zoom_out"},
        {"ls_tb_out", 0, "ken_burns_landscape_tb_zoom_out"},
        {"ls_bt_out", 0, "ken_burns_landscape_bt_zoom_out"},
        {"ls_center_out", 0, "ken_burns_landscape_center_zoom_out"},
        {"ls_diag_tl_out", 0, "ken_burns_landscape_diag_tl_zoom_out"},
        {"ls_diag_tr_out", 0, "ken_burns_landscape_diag_tr_zoom_out"},
        {"ls_diag_bl_out", 0, "ken_burns_landscape_diag_bl_zoom_out"},
        {"ls_diag_br_out", 0, "ken_burns_landscape_diag_br_zoom_out"},
        {"pt_tb_out_1", 1, "ken_burns_portrait_top_bottom_zoom_out"},
        {"pt_bt_out_1", 1, "ken_burns_portrait_bottom_top_zoom_out"},
        {"pt_bt_out_2", 1, "ken_burns_portrait_bottom_top_zoom_out"},
        {"static", 0, "ken_burns_static"},
    };
    const auto& effects = ken_burns_effects();
    // The sizes must agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(effects.size(), 13u);
    for (std::size_t i = 0; i < effects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(effects[i].name, expected[i].name);
        EXPECT_EQ(effects[i].orientation, expected[i].orientation);
        EXPECT_EQ(effects[i].create()->name(), expected[i].cls);
    }
}

TEST(KenBurnsTable, UnknownNamesAreRefused) {
    EXPECT_NO_THROW(create_ken_burns("static"));
    // A shortened name, another case and a trailing blank are refused alike, so lookup compares
    // the whole name exactly.
    for (const char* name : {"ls_lr", "LS_LR_OUT", "", "static "}) {
        try {
            create_ken_burns(name);
            FAIL() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "effect not found");
        }
    }
}

TEST(KenBurnsTable, RandomChoiceStaysWithinTheOrientation) {
    std::srand(7);
    std::set<std::string> landscape, portrait, other;
    // With nine landscape names and an even choice, the chance of missing one in 2000 draws is
    // negligible, so the sets can be compared with the full list.
    for (int i = 0; i < 2000; ++i) {
        landscape.insert(random_ken_burns_effect(0));
        portrait.insert(random_ken_burns_effect(1));
    }
    for (int i = 0; i < 200; ++i) {
        other.insert(random_ken_burns_effect(2));
        other.insert(random_ken_burns_effect(-1));
    }
    EXPECT_EQ(portrait, (std::set<std::string>{"pt_tb_out_1", "pt_bt_out_1", "pt_bt_out_2"}));
    EXPECT_EQ(landscape.size(), 9u);
    // The table files static under orientation 0 as well, making ten such rows, yet the random
    // choice must leave it out.
    EXPECT_EQ(landscape.count("static"), 0u);
    for (const std::string& n : landscape) EXPECT_EQ(n.rfind("ls_", 0), 0u) << n;
    // Values other than 0 and 1 end and choose a landscape motion.
    for (const std::string& n : other) EXPECT_EQ(n.rfind("ls_", 0), 0u) << n;
}

// 1280 x 720 frame, 4000 x 3000 photo: cover scale 0.32 (the width fits),
// 1.1 times that 0.352, at which the photo is 1408 x 1056.
TEST(KenBurnsMotion, LandscapeEdgeValuesFor720pAnd4000x3000) {
    struct row {
        const char* name;
        double tx, ty;
    };
    // The zoomed photo overhangs the frame by 1408 - 1280 = 128 across and 1056 - 720 = 336 down.
    // The full negative overhang shows the right or bottom edge and half of it centres, so
    // ls_bt_out starts at -64, -336.
    const row rows[] = {
        {"ls_lr_out", 0, -168},      {"ls_rl_out", -128, -168},      {"ls_tb_out", -64, 0},
        {"ls_bt_out", -64, -336},    {"ls_diag_tl_out", 0, 0},       {"ls_diag_tr_out", -128, 0},
        {"ls_diag_bl_out", 0, -336}, {"ls_diag_br_out", -128, -336},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ken_burns_ptr m = made(r.name, 1280, 720, 4000, 3000);
        expect_transform(m->start_transform(), 0.352, r.tx, r.ty);
        // These motions share one end: at 0.32 the photo is 1280 x 960, and the spare 240 rows are
        // split into 120 above and 120 below.
        expect_transform(m->end_transform(), 0.32, 0, -120);
    }
    ken_burns_ptr tl = made("ls_diag_tl_out", 1280, 720, 4000, 3000);
    // Exact equality pins the order of the arithmetic: the cover scale is rounded first and then
    // multiplied by 1.1.
    EXPECT_EQ(tl->start_transform().a, 1.1 * 0.32);
    EXPECT_NEAR(tl->start_transform().a, 0.352, 1e-15);
    EXPECT_NEAR(tl->end_transform().f, -120, 1e-12);
}

TEST(KenBurnsMotion, CentreZoomComputesItsScaleInItsOwnOrder) {
    ken_burns_ptr m = made("ls_center_out", 1280, 720, 4000, 3000);
    const ken_burns_transform s = m->start_transform();
    // (1.1 * 1280) / 4000 is not 1.1 * (1280 / 4000) in the last bit.
    EXPECT_EQ(s.a, (1.1 * 1280.0) / 4000.0);
    // Guards the check above: if both orders gave the same double, it would say nothing about
    // which one is used.
    EXPECT_NE(s.a, 1.1 * (1280.0 / 4000.0));
    EXPECT_NEAR(s.e, -64, 1e-9);
    EXPECT_NEAR(s.f, -168, 1e-9);
}

TEST(KenBurnsMotion, MatchingAspectEndsWithoutOffsets) {
    for (const auto& row : ken_burns_effects()) {
        // Portrait rows are left out because their end positions in a landscape frame follow
        // margins of the picture height, not centring.
        if (row.orientation != 0) continue;
        // 1280 / 2560 and 720 / 1440 are both 0.5, so the cover scale leaves no overhang to
        // distribute.
        ken_burns_ptr m = made(row.name, 1280, 720, 2560, 1440);
        const ken_burns_transform e = m->end_transform();
        EXPECT_DOUBLE_EQ(e.a, 0.5) << row.name;
        EXPECT_NEAR(e.e, 0, 1e-9) << row.name;
        EXPECT_NEAR(e.f, 0, 1e-9) << row.name;
    }
}

TEST(KenBurnsMotion, StaticKeepsMoreOfAPortraitTop) {
    // 3000 x 4000 covers 1280 x 720 at 32/75 (1280 x 5120/3): a third of the
    // overhang above, two thirds below.
    ken_burns_ptr m = made("static", 1280, 720, 3000, 4000);
    // The overhang is 5120/3 - 720 = 2960/3, and a third of it is 2960/9, about 329 pixels hidden
    // above the frame.
    expect_transform(m->start_transform(), 32.0 / 75, 0, -2960.0 / 9);
    EXPECT_EQ(m->start_transform().f, m->end_transform().f);
    ken_burns_ptr l = made("static", 1280, 720, 4000, 3000);
    // A landscape photo is centred instead: half of its 240 spare rows goes above.
    expect_transform(l->start_transform(), 0.32, 0, -120);
}

TEST(KenBurnsMotion, PortraitRulesDependOnTheFrameShape) {
    // Landscape (and square) frames, 3000 x 4000 photo: cover 32/75 (5120/3
    // high), zoomed 176/375 (1408 x 5632/3); margins of the picture height.
    struct row {
        int H;
        double tb_start_ty, tb_end_ty, bt_start_ty;
    };
    // The top-to-bottom motion starts 10% down the zoomed height and ends with 70% of the cover
    // height at the frame's bottom: 720 - 0.7 * 5120/3 = -1424/3. Bottom-to-top starts with 65%
    // there: 720 - 0.65 * 5632/3 = -1500.8/3. At height 1280 the same sums turn positive, so no
    // clamping to the photo's edges takes place.
    const row rows[] = {{720, -5632.0 / 30, -1424.0 / 3, -1500.8 / 3},
                        {1280, -5632.0 / 30, 256.0 / 3, 179.2 / 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.H);
        ken_burns_ptr tb = made("pt_tb_out_1", 1280, r.H, 3000, 4000);
        expect_transform(tb->start_transform(), 176.0 / 375, -64, r.tb_start_ty);
        expect_transform(tb->end_transform(), 32.0 / 75, 0, r.tb_end_ty);
        ken_burns_ptr bt = made("pt_bt_out_2", 1280, r.H, 3000, 4000);
        expect_transform(bt->start_transform(), 176.0 / 375, -64, r.bt_start_ty);
        // 15% of the cover height, 0.15 * 5120/3 = 256, independent of the frame height.
        expect_transform(bt->end_transform(), 32.0 / 75, 0, -256);
    }
    // Portrait frame: zoom from an edge back to the centred cover (0.32,
    // 960 x 1280; zoomed 0.352, 1056 x 1408).
    ken_burns_ptr tb = made("pt_tb_out_1", 720, 1280, 3000, 4000);
    // The height now decides the cover scale, 1280 / 4000. Zoomed, the 336 spare columns are
    // halved to -168, and the top edge is at 0; the opposite motion below starts at 1280 - 1408 =
    // -128.
    expect_transform(tb->start_transform(), 0.352, -168, 0);
    expect_transform(tb->end_transform(), 0.32, -120, 0);
    ken_burns_ptr bt = made("pt_bt_out_1", 720, 1280, 3000, 4000);
    expect_transform(bt->start_transform(), 0.352, -168, -128);
}

TEST(KenBurnsMotion, FaceMotionAimsAndClamps) {
    // Zoomed 0.352 the photo is 1408 x 1056; the face point goes to 1/2 of
    // the width and 2/5 of the height, within the frame's edges.
    struct row {
        double fx, fy, tx, ty;
    };
    // For the middle point, 640 - 704 = -64 and 288 - 528 = -240 fit as they are. Point (1, 1)
    // would need -768 both ways and is held at -128 and -336; point (0, 0) would need 640 and 288
    // and is held at 0.
    const row rows[] = {{0, 0, 0, 0}, {1, 1, -128, -336}, {0.5, 0.5, -64, -240}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.fx);
        // The first argument picks the direction: 0 goes from the cover to the face, 1 runs the
        // same two positions backwards.
        ken_burns_face in(0, r.fx, r.fy, 1.1);
        in.init(1280, 720, 4000, 3000);
        expect_transform(in.start_transform(), 0.32, 0, -120);
        expect_transform(in.end_transform(), 0.352, r.tx, r.ty);
        ken_burns_face out(1, r.fx, r.fy, 1.1);
        out.init(1280, 720, 4000, 3000);
        expect_transform(out.start_transform(), 0.352, r.tx, r.ty);
        expect_transform(out.end_transform(), 0.32, 0, -120);
    }
    EXPECT_EQ(ken_burns_face(0, 0, 0, 1.1).name(), "ken_burns_face");
}

TEST(KenBurnsMotion, ZeroSizesGiveNonFiniteTransformsWithoutThrowing) {
    ken_burns_ptr m = made("ls_lr_out", 1280, 720, 0, 0);
    const ken_burns_transform s = m->start_transform();
    // One non-finite value among the three is enough. In floating point 1280 / 0 gives infinity
    // and infinity times 0 gives NaN, without an exception.
    EXPECT_FALSE(std::isfinite(s.a) && std::isfinite(s.e) && std::isfinite(s.f));
}
