// What a large in-memory answer costs on its way to the caller: the peak
// resident growth of the process while a 256 MiB body comes through the
// request pool (asynchronously and synchronously) from a local nginx,
// beside the baseline of the same run, one string of the body's size
// filled once. The ratio to the baseline counts the copies made.
//
//   pool_memory_bench
//
// The content limit is raised above the body for the run. The peak is the
// kernel's VmHWM, reset before each run.
#include "corvane/http/application_context.h"
#include "corvane/http/requests_pool.h"
#include "http/DownloadTestSupport.h"
#include "support/ResidentPeak.h"
#include "support/ScratchFolder.h"

#include <boost/log/core/core.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>

using corvane::http::HttpApplicationContext;
using corvane::http::HttpRequestsPool;
using corvane::http::HttpSimpleRequest;
using corvane::http::HttpSimpleResponse;
using namespace corvane_test;

namespace {

const std::uint64_t bodySize = 256ull << 20;
const double mebibyte = 1 << 20;

// The peak resident growth while `step` runs.
template <class Step>
std::uint64_t peakGrowth(Step step) {
    const ResidentPeak peak;
    step();
    return peak.growth();
}

void writeBody(const std::string& path) {
    const std::string block = patternBytes(1 << 20);
    std::ofstream file(path, std::ios::binary);
    for (std::uint64_t written = 0; written < bodySize; written += block.size())
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The size of the body the callback saw; 0 when the request failed.
std::uint64_t throughPool(HttpRequestsPool& pool, const std::string& url, bool async) {
    std::promise<std::uint64_t> got;
    HttpSimpleRequest request;
    request.url = url;
    pool.performRequest(request, async, [&got](const HttpSimpleResponse& response) {
        got.set_value(response.error ? 0 : response.content.size());
    });
    return got.get_future().get();
}

}  // namespace

int main() {
    boost::log::core::get()->set_logging_enabled(false);
    Nginx nginx;
    writeBody(nginx.file("body.bin"));
    const std::string url = nginx.url("/body.bin");

    HttpApplicationContext context({});
    context.connectionSettings()->maxContentSize = 2 * bodySize;
    HttpRequestsPool pool(context, 4);

    const std::uint64_t baseline = peakGrowth([] {
        std::string body(bodySize, 'b');
        std::fprintf(stderr, "%c", body[bodySize / 2] == 'b' ? '\r' : '!');
    });
    std::printf("%-28s %14s %10s\n", "256 MiB answer", "peak MiB", "x body");
    std::printf("%-28s %14.0f %10.2f\n", "baseline: one string", baseline / mebibyte,
                static_cast<double>(baseline) / bodySize);
    bool failed = false;
    for (bool async : {true, false}) {
        std::uint64_t size = 0;
        const std::uint64_t growth = peakGrowth([&] { size = throughPool(pool, url, async); });
        failed = failed || size != bodySize;
        std::printf("%-28s %14.0f %10.2f\n", async ? "pool, asynchronous" : "pool, synchronous",
                    growth / mebibyte, static_cast<double>(growth) / bodySize);
    }
    return failed ? 1 : 0;
}
