// The single downloader against a local nginx: the rate of a 256 MiB
// download over plain HTTP and over TLS beside curl's rate for the same
// download, the processor time each spends per megabyte, and how close a
// throttled download stays to the bandwidth limit of 1, 4 and 16 MB/s over
// ten seconds. Then the request pool under load: 100 bodies of 20 MB asked
// at once (limit 100) against `xargs -P 100 curl` on the same addresses,
// over plain HTTP and TLS, with the pool's peak resident growth meanwhile.
//
//   download_bench [plain] [tls] [throttle] [pool]
//
// With no argument every part runs. Each rate is the median of seven
// rounds that alternate between the client and curl; the processor time is
// user plus system time: the process's own counters around the client's
// download, curl's as wait4 reports it for the curl process (so it
// includes curl's start).
// The lines "plain / curl", "TLS / curl" and "CPU per MB / curl" (the
// larger of the two schemes' ratios) end with their figure; so do the
// pool's "pool 100 / curl" lines (the pool's wall time over curl's, medians
// of three alternating rounds) and "pool peak / bodies".
//
// The single downloads' bodies go to a sink that only counts them, so the
// figures are the client's and not the disk's; the pool keeps its bodies in
// memory, as it does for its callers, and curl's go to /dev/null. Every run has a context of its own (its own
// I/O thread and meter), and the log is off. MB is 10^6 bytes. The nginx,
// its certificates and the body file live in scratch folders removed at
// the end.
#include "corvane/http/application_context.h"
#include "corvane/http/downloader.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/requests_pool.h"
#include "http/DownloadTestSupport.h"
#include "http/TlsProxyServers.h"
#include "support/ResidentPeak.h"
#include "support/ScratchFolder.h"

#include <boost/log/core/core.hpp>
#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpDownloaderEvent;
using corvane::http::HttpDownloaderImpl;
using corvane::http::HttpRequestsPool;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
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

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// One whole download of the body: MB/s and processor milliseconds per MB,
// both negative when it failed.
struct Round {
    double rate = -1;
    double cpuPerMegabyte = -1;
};

Round clientRound(const std::string& url) {
    Download download(url);
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    download.start();
    if (!download.waitFinish()) return {};
    const double elapsed = seconds(Clock::now() - start);
    const double cpu = processCpuSeconds() - cpuBefore;
    if (download.code() != boost::asio::error::eof || download.bytes() != bodySize) {
        std::fprintf(stderr, "%s: %s after %llu bytes\n", url.c_str(),
                     download.code().message().c_str(),
                     static_cast<unsigned long long>(download.bytes()));
        return {};
    }
    const double megabytes = static_cast<double>(bodySize) / megabyte;
    return {megabytes / elapsed, 1000.0 * cpu / megabytes};
}

// curl's round for the same download, as the baseline of the machine and
// the server: its own rate, and its processor time from wait4.
Round curlRound(const std::string& url) {
    char outputPath[] = "/tmp/download-bench-curl-XXXXXX";
    const int output = mkstemp(outputPath);
    if (output < 0) return {};
    close(output);
    const std::string ca = TestPki::get().ca();
    std::vector<std::string> arguments = {
        "curl", "-s", "-o", "/dev/null", "--cacert", ca, "-w", "%{speed_download} %{size_download}",
        url};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Round round;
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            double bytesPerSecond = 0;
            double size = 0;
            FILE* file = std::fopen(outputPath, "r");
            if (file && std::fscanf(file, "%lf %lf", &bytesPerSecond, &size) == 2 &&
                bytesPerSecond > 0 && size == static_cast<double>(bodySize)) {
                const double megabytes = size / megabyte;
                round = {bytesPerSecond / megabyte, 1000.0 * cpuSeconds(usage) / megabytes};
            }
            if (file) std::fclose(file);
        }
    }
    unlink(outputPath);
    return round;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of seven rounds each, client and curl taking turns: one round
// takes a fraction of a second, and a loaded machine scatters them.
struct Comparison {
    Round client;
    Round curl;
};

