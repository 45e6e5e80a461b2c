// Media downloads of the import through the core's download manager, from
// the local fake of the service whose handlers hold each download open
// until the test lets it go.
#include "corvane/instagram2/download_manager.h"

#include "../http/DownloadTestSupport.h"
#include "../http/HttpTestServers.h"
#include "../support/FreePort.h"
#include "../support/HostilePeer.h"
#include "../support/ScratchFolder.h"
#include "../support/TestData.h"
#include "../support/WaitBound.h"
#include "ServiceCoreFixture.h"
#include "corvane/instagram2/subscription.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

namespace i2 = corvane::instagram2;
using corvane_test::FakeRequest;
using corvane_test::FakeResponse;
using State = i2::DownloadManager::State;

namespace {

// A real JPEG of some size (made once per build): downloads keep only
// pictures that decode.
const std::string& jpegBody() {
    static const std::string body = [] {
        std::ifstream file(
            corvane_test::generated_file("download-photo.jpg",
                                         "convert -size 400x300 gradient:teal-gold {out}"),
            std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    return body;
}

// What a complete answer holds decides whether it is kept: decoded, not
// walked marker by marker.
TEST(AnswerCheck, KeepsOnlyWholePicturesAndVideosOfTheKindAskedFor) {
    corvane_test::ScratchFolder folder("answer-check");
    const auto made = [](const std::string& name, const std::string& recipe) {
        std::ifstream file(corvane_test::generated_file(name, recipe), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string jpeg = made("check.jpg", "convert -size 320x240 gradient:navy-orange {out}");
    const std::string mp4 =
        made("check.mp4",
             "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -t 0.3 -pix_fmt yuv420p "
             "-c:v libx264 -y {out}");
    const std::size_t table = jpeg.find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    const struct {
        const char* what;
        std::string bytes;
        bool video;
        State state;
        const char* named;  // part of what a refused answer is called
    } cases[] = {
        {"a JPEG", jpeg, false, State::Downloaded, ""},
        {"a progressive JPEG",
         made("check-progressive.jpg",
              "convert -size 320x240 gradient:navy-orange -interlace Plane {out}"),
         false, State::Downloaded, ""},
        {"a JPEG with stray bytes between segments",
         jpeg.substr(0, table) + std::string("\x00\x42\x17", 3) + jpeg.substr(table), false,
         State::Downloaded, ""},
        {"a JPEG with bytes after its end", jpeg + "trailer", false, State::Downloaded, ""},
        {"markers without a picture", std::string("\xFF\xD8\xFF\xD9", 4), false,
         State::DownloadFailed, "does not decode whole"},
        {"a JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), false, State::DownloadFailed,
         "does not decode whole"},
        {"a JPEG whose scan is overwritten",
         jpeg.substr(0, jpeg.size() - 200) + std::string(198, '\xFF') + "\xFF\xD9", false,
         State::DownloadFailed, "does not decode whole"},
        {"a CMYK JPEG",
         made("check-cmyk.jpg", "convert -size 64x48 gradient:navy-orange -colorspace CMYK {out}"),
         false, State::NotMedia, "slideshows cannot show"},
        {"a PNG", made("check.png", "convert -size 64x48 gradient:navy-orange {out}"), false,
         State::NotMedia, "a PNG picture where a JPEG picture"},
        {"a WebP", made("check.webp", "convert -size 64x48 gradient:navy-orange {out}"), false,
         State::NotMedia, "a WebP picture"},
        {"a GIF", made("check.gif", "convert -size 64x48 gradient:navy-orange {out}"), false,
         State::NotMedia, "a GIF picture"},
        {"nothing", "", false, State::NotMedia, "an empty answer"},
        {"a page", "  <html>sign in</html>", false, State::NotMedia, "an HTML page"},
        {"an MP4 for a photo", mp4, false, State::NotMedia, "an MP4 (ISO media) file"},
        {"an MP4", mp4, true, State::Downloaded, ""},
        {"a JPEG for a video", jpeg, true, State::NotMedia, "a JPEG picture where a video"},
        {"an MP4 without its index", mp4.substr(0, 40), true, State::DownloadFailed,
         "container does not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("answer");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const i2::AnswerCheck check = i2::checkAnswer(path, c.video);
        EXPECT_EQ(check.state, c.state);
        EXPECT_NE(check.what.find(c.named), std::string::npos) << check.what;
        EXPECT_EQ(check.what.empty(), c.state == State::Downloaded) << check.what;
    }
}

class MediaDownloads : public corvane_test::ServiceCoreFixture {
protected:
    void SetUp() override {
        ServiceCoreFixture::SetUp();
        ASSERT_FALSE(jpegBody().empty());
        subscription = i2::SubscriptionImpl::create(core);
        // Held downloads wait for release(); the rest answer at once.
        service->handle("/media/", [this](const FakeRequest& request) {
            const std::string name = request.target.substr(request.target.find('?') + 1);
            std::unique_lock<std::mutex> lock(mutex);
            started.push_back(name);
            ++running;
            maxRunning = std::max(maxRunning, running);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(20),
                             [&] { return released.count(name) || releaseAll; });
            --running;
            if (name.rfind("missing-marked-via", 0) == 0)
                return FakeResponse::html("gone", 404).header("Via", "1.1 varnish");
            if (name.rfind("missing-marked-cache", 0) == 0)
                return FakeResponse::html("gone", 404).header("X-Cache", "HIT from cache-x");
            if (name.rfind("missing", 0) == 0) return FakeResponse::html("gone", 404);
            // To another host of the service, which knows no such path; along
            // a chain on the media host to its "not found".
            if (name.rfind("moved-away", 0) == 0)
                return FakeResponse::html("", 302).header(
                    "Location", "https://www.photos.test/nowhere/" + name);
            if (name.rfind("hop", 0) == 0)
                return FakeResponse::html("", 302).header(
                    "Location", name.rfind("hop2", 0) == 0
                                    ? "/media/?hop1" + name.substr(4)
                                    : "https://cdn.photos.test/media/?missing" + name.substr(4));
            if (name.rfind("expired", 0) == 0) return FakeResponse::html("expired", 403);
            FakeResponse response;
            response.body = jpegBody();
            return response;
        });
    }

    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            releaseAll = true;
        }
        changed.notify_all();
        subscription.reset();
        ServiceCoreFixture::TearDown();
        // Held answers still leaving their wait use this fixture's mutex and
        // condition, which go before the service's threads do.
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (running > 0 && std::chrono::steady_clock::now() < deadline)
                changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        // The core is gone: no task may have been reported a second time.
        for (const auto& counted : reportCount) EXPECT_EQ(counted.second, 1) << counted.first;
    }

    i2::PhotoImplPtr photo(const std::string& name) {
        corvane::instagram::InstagramElementDescription e;
        e.id = name;
        e.shortcode = name;
        e.taken_at = 1500000000;
        e.display_url = "https://cdn.photos.test/media/?" + name;
        return i2::PhotoImpl::create(core, subscription, e, {}, L"t-" + wide(name),
                                     wide(name) + L".jpg");
    }
    static std::wstring wide(const std::string& text) {
        return std::wstring(text.begin(), text.end());
    }

    void add(const std::string& key, const std::string& name,
             const corvane::Controller::ImplPtr& controller = nullptr) {
        addPhoto(key, name, photo(name), controller);
    }
    void addPhoto(const std::string& key, const std::string& name, const i2::PhotoImplPtr& photo,
                  const corvane::Controller::ImplPtr& controller = nullptr) {
        core->downloadManager()->addTask(key, photo, controller,
                                         [this, name](State state, const i2::PhotoImplPtr&) {
                                             std::lock_guard<std::mutex> lock(mutex);
                                             reports[name] = state;
                                             ++reportCount[name];
                                             changed.notify_all();
                                         });
    }
    // A photo or a video of `name` whose media `host` serves with `answer`.
    i2::PhotoImplPtr served(corvane_test::HostilePeer& host, const std::string& name,
                            corvane_test::HostilePeer::Answer answer, bool video) {
        const std::string path = "/media/" + name;
        host.answer(path, std::move(answer));
        corvane::instagram::InstagramElementDescription e;
        e.id = name;
        e.display_url = host.url(path);
        if (video) {
            e.is_video = true;
            e.video_url = e.display_url;
        }
        return i2::PhotoImpl::create(core, subscription, e, {}, L"t-" + wide(name),
                                     wide(name) + (video ? L".mp4" : L".jpg"));
    }
    std::string mediaFile(const std::string& name, bool video) const {
        return folder.file(name + (video ? ".mp4" : ".jpg"));
    }
    void release(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        released.insert(name);
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, corvane_test::kRequestWaitBound, condition);
    }
    bool startedCount(std::size_t n) {
        return waitFor([&] { return started.size() >= n; });
    }
    bool reported(const std::string& name) {
        return waitFor([&] { return reports.count(name) != 0; });
    }
    State stateOf(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return reports.at(name);
    }
    std::string media(const std::string& name) const { return folder.file(name + ".jpg"); }

    i2::SubscriptionImplPtr subscription;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    std::set<std::string> released;
    bool releaseAll = false;
    int running = 0;
    int maxRunning = 0;
    std::map<std::string, State> reports;
    std::map<std::string, int> reportCount;
};

TEST_F(MediaDownloads, FiveRunAtOnceAndTheKeysTakeTurns) {
    for (int i = 1; i <= 5; ++i) add("X", "x" + std::to_string(i));
    ASSERT_TRUE(startedCount(5));
    for (const char* name : {"a1", "a2", "a3"}) add("A", name);
    for (const char* name : {"b1", "b2"}) add("B", name);
    // One slot at a time: each freed slot starts the next in turn.
    const std::vector<std::string> expected = {"a1", "b1", "a2", "b2", "a3"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        release("x" + std::to_string(i + 1));
        ASSERT_TRUE(startedCount(6 + i));
    }
    for (const auto& name : expected) release(name);
    for (const auto& name : expected) ASSERT_TRUE(reported(name));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(std::vector<std::string>(started.begin() + 5, started.end()), expected);
        EXPECT_EQ(maxRunning, 5);
    }
    // Files under the photo's name (tagged, so not byte for byte), with the
    // post's time.
    EXPECT_EQ(stateOf("a1"), State::Downloaded);
    std::ifstream stored(media("a1"), std::ios::binary);
    std::string head(3, '\0');
    stored.read(&head[0], 3);
    EXPECT_EQ(head, jpegBody().substr(0, 3));
    EXPECT_EQ(boost::filesystem::last_write_time(media("a1")), 1500000000);
    EXPECT_FALSE(boost::filesystem::exists(media("a1") + ".part"));
}

TEST_F(MediaDownloads, StoppedJobsFullVolumesAndFailuresAreReportedAndLeaveNoFile) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        releaseAll = true;
    }
    std::uint64_t available = i2::DownloadManager::requiredFreeSpace;
    core->downloadManager()->setSpaceProbe([&available](const std::wstring&) { return available; });
    add("A", "full");
    ASSERT_TRUE(reported("full"));
    EXPECT_EQ(stateOf("full"), State::NoFreeSpace);

    available += 1;
    const auto stopped = corvane::Controller::make_impl();
    stopped->stop();
    add("A", "stopped", stopped);
    add("A", "missing1");
    add("A", "fine");
    for (const char* name : {"stopped", "missing1", "fine"}) ASSERT_TRUE(reported(name));
    EXPECT_EQ(stateOf("stopped"), State::Stopped);
    EXPECT_EQ(stateOf("missing1"), State::DownloadGone);
    EXPECT_EQ(stateOf("fine"), State::Downloaded);
    for (const char* name : {"full", "stopped", "missing1"}) {
        EXPECT_FALSE(boost::filesystem::exists(media(name))) << name;
        EXPECT_FALSE(boost::filesystem::exists(media(name) + ".part")) << name;
    }

    // A failing probe reports the task too and frees its slot.
    core->downloadManager()->setSpaceProbe(
        [](const std::wstring&) -> std::uint64_t { throw std::runtime_error("no volume"); });
    for (int i = 0; i < 6; ++i) add("B", "probe" + std::to_string(i));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(reported("probe" + std::to_string(i)));
    EXPECT_EQ(stateOf("probe5"), State::DownloadError);
}

