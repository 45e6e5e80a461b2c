// What one media page of the import costs. First the reading, as the import
// does it (the session's status parse of every answer, then the page's
// stream read keeping only elements with an id), for pages of 100 000,
// 400 000 and 1 400 000 small items and a 16 MiB page of posts shaped as the
// service writes them: time per MB, and the peak resident growth over the
// page's size, the text itself included. The time per MB should hardly
// change with the size, and the peak stay within 4 times the page.
//
// Then a stop during the read of the largest of those pages: the time from
// the stop to the read's end, which must stay well under a second.
//
// Then the read's bound: answers of 60 MiB from a local misbehaving peer
// (run in a child process, so its own buffers do not count), asked for with
// a 16 MiB bound, in each way a body can come: with a Content-Length,
// chunked without end, gzip-coded, and ended by the close. Each must be
// refused while the process grows by far less than the answer.
//
//   import_page_bench
#include "corvane/http/application_context.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/request_perform.h"
#include "corvane/instagram/json_readers.h"
#include "corvane/instagram/media_page_parsers.h"
#include "corvane/instagram/status_parsers.h"
#include "instagram/ServicePages.h"
#include "support/HostilePeer.h"
#include "support/ResidentPeak.h"

#include <boost/log/core/core.hpp>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace ig = corvane::instagram;
using corvane_test::ResidentPeak;

