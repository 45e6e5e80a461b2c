#include "corvane/image/read_photo.h"

#include "corvane/errors.h"

#include "../support/BoundedRun.h"
#include "../support/Eventually.h"
#include "../support/TestData.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace bg = boost::gil;
using namespace corvane::image;
using namespace corvane::image::gil;

namespace {

class PhotoRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new corvane_test::GeneratedFolder("photo-read");
        auto& f = *folder_;
        f.make("big.jpg", "convert -size 4000x3000 xc:blue -fill red -draw 'rectangle 0,0 63,63' {out}");
        f.make("big6.jpg", "exiftool -q -Orientation#=6 -o {out} " + f.quoted_source("big.jpg"));
        f.make("mid.jpg", "convert -size 1000x750 xc:green -fill red -draw 'rectangle 0,0 31,31' {out}");
        f.make("small.jpg", "convert -size 200x150 xc:green -fill red -draw 'rectangle 0,0 7,7' {out}");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string path(const std::string& name) { return folder_->file(name); }

    static photo_desc desc(const std::string& name, int rotate = 0, bool correct = false) {
        photo_desc d;
        if (!name.empty())
            d.set_url(path(name));
        image_transform t;
        t.rotate = rotate;
        t.correct_orientantion = correct;
        d.set_transform(t);
        return d;
    }

    static photo_bytes_ptr bytes(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return boost::make_shared<photo_bytes>(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>());
    }

    static bool red(const bg::rgb8_pixel_t& p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; }

    static corvane_test::GeneratedFolder* folder_;
};

corvane_test::GeneratedFolder* PhotoRead::folder_ = nullptr;

} // namespace

// The photo a reader keeps open is never left to a program started while it
// is (its close there would wait on a share that stopped answering).
TEST_F(PhotoRead, TheOpenPhotoIsCloseOnExec) {
    read_photo reader;
    reader.open(desc("big.jpg"));
    const boost::filesystem::path photo = boost::filesystem::canonical(path("big.jpg"));
    int found = 0;
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
        boost::system::error_code ec;
        const auto target = boost::filesystem::read_symlink(entry.path(), ec);
        if (ec || target != photo) continue;
        ++found;
        const int fd = std::atoi(entry.path().filename().string().c_str());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GT(found, 0) << "the reader holds the photo open";
}

TEST_F(PhotoRead, ThumbnailOfALargePhoto) {
    read_photo reader;
    reader.open(desc("big.jpg"));
    EXPECT_EQ(reader.photo_width(), 4000u);
    EXPECT_EQ(reader.photo_height(), 3000u);
    bg::rgb8_image_t out;
    reader.read_scaled(out, 300, fit_longer_side, 1);
    EXPECT_EQ(out.dimensions(), bg::point_t(300, 225));
    EXPECT_TRUE(red(bg::const_view(out)(1, 1)));
    // The sizes now describe the 1/8 decode of that read.
    EXPECT_EQ(reader.photo_width(), 500u);
    EXPECT_EQ(reader.photo_height(), 375u);
}

TEST_F(PhotoRead, RotationCodeTurnsTheResultAndItsSizes) {
    read_photo reader;
    reader.open(desc("big.jpg", 1));
    EXPECT_EQ(reader.photo_width(), 3000u);
    EXPECT_EQ(reader.photo_height(), 4000u);
    bg::rgb8_image_t out;
    reader.read_scaled(out, 300, fit_longer_side, 1);
    EXPECT_EQ(out.dimensions(), bg::point_t(225, 300));
    // The photo's top-left corner is now at the top right.
    EXPECT_TRUE(red(bg::const_view(out)(223, 1)));
    EXPECT_FALSE(red(bg::const_view(out)(1, 1)));
    EXPECT_EQ(reader.photo_width(), 375u);
    EXPECT_EQ(reader.photo_height(), 500u);
}

