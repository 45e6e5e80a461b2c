// The accounts of the import's end-to-end tests, served by the local fake of
// the service: "alice" (id 123) with three pages of posts (photos, a video,
// a video whose address only its post page gives, a sidecar), a story, two
// highlight reels, a tagged post whose id holds "../" and a profile picture;
// "bob" (id 456) with one page; a private account "hidden"; a hashtag; and
// accounts that answer 404. Media are real JPEGs and an MP4 made once per
// build with ImageMagick and ffmpeg (with a PNG and a WebP for answers of
// another format).
//
// A session is one facade over a scratch storage folder, reaching the fake
// as its proxy, signed in as "viewer" with the three extra kinds allowed; a
// recorder keeps what the callbacks of one add or update reported.
#pragma once

#include "../instagram/TestAddresses.h"
#include "../support/Eventually.h"
#include "../support/ScratchFolder.h"
#include "../support/TestData.h"
#include "FakePhotoService.h"
#include "ReceiverTestSupport.h"
#include "SQLiteTestSupport.h"
#include "corvane/instagram2/application_context.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"
#include "corvane/line_log.h"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvane_test {

namespace i2 = corvane::instagram2;

inline std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ScriptedMedia {
    std::string jpeg;
    std::string mp4;
    // Pictures of formats the import does not keep.
    std::string png;
    std::string webp;

    static ScriptedMedia make() {
        ScriptedMedia media;
        media.jpeg = readWhole(generated_file("scripted-photo.jpg",
                                              "convert -size 640x480 gradient:navy-orange {out}"));
        media.mp4 = readWhole(generated_file(
            "scripted-clip.mp4",
            "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -t 0.5 -pix_fmt yuv420p "
            "-c:v libx264 -y {out}"));
        media.png = readWhole(
            generated_file("scripted-photo.png", "convert -size 64x48 gradient:navy-orange {out}"));
        media.webp = readWhole(generated_file("scripted-photo.webp",
                                              "convert -size 64x48 gradient:navy-orange {out}"));
        return media;
    }
};

inline std::string mediaUrl(const std::string& name) {
    return "https://cdn.photos.test/media/?" + name;
}

// A node of a media page.
struct Post {
    std::string id;
    std::int64_t takenAt = 1600000000;
    enum Kind { Photo, Video, VideoWithoutUrl, Sidecar } kind = Photo;
    std::vector<std::string> children{};
    // The name of the picture a post shows ("1032" for "1032.jpg"); its id
    // when empty.
    std::string picture{};

    std::string json() const {
        std::string text = R"({"id":")" + id + R"(","shortcode":"S)" + id + R"(",)";
        const std::string time = R"("taken_at_timestamp":)" + std::to_string(takenAt);
        switch (kind) {
            case Photo:
                text += R"("__typename":"GraphImage","is_video":false,)";
                break;
            case Video:
                text += R"("__typename":"GraphVideo","is_video":true,"video_url":")" +
                        mediaUrl(id + ".mp4") + R"(",)";
                break;
            case VideoWithoutUrl:
                text += R"("__typename":"GraphVideo","is_video":true,)";
                break;
            case Sidecar: {
                text += R"("__typename":"GraphSidecar","is_video":false,)";
                text += R"("edge_sidecar_to_children":{"edges":[)";
                for (std::size_t i = 0; i < children.size(); ++i)
                    text += std::string(i ? "," : "") + R"({"node":{"id":")" + children[i] +
                            R"(","__typename":"GraphImage","is_video":false,"display_url":")" +
                            mediaUrl(children[i] + ".jpg") + R"("}})";
                text += "]},";
                break;
            }
        }
        return text + R"("display_url":")" + mediaUrl((picture.empty() ? id : picture) + ".jpg") +
               R"(",)" + time + "}";
    }
};

