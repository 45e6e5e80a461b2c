// A transition frame whose starting slide sends the next slide's load into
// the slot the ending slide is drawn from: the ending slide must be drawn
// before that slot is handed to the load, and the frame must not differ from
// the same moment drawn with a settled cache.
#include "SlideshowCoreTestSupport.h"

#include <gtest/gtest.h>

using namespace core_test;

TEST(ComposeFrameConcurrency, TransitionDrawnWhileTheEndingSlidesSlotIsReused) {
    temp_folder dir;
    const char* colours[] = {"blue", "lime", "yellow", "orange", "purple"};
    auto fill = [&](test_slideshow& show) {
        show.apply({{"video-frame-rate", "25"},
                    {"frame-aspect", "4/3"},
                    {"frame-height", "240"},
                    {"slide-duration", "4"},
                    {"transition-duration", "1"}});
        for (const char* colour : colours)
            show.add(make_colour_photo(dir, std::string(colour) + ".jpg", 400, 300, colour),
                     create_ken_burns("ls_lr_out"));
    };
    // Slide 0 then 1 fade into each other around t = 4000.
    const double moment = 4200;

    test_slideshow settled;
    fill(settled);
    settled.core().frame_at(moment);
    const std::vector<std::uint8_t> want = frame_bytes(settled.core());

    test_slideshow show;
    fill(show);
    auto& cache = show.core().picture_cache();
    // Slides 0 and 1 are read for the first slide, then slide 4 alone (it
    // has no next slide): slide 0's slot is now the oldest.
    show.core().frame_at(2000);
    show.core().frame_at(18000);
    int slide0_slot = -1;
    for (int k = 0; k < gil_slideshow_core::cache::slot_count; ++k)
        if (cache.slot_index(k) == 0) slide0_slot = k;
    ASSERT_GE(slide0_slot, 0);

    show.core().frame_at(moment);
    EXPECT_EQ(cache.slot_index(slide0_slot), 2) << "slide 2 was asked into slide 0's slot";
    EXPECT_EQ(frame_bytes(show.core()), want);
    cache.join_loads();
}