TEST_F(PhotoRead, ExifOrientationCountsOnlyWhenCorrected) {
    struct row {
        int rotate;
        bool correct;
        unsigned w, h;
    };
    for (const row& r : {row{0, true, 3000, 4000}, row{0, false, 4000, 3000}, row{1, true, 4000, 3000}}) {
        read_photo reader;
        reader.open(desc("big6.jpg", r.rotate, r.correct));
        EXPECT_EQ(reader.photo_width(), r.w) << r.rotate << r.correct;
        EXPECT_EQ(reader.photo_height(), r.h) << r.rotate << r.correct;
    }
    read_photo reader;
    reader.open(desc("big6.jpg", 0, true));
    bg::rgb8_image_t out;
    reader.read_scaled(out, 400, fit_longer_side);
    EXPECT_EQ(out.dimensions(), bg::point_t(300, 400));
    EXPECT_TRUE(red(bg::const_view(out)(298, 1)));
}

TEST_F(PhotoRead, TargetsAndFitModes) {
    struct row {
        const char* file;
        unsigned target;
        fit_mode fit;
        double blur;
        int w, h;
    };
    const row rows[] = {
        {"big.jpg", 600, fit_height, 0, 800, 600},      // 1/4 decode, then 0.8
        {"mid.jpg", 800, fit_longer_side, 0, 800, 600},  // no reduction
        {"small.jpg", 400, fit_longer_side, 1, 400, 300}, // enlarged
        {"small.jpg", 0, fit_longer_side, 1, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.target));
        read_photo reader;
        reader.open(desc(r.file));
        bg::rgb8_image_t out;
        reader.read_scaled(out, r.target, r.fit, r.blur);
        EXPECT_EQ(out.dimensions(), bg::point_t(r.w, r.h));
    }
}

TEST_F(PhotoRead, EnlargingIgnoresTheBlurFactor) {
    bg::rgb8_image_t sharp, blurred;
    read_photo a, b;
    a.open(desc("small.jpg"));
    b.open(desc("small.jpg"));
    a.read_scaled(sharp, 300, fit_longer_side, 0);
    b.read_scaled(blurred, 300, fit_longer_side, 1);
    EXPECT_TRUE(bg::equal_pixels(bg::const_view(sharp), bg::const_view(blurred)));
}

TEST_F(PhotoRead, FullSizeReadAfterAReducedOne) {
    read_photo reader;
    reader.open(desc("mid.jpg"));
    bg::rgb8_image_t out;
    reader.read_scaled(out, 200, fit_longer_side, 1);
    reader.read(out);
    EXPECT_EQ(out.dimensions(), bg::point_t(1000, 750));
    EXPECT_TRUE(red(bg::const_view(out)(30, 30)));
    EXPECT_FALSE(red(bg::const_view(out)(33, 33)));
}

TEST_F(PhotoRead, BytesAreReadWhenThereIsNoPath) {
    photo_desc only_bytes = desc("", 2);
    only_bytes.set_data(bytes("mid.jpg"));
    read_photo reader;
    reader.open(only_bytes);
    EXPECT_EQ(reader.photo_width(), 1000u);
    bg::rgb8_image_t out;
    reader.read_scaled(out, 500, fit_longer_side);
    EXPECT_EQ(out.dimensions(), bg::point_t(500, 375));
    EXPECT_TRUE(red(bg::const_view(out)(498, 373))); // half turn

    // The path wins: these bytes are not a photo at all.
    photo_desc both = desc("mid.jpg");
    both.set_data(boost::make_shared<photo_bytes>(photo_bytes{1, 2, 3}));
    read_photo from_path;
    EXPECT_NO_THROW(from_path.open(both));
    EXPECT_EQ(from_path.photo_height(), 750u);
}

// An open that finds neither a path nor bytes keeps the reader it had, and
// the bytes that reader decodes from.
TEST_F(PhotoRead, OpenWithoutASourceKeepsThePreviousPhoto) {
    for (const bool from_bytes : {false, true}) {
        SCOPED_TRACE(from_bytes ? "bytes" : "path");
        read_photo reader;
        {
            photo_desc first = desc(from_bytes ? "" : "small.jpg");
            if (from_bytes) first.set_data(bytes("small.jpg"));
            reader.open(first);
        }
        reader.open(desc(""));
        EXPECT_EQ(reader.photo_width(), 200u);
        EXPECT_EQ(reader.photo_height(), 150u);
        bg::rgb8_image_t out;
        reader.read(out);
        EXPECT_EQ(out.dimensions(), bg::point_t(200, 150));
        EXPECT_TRUE(red(bg::const_view(out)(1, 1)));
    }
}

