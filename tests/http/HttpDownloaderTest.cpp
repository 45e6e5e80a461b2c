#include "corvane/http/downloader.h"

#include "../support/ScratchFolder.h"
#include "DownloadTestSupport.h"
#include "TlsProxyServers.h"
#include "corvane/http/application_context.h"
#include "corvane/http/cookie_session.h"
#include "corvane/http/error_categories.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/make_shared.hpp>

#include <atomic>

using corvane::FileStream;
using corvane::OutputStream;
using corvane::StringOutputStream;
using corvane::http::HttpApplicationContext;
using corvane::http::HttpBandwidth;
using corvane::http::HttpDownloaderImpl;
using namespace corvane_test;

namespace {

typedef HttpDownloaderEvent E;
typedef boost::system::error_code ErrorCode;

const ErrorCode completed = boost::asio::error::eof;

ErrorCode systemError(int value) {
    return ErrorCode(value, boost::system::system_category());
}

ErrorCode genericError(int value) {
    return ErrorCode(value, boost::system::generic_category());
}

struct Memory {
    boost::shared_ptr<std::stringstream> text = boost::make_shared<std::stringstream>();
    boost::shared_ptr<OutputStream> sink = boost::make_shared<StringOutputStream>(text);
};

class Downloads : public ::testing::Test {
protected:
    boost::shared_ptr<HttpDownloaderImpl> make(const std::string& url,
                                               boost::shared_ptr<OutputStream> output,
                                               const std::shared_ptr<EventRecorder>& recorder) {
        return boost::make_shared<HttpDownloaderImpl>(context.ioContext(),
                                                      context.connectionSettings(), url, output,
                                                      recorder->callback(), nullptr);
    }

    // Downloads `url` into memory and returns the events.
    std::vector<EventRecorder::Record> fetch(
        const std::string& url, std::string* body = nullptr,
        const std::function<void(HttpDownloaderImpl&)>& configure = nullptr) {
        Memory memory;
        auto recorder = EventRecorder::create();
        auto downloader = make(url, memory.sink, recorder);
        if (configure) configure(*downloader);
        downloader->Start();
        recorder->waitFinished();
        if (body) *body = memory.text->str();
        return recorder->records();
    }

    HttpApplicationContext context{{}};
};

std::vector<EventRecorder::Record> events(std::initializer_list<EventRecorder::Record> list) {
    return list;
}

}  // namespace

TEST_F(Downloads, BodiesArriveDecodedInMemoryAndInFiles) {
    Nginx nginx(downloadLocations());
    const std::string body = patternBytes(70000) + std::string(50000, 'q');
    boost::filesystem::create_directories(nginx.file("gzip"));
    boost::filesystem::create_directories(nginx.file("enc"));
    writeFile(nginx.file("plain.bin"), body);
    writeFile(nginx.file("gzip/body.bin"), body);
    writeFile(nginx.file("enc/gzip.bin"), gzipped(body));
    writeFile(nginx.file("enc/deflate.bin"), deflated(body));
    writeFile(nginx.file("enc/both.bin"), deflated(gzipped(body)));
    writeFile(nginx.file("enc/raw.bin"), rawDeflated(body));
    writeFile(nginx.file("enc/raw-both.bin"), rawDeflated(gzipped(body)));
    writeFile(nginx.file("empty.bin"), "");
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/plain.bin", body},
        {"/gzip/body.bin", body},  // compressed by nginx
        {"/enc/gzip.bin?ce=gzip", body},
        {"/enc/gzip.bin?ce=x-gzip", body},
        {"/enc/deflate.bin?ce=deflate", body},
        {"/enc/both.bin?ce=gzip,deflate", body},
        // Raw deflate, as many servers send it, decodes like the wrapped form.
        {"/enc/raw.bin?ce=deflate", body},
        {"/enc/raw-both.bin?ce=gzip,deflate", body},
        {"/empty.bin", ""},
    };
    ScratchFolder folder("downloads");
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(fetch(nginx.url(c.path), &text), events({{E::Open, {}}, {E::Finish, completed}}))
            << c.path;
        EXPECT_TRUE(text == c.expected) << c.path;

        const std::string path = folder.file("out.bin");
        auto recorder = EventRecorder::create();
        auto downloader =
            make(nginx.url(c.path), boost::make_shared<FileStream>(path, 0), recorder);
        downloader->Start();
        ASSERT_TRUE(recorder->waitFinished());
        EXPECT_EQ(recorder->finalCode(), completed) << c.path;
        downloader.reset();  // the file closes with its last holder
        EXPECT_TRUE(readFile(path) == c.expected) << c.path;
    }
}

