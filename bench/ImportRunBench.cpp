// A whole import of a large account of the local fake of the photo service:
// the first run (every page read, every thumbnail and photo fetched and
// stored) and an update right after it, when nothing is new (the first page
// read, its posts found stored, the walk ends). The fake serves pages of the
// size the import asks for, each post a small real JPEG.
//
//   import_run_bench [posts]      (10000 by default)
//
// The fake runs in the same process over TLS through its proxy; its work is
// part of the figures, as a real service's latency would be.
#include "corvane/instagram2/application_context.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/line_log.h"
#include "instagram/TestAddresses.h"
#include "instagram2/ReceiverTestSupport.h"
#include "support/ScratchFolder.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace i2 = corvane::instagram2;
using namespace corvane_test;

namespace {

// The profile page gives this id and the query handler looks for it in the variables, so both must
// use the same value or every page of posts answers 404.
const std::string kAccountId = "9001";
// Time of post 0 in seconds. Each later index is 60 seconds older, so post 5 is dated 1599999700.
const std::int64_t kNewest = 1600000000;

// Yields an empty string when the file cannot be opened, which main takes as a missing picture.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The path is /media/ for every name, so one handler serves them all, while the query part keeps
// each URL distinct.
std::string mediaUrl(const std::string& name) {
    return "https://cdn.photos.test/media/?" + name;
}

// Index 0 becomes id 100000 and shortcode B100000. Ids rise as the dates fall, and no two indexes
// share one.
std::string post(int index) {
    const std::string id = std::to_string(100000 + index);
    return R"({"node":{"id":")" + id + R"(","shortcode":"B)" + id +
           R"(","__typename":"GraphImage","is_video":false,"display_url":")" +
           mediaUrl(id + ".jpg") +
           R"(","edge_media_to_caption":{"edges":[{"node":{"text":)"
           R"("photo )" +
           id + R"("}}]},"taken_at_timestamp":)" + std::to_string(kNewest - index * 60) + "}}";
}

// Posts [first, first + count) of `total`, newest first; the cursor of a
// page is the index of its first post.
std::string mediaPage(int first, int count, int total) {
    // Cuts the last page short: first 24, count 12, total 30 gives end 30. A first at or past
    // total gives no posts and no next page.
    const int end = std::min(first + count, total);
    std::string text = R"({"data":{"user":{"edge_owner_to_timeline_media":{"count":)" +
                       std::to_string(total) + R"(,"page_info":)";
    // The cursor is a number in quotes, which comes back as "after". With 30 posts in pages of 12
    // the cursors are "12" and "24", then null.
    text += end < total ? R"({"has_next_page":true,"end_cursor":")" + std::to_string(end) + R"("})"
                        : std::string(R"({"has_next_page":false,"end_cursor":null})");
    text += R"(,"edges":[)";
    for (int i = first; i < end; ++i) text += (i > first ? "," : "") + post(i);
    return text + "]}}}}";
}

// A number member of the variables text, or `fallback`.
int variable(const std::string& variables, const std::string& name, int fallback) {
    // The quotes and colon keep the name from matching inside a longer one. The value must follow
    // the colon without a space if it is quoted.
    const std::string key = "\"" + name + "\":";
    std::size_t at = variables.find(key);
    if (at == std::string::npos) return fallback;
    at += key.size();
    // Skips the opening quote, so "after":"24" and "after":24 both give 24. A null gives 0, not
    // the fallback, which for a cursor is the first page.
    if (at < variables.size() && variables[at] == '"') ++at;
    return std::atoi(variables.c_str() + at);
}

void serveAccount(FakePhotoService& service, int total, const std::string& jpeg) {
    // The node list in the page is empty, so posts come only through the query handler below.
    service.handle("/bench/", [](const FakeRequest&) {
        return FakeResponse::html(
            R"(<html><body><script type="text/javascript">window._sharedData = )"
            R"({"entry_data":{"ProfilePage":[{"graphql":{"user":{"id":")" +
            kAccountId + R"(","username":"bench","is_private":false,"profile_pic_url":")" +
            mediaUrl("bench-pic.jpg") +
            R"(","media":{"count":1,"nodes":[]}}}}]}};</script></body></html>)");
    });
    // The handlers run after this function has returned, so they hold total and jpeg by value.
    service.handle("/graphql/query/", [total](const FakeRequest& request) {
        const std::string variables = graphQlCall(request.target).variables;
        if (variables.find("\"id\":\"" + kAccountId + "\"") == std::string::npos)
            return FakeResponse::json("{}", 404);
        // A page size of 0 would give a cursor equal to its own start, and the walk would never
        // advance; hence at least 1.
        return FakeResponse::json(mediaPage(variable(variables, "after", 0),
                                            std::max(1, variable(variables, "first", 12)), total));
    });
    service.handle("/media/", [jpeg](const FakeRequest&) {
        FakeResponse response;
        response.headers.emplace_back("Content-Type", "image/jpeg");
        response.body = jpeg;
        return response;
    });
}

