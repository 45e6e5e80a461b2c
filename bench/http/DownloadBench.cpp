// The single downloader against a local nginx: the rate of a 256 MiB
// download over plain HTTP and over TLS beside curl's rate for the same
// download, the processor time each spends per megabyte, and how close a
// throttled download stays to the bandwidth limit of 1, 4 and 16 MB/s over
// ten seconds.
//
//   download_bench [plain] [tls] [throttle]
//
// With no argument every part runs. Each rate is the median of three
// rounds that alternate between the client and curl; the processor time is
// user plus system time: the process's own counters around the client's
// download, curl's as wait4 reports it for the curl process (so it
// includes curl's start).
// The lines "plain / curl", "TLS / curl" and "CPU per MB / curl" (the
// larger of the two schemes' ratios) end with their figure.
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
#include <fstream>
#include <set>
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

// Medians of three rounds each, client and curl taking turns.
struct Comparison {
    Round client;
    Round curl;
};

Comparison compare(const std::string& url) {
    std::vector<double> rates, cpu, curlRates, curlCpu;
    for (int i = 0; i < 3; ++i) {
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

std::string figure(double value, const char* format) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The body: varied bytes, written a mebibyte at a time.
void writeBody(const std::string& path) {
    const std::string block = patternBytes(1 << 20);
    std::ofstream file(path, std::ios::binary);
    for (std::uint64_t written = 0; written < bodySize; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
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
    writeBody(nginx.file("body.bin"));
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

    if (!wanted("throttle")) return failed ? 1 : 0;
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
    return failed ? 1 : 0;
}