// Only the media host's own "not found" or "gone" for the address asked for
// says that the media is gone, whatever marks its head carries: a proxy
// that refuses the tunnel to the host with the same status has not asked
// the host at all, and a "not found" after a redirect, to another host or
// along a chain on the media host, is another address's; each is a failed
// download. An address the host refuses (403) is told apart from both.
TEST_F(MediaDownloads, OnlyTheMediaHostsOwnNotFoundSaysGone) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        releaseAll = true;
    }
    struct Case {
        const char* name;
        // The proxy's answer to the tunnel; 0 opens it.
        int tunnel;
        State expected;
    };
    const Case cases[] = {
        {"missing-at-host", 0, State::DownloadGone},
        // A delivery network in front of the host marks every answer.
        {"missing-marked-via", 0, State::DownloadGone},
        {"missing-marked-cache", 0, State::DownloadGone},
        {"expired-at-host", 0, State::DownloadRefused},
        {"moved-away", 0, State::DownloadFailed},
        {"hop2-chain", 0, State::DownloadFailed},
        {"missing-behind-refused-tunnel", 404, State::DownloadFailed},
        {"fine-behind-refused-tunnel", 404, State::DownloadFailed},
        {"fine-behind-gone-tunnel", 410, State::DownloadFailed},
        {"fine", 0, State::Downloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->refuseTunnel("cdn.photos.test", c.tunnel);
        add("A", c.name);
        ASSERT_TRUE(reported(c.name));
        EXPECT_EQ(stateOf(c.name), c.expected);
        EXPECT_EQ(boost::filesystem::exists(media(c.name)), c.expected == State::Downloaded);
    }
    service->refuseTunnel("cdn.photos.test", 0);
}

