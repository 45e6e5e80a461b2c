// Frame composition.
//
// The source point moves monotonically along a frame row, so the span of
// pixels whose point falls inside the picture is found exactly by bisection
// and only that span is visited, without per-pixel bounds tests. Within the
// span the widest kernel the processor runs draws 4 or 8 pixels at once: their
// source points, fractions and weights fill one register of doubles each, the
// four neighbours' bytes are gathered by offset (or, on level rows, permuted
// out of two 64-byte loads), and every channel is summed in the same order as
// the plain kernel, so all kernels give the same bytes.
//
// Pictures placed without turn or shear (every motion's are) have the same
// source x in every row: their columns' fractions and neighbour offsets are
// worked out once per composition, and a row only weighs and sums. A whole
// frame is drawn row by row, each row cleared and drawn by every slide in one
// visit, with the first slide writing over the cleared bytes unread.
#include "corvane/slideshow2/compose_frame.h"

#include "VQComposeFrame.h"

#include "corvane/log.h"

// GCC 12 takes the intrinsics' undefined start registers for uninitialised
// variables (fixed in GCC 13); the warning is about the header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#define CORVANE_AVX2 __attribute__((target("avx2")))
#define CORVANE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

// Frames with fewer rows than this per band are not split further.
constexpr std::ptrdiff_t min_rows_per_worker = 32;

// The columns of an axis-aligned composition (b == c == 0). There ic * y is
// a zero of the same sign on every row, so each column's source x, and with
// it the integer part, the fraction and the neighbours' byte offsets, is the
// same on every row: it is worked out once, in groups of 8 columns.
struct column_table {
    // The columns whose source x lies in the picture, and the whole groups
    // of 8 from `from`.
    int from = 0, to = 0, groups = 0;
    // Per column: fx and 1 - fx.
    std::vector<double> fx, wx0;
    // Per group, 48 offsets: for channels 0 to 2 the byte of the left
    // neighbours, then of the right ones, 8 columns each. A group whose
    // neighbours fit in one 64-byte window holds offsets from the window's
    // start; any other group holds the channel-0 offsets within the row at
    // [0, 8) and [24, 32) and a start of -1.
    std::vector<std::int32_t> offsets, start;
    // The group reads the picture's last column, where a 4-byte gather on
    // the last row would run past the picture.
    std::vector<std::uint8_t> last_column;
};

struct compose_job {
    compose_kernel kernel;
    std::uint8_t* frame;
    std::ptrdiff_t frame_stride;
    int W;
    int H;
    const std::uint8_t* pic;
    std::ptrdiff_t pic_stride;
    int w;
    int h;
    // Byte offset of the picture's last pixel; a 4-byte load there would read
    // past the picture.
    std::int32_t last_pixel;
    double ia, ib, ic, id, ie, iff;
    double alpha;
    // Set for axis-aligned transforms drawn by a vector kernel.
    const column_table* columns = nullptr;
};