TEST_F(Downloads, BodiesThatCannotBeDecodedEndWithAnError) {
    Nginx nginx(downloadLocations());
    const std::string body = patternBytes(100000);
    boost::filesystem::create_directories(nginx.file("enc"));
    const std::string gzip = gzipped(body);
    writeFile(nginx.file("enc/half.bin"), gzip.substr(0, gzip.size() / 2));
    writeFile(nginx.file("enc/body.bin"), body);
    const struct {
        const char* path;
        ErrorCode code;
    } cases[] = {
        {"/enc/body.bin?ce=br", systemError(ENOPROTOOPT)},
        {"/enc/body.bin?ce=gzip,br", systemError(ENOPROTOOPT)},
        {"/enc/half.bin?ce=gzip", corvane::http::error::gzip_cut},
        {"/enc/body.bin?ce=deflate", corvane::http::error::deflate_corrupt},
    };
    for (const auto& c : cases) {
        std::string text;
        const auto records = fetch(nginx.url(c.path), &text);
        EXPECT_EQ(records, events({{E::Open, {}}, {E::Finish, c.code}})) << c.path;
        if (c.code == systemError(ENOPROTOOPT)) {
            EXPECT_EQ(text, "") << c.path;
        }
    }
}

TEST_F(Downloads, EarlyEnds) {
    Nginx nginx;
    const std::string body = patternBytes(200000);
    writeFile(nginx.file("file.bin"), body);
    const std::string url = nginx.url("/file.bin");

    std::string text;
    EXPECT_EQ(fetch(url, &text,
                    [](HttpDownloaderImpl& d) {
                        d.setMethod(static_cast<int>(boost::beast::http::verb::head));
                    }),
              events({{E::Open, {}}, {E::Finish, {}}}));
    EXPECT_EQ(text, "");

    EXPECT_EQ(
        fetch(url, &text, [](HttpDownloaderImpl& d) { d.setOption("interruptOnHeaders", "1"); }),
        events({{E::Open, {}}, {E::Finish, completed}}));
    EXPECT_EQ(text, "");

    EXPECT_EQ(fetch(url, &text,
                    [](HttpDownloaderImpl& d) { d.setOption("interruptOnFinishRange", " 1000 "); }),
              events({{E::Open, {}}, {E::Finish, completed}}));
    EXPECT_GE(text.size(), 1000u);
    EXPECT_LT(text.size(), body.size());
    EXPECT_TRUE(body.compare(0, text.size(), text) == 0);

    for (const char* limit : {"0", "-5", "12abc", ""}) {
        EXPECT_EQ(
            fetch(url, &text,
                  [limit](HttpDownloaderImpl& d) { d.setOption("interruptOnFinishRange", limit); }),
            events({{E::Open, {}}, {E::Finish, completed}}));
        EXPECT_TRUE(text == body) << "limit " << limit;
    }

    EXPECT_EQ(fetch("http://[::1"), events({{E::Finish, genericError(EINVAL)}}));
    EXPECT_EQ(fetch(nginx.url("/missing.bin"), &text),
              events({{E::Open, ErrorCode(404, corvane::http::detail::httpCategory())},
                      {E::Finish, completed}}));
}