// A plain address goes through an HTTP proxy as a forward request: whatever
// comes back, the host's "not found" relayed or the proxy's own, is the
// proxy's answer and says nothing of the media. Straight to the host it
// proves no speaker either: a captive portal or a transparent proxy
// answers plain HTTP for any host. Only TLS verified for the host gives
// its word.
TEST_F(MediaDownloads, APlainAnswerSaysNothingOfTheMedia) {
    corvane_test::HostilePeer host;       // "not found" for every address
    corvane_test::HostilePeer bareProxy;  // the same, as a proxy's own answer
    corvane_test::Tinyproxy tinyproxy("viewer", "secret");
    struct Case {
        const char* name;
        unsigned short proxyPort;  // 0: no proxy
        State expected;
    };
    const Case cases[] = {
        {"relayed", tinyproxy.port(), State::DownloadFailed},
        {"own", bareProxy.port(), State::DownloadFailed},
        {"direct", 0, State::DownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& proxy = core->getHttpContext().connectionSettings()->proxy;
        proxy.enabled = c.proxyPort != 0;
        proxy.address = "127.0.0.1";
        proxy.port = std::to_string(c.proxyPort);
        proxy.user = "viewer";
        proxy.password = "secret";
        corvane::instagram::InstagramElementDescription e;
        e.id = c.name;
        e.display_url = host.url(std::string("/") + c.name + ".jpg");
        const auto plain = i2::PhotoImpl::create(core, subscription, e, {}, L"t-" + wide(c.name),
                                                 wide(c.name) + L".jpg");
        const std::string name = c.name;
        core->downloadManager()->addTask("A", plain, nullptr,
                                         [this, name](State state, const i2::PhotoImplPtr&) {
                                             std::lock_guard<std::mutex> lock(mutex);
                                             reports[name] = state;
                                             ++reportCount[name];
                                             changed.notify_all();
                                         });
        ASSERT_TRUE(reported(c.name));
        EXPECT_EQ(stateOf(c.name), c.expected);
    }
    // The relayed and the direct requests reached the host.
    const std::vector<std::string> heads = host.requests();
    ASSERT_EQ(heads.size(), 2u) << tinyproxy.log();
    EXPECT_NE(heads.front().find("/relayed.jpg"), std::string::npos) << heads.front();
    EXPECT_NE(heads.back().find("/direct.jpg"), std::string::npos) << heads.back();
}

// An answer that does not come within the time limit ends as a failed
// download, and the slot goes to the next task.
TEST_F(MediaDownloads, ADownloadPastItsTimeLimitFailsAndFreesItsSlot) {
    i2::DownloadLimits limits;
    limits.timeLimit = std::chrono::milliseconds(500);
    core->downloadManager()->setLimits(limits);
    for (int i = 1; i <= 6; ++i) add("A", "late" + std::to_string(i));
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(reported("late" + std::to_string(i)));
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "late" + std::to_string(i);
        EXPECT_EQ(stateOf(name), State::DownloadFailed) << name;
        EXPECT_FALSE(boost::filesystem::exists(media(name))) << name;
        EXPECT_FALSE(boost::filesystem::exists(media(name) + ".part")) << name;
    }
}