// The first index of [0, n) where a monotone predicate changes its value,
// given that p(0) != p(n - 1).
template <class Pred>
int boundary(int n, Pred p) {
    const bool first = p(0);
    int lo = 0, hi = n - 1;  // p(lo) == first, p(hi) != first
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (p(mid) == first)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// The interval of [0, n) where a predicate that is monotone in x holds.
template <class Pred>
void narrow(int n, Pred p, int& from, int& to) {
    const bool first = p(0);
    const bool last = p(n - 1);
    if (first == last) {
        if (!first) to = from;  // empty
        return;
    }
    const int b = boundary(n, p);
    if (first)
        to = std::min(to, b);
    else
        from = std::max(from, b);
}

inline double source_x(const compose_job& j, int x, double cy) {
    return (j.ia * static_cast<double>(x) + cy) + j.ie;
}

inline double source_y(const compose_job& j, int x, double dy) {
    return (j.ib * static_cast<double>(x) + dy) + j.iff;
}

inline std::uint8_t store(double v) {
    if (v >= 255) return 255;
    if (v < 0) return 0;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

// One pixel whose source point lies in the picture (0 <= sx < w, 0 <= sy < h,
// so truncation gives the integer part).
inline void blend_pixel(const compose_job& j, double sx, double sy, std::uint8_t* out) {
    const int ix = static_cast<int>(sx);
    const int iy = static_cast<int>(sy);
    const double fx = sx - ix;
    const double fy = sy - iy;
    const std::ptrdiff_t dx = ix + 1 < j.w ? 3 : 0;
    const std::ptrdiff_t dy = iy + 1 < j.h ? j.pic_stride : 0;
    const double wx0 = 1 - fx, wx1 = fx, wy0 = 1 - fy, wy1 = fy;
    const double w00 = (wx0 * wy0) * j.alpha;
    const double w10 = (wx1 * wy0) * j.alpha;
    const double w01 = (wx0 * wy1) * j.alpha;
    const double w11 = (wx1 * wy1) * j.alpha;
    const std::uint8_t* p00 = j.pic + iy * j.pic_stride + 3 * static_cast<std::ptrdiff_t>(ix);
    const std::uint8_t* p10 = p00 + dx;
    const std::uint8_t* p01 = p00 + dy;
    const std::uint8_t* p11 = p01 + dx;
    for (int ch = 0; ch < 3; ++ch) {
        double v = static_cast<double>(out[ch]);
        v += p00[ch] * w00;
        v += p10[ch] * w10;
        v += p01[ch] * w01;
        v += p11[ch] * w11;
        out[ch] = store(v);
    }
}

void blend_plain(const compose_job& j, double cy, double dy, int from, int to, std::uint8_t* row) {
    for (int x = from; x < to; ++x)
        blend_pixel(j, source_x(j, x, cy), source_y(j, x, dy),
                    row + 3 * static_cast<std::ptrdiff_t>(x));
}

// Byte shuffles: channel k of four packed frame pixels (12 bytes) or of four
// gathered 4-byte words into the low byte of four 32-bit lanes, and four
// 32-bit pixels R | G << 8 | B << 16 back to 12 packed bytes.
#define CORVANE_SPREAD(a, b, c, d) a, -1, -1, -1, b, -1, -1, -1, c, -1, -1, -1, d, -1, -1, -1

struct byte_shuffles {
    __m128i packed[3];
    __m128i word[3];
    __m128i pack;
};

inline byte_shuffles make_byte_shuffles() {
    return {{_mm_setr_epi8(CORVANE_SPREAD(0, 3, 6, 9)), _mm_setr_epi8(CORVANE_SPREAD(1, 4, 7, 10)),
             _mm_setr_epi8(CORVANE_SPREAD(2, 5, 8, 11))},
            {_mm_setr_epi8(CORVANE_SPREAD(0, 4, 8, 12)), _mm_setr_epi8(CORVANE_SPREAD(1, 5, 9, 13)),
             _mm_setr_epi8(CORVANE_SPREAD(2, 6, 10, 14))},
            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)};
}

// 4 pixels a step. Returns where it stopped: fewer than 4 pixels remain.
CORVANE_AVX2 int blend_avx2(const compose_job& j, double cy, double dy, int x, int to,
                            std::uint8_t* row) {
    const __m256d ia = _mm256_set1_pd(j.ia), ib = _mm256_set1_pd(j.ib);
    const __m256d ie = _mm256_set1_pd(j.ie), iff = _mm256_set1_pd(j.iff);
    const __m256d vcy = _mm256_set1_pd(cy), vdy = _mm256_set1_pd(dy);
    const __m256d alpha = _mm256_set1_pd(j.alpha), one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    const __m256d lane = _mm256_setr_pd(0, 1, 2, 3);
    const __m128i three = _mm_set1_epi32(3),
                  stride = _mm_set1_epi32(static_cast<int>(j.pic_stride));
    const __m128i last_col = _mm_set1_epi32(j.w - 1), last_row = _mm_set1_epi32(j.h - 1);
    const __m128i last_pixel = _mm_set1_epi32(j.last_pixel);
    const byte_shuffles shuffles = make_byte_shuffles();
    const __m128i* const packed = shuffles.packed;
    const __m128i* const word = shuffles.word;
    const __m128i pack = shuffles.pack;
    const int* const pic = reinterpret_cast<const int*>(j.pic);

    for (; x + 4 <= to; x += 4) {
        std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(x);
        const __m256d xd = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), lane);
        const __m256d sx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ia, xd), vcy), ie);
        const __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ib, xd), vdy), iff);
        const __m128i ix = _mm256_cvttpd_epi32(sx);
        const __m128i iy = _mm256_cvttpd_epi32(sy);
        const __m128i o00 = _mm_add_epi32(_mm_mullo_epi32(iy, stride), _mm_mullo_epi32(ix, three));
        const __m128i right = _mm_and_si128(_mm_cmpgt_epi32(last_col, ix), three);
        const __m128i down = _mm_and_si128(_mm_cmpgt_epi32(last_row, iy), stride);
        const __m128i o10 = _mm_add_epi32(o00, right);
        const __m128i o01 = _mm_add_epi32(o00, down);
        const __m128i o11 = _mm_add_epi32(o01, right);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(o11, last_pixel)) != 0) {
            blend_plain(j, cy, dy, x, x + 4, row);
            continue;
        }
        const __m256d fx = _mm256_sub_pd(sx, _mm256_cvtepi32_pd(ix));
        const __m256d fy = _mm256_sub_pd(sy, _mm256_cvtepi32_pd(iy));
        const __m256d wx0 = _mm256_sub_pd(one, fx), wy0 = _mm256_sub_pd(one, fy);
        const __m256d w[4] = {_mm256_mul_pd(_mm256_mul_pd(wx0, wy0), alpha),
                              _mm256_mul_pd(_mm256_mul_pd(fx, wy0), alpha),
                              _mm256_mul_pd(_mm256_mul_pd(wx0, fy), alpha),
                              _mm256_mul_pd(_mm256_mul_pd(fx, fy), alpha)};
        const __m128i g[4] = {_mm_i32gather_epi32(pic, o00, 1), _mm_i32gather_epi32(pic, o10, 1),
                              _mm_i32gather_epi32(pic, o01, 1), _mm_i32gather_epi32(pic, o11, 1)};

        std::uint32_t tail;
        std::memcpy(&tail, out + 8, 4);
        const __m128i cur = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                             static_cast<int>(tail), 2);
        __m128i bytes = _mm_setzero_si128();
        for (int ch = 0; ch < 3; ++ch) {
            __m256d v = _mm256_cvtepi32_pd(_mm_shuffle_epi8(cur, packed[ch]));
            for (int k = 0; k < 4; ++k)
                v = _mm256_add_pd(
                    v, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(g[k], word[ch])), w[k]));
            const __m128i c = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zero), top));
            bytes = _mm_or_si128(bytes, _mm_slli_epi32(c, 8 * ch));
        }
        bytes = _mm_shuffle_epi8(bytes, pack);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        tail = static_cast<std::uint32_t>(_mm_extract_epi32(bytes, 2));
        std::memcpy(out + 8, &tail, 4);
    }
    return x;
}