// A page of a user's media (edge name by kind of subscription); `count`
// is the account's number of posts, by default those of this page.
inline std::string mediaPage(const std::vector<Post>& posts, const std::string& next,
                             const std::string& edge = "edge_owner_to_timeline_media",
                             const std::string& owner = "user", int count = -1) {
    std::string text = R"({"data":{")" + owner + R"(":{")" + edge + R"(":{"count":)" +
                       std::to_string(count < 0 ? static_cast<int>(posts.size()) : count) +
                       R"(,"page_info":)";
    text += next.empty() ? R"({"has_next_page":false,"end_cursor":null})"
                         : R"({"has_next_page":true,"end_cursor":")" + next + R"("})";
    text += R"(,"edges":[)";
    for (std::size_t i = 0; i < posts.size(); ++i)
        text += std::string(i ? "," : "") + R"({"node":)" + posts[i].json() + "}";
    return text + "]}}}}";
}

inline std::string profilePage(const std::string& id, const std::string& name,
                               const std::string& fields) {
    return "<html><head></head><body><script type=\"text/javascript\">window._sharedData = " +
           std::string(R"({"entry_data":{"ProfilePage":[{"graphql":{"user":{"id":")") + id +
           R"(","username":")" + name + R"(",)" + fields + R"("profile_pic_url":")" +
           mediaUrl(name + "-pic.jpg") +
           R"(","media":{"count":7,"nodes":[]}}}}]}};</script></body></html>)";
}

// A story item; with `end` it says when it leaves the service.
inline std::string storyItem(const std::string& id, bool video = false,
                             boost::optional<std::int64_t> end = boost::none) {
    std::string item = R"({"id":")" + id +
                       R"(","__typename":"GraphStoryImage","taken_at_timestamp":1600000000,)"
                       R"("owner":{"id":"123","username":"alice"},"display_resources":[)"
                       R"({"src":")" +
                       mediaUrl(id + ".jpg") + R"(","config_width":640,"config_height":800}])";
    if (video)
        item += R"(,"video_resources":[{"src":")" + mediaUrl(id + ".mp4") +
                R"(","config_width":640,"config_height":800}])";
    if (end) item += R"(,"expiring_at_timestamp":)" + std::to_string(*end);
    return item + "}";
}

inline std::string reels(const std::vector<std::pair<std::string, std::string>>& reelItems) {
    std::string text = R"({"data":{"reels_media":[)";
    for (std::size_t i = 0; i < reelItems.size(); ++i)
        text += std::string(i ? "," : "") + R"({"id":")" + reelItems[i].first + R"(","items":[)" +
                reelItems[i].second + "]}";
    return text + "]}}";
}

// The own page of alice's post `shown`, giving its media at addresses signed
// anew ("page-1004.jpg"); it tags alice, or another user.
inline std::string postPageJson(const Post& shown, bool tagsAlice) {
    std::string node = shown.json();
    const std::string plain = "/media/?";
    for (std::size_t at = node.find(plain); at != std::string::npos;
         at = node.find(plain, at + plain.size()))
        node.insert(at + plain.size(), "page-");
    node.insert(node.size() - 1,
                std::string(R"(,"owner":{"id":"123","username":"alice"},)") +
                    R"("edge_media_to_tagged_user":{"edges":[)" +
                    (tagsAlice ? R"({"node":{"user":{"id":"123","username":"alice"}}})"
                               : R"({"node":{"user":{"id":"999","username":"zed"}}})") +
                    "]}");
    return R"({"graphql":{"shortcode_media":)" + node + "}}";
}