// nginx on 127.0.0.1 with the test CA's server certificate, serving one
// slow file; stopped by the test or at the end.
class SlowNginx {
public:
    SlowNginx(const std::string& dir, const std::string& file, std::size_t size) : dir_(dir) {
        port_ = corvane_test::freePort();
        const std::string pki = boost::filesystem::path(corvane_test::FakePhotoService::caFile())
                                    .parent_path()
                                    .string();
        boost::filesystem::create_directories(dir + "/www");
        boost::filesystem::create_directories(dir + "/logs");
        std::ofstream(dir + "/www/" + file, std::ios::binary) << std::string(size, 'n');
        std::ofstream(dir + "/nginx.conf")
            << "master_process off;\nerror_log " << dir << "/logs/error.log;\npid " << dir
            << "/nginx.pid;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " << dir
            << "/tmp;\n proxy_temp_path " << dir << "/tmp;\n fastcgi_temp_path " << dir
            << "/tmp;\n uwsgi_temp_path " << dir << "/tmp;\n scgi_temp_path " << dir
            << "/tmp;\n server {\n  listen 127.0.0.1:" << port_ << " ssl;\n  ssl_certificate "
            << pki << "/server.pem;\n  ssl_certificate_key " << pki
            << "/server.key;\n  limit_rate 64k;\n  root " << dir << "/www;\n }\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("nginx", "nginx", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), "-g",
                   "daemon off;", static_cast<char*>(nullptr));
            _exit(127);
        }
        ready_ = corvane_test::eventually([this] { return accepts(); });
    }
    ~SlowNginx() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool ready() const { return ready_; }
    unsigned short port() const { return port_; }