TEST_F(PhotoRead, MissingPhotosFailWithTheirPath) {
    read_photo reader;
    try {
        reader.open(desc("absent.jpg"));
        FAIL();
    } catch (const corvane::errors::failure& e) {
        EXPECT_NE(std::string(e.what()).find(path("absent.jpg")), std::string::npos) << e.what();
    }
    read_photo empty;
    empty.open(desc(""));
    EXPECT_THROW(empty.photo_width(), corvane::errors::failure);
    bg::rgb8_image_t out(3, 3);
    EXPECT_THROW(empty.read_scaled(out, 100, fit_longer_side), corvane::errors::failure);
    EXPECT_EQ(out.width(), 3);

    // A reader moved away from answers with its own error.
    read_photo moved(std::move(reader));
    try {
        reader.photo_width();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read_photo: invalid impl");
    }
}

// A read through a watch opens the file once and gives the picture a
// direct read gives, fitted to the photo's shape; the watch sees each call
// into the file and none left under way. A watch stopped before the open or
// during the reads fails the read.
TEST_F(PhotoRead, WatchedReads) {
    struct row {
        const char* file;
        bool correct;
        int stop_at_call;  // 0: never stopped
        fit_mode fit;      // of the direct read
        int w, h;
    };
    const row rows[] = {
        {"mid.jpg", false, 0, fit_longer_side, 400, 300},
        {"big6.jpg", true, 0, fit_height, 300, 400},  // upright, narrower than high
        {"mid.jpg", false, 1, fit_longer_side, 0, 0},
        {"mid.jpg", false, 2, fit_longer_side, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " stopped at call " + std::to_string(r.stop_at_call));
        std::shared_ptr<file_watch> watch;
        int calls = 0;
        // Asked once as each call begins.
        watch = std::make_shared<file_watch>([&] {
            if (++calls == r.stop_at_call) watch->stop();
            return std::int64_t(calls);
        });
        read_photo watched;
        watched.watch(watch);
        bg::rgb8_image_t out;
        if (r.stop_at_call > 0) {
            EXPECT_THROW(watched.read_fitted(desc(r.file, 0, r.correct), out, 400, fit_longer_side,
                                             fit_height),
                         corvane::errors::vq_error);
            EXPECT_EQ(calls, r.stop_at_call) << "no call after the stop";
            continue;
        }
        watched.read_fitted(desc(r.file, 0, r.correct), out, 400, fit_longer_side, fit_height);
        read_photo direct;
        direct.open(desc(r.file, 0, r.correct));
        bg::rgb8_image_t expected;
        direct.read_scaled(expected, 400, r.fit);
        EXPECT_EQ(out.dimensions(), bg::point_t(r.w, r.h));
        EXPECT_TRUE(bg::equal_pixels(bg::const_view(out), bg::const_view(expected)));
        EXPECT_GT(calls, 1) << "the open and the reads";
        EXPECT_EQ(watch->waiting_since(), -1);
    }
}