// What the fake serves; the tests change it between runs.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    int page2Status = 200;
    // Names of media answered 404.
    std::set<std::string> missing;
    // Media answers wait until released (bounded), so downloads stay in
    // flight.
    bool holdMedia = false;
    int mediaStarted = 0;
    // Page 2 of alice answers 429 (the request executor then waits).
    bool page2TooMany = false;
    bool page2Asked = false;
    // What the post pages name as owner, by shortcode.
    std::map<std::string, std::string> postOwner;
    // Odd answers to media downloads, by name ("1001.jpg"): a status, a
    // redirect to the same address, a redirect to plain http, an HTML page
    // with 200.
    std::map<std::string, int> mediaStatus;
    std::set<std::string> selfRedirect;
    std::set<std::string> downgrade;
    std::set<std::string> htmlBody;
    // Thumbnails of these names come with 9 MiB behind the picture.
    std::set<std::string> hugeThumbnail;
    // Thumbnail requests of these names wait until the name is erased
    // (bounded); heldThumbnail tells that one is waiting.
    std::set<std::string> holdThumbnail;
    bool heldThumbnail = false;
    // Page c2 of alice names itself as the next page again.
    bool repeatCursor = false;
    // Posts (by id) whose own page answers "not found", as a deleted post's
    // does; whether the tagged post's own page no longer tags alice.
    std::set<std::string> deletedPosts;
    bool untagged = false;
    // When set, the photos the post page of 1003 lists, in this order;
    // otherwise that page asks to log in.
    std::vector<std::string> sidecarChildren;
    // When the story of alice says it ends.
    boost::optional<std::int64_t> storyEnd;
    // Page 1 of alice also holds posts whose id is missing or a number.
    bool idlessPosts = false;
    // A media name ("1004.jpg") whose address every listing gives signed
    // anew ("1004.jpg&sig=2", or "sig=2&1004.jpg" with the signature in
    // front).
    std::string resigned;
    bool signInFront = false;
    // Answers tried before the scripted ones, when set: for a media name
    // (thumbnail or not) and for a GraphQL call. Nothing falls through.
    std::function<boost::optional<FakeResponse>(const std::string&, bool)> mediaAnswer;
    std::function<boost::optional<FakeResponse>(const GraphQlCall&)> pageAnswer;

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holdMedia = false;
        changed.notify_all();
    }
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        // Bounds a hang, not a pace: a loaded two-processor machine takes
        // tens of seconds over the first pages of sanitized imports.
        return changed.wait_for(lock, std::chrono::seconds(60), condition);
    }
};

inline std::vector<Post> alicePage(int page) {
    switch (page) {
        case 1:
            return {{"1001", 1600000300, Post::Photo, {}},
                    {"1002", 1600000200, Post::Video, {}},
                    {"1003", 1600000100, Post::Sidecar, {"1031", "1032"}}};
        case 2:
            return {{"1004", 1500000300, Post::Photo, {}},
                    {"1005", 1500000200, Post::VideoWithoutUrl, {}}};
        default:
            return {{"1006", 1400000000, Post::Photo, {}}};
    }
}

// The posts of alice, over her three pages.
const int kAlicePosts = 6;

// Page `page` of alice, announcing `next`.
inline std::string alicePageJson(int page, const std::string& next) {
    return mediaPage(alicePage(page), next, "edge_owner_to_timeline_media", "user", kAlicePosts);
}

// The photo rows of a whole import of alice.
inline const std::vector<std::string> kAliceRows = {
    "1001_123", "1002_123",  "1003_123",         "1004_123", "1005_123", "1006_123",
    "1032_123", "../t1_123", "alice_profilepic", "hi1_123",  "hi2_123",  "s1_123"};