private:
    bool accepts() const {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        return !ec;
    }

    std::string dir_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST_F(MediaDownloads, AServerGoneMidFileLeavesNoFileUnderThePhotosName) {
    // Straight to the slow server under the media host's name.
    core->getHttpContext().connectionSettings()->proxy.enabled = false;
    const corvane_test::LocalServiceNames names;
    SlowNginx nginx(folder.file("nginx"), "big.jpg", 2000000);
    ASSERT_TRUE(nginx.ready());
    corvane::instagram::InstagramElementDescription e;
    e.id = "big";
    e.taken_at = 1500000000;
    e.display_url = "https://cdn.photos.test:" + std::to_string(nginx.port()) + "/big.jpg";
    const auto big = i2::PhotoImpl::create(core, subscription, e, {}, L"t-big", L"big.jpg");
    core->downloadManager()->addTask("A", big, nullptr,
                                     [this](State state, const i2::PhotoImplPtr&) {
                                         std::lock_guard<std::mutex> lock(mutex);
                                         reports["big"] = state;
                                         changed.notify_all();
                                     });
    const std::string part = media("big") + ".part";
    ASSERT_TRUE(corvane_test::eventually([&] {
        boost::system::error_code ec;
        return boost::filesystem::file_size(part, ec) > 0 && !ec;
    }));
    nginx.stop();
    ASSERT_TRUE(waitFor([&] { return reports.count("big") != 0; }));
    EXPECT_NE(stateOf("big"), State::Downloaded);
    EXPECT_FALSE(boost::filesystem::exists(media("big")));
    EXPECT_FALSE(boost::filesystem::exists(part));
}