// What makes a watched read overdue for a bound of 1000 ms: a call that has
// waited the bound, or reads that have waited the bound in all and brought
// less than the least rate. Time spent between calls (decoding) and in
// looks at names never counts towards the whole read.
TEST(FileWatch, OverdueWhenACallWaitsTheBoundOrTheWholeReadBringsTooLittle) {
    struct call {
        bool reading;
        std::int64_t ms;
        std::int64_t bytes;
    };
    struct row {
        const char* name;
        std::vector<call> ended;
        // The call under way: whether it reads, and how long it waited; none
        // when waited is below 0.
        bool reading;
        std::int64_t waited;
        bool overdue;
        std::int64_t overdue_in;
    };
    constexpr std::int64_t kBound = 1000;
    constexpr std::int64_t kKiB64 = 64 * 1024;
    const row rows[] = {
        {"nothing under way after a trickle",
         {{true, 400, 1}, {true, 400, 1}, {true, 400, 1}},
         false,
         -1,
         false,
         -1},
        {"a look that waits below the bound", {}, false, 999, false, 1},
        {"a look that waits the bound", {}, false, 1000, true, 0},
        {"a trickle that reaches the bound in all",
         {{true, 300, 1}, {true, 300, 1}, {true, 300, 1}},
         true,
         100,
         true,
         0},
        {"a trickle just below the bound in all",
         {{true, 300, 1}, {true, 300, 1}, {true, 300, 1}},
         true,
         50,
         false,
         50},
        {"a slow read that brings enough",
         {{true, 300, kKiB64}, {true, 300, kKiB64}, {true, 300, kKiB64}},
         true,
         500,
         false,
         500},
        {"looks never count towards the whole read",
         {{false, 300, 0}, {false, 300, 0}, {false, 300, 0}, {false, 300, 0}},
         true,
         100,
         false,
         900},
        {"a slow share's reads, each seconds in line",
         {{true, 6000, 16384}, {true, 6000, 16384}},
         true,
         1,
         false,
         999},
        {"a slow read past the bound at too low a rate",
         {{true, 2000, 2000}, {true, 2000, 2000}},
         true,
         1,
         true,
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::int64_t now = 0;
        file_watch watch([&now] { return now; });
        for (const call& c : r.ended) {
            ASSERT_TRUE(watch.begin_call(0, c.reading));
            now += c.ms;
            watch.end_call(c.bytes);
            // Decoding between calls.
            now += 5000;
        }
        if (r.waited >= 0) {
            ASSERT_TRUE(watch.begin_call(0, r.reading));
            now += r.waited;
        }
        EXPECT_EQ(watch.overdue(kBound), r.overdue);
        EXPECT_EQ(watch.overdue_in(kBound), r.overdue_in);
    }
}

// A share is silent only on its own evidence: a call on it was given up,
// and within that call's bound neither a look at the share nor another read
// of it answered. Calls on a silent share are refused before they are made,
// until a held call returns. Held calls never close a share whose look
// answers, however many wait there.
TEST(FileWatch, AShareIsSilentOnlyWhenItDoesNotAnswerWithinTheBound) {
    namespace shares = corvane::image::shares;
    struct row {
        const char* name;
        // This test's own share, whose look answers, or one nobody can look
        // at.
        bool lookable;
        int held;
        // Another call of the share, under way before the calls were given
        // up, returns after: a read, or a look at a name.
        bool other_returns;
        bool other_reads;
        bool silent;
    };
    const row rows[] = {
        {"one call on a share that cannot be looked at", false, 1, false, true, true},
        {"one call on a share that answers its look", true, 1, false, true, false},
        {"more calls than the cap on a share that answers its look", true, shares::kHeldCap + 2,
         false, true, false},
        {"a read of the share returns after the call was given up", false, 1, true, true, false},
        {"a look at a name under way returns after the call was given up", false, 1, true, false,
         false},
    };
    // Long enough for a look on a thread of its own, under the thread checker too.
    constexpr std::int64_t kBound = 1000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        shares::reset_for_tests();
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        const shares::id share = r.lookable ? shares::of_path(here) : (std::uint64_t(77) << 40) + 1;
        ASSERT_NE(share, 0u);
        file_watch reading;
        ASSERT_TRUE(reading.begin_call(share, r.other_reads));
        std::vector<std::unique_ptr<file_watch>> held;
        for (int i = 0; i < r.held; ++i) {
            held.push_back(std::make_unique<file_watch>());
            ASSERT_TRUE(held.back()->begin_call(share));
            EXPECT_TRUE(held.back()->give_up(kBound));
        }
        EXPECT_EQ(shares::held(share), r.held);
        EXPECT_EQ(shares::may_replace(share), r.held <= shares::kHeldCap);
        if (r.other_returns) reading.end_call(100);
        // A call waits for the verdict, within the bound, before it begins.
        file_watch later;
        EXPECT_EQ(later.begin_call(share), !r.silent);
        EXPECT_EQ(later.refused(), r.silent);
        EXPECT_EQ(shares::silent(share), r.silent);
        if (!r.silent) later.end_call();
        file_watch elsewhere;
        EXPECT_TRUE(elsewhere.begin_call(share + 1)) << "another share answers";
        elsewhere.end_call();

        held.front()->end_call();
        EXPECT_FALSE(shares::silent(share)) << "a held call returned";
        for (std::size_t i = 1; i < held.size(); ++i) held[i]->end_call();
        EXPECT_EQ(shares::held(share), 0);
        file_watch after;
        EXPECT_TRUE(after.begin_call(share));
        after.end_call();
        if (!r.other_returns) reading.end_call(100);
    }
}