// Channel ch of the four neighbours of 8 pixels into the low byte of each
// 32-bit lane, permuted out of the upper and lower rows' 64-byte windows by
// the byte indices of the left and right neighbours.
CORVANE_AVX512 inline void pick_neighbours(__m256i (&n)[4][3], int ch, __m512i left, __m512i right,
                                           __m512i upper, __m512i lower) {
    const __mmask64 low_bytes = 0x11111111;
    n[0][ch] = _mm512_castsi512_si256(_mm512_maskz_permutexvar_epi8(low_bytes, left, upper));
    n[1][ch] = _mm512_castsi512_si256(_mm512_maskz_permutexvar_epi8(low_bytes, right, upper));
    n[2][ch] = _mm512_castsi512_si256(_mm512_maskz_permutexvar_epi8(low_bytes, left, lower));
    n[3][ch] = _mm512_castsi512_si256(_mm512_maskz_permutexvar_epi8(low_bytes, right, lower));
}

// The four neighbours of 8 pixels gathered as 4-byte words at the given byte
// offsets from two bases, each channel into the low byte of each lane.
CORVANE_AVX512 inline void gather_neighbours(__m256i (&n)[4][3], const std::uint8_t* upper,
                                             const std::uint8_t* lower, __m256i o00, __m256i o10,
                                             __m256i o01, __m256i o11) {
    const __m256i word[3] = {
        _mm256_setr_epi8(CORVANE_SPREAD(0, 4, 8, 12), CORVANE_SPREAD(0, 4, 8, 12)),
        _mm256_setr_epi8(CORVANE_SPREAD(1, 5, 9, 13), CORVANE_SPREAD(1, 5, 9, 13)),
        _mm256_setr_epi8(CORVANE_SPREAD(2, 6, 10, 14), CORVANE_SPREAD(2, 6, 10, 14))};
    const int* u = reinterpret_cast<const int*>(upper);
    const int* l = reinterpret_cast<const int*>(lower);
    const __m256i g[4] = {_mm256_i32gather_epi32(u, o00, 1), _mm256_i32gather_epi32(u, o10, 1),
                          _mm256_i32gather_epi32(l, o01, 1), _mm256_i32gather_epi32(l, o11, 1)};
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 3; ++ch) n[k][ch] = _mm256_shuffle_epi8(g[k], word[ch]);
}