// The answer that decodes to a gigabyte: gzip of gzip of 1 GiB of zeros,
// its codings on one line or on two, as a photo or a video. The file never
// holds more than 1032 times the announced coded length (also when the
// length is spelled as a list of equal numbers, which frames the body as
// well), or without one more than a photo may take; the download ends with
// the bound's error as no picture or video, and no file is left.
TEST_F(MediaDownloads, ABombEndsAtTheBoundAndLeavesNoFile) {
    core->getHttpContext().connectionSettings()->proxy.enabled = false;
    corvane_test::HostilePeer host;
    const std::string bomb = corvane_test::HostilePeer::zeroBomb(std::size_t(1) << 30, 2);
    const std::uint64_t announced = bomb.size() * i2::Downloader::maxDecodedRatio;
    typedef corvane_test::HostilePeer::Framing Framing;
    const std::string size = std::to_string(bomb.size());
    const struct {
        const char* name;
        std::vector<const char*> codings;
        bool video;
        Framing framing;
        std::uint64_t bound;
        std::vector<std::string> lengths;  // Content-Length lines of a close framing
    } cases[] = {
        {"one-line", {"gzip, gzip"}, false, Framing::length, announced, {}},
        {"two-lines", {"gzip", "gzip"}, false, Framing::length, announced, {}},
        {"video", {"gzip", "gzip"}, true, Framing::length, announced, {}},
        {"length-list", {"gzip, gzip"}, false, Framing::close, announced, {size + ", " + size}},
        {"length-list-video", {"gzip, gzip"}, true, Framing::close, announced, {size + "," + size}},
        {"length-lines", {"gzip, gzip"}, false, Framing::close, announced, {size, size}},
        // Without a length, a photo's own bound.
        {"chunked",
         {"gzip", "gzip"},
         false,
         Framing::chunked,
         i2::DownloadLimits().maxPhotoBytes,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t bound = c.bound;
        corvane_test::HostilePeer::Answer answer;
        answer.body = bomb;
        answer.framing = c.framing;
        for (const char* coding : c.codings)
            answer.headers.emplace_back("Content-Encoding", coding);
        for (const std::string& length : c.lengths)
            answer.headers.emplace_back("Content-Length", length);
        const auto photo = served(host, c.name, answer, c.video);
        const auto started = std::chrono::steady_clock::now();
        addPhoto("A", c.name, photo);
        ASSERT_TRUE(reported(c.name));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(stateOf(c.name), State::NotMedia);
        EXPECT_EQ(photo->refusal(), "an answer of more than " + std::to_string(bound) +
                                        " bytes where " + (c.video ? "a video" : "a JPEG picture") +
                                        " was asked for");
        EXPECT_FALSE(boost::filesystem::exists(mediaFile(c.name, c.video)));
        EXPECT_FALSE(boost::filesystem::exists(mediaFile(c.name, c.video) + ".part"));
        std::cout << "a " << bomb.size() << "-byte bomb ended after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms at its bound of " << bound << " bytes\n";
    }
}

// A photo and a video each have their bound, counted as the bytes arrive
// when no length is announced and refused at the head when one above it is.
TEST_F(MediaDownloads, PhotosAndVideosEachHaveTheirBound) {
    core->getHttpContext().connectionSettings()->proxy.enabled = false;
    i2::DownloadLimits limits;
    limits.maxPhotoBytes = 1 << 20;
    limits.maxVideoBytes = 4 << 20;
    core->downloadManager()->setLimits(limits);
    corvane_test::HostilePeer host;
    typedef corvane_test::HostilePeer::Framing Framing;
    const std::string photoPast = "an answer of more than 1048576 bytes where a JPEG picture";
    const struct {
        const char* name;
        bool video;
        Framing framing;
        std::string refusal;  // a part of it
    } cases[] = {
        {"chunked", false, Framing::chunked, photoPast},
        {"close-delimited", false, Framing::close, photoPast},
        {"announced", false, Framing::length, photoPast},
        // Within a video's bound: refused only for what it holds.
        {"video", true, Framing::chunked, "data of an unknown kind where a video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane_test::HostilePeer::Answer answer;
        answer.body = corvane_test::HostilePeer::bodyBytes(2 << 20);
        answer.framing = c.framing;
        const auto photo = served(host, c.name, answer, c.video);
        addPhoto("A", c.name, photo);
        ASSERT_TRUE(reported(c.name));
        EXPECT_EQ(stateOf(c.name), State::NotMedia);
        EXPECT_NE(photo->refusal().find(c.refusal), std::string::npos) << photo->refusal();
        EXPECT_FALSE(boost::filesystem::exists(mediaFile(c.name, c.video) + ".part"));
    }
}

// Transfer codings before a last "chunked", or of a body read to the close,
// are undone like content codings; one the client cannot undo fails the
// download, which leaves no file, instead of storing coded bytes.
TEST_F(MediaDownloads, TransferCodingsAreUndoneOrTheDownloadFails) {
    core->getHttpContext().connectionSettings()->proxy.enabled = false;
    std::string picture;
    {
        std::ifstream file(
            corvane_test::generated_file("transfer-coded.jpg",
                                         "convert -size 320x240 xc:gray +noise Random {out}"),
            std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(file), {});
    }
    const auto chunked = [](const std::string& bytes) {
        std::string text;
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::string part = bytes.substr(at, 4096);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            text += size + part + "\r\n";
        }
        return text + "0\r\n\r\n";
    };
    const std::string gzip = corvane_test::gzipped(picture);
    const struct {
        const char* name;
        std::vector<const char*> transfer;  // Transfer-Encoding lines
        std::string sent;
        State state;
    } cases[] = {
        {"gzip-chunked", {"gzip, chunked"}, chunked(gzip), State::Downloaded},
        {"deflate-chunked",
         {"deflate, chunked"},
         chunked(corvane_test::deflated(picture)),
         State::Downloaded},
        {"gzip-to-close", {"gzip"}, gzip, State::Downloaded},
        {"gzip-then-chunked", {"gzip", "chunked"}, chunked(gzip), State::Downloaded},
        {"br-chunked", {"br, chunked"}, chunked(picture), State::DownloadFailed},
    };
    corvane_test::HostilePeer host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane_test::HostilePeer::Answer answer;
        answer.framing = corvane_test::HostilePeer::Framing::close;
        answer.body = c.sent;
        for (const char* value : c.transfer)
            answer.headers.emplace_back("Transfer-Encoding", value);
        const auto item = served(host, c.name, answer, false);
        addPhoto("A", c.name, item);
        ASSERT_TRUE(reported(c.name));
        EXPECT_EQ(stateOf(c.name), c.state) << item->refusal();
        const std::string file = mediaFile(c.name, false);
        // Stored only as a picture that decodes whole, which coded bytes are
        // not; the import then writes its tags into the file.
        if (c.state == State::Downloaded) {
            EXPECT_GE(boost::filesystem::file_size(file), picture.size() / 2);
        } else {
            EXPECT_FALSE(boost::filesystem::exists(file));
        }
        EXPECT_FALSE(boost::filesystem::exists(file + ".part"));
    }
}