// A call past the bound asks its share: it is overdue once the share is
// found silent, not before. A share that answers meanwhile is slow or busy,
// and only a call that waits several bounds is its file's own silence.
TEST(FileWatch, ACallPastTheBoundIsOverdueOnItsSharesEvidence) {
    namespace shares = corvane::image::shares;
    shares::reset_for_tests();
    // The look at the share does not answer.
    shares::hold_looks_for_tests(true);
    constexpr std::int64_t kBound = 50;
    const shares::id share = (std::uint64_t(78) << 40) + 1;
    std::int64_t now = 0;
    // An open: its time is no part of a whole read.
    file_watch waiting([&now] { return now; });
    ASSERT_TRUE(waiting.begin_call(share));
    now += kBound;
    EXPECT_FALSE(waiting.overdue(kBound)) << "the share is asked first";
    EXPECT_GT(shares::verdict_in(share), 0);
    EXPECT_TRUE(corvane_test::eventually([&] { return waiting.overdue(kBound); }))
        << "the share did not answer";
    EXPECT_TRUE(shares::silent(share));
    shares::answered(share);
    EXPECT_FALSE(waiting.overdue(kBound)) << "the share answered";
    now += (file_watch::kAnsweringShareFactor - 1) * kBound;
    EXPECT_TRUE(waiting.overdue(kBound)) << "the file alone does not answer";
    waiting.end_call();
    shares::hold_looks_for_tests(false);
    file_watch unnamed([&now] { return now; });
    ASSERT_TRUE(unnamed.begin_call(0, false));
    now += kBound;
    EXPECT_TRUE(unnamed.overdue(kBound)) << "a call naming no share has the bound";
}

// A photo on a share found silent is refused as not answering, without its
// file being opened: here a pipe, whose open would wait for ever. Once a
// held call returns, it is read.
TEST_F(PhotoRead, APhotoOnASilentShareIsRefusedWithoutAnOpen) {
    namespace shares = corvane::image::shares;
    shares::reset_for_tests();
    // The look at the share is held, as on a share that does not answer.
    shares::hold_looks_for_tests(true);
    const std::string pipe = path("pipe.jpg");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const shares::id share = shares::of_path(pipe);
    file_watch held;
    ASSERT_TRUE(held.begin_call(share));
    held.give_up(50);
    for (const char* name : {"pipe.jpg", "mid.jpg"}) {
        SCOPED_TRACE(name);
        read_photo reader;
        reader.watch(std::make_shared<file_watch>());
        bg::rgb8_image_t out;
        try {
            corvane_test::run_bounded(
                [&] { reader.read_fitted(desc(name), out, 100, fit_longer_side, fit_height); });
            ADD_FAILURE() << "read";
        } catch (...) {
            EXPECT_EQ(refusal_of(std::current_exception()), photo_refusal::not_answering);
        }
    }
    EXPECT_TRUE(shares::silent(share));
    held.end_call();
    shares::hold_looks_for_tests(false);
    read_photo reader;
    reader.watch(std::make_shared<file_watch>());
    bg::rgb8_image_t out;
    reader.read_fitted(desc("mid.jpg"), out, 100, fit_longer_side, fit_height);
    EXPECT_EQ(out.width(), 100);
    ::unlink(pipe.c_str());
}