// 8 pixels a step, as blend_avx2. On a level row (Level: ib == 0) every
// source point has the same y, so the row's y, its fraction and its picture
// rows are worked out once, outside the loop.
template <bool Level>
CORVANE_AVX512 int blend_avx512(const compose_job& j, double cy, double dy, int x, int to,
                                std::uint8_t* row) {
    const __m512d ia = _mm512_set1_pd(j.ia), ib = _mm512_set1_pd(j.ib);
    const __m512d ie = _mm512_set1_pd(j.ie), iff = _mm512_set1_pd(j.iff);
    const __m512d vcy = _mm512_set1_pd(cy), vdy = _mm512_set1_pd(dy);
    const __m512d alpha = _mm512_set1_pd(j.alpha), one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(255.0);
    const __m512d lane = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(j.pic_stride));
    const __m256i last_col = _mm256_set1_epi32(j.w - 1), last_row = _mm256_set1_epi32(j.h - 1);
    const __m256i last_pixel = _mm256_set1_epi32(j.last_pixel);
    // The frame's 24 bytes are loaded as bytes 0-15 and 8-23: pixels 0-3 sit
    // at 0, 3, 6, 9 of the low half, pixels 4-7 at 4, 7, 10, 13 of the high.
    const __m256i packed[3] = {
        _mm256_setr_epi8(CORVANE_SPREAD(0, 3, 6, 9), CORVANE_SPREAD(4, 7, 10, 13)),
        _mm256_setr_epi8(CORVANE_SPREAD(1, 4, 7, 10), CORVANE_SPREAD(5, 8, 11, 14)),
        _mm256_setr_epi8(CORVANE_SPREAD(2, 5, 8, 11), CORVANE_SPREAD(6, 9, 12, 15))};
    const __m256i pack =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    // Equal to every lane's sy on a level row, up to the sign of a zero,
    // which no sum or product below can turn into a different byte.
    const __m512d level_sy = _mm512_set1_pd(source_y(j, x, dy));
    const bool forward = j.ia >= 0;
    // A window's last readable offset, and its farthest start in the picture.
    const __m256i window_last = _mm256_set1_epi32(61);
    const int window_end = j.last_pixel + 3 - 64;

    for (; x + 8 <= to; x += 8) {
        std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(x);
        const __m512d xd = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(x)), lane);
        const __m512d sx = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ia, xd), vcy), ie);
        const __m512d sy =
            Level ? level_sy : _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(ib, xd), vdy), iff);
        const __m256i ix = _mm512_cvttpd_epi32(sx);
        const __m256i iy = _mm512_cvttpd_epi32(sy);
        const __m256i o00 =
            _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), _mm256_mullo_epi32(ix, three));
        const __m256i right = _mm256_and_si256(_mm256_cmpgt_epi32(last_col, ix), three);
        const __m256i down = _mm256_and_si256(_mm256_cmpgt_epi32(last_row, iy), stride);
        const __m256i o01 = _mm256_add_epi32(o00, down);
        const __m512d fx = _mm512_sub_pd(sx, _mm512_cvtepi32_pd(ix));
        const __m512d fy = _mm512_sub_pd(sy, _mm512_cvtepi32_pd(iy));
        const __m512d wx0 = _mm512_sub_pd(one, fx), wy0 = _mm512_sub_pd(one, fy);
        const __m512d w[4] = {_mm512_mul_pd(_mm512_mul_pd(wx0, wy0), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(fx, wy0), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(wx0, fy), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(fx, fy), alpha)};

        // Channel ch of neighbour k in the low byte of each lane.
        __m256i n[4][3];
        // On a level row the eight pixels' neighbours usually lie within 64
        // bytes of each picture row: two loads and byte permutes replace the
        // gathers. The window starts at the leftmost pixel's left neighbour.
        const int top_start = forward ? _mm256_extract_epi32(o00, 0) : _mm256_extract_epi32(o00, 7);
        const int bottom_start =
            forward ? _mm256_extract_epi32(o01, 0) : _mm256_extract_epi32(o01, 7);
        const __m256i left = _mm256_sub_epi32(o00, _mm256_set1_epi32(top_start));
        const __m256i right_left = _mm256_add_epi32(left, right);
        if (Level && _mm256_cmpgt_epi32_mask(right_left, window_last) == 0 &&
            bottom_start <= window_end) {
            const __m512i upper = _mm512_loadu_si512(j.pic + top_start);
            const __m512i lower = _mm512_loadu_si512(j.pic + bottom_start);
            for (int ch = 0; ch < 3; ++ch) {
                const __m256i c = _mm256_set1_epi32(ch);
                pick_neighbours(n, ch, _mm512_zextsi256_si512(_mm256_add_epi32(left, c)),
                                _mm512_zextsi256_si512(_mm256_add_epi32(right_left, c)), upper,
                                lower);
            }
        } else {
            const __m256i o10 = _mm256_add_epi32(o00, right);
            const __m256i o11 = _mm256_add_epi32(o01, right);
            if (_mm256_cmpeq_epi32_mask(o11, last_pixel) != 0) {
                blend_plain(j, cy, dy, x, x + 8, row);
                continue;
            }
            gather_neighbours(n, j.pic, j.pic, o00, o10, o01, o11);
        }

        const __m256i cur = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 8)), 1);
        __m256i bytes = _mm256_setzero_si256();
        for (int ch = 0; ch < 3; ++ch) {
            __m512d v = _mm512_cvtepi32_pd(_mm256_shuffle_epi8(cur, packed[ch]));
            for (int k = 0; k < 4; ++k)
                v = _mm512_add_pd(v, _mm512_mul_pd(_mm512_cvtepi32_pd(n[k][ch]), w[k]));
            const __m256i c = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(v, zero), top));
            bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(c, 8 * ch));
        }
        bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pack), join);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return x;
}

// The picture rows an axis-aligned frame row samples, whose source y is the
// same for every column.
struct axis_row {
    double fy;  // the fraction of the source y
    const std::uint8_t* upper;
    const std::uint8_t* lower;  // the upper row again at the picture's bottom
    std::int64_t lower_offset;  // of the lower row from the picture's start
    bool lower_is_last;         // the lower row is the picture's last
};

inline axis_row rows_at(const compose_job& j, double sy) {
    const int iy = static_cast<int>(sy);
    const std::ptrdiff_t lower = iy + 1 < j.h ? iy + 1 : iy;
    return {sy - iy, j.pic + iy * j.pic_stride, j.pic + lower * j.pic_stride,
            lower * std::int64_t{j.pic_stride}, lower == j.h - 1};
}