// The defaults describe a run that never finished: code -1 fails the check in main, and the
// subscription stays null.
struct Run {
    double seconds = 0;
    int code = -1;
    int photos = 0;
    i2::SubscriptionPtr subscription;
};

// Hands the callbacks to start, then blocks until finish delivers its code through the promise.
template <class Start>
Run timed(Start start) {
    // The state is shared with the callbacks, not kept on the stack, because after a timeout they
    // may still be called when this function has returned.
    auto finished = std::make_shared<std::promise<int>>();
    auto photos = std::make_shared<std::atomic<int>>(0);
    auto subscription = std::make_shared<i2::SubscriptionPtr>();
    auto mutex = std::make_shared<std::mutex>();
    i2::ApplicationContext::LoadUserCallback callbacks;
    callbacks.subscription = [subscription,
                              mutex](const boost::shared_ptr<const i2::Subscription>& s) {
        // If called more than once, the last subscription wins. The const is cast away because Run
        // keeps the pointer that the update is started with.
        std::lock_guard<std::mutex> lock(*mutex);
        *subscription = boost::const_pointer_cast<i2::Subscription>(s);
    };
    callbacks.photo = [photos](const boost::shared_ptr<const i2::Photo>&) { ++*photos; };
    // Must come only once per run: a second set_value on the same promise throws.
    callbacks.finish = [finished](i2::ApplicationContext::ErrorCode code) {
        finished->set_value(static_cast<int>(code));
    };
    // Taken before start, so work done on the calling thread counts too.
    const auto began = std::chrono::steady_clock::now();
    start(callbacks);
    Run run;
    auto future = finished->get_future();
    if (future.wait_for(std::chrono::minutes(30)) != std::future_status::ready) return run;
    run.code = future.get();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.photos = *photos;
    std::lock_guard<std::mutex> lock(*mutex);
    run.subscription = *subscription;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    ScratchFolder folder("import-run-bench");
    const std::string picture = folder.file("photo.jpg");
    if (std::system(("convert -size 320x240 gradient:navy-orange " + picture).c_str()) != 0 ||
        readFile(picture).empty()) {
        std::fprintf(stderr, "import_run_bench: ImageMagick's convert made no picture\n");
        return 1;
    }
    TestDomainAddresses domain;
    FakePhotoService service;
    serveAccount(service, total, readFile(picture));

    // Storage is declared before the facade, so on every return the facade is destroyed first,
    // while its folder still exists.
    auto run = [&]() -> int {
        ScratchFolder storage("import-run-storage");
        i2::PicloomCoreSettings settings;
        settings.logger = boost::make_shared<corvane::Log>(
            boost::filesystem::path(storage.file("core.log")).wstring());
        boost::shared_ptr<i2::ApplicationContext> facade =
            i2::ApplicationContext::create(storage.folder().wstring(), false, settings);
        auto connection = facade->httpContext().connectionSettings();
        connection->proxy.address = "127.0.0.1";
        connection->proxy.port = std::to_string(service.proxyPort());
        connection->proxy.enabled = true;
        facade->setUserName("viewer");
        facade->setSession("session-1");

        // Can be a local captured by reference, because get() below waits without a limit until
        // finish has set it.
        std::promise<int> loaded;
        i2::ApplicationContext::LoadFolderCallback load;
        load.finish = [&loaded](i2::ApplicationContext::ErrorCode code) {
            loaded.set_value(static_cast<int>(code));
        };
        facade->load(load);
        if (loaded.get_future().get() != 0) {
            std::fprintf(stderr, "import_run_bench: the database did not load\n");
            return 1;
        }
        i2::SubscriptionFilters filters;
        filters.downloadStories = 0;
        filters.downloadHighlights = 0;
        Run first = timed([&](const i2::ApplicationContext::LoadUserCallback& callbacks) {
            facade->addSubscription("bench", filters, callbacks);
        });
        std::printf("first run:          %8.2f s  code %d, %d photos (%d posts)\n", first.seconds,
                    first.code, first.photos, total);
        if (!first.subscription) return 1;
        // The request list covers both runs, so the earlier size is subtracted: 834 before and 835
        // after prints 1 page.
        const std::size_t pagesBefore = service.requests("/graphql/query/").size();
        Run update = timed([&](const i2::ApplicationContext::LoadUserCallback& callbacks) {
            facade->updateSubscription(first.subscription, callbacks);
        });
        std::printf("nothing-new update: %8.3f s  code %d, %d photos, %zu page(s) read\n",
                    update.seconds, update.code, update.photos,
                    service.requests("/graphql/query/").size() - pagesBefore);
        std::fflush(stdout);
        // Only the two codes decide the exit status; photo and page counts are just printed.
        const bool passed = first.code == 0 && update.code == 0;
        // The stored account goes before the import it belongs to.
        first.subscription.reset();
        update.subscription.reset();
        facade.reset();
        return passed ? 0 : 1;
    };
    return run();
}