// Installs the scripted accounts on `service`.
inline void installScript(FakePhotoService& service, const std::shared_ptr<Script>& script,
                          const std::shared_ptr<const ScriptedMedia>& media) {
    const auto page = [](const std::string& id, const std::string& name,
                         const std::string& fields) {
        return
            [=](const FakeRequest&) { return FakeResponse::html(profilePage(id, name, fields)); };
    };
    service.handle("/alice/", page("123", "alice", R"("is_private":false,)"));
    service.handle("/bob/", page("456", "bob", R"("is_private":false,)"));
    service.handle("/newname/", page("777", "newname", R"("is_private":false,)"));
    // alice under the name she took later: the same account id.
    service.handle("/alicia/", page("123", "alicia", R"("is_private":false,)"));
    service.handle("/hidden/",
                   page("888", "hidden", R"("is_private":true,"followed_by_viewer":false,)"));
    // A page without the account's data, whose text must stay out of the
    // log.
    service.handle("/bare/", [](const FakeRequest&) {
        return FakeResponse::html("<html>secret-token</html>");
    });
    service.handle("/media/", [script, media](const FakeRequest& request) {
        const std::string name = request.target.substr(request.target.find('?') + 1);
        {
            std::unique_lock<std::mutex> lock(script->mutex);
            // Thumbnails come as page requests, with a language; media
            // files through the download manager, without.
            const bool thumbnail = request.hasHeader("Accept-Language");
            if (script->mediaAnswer)
                if (auto answer = script->mediaAnswer(name, thumbnail)) return *answer;
            if (!thumbnail) {
                ++script->mediaStarted;
                script->changed.notify_all();
                script->changed.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return !script->holdMedia; });
            }
            if (script->missing.count(name)) return FakeResponse::html("gone", 404);
            if (thumbnail && script->holdThumbnail.count(name)) {
                script->heldThumbnail = true;
                script->changed.notify_all();
                script->changed.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return !script->holdThumbnail.count(name); });
            }
            if (thumbnail && script->hugeThumbnail.count(name)) {
                FakeResponse response;
                response.body = media->jpeg + std::string(9 << 20, 'x');
                return response;
            }
            if (!thumbnail) {
                const auto status = script->mediaStatus.find(name);
                if (status != script->mediaStatus.end())
                    return FakeResponse::html("no", status->second);
                if (script->selfRedirect.count(name))
                    return FakeResponse::html("", 302).header("Location", mediaUrl(name));
                if (script->downgrade.count(name))
                    return FakeResponse::html("", 302).header(
                        "Location", "http://cdn.photos.test/media/?" + name);
                if (script->htmlBody.count(name))
                    return FakeResponse::html("<html><body>Please sign in</body></html>");
            }
        }
        FakeResponse response;
        response.body = name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0
                            ? media->mp4
                            : media->jpeg;
        return response;
    });
    const auto post = [script](const std::string& shortcode, const std::string& id,
                               const std::string& ownerId) {
        return [=](const FakeRequest&) {
            std::string owner;
            {
                std::lock_guard<std::mutex> lock(script->mutex);
                const auto found = script->postOwner.find(shortcode);
                owner = found == script->postOwner.end() ? "alice" : found->second;
            }
            return FakeResponse::json(
                R"({"graphql":{"shortcode_media":{"id":")" + id + R"(","shortcode":")" + shortcode +
                R"(","is_video":true,"video_url":")" + mediaUrl(id + ".mp4") +
                R"(","owner":{"id":")" + ownerId + R"(","username":")" + owner + R"("}}}})");
        };
    };
    service.handle("/p/S1005/", post("S1005", "1005", "123"));
    // The other posts' own pages, which give their media at addresses signed
    // anew ("page-1004.jpg"); the tagged post's page tags alice.
    const auto postPage = [script](const Post& shown, bool tagged) {
        return [=](const FakeRequest&) {
            bool tags = tagged;
            {
                std::lock_guard<std::mutex> lock(script->mutex);
                if (script->deletedPosts.count(shown.id))
                    return FakeResponse::html("<html>Page not found</html>", 404);
                tags = tags && !script->untagged;
            }
            return FakeResponse::json(postPageJson(shown, tags));
        };
    };
    for (int page = 1; page <= 3; ++page)
        for (const Post& shown : alicePage(page))
            if (shown.kind == Post::Photo || shown.kind == Post::Video)
                service.handle("/p/S" + shown.id + "/", postPage(shown, false));
    service.handle("/p/S../t1/", postPage({"../t1", 1600000000, Post::Photo, {}}, true));
    // The sidecar's post page asks to log in, unless the script names its
    // photos.
    service.handle("/p/S1003/", [script](const FakeRequest&) {
        std::vector<std::string> children;
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            children = script->sidecarChildren;
        }
        if (!children.empty())
            return FakeResponse::json(
                postPageJson({"1003", 1600000100, Post::Sidecar, children}, false));
        return FakeResponse::html("<html><body>Log in</body></html>");
    });
    service.handle("/p/OLD1/", post("OLD1", "501", "777"));
    service.handle("/p/OLD2/", post("OLD2", "502", "777"));
    const auto graphQl = [script](const FakeRequest& request) {
        const GraphQlCall call = graphQlCall(request.target);
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            if (script->pageAnswer)
                if (auto answer = script->pageAnswer(call)) return *answer;
        }
        const auto has = [&call](const std::string& part) {
            return call.variables.find(part) != std::string::npos;
        };
        if (call.queryId == kAllRelsQuery && !has(R"("user_id":"123")"))
            return FakeResponse::json(R"({"data":{"user":{"edge_highlight_reels":{"edges":[]}}}})");
        if (call.queryId == kAllRelsQuery)
            return FakeResponse::json(
                R"({"data":{"user":{"edge_highlight_reels":{"edges":[)"
                R"({"node":{"id":"h1","title":"Sea"}},{"node":{"id":"h2","title":"Hills"}}]}}}})");
        if (call.queryId == kRelsContentQuery) {
            if (has(R"("reel_ids":["123"])")) {
                std::lock_guard<std::mutex> lock(script->mutex);
                return FakeResponse::json(
                    reels({{"123", storyItem("s1", false, script->storyEnd)}}));
            }
            if (has(R"("highlight_reel_ids":["h1","h2"])"))
                return FakeResponse::json(
                    reels({{"h1", storyItem("hi1")}, {"h2", storyItem("hi2", true)}}));
            return FakeResponse::json(reels({}));
        }
        if (call.queryId == kTaggedQuery) {
            if (!has(R"("id":"123")"))
                return FakeResponse::json(mediaPage({}, "", "edge_user_to_photos_of_you"));
            return FakeResponse::json(mediaPage({{"../t1", 1600000000, Post::Photo, {}}}, "",
                                                "edge_user_to_photos_of_you"));
        }
        if (has(R"("tag_name":"sunset")"))
            return FakeResponse::json(mediaPage({{"7001", 1600000000, Post::Photo, {}}}, "",
                                                "edge_hashtag_to_media", "hashtag"));
        if (has(R"("id":"456")"))
            return FakeResponse::json(mediaPage(
                {{"4001", 1600000000, Post::Photo, {}}, {"4002", 1600000000, Post::Photo, {}}},
                ""));
        if (has(R"("id":"777")"))
            return FakeResponse::json(mediaPage({{"7771", 1600000000, Post::Photo, {}}}, ""));
        if (has(R"("id":"888")")) return FakeResponse::json(mediaPage({}, ""));
        if (!has(R"("id":"123")")) return FakeResponse::json("{}", 404);
        if (has(R"("after":"c3")")) return FakeResponse::json(alicePageJson(3, ""));
        if (has(R"("after":"c2")")) {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->page2Asked = true;
            script->changed.notify_all();
            if (script->page2TooMany) return FakeResponse::json("{}", 429);
            if (script->page2Status != 200) return FakeResponse::json("{}", script->page2Status);
            return FakeResponse::json(alicePageJson(2, script->repeatCursor ? "c2" : "c3"));
        }
        std::string first = alicePageJson(1, "c2");
        std::lock_guard<std::mutex> lock(script->mutex);
        if (script->idlessPosts) {
            const std::string edges = R"("edges":[)";
            first.insert(first.find(edges) + edges.size(),
                         R"({"node":{"shortcode":"NOID","__typename":"GraphImage",)"
                         R"("is_video":false,"display_url":")" +
                             mediaUrl("noid.jpg") +
                             R"(","taken_at_timestamp":1600000250}},)"
                             R"({"node":{"id":1009,"shortcode":"NUM","__typename":"GraphImage",)"
                             R"("is_video":false,"display_url":")" +
                             mediaUrl("num.jpg") + R"(","taken_at_timestamp":1600000240}},)");
        }
        return FakeResponse::json(first);
    };
    service.handle("/graphql/query/", [script, graphQl](const FakeRequest& request) {
        FakeResponse response = graphQl(request);
        std::string name;
        bool inFront = false;
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            name = script->resigned;
            inFront = script->signInFront;
        }
        if (name.empty()) return response;
        const std::string stored = mediaUrl(name) + "\"";
        const std::string fresh = mediaUrl(inFront ? "sig=2&" + name : name + "&sig=2") + "\"";
        for (std::size_t at = response.body.find(stored); at != std::string::npos;
             at = response.body.find(stored, at + fresh.size()))
            response.body.replace(at, stored.size(), fresh);
        return response;
    });
}

