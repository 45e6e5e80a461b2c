// Frame composition. The inner loop visits only the pixels whose source point
// falls inside the picture: the source point moves monotonically along a row,
// so that span is found exactly by bisection and the per-pixel bounds tests
// disappear without changing a single byte.
#include "corvane/slideshow2/compose_frame.h"

#include "corvane/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

// Frames smaller than this are drawn on the calling thread alone.
constexpr std::ptrdiff_t min_rows_per_worker = 32;

struct compose_job {
    std::uint8_t* frame;
    std::ptrdiff_t frame_stride;
    int W;
    int H;
    const std::uint8_t* pic;
    std::ptrdiff_t pic_stride;
    int w;
    int h;
    double ia, ib, ic, id, ie, iff;
    double alpha;
};

// The first index of [0, n) where a monotone predicate changes its value,
// given that p(0) != p(n - 1).
template <class Pred>
int boundary(int n, Pred p) {
    const bool first = p(0);
    int lo = 0, hi = n - 1; // p(lo) == first, p(hi) != first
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
        if (!first)
            to = from; // empty
        return;
    }
    const int b = boundary(n, p);
    if (first)
        to = std::min(to, b);
    else
        from = std::max(from, b);
}

inline std::uint8_t store(double v) {
    if (v >= 255)
        return 255;
    if (v < 0)
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

void compose_rows(const compose_job& j, int y_begin, int y_end) {
    // Everything the loop reads goes into locals first: the frame is written
    // through byte pointers, which may alias anything, and would otherwise
    // make the compiler reload the job after every store.
    const double ia = j.ia, ib = j.ib, ic = j.ic, id = j.id, ie = j.ie, iff = j.iff;
    const double alpha = j.alpha;
    const int W = j.W, pw = j.w, ph = j.h;
    const double w = pw, h = ph;
    const std::uint8_t* const pic = j.pic;
    const std::ptrdiff_t pic_stride = j.pic_stride;
    std::uint8_t* const frame = j.frame;
    const std::ptrdiff_t frame_stride = j.frame_stride;

    for (int y = y_begin; y < y_end; ++y) {
        const double yd = y;
        const double cy = ic * yd;
        const double dy = id * yd;
        auto sx_at = [=](int x) { return (ia * static_cast<double>(x) + cy) + ie; };
        auto sy_at = [=](int x) { return (ib * static_cast<double>(x) + dy) + iff; };

        int from = 0, to = W;
        narrow(W, [&](int x) { return sx_at(x) >= 0; }, from, to);
        narrow(W, [&](int x) { return sx_at(x) < w; }, from, to);
        narrow(W, [&](int x) { return sy_at(x) >= 0; }, from, to);
        narrow(W, [&](int x) { return sy_at(x) < h; }, from, to);

        std::uint8_t* out = frame + y * frame_stride + 3 * static_cast<std::ptrdiff_t>(from);
        for (int x = from; x < to; ++x, out += 3) {
            const double sx = sx_at(x);
            const double sy = sy_at(x);
            // Inside the span 0 <= sx < w and 0 <= sy < h, so truncation is
            // the integer part.
            const int ix = static_cast<int>(sx);
            const int iy = static_cast<int>(sy);
            const double fx = sx - ix;
            const double fy = sy - iy;
            const std::ptrdiff_t dx = ix + 1 < pw ? 3 : 0;
            const std::ptrdiff_t dyb = iy + 1 < ph ? pic_stride : 0;
            const double wx0 = 1 - fx, wx1 = fx, wy0 = 1 - fy, wy1 = fy;
            const double w00 = (wx0 * wy0) * alpha;
            const double w10 = (wx1 * wy0) * alpha;
            const double w01 = (wx0 * wy1) * alpha;
            const double w11 = (wx1 * wy1) * alpha;
            const std::uint8_t* p00 = pic + iy * pic_stride + 3 * static_cast<std::ptrdiff_t>(ix);
            const std::uint8_t* p10 = p00 + dx;
            const std::uint8_t* p01 = p00 + dyb;
            const std::uint8_t* p11 = p01 + dx;
            double v0 = static_cast<double>(out[0]);
            double v1 = static_cast<double>(out[1]);
            double v2 = static_cast<double>(out[2]);
            v0 += p00[0] * w00;
            v1 += p00[1] * w00;
            v2 += p00[2] * w00;
            v0 += p10[0] * w10;
            v1 += p10[1] * w10;
            v2 += p10[2] * w10;
            v0 += p01[0] * w01;
            v1 += p01[1] * w01;
            v2 += p01[2] * w01;
            v0 += p11[0] * w11;
            v1 += p11[1] * w11;
            v2 += p11[2] * w11;
            out[0] = store(v0);
            out[1] = store(v1);
            out[2] = store(v2);
        }
    }
}

} // namespace

