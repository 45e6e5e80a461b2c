// The import's request executor (429 retries and the core's shared gate,
// stops) and the thumbnail download, against the local fake of the service.
#include "corvane/instagram2/download_thumbnail.h"
#include "corvane/instagram2/http_request_perform.h"

#include "../support/WaitBound.h"
#include "ServiceCoreFixture.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Filled by the callback of a request and read by the test. The thread id is written before the
// promise is set, so it may be read once the future is ready, and not earlier.
struct Answer {
    std::promise<corvane::http::HttpSimpleResponse> response;
    std::thread::id thread;
};

// Sends requests through the core to handlers on the fake service. `limited` and `arrivalsOf` show
// what reached the service and when, `send` and `result` what came back and on which thread, and
// `gateClosed` the state that requests of one core share.
class ImportRequests : public corvane_test::ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        std::promise<std::thread::id> id;
        // Learns the id of the working thread by running a task on it. The task refers to a local
        // promise, which lives long enough because get() waits for it. Comparing with this one id
        // later rests on the working pool having a single thread.
        core->post([&id] { id.set_value(std::this_thread::get_id()); });
        workingThread = id.get_future().get();
    }

    // Answers `path` with 429 `failures` times, then 200 "done"; records
    // when each request came.
    void limited(const std::string& path, int failures) {
        service->handle(path, [this, path, failures](const FakeRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            auto& times = arrivals[path];
            // The arrival is added before it is counted. With `failures` 1 the first request makes
            // the size 1 and gets 429, the second makes it 2 and gets "done"; with 0 the first one
            // already succeeds.
            times.push_back(Steady::now());
            if (static_cast<int>(times.size()) <= failures)
                return FakeResponse::json("{\"status\":\"fail\"}", 429);
            return FakeResponse::html("done");
        });
    }
    std::vector<Steady::time_point> arrivalsOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, made under the lock. A path that was never requested gives an empty
        // list.
        return arrivals[path];
    }

    std::shared_ptr<Answer> send(const std::string& path,
                                 const i2::HttpRequestPerform::RetryPolicy& policy,
                                 const corvane::Controller::ImplPtr& controller = nullptr) {
        // Shared with the callback, so the answer still has a place to go if the test ends before
        // it comes.
        auto answer = std::make_shared<Answer>();
        corvane::http::HttpSimpleRequest request;
        request.url = "https://www.photos.test" + path;
        i2::HttpRequestPerform::create(core, policy, controller)
            ->perform(request, [answer](corvane::http::HttpSimpleResponse&& response) {
                answer->thread = std::this_thread::get_id();
                answer->response.set_value(std::move(response));
            });
        return answer;
    }
    // To be called once for each answer, since a promise gives out its future a single time and
    // throws on the second call. When nothing comes in time, the failure is recorded and an empty
    // response returned, so the test goes on instead of hanging.
    static corvane::http::HttpSimpleResponse result(const std::shared_ptr<Answer>& answer) {
        auto future = answer->response.get_future();
        if (future.wait_for(corvane_test::kRequestWaitBound) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return future.get();
    }

    // The delay is counted in `unit`, which lets the tests shorten the waits: a delay of 1 with a
    // unit of 60 ms waits 60 ms before the first retry.
    static i2::HttpRequestPerform::RetryPolicy policy(int retries, int delay, milliseconds unit) {
        i2::HttpRequestPerform::RetryPolicy p;
        p.maxRetries = retries;
        p.delaySeconds = delay;
        p.delayUnit = unit;
        return p;
    }

    bool gateClosed() {
        const auto moderator = core->httpErrorModerator();
        boost::lock_guard<boost::mutex> lock(moderator->mutex);
        return moderator->errorActive;
    }

    std::thread::id workingThread;
    // Guards `arrivals`, which the handlers write while the test reads.
    std::mutex mutex;
    std::map<std::string, std::vector<Steady::time_point>> arrivals;
};

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Width and height from a JPEG's start-of-frame segment.
std::pair<int, int> jpegSize(const std::vector<unsigned char>& b) {
    // Skips the two bytes of the start-of-image marker.
    std::size_t i = 2;
    // The highest byte read below is i + 8, which this bound keeps inside the data. The walk also
    // ends where no marker begins, and the result is then {0, 0}.
    while (i + 9 < b.size() && b[i] == 0xFF) {
        const int marker = b[i + 1];
        const std::size_t length = (b[i + 2] << 8) | b[i + 3];
        // In a frame segment the height is at offsets 5 and 6 and the width at 7 and 8, high byte
        // first. The width is returned first: bytes 01 2C are 256 + 44 = 300.
        if (marker >= 0xC0 && marker <= 0xC3)
            return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16 is
        // followed by the next one at 20.
        i += 2 + length;
    }
    return {0, 0};
}