// What the callbacks of one add or update reported.
class Recorder {
public:
    i2::ApplicationContext::LoadUserCallback callbacks() {
        const std::shared_ptr<State> state = state_;
        i2::ApplicationContext::LoadUserCallback c;
        c.subscription = [state](const boost::shared_ptr<const i2::Subscription>& s) {
            state->add("subscription:" + std::to_string(s->isInitialized()) + ":" +
                       s->displayName());
            std::lock_guard<std::mutex> lock(state->mutex);
            state->subscription = boost::const_pointer_cast<i2::Subscription>(s);
        };
        c.photo = [state](const boost::shared_ptr<const i2::Photo>& p) {
            state->add("photo:" + p->element().id);
        };
        c.finish = [state](i2::ApplicationContext::ErrorCode code) {
            state->add("finish:" + std::to_string(static_cast<int>(code)));
            std::lock_guard<std::mutex> lock(state->mutex);
            state->finishes.push_back(code);
            state->changed.notify_all();
        };
        c.photoAdded = [state](const boost::shared_ptr<const i2::Photo>& p, int) {
            state->add("added:" + p->element().id);
        };
        c.queryResolved = [state](const std::string& text, bool isPrivate) {
            state->add("resolved:" + text + ":" + std::to_string(isPrivate));
        };
        c.photoProgress = [state](const boost::shared_ptr<const i2::Photo>& p, double) {
            state->add("profile:" + p->element().id);
        };
        return c;
    }