// 8 columns a step of an axis-aligned row sampling the picture rows `r`:
// the columns' fractions and neighbour offsets come from the table, so a
// step only weighs and sums. With Clear the frame's old bytes count as zero
// (the row is cleared and drawn in one visit) and are not read. Returns
// where the table's whole groups end.
template <bool Clear, bool Nonnegative>
CORVANE_AVX512 int blend_avx512_axis(const compose_job& j, const axis_row& r, double cy, double dy,
                                     std::uint8_t* row) {
    const column_table& t = *j.columns;
    const __m512d wy0 = _mm512_set1_pd(1 - r.fy), wy1 = _mm512_set1_pd(r.fy);
    const __m512d alpha = _mm512_set1_pd(j.alpha);
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(255.0);
    const std::uint8_t* upper = r.upper;
    const std::uint8_t* lower = r.lower;
    // A window at `start` of the lower row stays inside the picture when
    // start <= window_limit (the upper row lies before it).
    const std::int64_t window_limit = std::int64_t{j.last_pixel} + 3 - 64 - r.lower_offset;
    const bool gather_last_row = r.lower_is_last;
    const __mmask64 low_bytes = 0x11111111;
    // Byte 3i + ch of 8 packed frame pixels into the low byte of lane i.
    const __m512i current[3] = {
        _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 0, 0, 0, 0, 0, 0, 0, 0),
        _mm512_setr_epi32(1, 4, 7, 10, 13, 16, 19, 22, 0, 0, 0, 0, 0, 0, 0, 0),
        _mm512_setr_epi32(2, 5, 8, 11, 14, 17, 20, 23, 0, 0, 0, 0, 0, 0, 0, 0)};
    // Channel 0 sits in lanes 0-7 of the first table, channel 1 in lanes
    // 8-15, channel 2 in lanes 0-7 of the second (bytes 64 and up).
    const __m512i interleave =
        _mm512_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 92, 60, 28, 88, 56, 24, 84, 52,
                        20, 80, 48, 16, 76, 44, 12, 72, 40, 8, 68, 36, 4, 64, 32, 0);

    for (int g = 0; g < t.groups; ++g) {
        const int x = t.from + 8 * g;
        std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(x);
        const std::int32_t* offsets = &t.offsets[48 * static_cast<std::size_t>(g)];
        const std::int32_t start = t.start[g];

        __m256i n[4][3];
        if (start >= 0 && start <= window_limit) {
            const __m512i u = _mm512_loadu_si512(upper + start);
            const __m512i l = _mm512_loadu_si512(lower + start);
            for (int ch = 0; ch < 3; ++ch)
                pick_neighbours(n, ch,
                                _mm512_castsi256_si512(_mm256_loadu_si256(
                                    reinterpret_cast<const __m256i*>(offsets + 8 * ch))),
                                _mm512_castsi256_si512(_mm256_loadu_si256(
                                    reinterpret_cast<const __m256i*>(offsets + 24 + 8 * ch))),
                                u, l);
        } else if (start < 0 && !(gather_last_row && t.last_column[g])) {
            const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
            const __m256i right =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 24));
            gather_neighbours(n, upper, lower, left, right, left, right);
        } else {
            // The picture's last bytes: no vector load may reach past them.
            if (Clear) std::memset(out, 0, 24);
            blend_plain(j, cy, dy, x, x + 8, row);
            continue;
        }

        const __m512d fx = _mm512_loadu_pd(&t.fx[8 * static_cast<std::size_t>(g)]);
        const __m512d wx0 = _mm512_loadu_pd(&t.wx0[8 * static_cast<std::size_t>(g)]);
        const __m512d w[4] = {_mm512_mul_pd(_mm512_mul_pd(wx0, wy0), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(fx, wy0), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(wx0, wy1), alpha),
                              _mm512_mul_pd(_mm512_mul_pd(fx, wy1), alpha)};
        // Plain loads and stores: masked ones of bytes just written are slow.
        const __m512i cur =
            Clear ? _mm512_setzero_si512()
                  : _mm512_inserti32x4(_mm512_castsi128_si512(
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(out))),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 16)),
                                       1);
        __m256i c[3];
        for (int ch = 0; ch < 3; ++ch) {
            // Starting from a cleared byte, 0 + the first product is that
            // product (up to the sign of a zero).
            __m512d v = _mm512_mul_pd(_mm512_cvtepi32_pd(n[0][ch]), w[0]);
            if (!Clear)
                v = _mm512_add_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(
                                      _mm512_maskz_permutexvar_epi8(low_bytes, current[ch], cur))),
                                  v);
            for (int k = 1; k < 4; ++k)
                v = _mm512_add_pd(v, _mm512_mul_pd(_mm512_cvtepi32_pd(n[k][ch]), w[k]));
            if (!Nonnegative) v = _mm512_max_pd(v, zero);
            c[ch] = _mm512_cvttpd_epi32(_mm512_min_pd(v, top));
        }
        const __m512i bytes =
            _mm512_permutex2var_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(c[0]), c[1], 1),
                                     interleave, _mm512_castsi256_si512(c[2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_castsi512_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm512_extracti32x4_epi32(bytes, 1));
    }
    return t.from + 8 * t.groups;
}