TEST_F(ImportRequests, A429ClosesTheGateForTheOtherRequestsUntilItsDelay) {
    limited("/limited/", 1);
    limited("/free/", 0);
    // A delay long enough that the closed gate is seen on a loaded machine.
    const auto first = send("/limited/", policy(3, 1, milliseconds(2000)));
    // The second request is sent only after the gate is seen closed; sent sooner, it could slip
    // through before the 429 had come.
    ASSERT_TRUE(corvane_test::eventually([this] { return gateClosed(); }));
    const auto second = send("/free/", policy(3, 1, milliseconds(2000)));
    EXPECT_EQ(result(first).content, "done");
    EXPECT_EQ(result(second).content, "done");
    const auto limitedTimes = arrivalsOf("/limited/");
    const auto freeTimes = arrivalsOf("/free/");
    ASSERT_EQ(limitedTimes.size(), 2u);
    ASSERT_EQ(freeTimes.size(), 1u);
    // The delay is 1 x 2000 ms, and the check leaves 100 ms of slack. A single arrival shows that
    // the free request was held back, not sent and refused.
    EXPECT_GE(freeTimes[0] - limitedTimes[0], milliseconds(1900));
    // A success opens the gate again.
    EXPECT_FALSE(gateClosed());
}

TEST_F(ImportRequests, RetryDelaysDoubleAndTheLast429IsDelivered) {
    limited("/doubling/", 3);
    const auto answered = send("/doubling/", policy(3, 1, milliseconds(60)));
    EXPECT_EQ(result(answered).content, "done");
    const auto times = arrivalsOf("/doubling/");
    // The first request and three retries, with waits of 60, 120 and 240 ms. Only lower bounds are
    // checked, as a busy machine can make the gaps longer.
    ASSERT_EQ(times.size(), 4u);
    EXPECT_GE(times[1] - times[0], milliseconds(60));
    EXPECT_GE(times[2] - times[1], milliseconds(120));
    EXPECT_GE(times[3] - times[2], milliseconds(240));

    limited("/always/", 1000);
    const auto refused = send("/always/", policy(1, 1, milliseconds(20)));
    const auto response = result(refused);
    EXPECT_EQ(response.error.value(), 429);
    EXPECT_EQ(refused->thread, workingThread);
    // One retry allowed makes two requests; the second 429 is then handed to the caller.
    EXPECT_EQ(arrivalsOf("/always/").size(), 2u);
    // The gate opens on giving up too, not just on success. Otherwise one refused request would
    // hold up the others of this core.
    EXPECT_FALSE(gateClosed());
}

TEST_F(ImportRequests, AStopDuringAWaitIsAnsweredAtOnceOnTheWorkingPool) {
    limited("/slow/", 1000);
    const auto controller = corvane::Controller::make_impl();
    // The retry would wait a minute.
    const auto answer = send("/slow/", policy(5, 60, milliseconds(1000)), controller);
    // A closed gate shows that the 429 has been handled, so the stop meets the request in its wait
    // of 60 x 1000 ms.
    ASSERT_TRUE(corvane_test::eventually([this] { return gateClosed(); }));
    controller->stop();
    const auto response = result(answer);
    EXPECT_EQ(response.error, i2::operationCancelled());
    EXPECT_EQ(response.error.message(), "Operation cancelled");
    EXPECT_EQ(answer->thread, workingThread);
    // The stopped wait sends no retry.
    EXPECT_EQ(arrivalsOf("/slow/").size(), 1u);
}