    // The first finish code, or -1 when none came within the bound. The
    // bound catches a run that never ends; it is no speed check: under
    // ThreadSanitizer, beside a dozen other tests on two processors, an import
    // of a hundred photos (each a TLS connection of its own) takes minutes.
    int waitFinish(std::chrono::seconds bound = std::chrono::seconds(300)) const {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (!state_->changed.wait_for(lock, bound, [this] { return !state_->finishes.empty(); }))
            return -1;
        return state_->finishes.front();
    }
    std::size_t finishCount() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->finishes.size();
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->events;
    }
    i2::SubscriptionPtr subscription() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->subscription;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events;
        std::vector<int> finishes;
        i2::SubscriptionPtr subscription;
        void add(const std::string& event) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A facade over `folder` logging into `folder`/core.log, reaching the fake
// on `proxyPort` as its proxy, signed in as "viewer" with the extra kinds
// allowed.
inline boost::shared_ptr<i2::ApplicationContext> importFacade(
    const boost::filesystem::path& folder, unsigned short proxyPort,
    boost::weak_ptr<corvane::Log>* log = nullptr) {
    i2::PicloomCoreSettings settings;
    settings.logger = boost::make_shared<corvane::Log>((folder / "core.log").wstring());
    if (log) *log = settings.logger;
    const auto facade = i2::ApplicationContext::create(folder.wstring(), false, settings);
    auto connection = facade->httpContext().connectionSettings();
    connection->proxy.address = "127.0.0.1";
    connection->proxy.port = std::to_string(proxyPort);
    connection->proxy.enabled = true;
    facade->setUserName("viewer");
    facade->setSession("session-1");
    facade->setAllowedContentTypes({0, 1, 2});
    return facade;
}

// One facade over a scratch storage folder, reaching the fake as its proxy.
class ImportSession {
public:
    explicit ImportSession(const FakePhotoService& service) : port_(service.proxyPort()) {
        reopen();
    }
    ~ImportSession() { close(); }

    // A new facade over the same folder, as at the program's next start
    // (after close()); the folder spelled as `spelled` when given.
    void reopen(const boost::filesystem::path& spelled = boost::filesystem::path()) {
        facade = importFacade(spelled.empty() ? folder.folder() : spelled, port_, &log_);
    }

