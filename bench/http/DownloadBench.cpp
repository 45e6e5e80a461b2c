// The single downloader against a local nginx: the rate of a 256 MiB
// download over plain HTTP and over TLS, beside curl's rate for the same
// download when curl is installed, and how close a throttled download stays
// to the bandwidth limit of 1, 4 and 16 MB/s over ten seconds.
//
//   download_bench
//
// Bodies go to a sink that only counts them, so the figures are the
// client's and not the disk's. Every run has a context of its own (its own
// I/O thread and meter), and the log is off. MB is 10^6 bytes. The nginx,
// its certificates and the body file live in scratch folders removed at
// the end.
#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"
#include "corvane/http/output_stream.h"
#include "http/DownloadTestSupport.h"
#include "http/TlsProxyServers.h"
#include "support/ScratchFolder.h"

#include <boost/log/core/core.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloaderEvent;
using corvane::http::HttpDownloaderImpl;
using namespace corvane_test;

namespace {

typedef std::chrono::steady_clock Clock;

const std::uint64_t bodySize = 256ull << 20;
const double megabyte = 1e6;
const std::chrono::seconds throttledWindow(10);

// Counts the bytes and keeps none.
class CountingSink : public corvane::OutputStream {
public:
    std::size_t write(std::size_t size, const char*) override {
        bytes_.fetch_add(size, std::memory_order_relaxed);
        return size;
    }
    void close() override {}
    void flush() override {}
    std::uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> bytes_{0};
};

// One download from its start to its Finish, or to cancel().
class Download {
public:
    explicit Download(const std::string& url, double limit = 0)
        : sink_(boost::make_shared<CountingSink>()), context_({}) {
        if (limit > 0) context_.bandwidth()->setLimit(limit);
        downloader_ = boost::make_shared<HttpDownloaderImpl>(
            context_.ioContext(), context_.connectionSettings(), url, sink_,
            [this](HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
                if (event == HttpDownloaderEvent::Open) opened_.set();
                if (event == HttpDownloaderEvent::Finish) {
                    code_ = ec;
                    finished_.set();
                }
                return true;
            },
            nullptr);
        downloader_->setBandwidth(context_.bandwidth());
    }
    ~Download() {
        downloader_->cancel();
        finished_.wait(std::chrono::seconds(10));
    }

    void start() { downloader_->Start(); }
    bool waitOpen() { return opened_.wait(std::chrono::seconds(10)); }
    bool waitFinish() { return finished_.wait(std::chrono::seconds(300)); }
    std::uint64_t bytes() const { return sink_->bytes(); }
    // Read once the download finished.
    const boost::system::error_code& code() const { return code_; }

private:
    // What the callback touches outlives the context, whose end stops the
    // I/O thread.
    Signal opened_;
    Signal finished_;
    boost::system::error_code code_;
    boost::shared_ptr<CountingSink> sink_;
    HttpApplicationContext context_;
    boost::shared_ptr<HttpDownloaderImpl> downloader_;
};

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// MB/s of one whole download of the body, or a negative number when it
// failed.
double wholeRate(const std::string& url) {
    Download download(url);
    const auto start = Clock::now();
    download.start();
    if (!download.waitFinish()) return -1;
    const double elapsed = seconds(Clock::now() - start);
    if (download.code() != boost::asio::error::eof || download.bytes() != bodySize) {
        std::fprintf(stderr, "%s: %s after %llu bytes\n", url.c_str(),
                     download.code().message().c_str(),
                     static_cast<unsigned long long>(download.bytes()));
        return -1;
    }
    return static_cast<double>(bodySize) / megabyte / elapsed;
}

// The median of three whole downloads.
double medianRate(const std::string& url) {
    std::vector<double> rates;
    for (int i = 0; i < 3; ++i) rates.push_back(wholeRate(url));
    std::sort(rates.begin(), rates.end());
    return rates[1];
}

// MB/s received over the window that starts with the response head, with
// the meter's limit set to `limit` MB/s; negative when the download failed.
double throttledRate(const std::string& url, double limit) {
    Download download(url, limit * megabyte);
    download.start();
    if (!download.waitOpen()) return -1;
    const auto start = Clock::now();
    const std::uint64_t first = download.bytes();
    std::this_thread::sleep_for(throttledWindow);
    const std::uint64_t last = download.bytes();
    const double elapsed = seconds(Clock::now() - start);
    return static_cast<double>(last - first) / megabyte / elapsed;
}

// curl's rate for the same download, as the baseline of the machine and
// the server; negative without curl.
double curlRate(const std::string& url) {
    const std::string line = "curl -s -o /dev/null --cacert " + TestPki::get().ca() +
                             " -w '%{speed_download}' " + url + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    double bytesPerSecond = -1;
    if (std::fscanf(pipe, "%lf", &bytesPerSecond) != 1) bytesPerSecond = -1;
    const int status = pclose(pipe);
    return status == 0 && bytesPerSecond > 0 ? bytesPerSecond / megabyte : -1;
}

// The body: varied bytes, written a mebibyte at a time.
void writeBody(const std::string& path) {
    const std::string block = patternBytes(1 << 20);
    std::ofstream file(path, std::ios::binary);
    for (std::uint64_t written = 0; written < bodySize; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace

int main() {
    // The downloader traces every read; writing those lines would be the
    // figure instead of the download.
    boost::log::core::get()->set_logging_enabled(false);
    // Trusts the test CA before any TLS context is made.
    TestPki::get();
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeBody(nginx.file("body.bin"));
    const std::string plainUrl = nginx.url("/body.bin");
    const std::string tlsUrl = TlsSites::url("localhost", sites.sni, "/body.bin");

    std::printf("%-24s %12s %12s\n", "256 MiB download", "MB/s", "curl MB/s");
    bool failed = false;
    for (const auto& run :
         {std::make_pair("plain HTTP", plainUrl), std::make_pair("TLS", tlsUrl)}) {
        const double rate = medianRate(run.second);
        failed = failed || rate < 0;
        const double baseline = curlRate(run.second);
        std::printf("%-24s %12.1f %12s\n", run.first, rate,
                    baseline < 0 ? "-" : std::to_string(std::lround(baseline)).c_str());
    }
    std::printf("\n%-24s %12s %12s\n", "limit, MB/s", "10 s, MB/s", "deviation %");
    bool within = true;
    for (double limit : {1.0, 4.0, 16.0}) {
        const double rate = throttledRate(plainUrl, limit);
        const double deviation = 100.0 * (rate - limit) / limit;
        failed = failed || rate < 0;
        within = within && std::fabs(deviation) <= 10.0;
        std::printf("%-24.0f %12.2f %+12.1f\n", limit, rate, deviation);
    }
    std::printf("\nthrottled averages %s within 10 %% of their limits\n",
                within ? "all" : "NOT all");
    return failed ? 1 : 0;
}