// A source of unknown size that never ends, and keeps up the rate of a
// read (a pipe sending a JPEG's start, then filler without end): the read
// stops at the bound of bytes for one photo and fails, watched or not.
TEST_F(PhotoRead, ASourceWithoutEndIsReadToTheBound) {
    struct row {
        const char* name;
        char filler;
        bool watched;
    };
    const row rows[] = {
        {"fill bytes before a marker, watched", '\xFF', true},
        {"fill bytes before a marker, read directly", '\xFF', false},
        {"bytes that are no marker, watched", '\x00', true},
    };
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string pipe = path("endless.jpg");
        ::unlink(pipe.c_str());
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        std::atomic<std::uint64_t> written{0};
        std::thread writer([&] {
            const int fd = ::open(pipe.c_str(), O_WRONLY);
            if (fd < 0) return;
            const unsigned char start[] = {0xFF, 0xD8};
            if (::write(fd, start, sizeof start) == 2) {
                const std::vector<char> filler(64 * 1024, r.filler);
                for (;;) {
                    const ssize_t n = ::write(fd, filler.data(), filler.size());
                    if (n <= 0) break;
                    written += static_cast<std::uint64_t>(n);
                }
            }
            ::close(fd);
        });
        read_photo reader;
        if (r.watched) reader.watch(std::make_shared<file_watch>());
        bg::rgb8_image_t out;
        EXPECT_THROW(corvane_test::run_bounded([&] {
                         reader.read_fitted(desc("endless.jpg"), out, 100, fit_longer_side,
                                            fit_height);
                     }),
                     std::exception);
        // The reader let the pipe go: the writer ends.
        reader = read_photo();
        writer.join();
        EXPECT_LE(written.load(), max_unsized_photo_bytes + (std::uint64_t(1) << 20));
        ::unlink(pipe.c_str());
    }
    std::signal(SIGPIPE, previous);
}

TEST(RotationCodes, QuarterTurnsSidesAndPoints) {
    struct row {
        int code, quarters;
        bool swaps;
        double px, py;
    };
    // The point (0.25, 0.1) of the unturned photo.
    const row rows[] = {{0, 0, false, 0.25, 0.1}, {1, 1, true, 0.9, 0.25},  {2, 2, false, 0.75, 0.9},
                        {3, 3, true, 0.1, 0.75},  {4, 3, true, 0.1, 0.75},  {5, 0, false, 0.25, 0.1},
                        {-1, 0, false, 0.25, 0.1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(rotation_quarter_turns(r.code), r.quarters);
        EXPECT_EQ(rotation_swaps_sides(r.code), r.swaps);
        const auto p = rotate_point(r.code, 0.25, 0.1);
        EXPECT_DOUBLE_EQ(p.first, r.px);
        EXPECT_DOUBLE_EQ(p.second, r.py);
    }
    EXPECT_EQ(rotate_point(1, 0.5, 0.5), std::make_pair(0.5, 0.5));
    // Clockwise steps from 0, and from a stored 3.
    int code = 0;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        code = rotation_from_quarter_turns(rotation_quarter_turns(code) + rotation_quarter_turns(1));
        seen.push_back(code);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 0}));
    EXPECT_EQ(rotation_from_quarter_turns(rotation_quarter_turns(3) + 1), 0);
    EXPECT_EQ(rotation_from_quarter_turns(rotation_quarter_turns(0) + rotation_quarter_turns(3)), 4);
    EXPECT_EQ(rotation_from_quarter_turns(-1), 0);
}

TEST(PhotoDesc, CopiesShareTheBytes) {
    photo_desc a;
    EXPECT_EQ(a.url(), "");
    EXPECT_EQ(a.transform().rotate, 0);
    EXPECT_FALSE(a.transform().correct_orientantion);
    EXPECT_FALSE(a.data());
    a.set_data(boost::make_shared<photo_bytes>(photo_bytes{1, 2}));
    photo_desc b = a;
    EXPECT_EQ(a.data().get(), b.data().get());
    b.set_data(boost::make_shared<photo_bytes>(photo_bytes{3}));
    EXPECT_EQ(a.data()->size(), 2u);
    boost::weak_ptr<photo_bytes> first = a.data();
    a.set_data(photo_bytes_ptr());
    EXPECT_TRUE(first.expired());
}