    // Loads (and creates) the database; the stored subscriptions by query.
    bool load() {
        auto done = std::make_shared<std::promise<int>>();
        auto handles = std::make_shared<std::vector<i2::SubscriptionPtr>>();
        i2::ApplicationContext::LoadFolderCallback callback;
        callback.user =
            [handles](const boost::shared_ptr<const i2::ApplicationContext::UserHandle>& handle) {
                handles->push_back(handle->subscription());
            };
        callback.finish = [done](i2::ApplicationContext::ErrorCode code) {
            done->set_value(static_cast<int>(code));
        };
        facade->load(callback);
        auto future = done->get_future();
        if (future.wait_for(corvane_test::kRequestWaitBound) != std::future_status::ready)
            return false;
        loaded = *handles;
        return future.get() == 0;
    }
    i2::SubscriptionPtr loadedSubscription(const std::string& query) const {
        for (const auto& s : loaded)
            if (s->query() == query) return s;
        return nullptr;
    }

    std::string dataBaseFile() const { return folder.file(".picloom.sqlite"); }
    // Column 0 of each row of a query on the database file; only once the
    // session is closed, as the import holds the file exclusively.
    std::string sql(const std::string& query) const {
        return column0(sq::Connection::open(dataBaseFile(), sq::ReadWrite), query);
    }
    std::string logText() const { return readWhole(folder.file("core.log")); }
    std::string path(const std::string& relative) const { return folder.file(relative); }

    // Lets go of the facade and waits until the core is gone: after that no
    // callback can come any more.
    bool close() {
        facade.reset();
        return eventually([this] { return log_.expired(); });
    }

    ScratchFolder folder{"import-road"};
    boost::shared_ptr<i2::ApplicationContext> facade;
    std::vector<i2::SubscriptionPtr> loaded;

private:
    unsigned short port_;
    boost::weak_ptr<corvane::Log> log_;
};

// The comma-separated rows of ImportSession::sql, sorted.
inline std::vector<std::string> sortedRows(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    std::istringstream in(text);
    while (std::getline(in, row, ',')) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

inline i2::SubscriptionImplPtr impl(const i2::SubscriptionPtr& subscription) {
    return boost::dynamic_pointer_cast<i2::SubscriptionImpl>(subscription);
}

// Filters with every kind on.
inline i2::SubscriptionFilters allKinds() {
    i2::SubscriptionFilters filters;
    filters.downloadTaggedPosts = 1;
    return filters;
}

// One suite's fake, media and script.
class ScriptedServiceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        domain = new TestDomainAddresses;
        service = new FakePhotoService;
        media = std::make_shared<const ScriptedMedia>(ScriptedMedia::make());
    }
    static void TearDownTestSuite() {
        delete service;
        delete domain;
        service = nullptr;
        domain = nullptr;
        media.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(media->jpeg.empty());
        ASSERT_FALSE(media->mp4.empty());
        ASSERT_FALSE(media->png.empty());
        ASSERT_FALSE(media->webp.empty());
        service->clearLog();
        installScript(*service, script, media);
    }
    void TearDown() override { script->release(); }

    // The cursors of the account's media pages in the order they were asked
    // for ("first" for the first page).
    std::vector<std::string> mediaPageCursors() const {
        std::vector<std::string> cursors;
        for (const auto& request : service->requests("/graphql/query/")) {
            const GraphQlCall call = graphQlCall(request.target);
            if (call.variables.find(R"("id":"123","first":12)") == std::string::npos ||
                call.queryId == kTaggedQuery)
                continue;
            const std::size_t after = call.variables.find(R"("after":")");
            cursors.push_back(after == std::string::npos ? std::string("first")
                                                         : call.variables.substr(after + 9, 2));
        }
        return cursors;
    }

    static TestDomainAddresses* domain;
    static FakePhotoService* service;
    static std::shared_ptr<const ScriptedMedia> media;
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

inline TestDomainAddresses* ScriptedServiceFixture::domain = nullptr;
inline FakePhotoService* ScriptedServiceFixture::service = nullptr;
inline std::shared_ptr<const ScriptedMedia> ScriptedServiceFixture::media;

}  // namespace corvane_test