// blend_avx512_axis with 4 columns a step: the table's offsets, made
// absolute, feed gathers from the row's two picture rows.
template <bool Clear>
CORVANE_AVX2 int blend_avx2_axis(const compose_job& j, const axis_row& r, double cy, double dy,
                                 std::uint8_t* row) {
    const column_table& t = *j.columns;
    const __m256d wy0 = _mm256_set1_pd(1 - r.fy), wy1 = _mm256_set1_pd(r.fy);
    const __m256d alpha = _mm256_set1_pd(j.alpha);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    const int* upper = reinterpret_cast<const int*>(r.upper);
    const int* lower = reinterpret_cast<const int*>(r.lower);
    const bool gather_last_row = r.lower_is_last;
    const byte_shuffles shuffles = make_byte_shuffles();
    const __m128i* const packed = shuffles.packed;
    const __m128i* const word = shuffles.word;
    const __m128i pack = shuffles.pack;

    for (int g = 0; g < t.groups; ++g) {
        const int x = t.from + 8 * g;
        if (gather_last_row && t.last_column[g]) {
            // A 4-byte gather at the picture's last pixel would run past it.
            if (Clear) std::memset(row + 3 * static_cast<std::ptrdiff_t>(x), 0, 24);
            blend_plain(j, cy, dy, x, x + 8, row);
            continue;
        }
        const __m128i base = _mm_set1_epi32(t.start[g] >= 0 ? t.start[g] : 0);
        for (int half = 0; half < 2; ++half) {
            const std::size_t k = 8 * static_cast<std::size_t>(g) + 4 * half;
            const std::int32_t* offsets = &t.offsets[48 * static_cast<std::size_t>(g) + 4 * half];
            std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(x + 4 * half);
            const __m128i left =
                _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets)), base);
            const __m128i right = _mm_add_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + 24)), base);
            const __m128i n[4] = {
                _mm_i32gather_epi32(upper, left, 1), _mm_i32gather_epi32(upper, right, 1),
                _mm_i32gather_epi32(lower, left, 1), _mm_i32gather_epi32(lower, right, 1)};
            const __m256d fx = _mm256_loadu_pd(&t.fx[k]);
            const __m256d wx0 = _mm256_loadu_pd(&t.wx0[k]);
            const __m256d w[4] = {_mm256_mul_pd(_mm256_mul_pd(wx0, wy0), alpha),
                                  _mm256_mul_pd(_mm256_mul_pd(fx, wy0), alpha),
                                  _mm256_mul_pd(_mm256_mul_pd(wx0, wy1), alpha),
                                  _mm256_mul_pd(_mm256_mul_pd(fx, wy1), alpha)};
            __m128i cur = _mm_setzero_si128();
            if (!Clear) {
                std::uint32_t tail;
                std::memcpy(&tail, out + 8, 4);
                cur = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                       static_cast<int>(tail), 2);
            }
            __m128i bytes = _mm_setzero_si128();
            for (int ch = 0; ch < 3; ++ch) {
                __m256d v =
                    _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(n[0], word[ch])), w[0]);
                if (!Clear)
                    v = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(cur, packed[ch])), v);
                for (int m = 1; m < 4; ++m)
                    v = _mm256_add_pd(
                        v,
                        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_shuffle_epi8(n[m], word[ch])), w[m]));
                const __m128i c = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zero), top));
                bytes = _mm_or_si128(bytes, _mm_slli_epi32(c, 8 * ch));
            }
            bytes = _mm_shuffle_epi8(bytes, pack);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            const std::uint32_t tail = static_cast<std::uint32_t>(_mm_extract_epi32(bytes, 2));
            std::memcpy(out + 8, &tail, 4);
        }
    }
    return t.from + 8 * t.groups;
}

#undef CORVANE_SPREAD
#undef CORVANE_AVX2
#undef CORVANE_AVX512

// Fills the column table of an axis-aligned job.
void build_columns(const compose_job& j, column_table& t) {
    const double w = j.w;
    // ic * y on every row y >= 0: a zero with the sign of ic.
    const double cy = j.ic * 0.0;
    int from = 0, to = j.W;
    narrow(
        j.W, [&](int x) { return source_x(j, x, cy) >= 0; }, from, to);
    narrow(
        j.W, [&](int x) { return source_x(j, x, cy) < w; }, from, to);
    t.from = from;
    t.to = std::max(from, to);
    t.groups = (t.to - t.from) / 8;
    const std::size_t groups = static_cast<std::size_t>(t.groups);
    t.fx.resize(8 * groups);
    t.wx0.resize(8 * groups);
    t.offsets.resize(48 * groups);
    t.start.resize(groups);
    t.last_column.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        std::int32_t column[8], right[8];
        std::int32_t first = std::numeric_limits<std::int32_t>::max(), last = 0;
        bool last_column = false;
        for (int i = 0; i < 8; ++i) {
            const std::size_t k = 8 * g + static_cast<std::size_t>(i);
            const double sx = source_x(j, t.from + static_cast<int>(k), cy);
            const int ix = static_cast<int>(sx);
            t.fx[k] = sx - ix;
            t.wx0[k] = 1 - t.fx[k];
            column[i] = 3 * ix;
            right[i] = ix + 1 < j.w ? 3 : 0;
            // Column ix + 1, or ix itself at the edge, is the last one.
            last_column = last_column || ix + 2 >= j.w;
            first = std::min(first, column[i]);
            last = std::max(last, column[i] + right[i]);
        }
        std::int32_t* o = &t.offsets[48 * g];
        // The last byte read is the right neighbour's channel 2.
        const bool window = last - first + 2 < 64;
        const std::int32_t base = window ? first : 0;
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 8; ++i) {
                o[8 * ch + i] = column[i] - base + ch;
                o[24 + 8 * ch + i] = column[i] + right[i] - base + ch;
            }
        t.start[g] = window ? first : -1;
        t.last_column[g] = last_column;
    }
}