TEST_F(Downloads, SilentPeersTimeOut) {
    context.connectionSettings()->openTimeout = 300;
    context.connectionSettings()->readTimeout = 300;
    auto hold = [](boost::asio::ip::tcp::socket& socket) {
        char byte;
        boost::system::error_code ec;
        socket.read_some(boost::asio::buffer(&byte, 1), ec);  // until the client closes
    };
    RawPeer silent([&](boost::asio::ip::tcp::socket& socket, const std::string&) { hold(socket); });
    RawPeer stalled([&](boost::asio::ip::tcp::socket& socket, const std::string&) {
        boost::asio::write(
            socket, boost::asio::buffer(
                        std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789")));
        hold(socket);
    });
    EXPECT_EQ(fetch(silent.url("/")), events({{E::Finish, systemError(ETIMEDOUT)}}));
    std::string text;
    EXPECT_EQ(fetch(stalled.url("/"), &text),
              events({{E::Open, {}}, {E::Finish, systemError(ETIMEDOUT)}}));
}

TEST_F(Downloads, CancelBeforeTheOpenSendsOnlyFinish) {
    RawPeer silent([](boost::asio::ip::tcp::socket& socket, const std::string&) {
        char byte;
        boost::system::error_code ec;
        socket.read_some(boost::asio::buffer(&byte, 1), ec);
    });
    for (const bool startFirst : {true, false}) {
        Memory memory;
        auto recorder = EventRecorder::create();
        auto downloader = make(silent.url("/"), memory.sink, recorder);
        if (startFirst) downloader->Start();
        downloader->cancel();
        if (!startFirst) downloader->Start();
        ASSERT_TRUE(recorder->waitFinished());
        EXPECT_EQ(recorder->records(), events({{E::Finish, systemError(ECANCELED)}}));
    }
}

TEST_F(Downloads, PauseAndResumeLoseNothing) {
    Nginx nginx;
    const std::string body = patternBytes(1000000);
    writeFile(nginx.file("file.bin"), body);
    HttpDownloaderImpl* self = nullptr;
    auto recorder = EventRecorder::create([&self](E::Event event, const ErrorCode&) {
        if (event == E::Open) self->pause();
        return true;
    });
    Memory memory;
    auto downloader = make(nginx.url("/file.bin"), memory.sink, recorder);
    self = downloader.get();
    downloader->Start();
    ASSERT_TRUE(recorder->waitFor(E::Pause));
    EXPECT_TRUE(downloader->isPaused());
    downloader->resume();
    ASSERT_TRUE(recorder->waitFinished());
    EXPECT_EQ(recorder->records(),
              events({{E::Open, {}}, {E::Pause, {}}, {E::Download, {}}, {E::Finish, completed}}));
    EXPECT_TRUE(memory.text->str() == body);
}

TEST_F(Downloads, LargeBodiesArriveWholeOverPlainAndTls) {
    // Many reads, each filled by many receives, some taken without waiting
    // and some waited for; nginx compresses /gzip/ on the fly, in chunks.
    TestPki::get();
    const TlsSites sites;
    Nginx nginx("", sites.servers("    location /gzip/ { gzip on; gzip_types *; }\n"));
    const std::string body = patternBytes(2500001);
    boost::filesystem::create_directories(nginx.file("gzip"));
    writeFile(nginx.file("body.bin"), body);
    writeFile(nginx.file("gzip/body.bin"), body);
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"plain", nginx.url("/body.bin")},
        {"plain, chunked", nginx.url("/gzip/body.bin")},
        {"TLS", TlsSites::url("localhost", sites.sni, "/body.bin")},
        {"TLS, chunked", TlsSites::url("localhost", sites.sni, "/gzip/body.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(fetch(c.url, &text), events({{E::Open, {}}, {E::Finish, completed}}));
        EXPECT_EQ(text.size(), body.size());
        EXPECT_TRUE(text == body);
    }
}

TEST_F(Downloads, FullDiskEndsWithEio) {
    Nginx nginx;
    writeFile(nginx.file("small.bin"), patternBytes(100));
    writeFile(nginx.file("large.bin"), patternBytes(300000));
    for (const char* path : {"/small.bin", "/large.bin"}) {
        auto recorder = EventRecorder::create();
        auto downloader =
            make(nginx.url(path), boost::make_shared<FileStream>("/dev/full", 0), recorder);
        downloader->Start();
        ASSERT_TRUE(recorder->waitFinished());
        EXPECT_EQ(recorder->finalCode(), genericError(EIO)) << path;
    }
}

TEST_F(Downloads, RedirectsCarryOneCookieField) {
    auto peer = std::make_shared<RawPeer>(
        [](boost::asio::ip::tcp::socket& socket, const std::string& request) {
            const std::string answer =
                request.rfind("GET /first", 0) == 0
                    ? "HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Length: 0\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            boost::system::error_code ec;
            boost::asio::write(socket, boost::asio::buffer(answer), ec);
        });
    auto session =
        corvane::http::HttpSessionEmulatorCookiesExt::create(corvane::http::cookie_store());
    session->processHeaders(peer->url("/"), {{"Set-Cookie", "s=2; Path=/"}});

    Memory memory;
    auto recorder = EventRecorder::create();
    auto downloader = boost::make_shared<HttpDownloaderImpl>(
        context.ioContext(), context.connectionSettings(), peer->url("/first"), memory.sink,
        recorder->callback(), session);
    downloader->addHeaders({{"Cookie", "own=1"}});
    downloader->Start();
    ASSERT_TRUE(recorder->waitFinished());
    EXPECT_EQ(recorder->records(),
              events({{E::Redirect, {}}, {E::Open, {}}, {E::Finish, completed}}));
    EXPECT_EQ(memory.text->str(), "ok");
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& second = requests[1];
    const auto first = second.find("\r\nCookie: ");
    ASSERT_NE(first, std::string::npos) << second;
    EXPECT_EQ(second.find("\r\nCookie: ", first + 1), std::string::npos) << second;
    const std::string line = second.substr(first + 2, second.find("\r\n", first + 2) - first - 2);
    EXPECT_TRUE(line == "Cookie: own=1; s=2" || line == "Cookie: s=2; own=1") << line;
}

TEST_F(Downloads, SessionThatFailsOnARedirectEndsTheDownload) {
    struct Failing : corvane::http::HttpSessionEmulator {
        boost::shared_ptr<HttpSessionEmulator> clone() override { return nullptr; }
        void processResponse(const corvane::http::HttpSimpleResponse&) override {}
        void prepareRequest(corvane::http::HttpSimpleRequest&) override {
            throw std::runtime_error("no cookies today");
        }
        void reset() override {}
    };
    Nginx nginx;
    Memory memory;
    auto recorder = EventRecorder::create();
    auto downloader = boost::make_shared<HttpDownloaderImpl>(
        context.ioContext(), context.connectionSettings(), nginx.url("/r/one"), memory.sink,
        recorder->callback(), boost::make_shared<Failing>());
    downloader->Start();
    ASSERT_TRUE(recorder->waitFinished());
    EXPECT_EQ(recorder->records(), events({{E::Finish, genericError(EFAULT)}}));
    EXPECT_EQ(memory.text->str(), "");
}

// The context's meter, counting what the downloader hands it.
class CountingBandwidth : public HttpBandwidth {
public:
    explicit CountingBandwidth(boost::shared_ptr<HttpBandwidth> meter) : meter_(std::move(meter)) {}
    void start() override { meter_->start(); }
    void stop() override { meter_->stop(); }
    void addBytes(std::uint64_t bytes) override {
        counted += bytes;
        meter_->addBytes(bytes);
    }
    double speed() override { return meter_->speed(); }
    void setLimit(double limit) override { meter_->setLimit(limit); }
    double limit() override { return meter_->limit(); }
    bool isLimitReached() override {
        const bool reached = meter_->isLimitReached();
        if (reached) ++limitsReached;
        return reached;
    }

    std::atomic<std::uint64_t> counted{0};
    std::atomic<int> limitsReached{0};

private:
    boost::shared_ptr<HttpBandwidth> meter_;
};

TEST_F(Downloads, ThrottledDownloadWaitsWithoutTimingOut) {
    Nginx nginx;
    const std::string body = patternBytes(150000);
    writeFile(nginx.file("file.bin"), body);
    // Throttled waits are far longer than a read may take; the read time-out
    // still leaves a loaded machine room for each read.
    context.connectionSettings()->readTimeout = 1500;
    context.connectionSettings()->limitDelay = 3000;
    context.bandwidth()->setLimit(100000);
    const auto meter = boost::make_shared<CountingBandwidth>(context.bandwidth());
    std::string text;
    EXPECT_EQ(fetch(nginx.url("/file.bin"), &text,
                    [&meter](HttpDownloaderImpl& d) { d.setBandwidth(meter); }),
              events({{E::Open, {}}, {E::Finish, completed}}));
    EXPECT_TRUE(text == body);
    EXPECT_GT(meter->counted, 0u);
    EXPECT_GT(meter->limitsReached, 0);
}

TEST_F(Downloads, CallbackAnswersSteerTheDownload) {
    Nginx nginx;
    const std::string body = patternBytes(100000);
    writeFile(nginx.file("file.bin"), body);
    const ErrorCode found(302, corvane::http::detail::httpCategory());
    const struct {
        const char* name;
        const char* path;
        std::function<bool(HttpDownloaderImpl&, E::Event)> answer;
        std::vector<EventRecorder::Record> expected;
        bool whole;  // the whole body arrived
    } cases[] = {
        {"redirect refused",
         "/r/one",
         [](HttpDownloaderImpl&, E::Event e) { return e != E::Redirect; },
         {{E::Redirect, {}}, {E::Open, found}, {E::Finish, completed}},
         false},
        {"open refused",
         "/file.bin",
         [](HttpDownloaderImpl&, E::Event e) { return e != E::Open; },
         {{E::Open, {}}, {E::Finish, {}}},
         false},
        {"pause refused",
         "/file.bin",
         [](HttpDownloaderImpl& d, E::Event e) {
             if (e == E::Open) d.pause();
             return e != E::Pause;
         },
         {{E::Open, {}}, {E::Pause, {}}, {E::Finish, {}}},
         false},
        {"throwing callback goes on",
         "/file.bin",
         [](HttpDownloaderImpl&, E::Event e) -> bool {
             if (e == E::Open) throw std::runtime_error("callback failed");
             return true;
         },
         {{E::Open, {}}, {E::Finish, completed}},
         true},
    };
    for (const auto& c : cases) {
        HttpDownloaderImpl* self = nullptr;
        auto answer = c.answer;
        auto recorder = EventRecorder::create(
            [&self, answer](E::Event e, const ErrorCode&) { return answer(*self, e); });
        Memory memory;
        auto downloader = make(nginx.url(c.path), memory.sink, recorder);
        self = downloader.get();
        downloader->Start();
        ASSERT_TRUE(recorder->waitFinished()) << c.name;
        EXPECT_EQ(recorder->records(), c.expected) << c.name;
        EXPECT_EQ(memory.text->str() == body, c.whole) << c.name;
    }
}