Comparison compare(const std::string& url) {
    std::vector<double> rates, cpu, curlRates, curlCpu;
    for (int i = 0; i < 7; ++i) {
        const Round client = clientRound(url);
        rates.push_back(client.rate);
        cpu.push_back(client.cpuPerMegabyte);
        const Round curl = curlRound(url);
        curlRates.push_back(curl.rate);
        curlCpu.push_back(curl.cpuPerMegabyte);
    }
    const bool clientFailed = *std::min_element(rates.begin(), rates.end()) < 0;
    const bool curlFailed = *std::min_element(curlRates.begin(), curlRates.end()) < 0;
    Comparison result;
    if (!clientFailed) result.client = {median(rates), median(cpu)};
    if (!curlFailed) result.curl = {median(curlRates), median(curlCpu)};
    return result;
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

// The pool part: `poolFiles` names of one body of `poolBodySize` bytes.
const int poolFiles = 100;
const std::uint64_t poolBodySize = 20000000;

std::vector<std::string> poolUrls(const std::string& base) {
    std::vector<std::string> urls;
    for (int i = 0; i < poolFiles; ++i) urls.push_back(base + "/pool-" + std::to_string(i) + ".bin");
    return urls;
}

// One round of every address through a pool of its own: seconds (negative
// when an answer was not whole) and the peak resident growth meanwhile. The
// callbacks only look at the answers: what the peak shows is the pool's.
struct PoolRound {
    double seconds = -1;
    std::uint64_t peak = 0;
};

PoolRound poolRound(const std::vector<std::string>& urls) {
    HttpApplicationContext context({});
    HttpRequestsPool pool(context, urls.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t answers = 0;
    bool whole = true;
    const ResidentPeak peak;
    const auto start = Clock::now();
    for (const auto& url : urls) {
        HttpSimpleRequest request;
        request.url = url;
        pool.performRequest(request, true, [&](const HttpSimpleResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            if (response.error || response.content.size() != poolBodySize) {
                std::fprintf(stderr, "%s: %s after %zu bytes\n", response.url.c_str(),
                             response.error.message().c_str(), response.content.size());
                whole = false;
            }
            ++answers;
            changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::minutes(5),
                          [&] { return answers == urls.size(); }))
        return {};
    PoolRound round;
    round.seconds = whole ? seconds(Clock::now() - start) : -1;
    round.peak = peak.growth();
    return round;
}

// `xargs -P 100 curl` over the same addresses: seconds, negative when a
// transfer failed or was not whole.
double curlPoolRound(const std::vector<std::string>& urls) {
    ScratchFolder folder("pool-curl");
    {
        std::ofstream list(folder.file("urls"));
        for (const auto& url : urls) list << url << "\n";
    }
    const std::string command =
        "xargs -P " + std::to_string(urls.size()) + " -n 1 curl -sf -o /dev/null --cacert '" +
        TestPki::get().ca() + "' -w '%{size_download}\\n' <'" + folder.file("urls") + "' >'" +
        folder.file("sizes") + "'";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = seconds(Clock::now() - start);
    if (status != 0) return -1;
    std::ifstream sizes(folder.file("sizes"));
    int count = 0;
    for (std::uint64_t size = 0; sizes >> size; ++count)
        if (size != poolBodySize) return -1;
    return count == static_cast<int>(urls.size()) ? elapsed : -1;
}

std::string figure(double value, const char* format) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The body: varied bytes, written a mebibyte at a time.
void writeBody(const std::string& path, std::uint64_t size) {
    const std::string block = patternBytes(1 << 20);
    std::ofstream file(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(
                                     std::min<std::uint64_t>(block.size(), size - written)));
}

// The pool against curl, each scheme in three alternating rounds, from an
// nginx with a worker per processor so that the server is not the limit.
bool poolPart() {
    const TlsSites sites;
    Nginx nginx("", sites.servers(), std::max(2u, std::thread::hardware_concurrency()));
    writeBody(nginx.file("pool-0.bin"), poolBodySize);
    // Names of one file: the bodies come from the page cache.
    for (int i = 1; i < poolFiles; ++i)
        if (link(nginx.file("pool-0.bin").c_str(),
                 nginx.file("pool-" + std::to_string(i) + ".bin").c_str()) != 0)
            return false;
    const double bodies = static_cast<double>(poolFiles * poolBodySize);
    struct Scheme {
        const char* name;
        std::vector<std::string> urls;
    };
    const Scheme schemes[] = {
        {"plain HTTP", poolUrls(nginx.url(""))},
        {"TLS", poolUrls(TlsSites::url("localhost", sites.sni, ""))}};
    std::printf("\n%-18s %10s %10s %14s\n", "100 x 20 MB at once", "pool s", "curl s",
                "pool peak MB");
    bool ok = true;
    std::vector<std::pair<std::string, double>> ratios;
    std::uint64_t peak = 0;
    for (const auto& scheme : schemes) {
        std::vector<double> pool, curl;
        for (int i = 0; i < 3; ++i) {
            const PoolRound round = poolRound(scheme.urls);
            pool.push_back(round.seconds);
            peak = std::max(peak, round.peak);
            curl.push_back(curlPoolRound(scheme.urls));
        }
        const bool poolFailed = *std::min_element(pool.begin(), pool.end()) < 0;
        const bool curlFailed = *std::min_element(curl.begin(), curl.end()) < 0;
        ok = ok && !poolFailed;
        const double poolSeconds = poolFailed ? -1 : median(pool);
        const double curlSeconds = curlFailed ? -1 : median(curl);
        std::printf("%-18s %10s %10s %14.0f\n", scheme.name, figure(poolSeconds, "%.2f").c_str(),
                    figure(curlSeconds, "%.2f").c_str(), static_cast<double>(peak) / megabyte);
        ratios.emplace_back(std::string("pool 100 / curl, ") + scheme.name,
                            poolSeconds > 0 && curlSeconds > 0 ? poolSeconds / curlSeconds : -1);
    }
    std::printf("\n");
    for (const auto& ratio : ratios)
        std::printf("%-28s %s\n", ratio.first.c_str(), figure(ratio.second, "%.2f").c_str());
    std::printf("%-28s %.2f\n", "pool peak / bodies", static_cast<double>(peak) / bodies);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> parts(argv + 1, argv + argc);
    const auto wanted = [&](const char* part) { return parts.empty() || parts.count(part) != 0; };
    // The downloader traces every read; writing those lines would be the
    // figure instead of the download.
    boost::log::core::get()->set_logging_enabled(false);
    // Trusts the test CA before any TLS context is made.
    TestPki::get();
    const TlsSites sites;
    Nginx nginx("", sites.servers());
    writeBody(nginx.file("body.bin"), bodySize);
    const std::string plainUrl = nginx.url("/body.bin");
    const std::string tlsUrl = TlsSites::url("localhost", sites.sni, "/body.bin");

    bool failed = false;
    struct Scheme {
        const char* part;
        const char* name;
        const char* ratio;
        std::string url;
    };
    const Scheme schemes[] = {{"plain", "plain HTTP", "plain / curl", plainUrl},
                              {"tls", "TLS", "TLS / curl", tlsUrl}};
    std::vector<std::pair<const char*, double>> ratios;
    double cpuRatio = -1;
    bool compared = false;
    for (const auto& scheme : schemes) {
        if (!wanted(scheme.part)) continue;
        if (!compared)
            std::printf("%-18s %10s %10s %14s %14s\n", "256 MiB download", "MB/s", "curl MB/s",
                        "CPU ms/MB", "curl CPU ms/MB");
        compared = true;
        const Comparison result = compare(scheme.url);
        failed = failed || result.client.rate < 0;
        std::printf("%-18s %10s %10s %14s %14s\n", scheme.name,
                    figure(result.client.rate, "%.1f").c_str(),
                    figure(result.curl.rate, "%.1f").c_str(),
                    figure(result.client.cpuPerMegabyte, "%.3f").c_str(),
                    figure(result.curl.cpuPerMegabyte, "%.3f").c_str());
        const bool both = result.client.rate > 0 && result.curl.rate > 0;
        ratios.emplace_back(scheme.ratio, both ? result.client.rate / result.curl.rate : -1);
        if (both && result.curl.cpuPerMegabyte > 0)
            cpuRatio =
                std::max(cpuRatio, result.client.cpuPerMegabyte / result.curl.cpuPerMegabyte);
    }
    if (compared) {
        std::printf("\n");
        for (const auto& ratio : ratios)
            std::printf("%-18s %s\n", ratio.first, figure(ratio.second, "%.2f").c_str());
        std::printf("%-18s %s\n", "CPU per MB / curl", figure(cpuRatio, "%.2f").c_str());
    }

    if (wanted("throttle")) {
        std::printf("\n%-18s %10s %12s\n", "limit, MB/s", "10 s, MB/s", "deviation %");
        bool within = true;
        for (double limit : {1.0, 4.0, 16.0}) {
            const double rate = throttledRate(plainUrl, limit);
            const double deviation = 100.0 * (rate - limit) / limit;
            failed = failed || rate < 0;
            within = within && std::fabs(deviation) <= 10.0;
            std::printf("%-18.0f %10.2f %+12.1f\n", limit, rate, deviation);
        }
        std::printf("\nthrottled averages %s within 10 %% of their limits\n",
                    within ? "all" : "NOT all");
    }

    if (wanted("pool")) failed = !poolPart() || failed;
    return failed ? 1 : 0;
}