// Draws row y of one job. With `clear` the row's old bytes count as zero:
// the row is cleared and drawn in the same visit.
void compose_row(const compose_job& j, int y, bool clear) {
    std::uint8_t* row = j.frame + y * j.frame_stride;
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(j.W);
    const double w = j.w, h = j.h;
    const double yd = y;
    const double cy = j.ic * yd;
    const double dy = j.id * yd;

    if (j.columns) {
        // The source y is the same for every column: the row is drawn over
        // the table's columns or not at all.
        const column_table& t = *j.columns;
        const double sy = source_y(j, 0, dy);
        if (!(sy >= 0 && sy < h) || t.from >= t.to) {
            if (clear) std::memset(row, 0, row_bytes);
            return;
        }
        if (clear) {
            std::memset(row, 0, 3 * static_cast<std::size_t>(t.from));
            std::memset(row + 3 * static_cast<std::ptrdiff_t>(t.to), 0,
                        3 * static_cast<std::size_t>(j.W - t.to));
        }
        // With a finite weight of 0 or more every sum is 0 or more.
        const bool nonnegative = j.alpha >= 0 && j.alpha <= std::numeric_limits<double>::max();
        const axis_row r = rows_at(j, sy);
        int x;
        if (j.kernel == compose_kernel::avx2)
            x = clear ? blend_avx2_axis<true>(j, r, cy, dy, row)
                      : blend_avx2_axis<false>(j, r, cy, dy, row);
        else
            x = clear ? (nonnegative ? blend_avx512_axis<true, true>(j, r, cy, dy, row)
                                     : blend_avx512_axis<true, false>(j, r, cy, dy, row))
                      : (nonnegative ? blend_avx512_axis<false, true>(j, r, cy, dy, row)
                                     : blend_avx512_axis<false, false>(j, r, cy, dy, row));
        if (clear)
            std::memset(row + 3 * static_cast<std::ptrdiff_t>(x), 0,
                        3 * static_cast<std::size_t>(t.to - x));
        blend_plain(j, cy, dy, x, t.to, row);
        return;
    }

    if (clear) std::memset(row, 0, row_bytes);
    int from = 0, to = j.W;
    narrow(
        j.W, [&](int x) { return source_x(j, x, cy) >= 0; }, from, to);
    narrow(
        j.W, [&](int x) { return source_x(j, x, cy) < w; }, from, to);
    narrow(
        j.W, [&](int x) { return source_y(j, x, dy) >= 0; }, from, to);
    narrow(
        j.W, [&](int x) { return source_y(j, x, dy) < h; }, from, to);
    if (from >= to) return;

    if (j.kernel == compose_kernel::avx512)
        from = j.ib == 0 ? blend_avx512<true>(j, cy, dy, from, to, row)
                         : blend_avx512<false>(j, cy, dy, from, to, row);
    else if (j.kernel == compose_kernel::avx2)
        from = blend_avx2(j, cy, dy, from, to, row);
    blend_plain(j, cy, dy, from, to, row);
}

// Rows [y_begin, y_end) of a frame: cleared first when `clear`, then drawn
// by each job in order, one row at a time.
void compose_rows(const compose_job* jobs, std::size_t count, bool clear, int y_begin, int y_end) {
    for (int y = y_begin; y < y_end; ++y)
        for (std::size_t k = 0; k < count; ++k) compose_row(jobs[k], y, clear && k == 0);
}

// Fills in everything but the kernel; false when nothing is to be drawn.
bool prepare(compose_job& job, const boost::gil::rgb8_view_t& frame,
             const boost::gil::rgb8c_view_t& picture, double a, double b, double c, double d,
             double e, double f, double alpha) {
    const double det = a * d - b * c;
    job.ia = d / det;
    job.ib = (-b) / det;
    job.ic = (-c) / det;
    job.id = a / det;
    job.ie = (f * c - e * d) / det;
    job.iff = (b * e - a * f) / det;
    job.alpha = alpha;
    job.W = static_cast<int>(frame.width());
    job.H = static_cast<int>(frame.height());
    job.w = static_cast<int>(picture.width());
    job.h = static_cast<int>(picture.height());
    // A non-finite coefficient makes every source point infinite or NaN,
    // which is never inside the picture.
    const bool finite = std::isfinite(job.ia) && std::isfinite(job.ib) && std::isfinite(job.ic) &&
                        std::isfinite(job.id) && std::isfinite(job.ie) && std::isfinite(job.iff);
    if (!finite || job.W <= 0 || job.H <= 0 || job.w <= 0 || job.h <= 0) return false;
    job.frame = reinterpret_cast<std::uint8_t*>(&frame(0, 0));
    job.frame_stride = frame.pixels().row_size();
    job.pic = reinterpret_cast<const std::uint8_t*>(&picture(0, 0));
    job.pic_stride = picture.pixels().row_size();
    const std::int64_t last =
        (std::int64_t{job.h} - 1) * job.pic_stride + 3 * (std::int64_t{job.w} - 1);
    job.last_pixel = static_cast<std::int32_t>(std::clamp<std::int64_t>(last, 0, INT32_MAX));
    job.columns = nullptr;
    return true;
}

// The vector kernels gather by 32-bit offsets from the picture's first pixel.
bool fits_vector_kernels(const compose_job& job) {
    return job.pic_stride > 0 &&
           (std::int64_t{job.h} - 1) * job.pic_stride + 3 * std::int64_t{job.w} + 1 <=
               std::numeric_limits<std::int32_t>::max();
}

// Picks the kernel for a prepared job and, for an axis-aligned one drawn
// by a vector kernel, fills `columns` and points the job at it.
void choose_kernel(compose_job& job, compose_kernel kernel, column_table& columns) {
    job.kernel = fits_vector_kernels(job) ? kernel : compose_kernel::plain;
    if (job.kernel != compose_kernel::plain && job.ib == 0 && job.ic == 0) {
        build_columns(job, columns);
        job.columns = &columns;
    }
}

}  // namespace

bool compose_kernel_supported(compose_kernel kernel) {
    switch (kernel) {
        case compose_kernel::plain:
            return true;
        case compose_kernel::avx2:
            return __builtin_cpu_supports("avx2");
        case compose_kernel::avx512:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi");
    }
    return false;
}

compose_kernel best_compose_kernel() {
    static const compose_kernel best =
        compose_kernel_supported(compose_kernel::avx512) ? compose_kernel::avx512
        : compose_kernel_supported(compose_kernel::avx2) ? compose_kernel::avx2
                                                         : compose_kernel::plain;
    return best;
}