namespace {

const double megabyte = 1e6;
const std::size_t maxPage = 16u << 20;

struct PageRead {
    double seconds = 0;
    std::uint64_t peak = 0;
    std::size_t size = 0;
    std::size_t kept = 0;
    std::size_t skipped = 0;
};

// Builds the page inside the measured span (its text counts), then reads it.
PageRead readPage(const std::function<std::string()>& makePage) {
    PageRead read;
    // Memory freed by an earlier case goes back first, or this one reuses
    // it unseen.
    ::malloc_trim(0);
    const ResidentPeak peak;
    std::string text = makePage();
    read.size = text.size();
    const auto start = std::chrono::steady_clock::now();
    ig::StatusDescription status;
    try {
        ig::parseStatusJsonText(text, status);
    } catch (const std::exception&) {
        // Above the document bound: the session reads no status.
    }
    ig::repairJsonText(text);
    std::vector<ig::InstagramElementDescription> elements;
    ig::PageInfoDescription page;
    ig::MediaPageReadOptions options;
    options.keep = [&read](ig::InstagramElementDescription& element) {
        if (!element.id.empty()) return true;
        ++read.skipped;
        return false;
    };
    ig::parseMediaJsonByType(text, ig::UserPosts, elements, page, options);
    read.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    read.kept = elements.size();
    read.peak = peak.growth();
    return read;
}

std::string smallItems(int items) {
    std::string text = corvane_test::pageHead;
    text.reserve(text.size() + 12 * static_cast<std::size_t>(items) + 16);
    for (int i = 0; i < items; ++i) text += i ? R"(,{"node":{}})" : R"({"node":{}})";
    text += corvane_test::pageTail;
    return text;
}

std::string servicePosts(std::size_t size) {
    std::string text = corvane_test::pageHead;
    text.reserve(size + 4096);
    const std::string tail = corvane_test::pageTail;
    for (int i = 0;; ++i) {
        const std::string post = (i ? "," : "") + corvane_test::servicePost(i);
        if (text.size() + post.size() + tail.size() > size) break;
        text += post;
    }
    text += tail;
    return text;
}

void printPage(const char* name, const PageRead& read) {
    std::printf("%-30s %9.2f %10.1f %10.3f %8.2f %9zu %9zu\n", name, read.size / megabyte,
                read.seconds * 1000, read.seconds * 1000 / (read.size / megabyte),
                static_cast<double>(read.peak) / read.size, read.kept, read.skipped);
}

// Stops the read of `text` once a fifth of its items went by; the seconds
// from the stop to the end of the read.
double stopDuringRead(const std::string& text, int items) {
    std::atomic<int> seen{0};
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stoppedAt;
    ig::MediaPageReadOptions options;
    options.keep = [&](ig::InstagramElementDescription&) {
        if (++seen == items / 5) {
            stoppedAt = std::chrono::steady_clock::now();
            stop = true;
        }
        return false;
    };
    options.stopped = [&stop] { return stop.load(); };
    std::vector<ig::InstagramElementDescription> elements;
    ig::PageInfoDescription page;
    try {
        ig::parseMediaJsonByType(text, ig::UserPosts, elements, page, options);
        return -1;  // never stopped
    } catch (const ig::ParseStopped&) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count();
}

// The hostile peer in a child process; its port, and a pipe whose closing
// ends it.
class PeerProcess {
public:
    PeerProcess() {
        int portPipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(stop_) != 0) std::abort();
        child_ = ::fork();
        if (child_ == 0) {
            ::close(portPipe[0]);
            ::close(stop_[1]);
            {
                corvane_test::HostilePeer peer;
                const unsigned short port = peer.port();
                if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
                char byte;
                while (::read(stop_[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(stop_[0]);
        if (::read(portPipe[0], &port_, sizeof port_) != sizeof port_) std::abort();
        ::close(portPipe[0]);
    }
    ~PeerProcess() {
        ::close(stop_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    pid_t child_ = -1;
    int stop_[2] = {-1, -1};
    unsigned short port_ = 0;
};

struct Refusal {
    boost::system::error_code error;
    std::size_t content = 0;
    std::uint64_t peak = 0;
};

Refusal fetchBounded(corvane::http::HttpApplicationContext& context, const std::string& url) {
    Refusal refusal;
    ::malloc_trim(0);
    const ResidentPeak peak;
    std::promise<void> done;
    corvane::http::HttpSimpleRequest request;
    request.url = url;
    request.maxContentSize = maxPage;
    const auto performer = corvane::http::HttpRequestPerformImpl::create(context, {}, false);
    performer->perform(request, [&](corvane::http::HttpSimpleResponse&& response) {
        {
            // Freed before the next case starts its measure.
            const corvane::http::HttpSimpleResponse taken = std::move(response);
            refusal.error = taken.error;
            refusal.content = taken.content.size();
        }
        done.set_value();
    });
    done.get_future().wait();
    refusal.peak = peak.growth();
    return refusal;
}

}  // namespace

int main() {
    boost::log::core::get()->set_logging_enabled(false);
    // Large blocks are mapped and unmapped, never kept for later, so each
    // case's peak shows its own blocks.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // One untimed read first, so the first line does not pay the start.
    readPage([] { return smallItems(100000); });
    std::printf("%-30s %9s %10s %10s %8s %9s %9s\n", "page read", "MB", "ms", "ms per MB", "x page",
                "kept", "skipped");
    for (const int items : {100000, 400000, 1400000}) {
        const std::string name = std::to_string(items) + " small items";
        printPage(name.c_str(), readPage([items] { return smallItems(items); }));
    }
    printPage("16 MiB of service posts", readPage([] { return servicePosts(maxPage); }));
    std::printf("\n%-30s %10.3f ms\n", "stop during a read, then",
                stopDuringRead(smallItems(1400000), 1400000) * 1000);

    const std::size_t answer = 60u << 20;
    const std::string size = std::to_string(answer);
    PeerProcess peer;
    corvane::http::HttpApplicationContext context({});
    std::printf("\n%-30s %12s %10s %s\n", "60 MiB answer, 16 MiB bound", "peak MiB", "body",
                "error");
    const std::pair<const char*, std::string> routes[] = {
        {"Content-Length", "/cut?length=" + size + "&send=" + size},
        {"chunked, without end", "/endless"},
        {"gzip", "/bomb?size=" + size},
        {"ended by the close", "/close-delimited?send=" + size},
    };
    for (const auto& route : routes) {
        const Refusal refusal = fetchBounded(context, peer.url(route.second));
        std::printf("%-30s %12.1f %10zu %s\n", route.first, refusal.peak / double(1 << 20),
                    refusal.content, refusal.error.message().c_str());
    }
    return 0;
}
