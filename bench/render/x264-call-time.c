// Preloaded into a process that encodes with libx264 (render_bench, or the
// ffmpeg of the encoder floor): adds up the wall time spent inside
// x264_encoder_encode on the calling threads and prints the total and the
// call count to stderr when the process exits. Shows whether the encoder's
// own serial work, rather than waiting for pictures, sets the render's pace.
//   cc -O2 -shared -fPIC -o x264-call-time.so x264-call-time.c -ldl
//   LD_PRELOAD=$PWD/x264-call-time.so BUILD/bench/render_bench out.mp4 ...
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

typedef int (*encode_fn)(void *, void **, int *, void *, void *);
static atomic_llong total_ns;
static atomic_long calls;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int x264_encoder_encode(void *h, void **nal, int *count, void *in, void *out) {
  static encode_fn real;
  if (!real) real = (encode_fn)dlsym(RTLD_NEXT, "x264_encoder_encode");
  long long start = now_ns();
  int r = real(h, nal, count, in, out);
  atomic_fetch_add(&total_ns, now_ns() - start);
  atomic_fetch_add(&calls, 1);
  return r;
}

__attribute__((destructor)) static void report(void) {
  if (calls)
    fprintf(stderr, "x264_encoder_encode: %ld calls, %.3f s\n", (long)calls, total_ns / 1e9);
}