// A photo and a video of the sizes the service serves still download, as
// they are and coded, with and without an announced length.
TEST_F(MediaDownloads, RealisticPhotosAndVideosStillDownload) {
    core->getHttpContext().connectionSettings()->proxy.enabled = false;
    const auto made = [](const std::string& name, const std::string& recipe) {
        std::ifstream file(corvane_test::generated_file(name, recipe), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string photo =
        made("realistic.jpg", "convert -size 3000x2000 xc:gray +noise Random -quality 92 {out}");
    const std::string video =
        made("realistic.mp4",
             "ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
             "sine=frequency=440 -t 6 -pix_fmt yuv420p -c:v libx264 -c:a aac -y {out}");
    ASSERT_GT(photo.size(), 4u << 20);
    ASSERT_GT(video.size(), 1u << 20);
    corvane_test::HostilePeer host;
    typedef corvane_test::HostilePeer::Framing Framing;
    const struct {
        const char* name;
        bool video;
        const char* coding;
        Framing framing;
    } cases[] = {
        {"photo", false, "", Framing::length},
        {"photo-gzip", false, "gzip", Framing::length},
        {"photo-gzip-chunked", false, "gzip", Framing::chunked},
        {"video", true, "", Framing::length},
        {"video-deflate-gzip", true, "deflate, gzip", Framing::length},
        {"video-chunked", true, "", Framing::chunked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& body = c.video ? video : photo;
        corvane_test::HostilePeer::Answer answer;
        answer.framing = c.framing;
        answer.body = body;
        if (*c.coding) {
            answer.headers.emplace_back("Content-Encoding", c.coding);
            answer.body = std::string(c.coding) == "gzip"
                              ? corvane_test::gzipped(body)
                              : corvane_test::gzipped(corvane_test::deflated(body));
        }
        const auto item = served(host, c.name, answer, c.video);
        addPhoto("A", c.name, item);
        ASSERT_TRUE(reported(c.name));
        EXPECT_EQ(stateOf(c.name), State::Downloaded) << item->refusal();
        EXPECT_GE(boost::filesystem::file_size(mediaFile(c.name, c.video)), body.size() / 2);
    }
}

}  // namespace