// Helper threads that each draw one band of rows of the current job. The
// calling thread draws band 0 and waits for the others; a job is published
// and collected under one mutex, so each frame's writes are complete and
// visible when compose returns.
class gil_compose_frame::workers {
public:
    explicit workers(unsigned helpers) {
        threads_.reserve(helpers);
        for (unsigned i = 0; i < helpers; ++i)
            threads_.emplace_back([this, i] { run(i + 1); });
    }

    ~workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    unsigned bands() const { return static_cast<unsigned>(threads_.size()) + 1; }

    void draw(const compose_job& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            pending_ = static_cast<unsigned>(threads_.size());
            ++generation_;
        }
        wake_.notify_all();
        draw_band(job, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void draw_band(const compose_job& job, unsigned band) {
        const unsigned n = bands();
        const int begin = static_cast<int>(static_cast<std::int64_t>(job.H) * band / n);
        const int end = static_cast<int>(static_cast<std::int64_t>(job.H) * (band + 1) / n);
        compose_rows(job, begin, end);
    }

    void run(unsigned band) {
        std::uint64_t seen = 0;
        for (;;) {
            const compose_job* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_)
                    return;
                seen = generation_;
                job = job_;
            }
            draw_band(*job, band);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--pending_ == 0)
                    done_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const compose_job* job_ = nullptr;
    unsigned pending_ = 0;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
};

gil_compose_frame::gil_compose_frame(boost::gil::rgb8_image_t* target, unsigned workers)
    : target_(target), worker_count_(workers) {
    if (worker_count_ == 0) {
        const unsigned cpus = std::thread::hardware_concurrency();
        worker_count_ = std::max(1u, std::min(4u, cpus));
    }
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
    if (W == 0 || H == 0)
        return;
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
    const auto started = std::chrono::steady_clock::now();

    const double det = a * d - b * c;
    compose_job job;
    job.ia = d / det;
    job.ib = (-b) / det;
    job.ic = (-c) / det;
    job.id = a / det;
    job.ie = (f * c - e * d) / det;
    job.iff = (b * e - a * f) / det;
    job.alpha = alpha;

    auto frame = boost::gil::view(*target_);
    job.W = static_cast<int>(frame.width());
    job.H = static_cast<int>(frame.height());
    job.w = static_cast<int>(picture.width());
    job.h = static_cast<int>(picture.height());

    // A non-finite coefficient makes every source point infinite or NaN,
    // which is never inside the picture.
    const bool finite = std::isfinite(job.ia) && std::isfinite(job.ib) && std::isfinite(job.ic) &&
                        std::isfinite(job.id) && std::isfinite(job.ie) && std::isfinite(job.iff);
    if (finite && job.W > 0 && job.H > 0 && job.w > 0 && job.h > 0) {
        job.frame = reinterpret_cast<std::uint8_t*>(&frame(0, 0));
        job.frame_stride = frame.pixels().row_size();
        job.pic = reinterpret_cast<const std::uint8_t*>(&picture(0, 0));
        job.pic_stride = picture.pixels().row_size();

        const unsigned wanted = static_cast<unsigned>(
            std::min<std::ptrdiff_t>(worker_count_, std::max<std::ptrdiff_t>(1, job.H / min_rows_per_worker)));
        if (wanted > 1) {
            if (!workers_ || workers_->bands() != wanted)
                workers_ = std::make_unique<workers>(wanted - 1);
            workers_->draw(job);
        } else {
            compose_rows(job, 0, job.H);
        }
    }

    const auto elapsed = std::chrono::steady_clock::now() - started;
    total_time_ += static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    ++frames_;
}

} // namespace slideshow2
} // namespace media
} // namespace corvane
