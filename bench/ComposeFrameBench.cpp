// Composing one 1920 x 1080 frame from a picture read at 1.2 x the frame
// width (2304 x 1296), as the rendering core does for every frame: one slide
// alone and a cross-fade of two. Each case runs on the calling thread alone
// and with the frame's rows split among helper threads; the single slide also
// runs with each row kernel the processor has, the plain one being the
// baseline the vector kernels are measured against.
#include "../sdk/src/slideshow2/VQComposeFrame.h"

#include "corvane/slideshow2/compose_frame.h"
#include "corvane/slideshow2/ken_burns.h"

#include <benchmark/benchmark.h>

using namespace corvane::media::slideshow2;
namespace bg = boost::gil;

namespace {

bg::rgb8_image_t picture(int w, int h) {
    bg::rgb8_image_t img(w, h);
    auto v = bg::view(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = bg::rgb8_pixel_t(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>(x + y));
    return img;
}

// The motion's transform a third of the way through the slide.
ken_burns_transform midway(const char* motion, int w, int h, double p) {
    ken_burns_ptr m = create_ken_burns(motion);
    m->init(1920, 1080, w, h);
    const ken_burns_transform s = m->start_transform(), e = m->end_transform();
    return ken_burns_transform((e.a - s.a) * p + s.a, (e.b - s.b) * p + s.b, (e.c - s.c) * p + s.c,
                               (e.d - s.d) * p + s.d, (e.e - s.e) * p + s.e, (e.f - s.f) * p + s.f);
}

void compose_one(benchmark::State& state) {
    const bg::rgb8_image_t pic = picture(2304, 1296);
    bg::rgb8_image_t frame(1920, 1080);
    gil_compose_frame composer(&frame, static_cast<unsigned>(state.range(0)));
    const ken_burns_transform t = midway("ls_diag_tl_out", 2304, 1296, 0.33);
    const gil_compose_frame::layer layer{bg::const_view(pic), t.a, t.b, t.c, t.d, t.e, t.f, 1.0};
    for (auto _ : state) {
        composer.draw_frame(&layer, 1);
        benchmark::DoNotOptimize(&bg::view(frame)(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

void compose_transition(benchmark::State& state) {
    const bg::rgb8_image_t out_pic = picture(2304, 1296), in_pic = picture(2304, 1728);
    bg::rgb8_image_t frame(1920, 1080);
    gil_compose_frame composer(&frame, static_cast<unsigned>(state.range(0)));
    const ken_burns_transform a = midway("ls_center_out", 2304, 1296, 1.05);
    const ken_burns_transform b = midway("ls_rl_out", 2304, 1728, -0.05);
    const gil_compose_frame::layer layers[2] = {
        {bg::const_view(out_pic), a.a, a.b, a.c, a.d, a.e, a.f, 0.4},
        {bg::const_view(in_pic), b.a, b.b, b.c, b.d, b.e, b.f, 0.3}};
    for (auto _ : state) {
        composer.draw_frame(layers, 2);
        benchmark::DoNotOptimize(&bg::view(frame)(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

// Arguments: 0 plain, 1 AVX2, 2 AVX-512.
void compose_one_kernel(benchmark::State& state) {
    const compose_kernel kernels[] = {compose_kernel::plain, compose_kernel::avx2,
                                      compose_kernel::avx512};
    const compose_kernel kernel = kernels[state.range(0)];
    if (!compose_kernel_supported(kernel)) {
        state.SkipWithError("this processor lacks the kernel's instructions");
        return;
    }
    const bg::rgb8_image_t pic = picture(2304, 1296);
    bg::rgb8_image_t frame(1920, 1080);
    const ken_burns_transform t = midway("ls_diag_tl_out", 2304, 1296, 0.33);
    for (auto _ : state) {
        bg::fill_pixels(bg::view(frame), bg::rgb8_pixel_t(0, 0, 0));
        compose_view(kernel, bg::view(frame), bg::const_view(pic), t.a, t.b, t.c, t.d, t.e, t.f,
                     1.0);
        benchmark::DoNotOptimize(&bg::view(frame)(0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(compose_one_kernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compose_one)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compose_transition)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