void compose_view(compose_kernel kernel, const boost::gil::rgb8_view_t& frame,
                  const boost::gil::rgb8c_view_t& picture, double a, double b, double c, double d,
                  double e, double f, double alpha) {
    compose_job job;
    if (!prepare(job, frame, picture, a, b, c, d, e, f, alpha)) return;
    column_table columns;
    choose_kernel(job, kernel, columns);
    compose_rows(&job, 1, false, 0, job.H);
}

// Helper threads that each draw one band of rows of the current frame. The
// calling thread draws band 0 and waits for the others; a frame is published
// and collected under one mutex, so its writes are complete and visible when
// the draw returns.
class gil_compose_frame::workers {
public:
    explicit workers(unsigned helpers) {
        threads_.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { run(i + 1); });
    }

    ~workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    unsigned bands() const { return static_cast<unsigned>(threads_.size()) + 1; }

    void draw(const compose_job* jobs, std::size_t count, bool clear) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_ = jobs;
            count_ = count;
            clear_ = clear;
            pending_ = static_cast<unsigned>(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        draw_band(jobs, count, clear, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        jobs_ = nullptr;
    }

private:
    void draw_band(const compose_job* jobs, std::size_t count, bool clear, unsigned band) {
        const unsigned n = bands();
        const int H = jobs[0].H;
        const int begin = static_cast<int>(static_cast<std::int64_t>(H) * band / n);
        const int end = static_cast<int>(static_cast<std::int64_t>(H) * (band + 1) / n);
        compose_rows(jobs, count, clear, begin, end);
    }

    void run(unsigned band) {
        std::uint64_t seen = 0;
        for (;;) {
            const compose_job* jobs;
            std::size_t count;
            bool clear;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                jobs = jobs_;
                count = count_;
                clear = clear_;
            }
            draw_band(jobs, count, clear, band);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const compose_job* jobs_ = nullptr;
    std::size_t count_ = 0;
    bool clear_ = false;
    unsigned pending_ = 0;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
};

// The jobs of one frame and the column tables they point to, kept between
// frames so that drawing allocates nothing once the tables have grown.
struct gil_compose_frame::scratch {
    std::vector<compose_job> jobs;
    std::vector<column_table> columns;
};

gil_compose_frame::gil_compose_frame(boost::gil::rgb8_image_t* target, unsigned workers)
    : target_(target), worker_count_(workers), scratch_(std::make_unique<scratch>()) {
    // A frame costs a small fraction of its encoding, and the encoder runs a
    // thread per processor: two bands keep a frame well ahead of the encoder
    // and leave the other processors to it.
    if (worker_count_ == 0) worker_count_ = std::thread::hardware_concurrency() >= 4 ? 2 : 1;
}

gil_compose_frame::~gil_compose_frame() {
    workers_.reset();
    if (total_time_ > 0) {
        const double fps = static_cast<double>(frames_) / (total_time_ / 1000000000.0);
        log_info.line("[gil_compose_frame] avg fps : ", fps);
    }
}

void gil_compose_frame::clear_frame() {
    auto v = boost::gil::view(*target_);
    const std::ptrdiff_t W = v.width(), H = v.height();
    if (W == 0 || H == 0) return;
    const std::ptrdiff_t stride = v.pixels().row_size();
    std::uint8_t* base = reinterpret_cast<std::uint8_t*>(&v(0, 0));
    if (stride == 3 * W) {
        std::memset(base, 0, static_cast<std::size_t>(3 * W * H));
        return;
    }
    for (std::ptrdiff_t y = 0; y < H; ++y)
        std::memset(base + y * stride, 0, static_cast<std::size_t>(3 * W));
}

void gil_compose_frame::compose(const boost::gil::rgb8c_view_t& picture, double a, double b,
                                double c, double d, double e, double f, double alpha) {
    const layer one{picture, a, b, c, d, e, f, alpha};
    draw(&one, 1, false);
}

void gil_compose_frame::draw_frame(const layer* layers, std::size_t count) {
    draw(layers, count, true);
}

void gil_compose_frame::draw(const layer* layers, std::size_t count, bool clear) {
    const auto started = std::chrono::steady_clock::now();

    const boost::gil::rgb8_view_t frame = boost::gil::view(*target_);
    if (scratch_->jobs.size() < count) {
        scratch_->jobs.resize(count);
        scratch_->columns.resize(count);
    }
    std::size_t jobs = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const layer& l = layers[k];
        compose_job& job = scratch_->jobs[jobs];
        if (!prepare(job, frame, l.picture, l.a, l.b, l.c, l.d, l.e, l.f, l.alpha)) continue;
        choose_kernel(job, best_compose_kernel(), scratch_->columns[jobs]);
        ++jobs;
    }
    if (jobs == 0) {
        if (clear) clear_frame();
    } else {
        const int H = scratch_->jobs[0].H;
        const unsigned wanted = static_cast<unsigned>(std::min<std::ptrdiff_t>(
            worker_count_, std::max<std::ptrdiff_t>(1, H / min_rows_per_worker)));
        if (wanted > 1) {
            if (!workers_ || workers_->bands() != wanted)
                workers_ = std::make_unique<workers>(wanted - 1);
            workers_->draw(scratch_->jobs.data(), jobs, clear);
        } else {
            compose_rows(scratch_->jobs.data(), jobs, clear, 0, H);
        }
    }

    if (count == 0) return;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    total_time_ +=
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    frames_ += count;
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