TEST_F(ImportRequests, ThumbnailsAreRecodedKeptOrRefused) {
    const std::string jfif = folder.file("big.jpg");
    // Needs ImageMagick's convert command on the machine that runs the tests.
    ASSERT_EQ(std::system(
                  ("convert -size 1200x800 gradient:red-blue -quality 90 '" + jfif + "'").c_str()),
              0);
    const std::string jfifBytes = readFile(jfif);
    ASSERT_GT(jfifBytes.size(), 4u);
    // Byte 3 completes the marker of the first segment, and E0 is APP0. The next case changes just
    // this byte, so the test makes sure of it first.
    ASSERT_EQ(static_cast<unsigned char>(jfifBytes[3]), 0xE0);
    // The same picture whose first segment is no APP0: it decodes, and is
    // kept as it came.
    std::string exifFirst = jfifBytes;
    exifFirst[3] = static_cast<char>(0xE1);
    const std::string html = "<html><body>Sign in</body></html>";

    struct Case {
        const char* what;
        std::string body;
        bool empty;
        std::pair<int, int> size;  // {0, 0}: kept byte for byte
        // Bytes the fake appends to the body as it answers.
        std::size_t padding = 0;
    };
    // The 1200x800 photo is expected back as 300x200, a quarter of each side. For the size limit,
    // maxBytes of padding come on top of the photo, so the answer is over the limit however small
    // the photo is.
    const Case cases[] = {
        {"JFIF photo", jfifBytes, false, {300, 200}},
        {"EXIF first", exifFirst, false, {0, 0}},
        {"four bytes", std::string("\xFF\xD8\xFF\xE0", 4), true, {0, 0}},
        {"an HTML page", html, true, {0, 0}},
        {"over the size limit", jfifBytes, true, {0, 0}, i2::DownloadThumbnailAsync::maxBytes},
        {"empty answer", "", true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->handle("/thumb.jpg", [&c](const FakeRequest&) {
            FakeResponse response;
            response.body = c.body + std::string(c.padding, 'x');
            // The header claims a JPEG in every case, the HTML page included, so a refusal has to
            // come from the bytes.
            response.headers.push_back({"Content-Type", "image/jpeg"});
            return response;
        });
        i2::DownloadThumbnailAsync::Bytes holder;
        // The callback comes for refused answers as well, so it only says that the download is
        // over; whether `holder` is set tells how it went.
        std::promise<void> resumed;
        i2::DownloadThumbnailAsync::create(core, nullptr, "https://cdn.photos.test/thumb.jpg",
                                           &holder, [&resumed] { resumed.set_value(); })
            ->start();
        // A bound for an answer that never comes, not a speed check: the
        // 8 MiB answer takes seconds under ThreadSanitizer on a busy machine.
        ASSERT_EQ(resumed.get_future().wait_for(std::chrono::seconds(90)),
                  std::future_status::ready);
        if (c.empty) {
            EXPECT_FALSE(holder);
            continue;
        }
        ASSERT_TRUE(holder);
        if (c.size.first == 0) {
            EXPECT_EQ(std::string(holder->begin(), holder->end()), c.body);
        } else {
            EXPECT_EQ(jpegSize(*holder), c.size);
            EXPECT_LT(holder->size(), c.body.size());
        }
    }
}

TEST_F(ImportRequests, TheCoreLetGoDuringARequestEndsWhenTheAnswerComes) {
    std::promise<void> arrived;
    std::promise<void> release;
    // Shared because the handler must be copyable to be stored, and a plain future is not.
    auto released = release.get_future().share();
    service->handle("/held.jpg", [&arrived, released](const FakeRequest&) {
        arrived.set_value();
        // Bounded, so that the service's thread gets free even if the test ends early without
        // releasing it.
        released.wait_for(std::chrono::seconds(10));
        return FakeResponse::html("tiny");
    });
    i2::DownloadThumbnailAsync::Bytes holder;
    std::atomic<bool> resumed{false};
    i2::DownloadThumbnailAsync::create(core, nullptr, "https://cdn.photos.test/held.jpg", &holder,
                                       [&resumed] { resumed = true; })
        ->start();
    // The request must have reached the service before the core is let go; otherwise nothing would
    // be pending to keep it alive.
    ASSERT_EQ(arrived.get_future().wait_for(corvane_test::kRequestWaitBound),
              std::future_status::ready);
    // The pending request holds the last reference; it goes on a pool thread.
    core.reset();
    EXPECT_FALSE(log.expired());
    release.set_value();
    // Polled, because the last reference goes on another thread some time after the answer is
    // released.
    EXPECT_TRUE(corvane_test::eventually([this] { return log.expired(); }));
}

}  // namespace
