// The media downloads of the import: at most five at once, the queue keys
// (one per subscription) taking turns, none started while the storage
// volume has 50,000,000 bytes or less available, none for a stopped job.
// Each task is reported exactly once and frees its slot. A media file is
// written under a temporary name and gets the photo's name only when the
// download completed and the file is a picture or video of the kind asked
// for (checkAnswer); otherwise nothing is left behind.
//
// Any thread may add tasks; reports run on the HTTP context's I/O thread,
// never under the manager's lock.
#pragma once

#include "corvane/controller.h"
#include "corvane/http/application_context.h"
#include "corvane/instagram2/photo.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace http {
class HttpDownloader;
}
class OutputStream;

namespace instagram2 {

class DiskSpaceInfo {
public:
    // Bytes available to unprivileged users on the volume of `path` (its
    // parent when `path` is no folder). Throws std::runtime_error
    // "DiskSpaceInfo::availableDiskSpaceMoreThan error for <path>\n...".
    static std::uint64_t availableDiskSpace(const std::wstring& path);
    static bool availableDiskSpaceMoreThan(const std::wstring& path, std::uint64_t bytes);
};

// What one media download may take from the service.
struct DownloadLimits {
    // Redirects followed; one more ends the download as failed.
    std::uint64_t maxRedirects = 20;
    // From the start to the last byte; then the download ends as failed.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(30);
    // The most bytes a photo's and a video's file take, counted as they
    // arrive (coded and decoded); one more ends the download and removes
    // the file.
    std::uint64_t maxPhotoBytes = std::uint64_t(64) << 20;
    std::uint64_t maxVideoBytes = std::uint64_t(2) << 30;
};

// One media download into a temporary file beside the target. Redirects are
// followed up to the limit and never from https to another scheme; a body
// shorter or longer than its Content-Length is a failure. The file holds at
// most the limits' bytes for a photo or a video, and a coded answer that
// announces its length decodes to at most maxDecodedRatio times it.
class Downloader : public boost::enable_shared_from_this<Downloader> {
public:
    // One deflate layer expands its data at most 1032 times (one 258-byte
    // match per two bits); more comes only from codings nested over each
    // other, which media files never need.
    static const std::uint64_t maxDecodedRatio = 1032;

    // `callback` gets the finish code once, on the context's I/O thread
    // (2 complete, 3 failed, 4 input/output error, 5 cancelled, 6 the
    // media host answered "not found" or "gone", 7 it refused the address,
    // 8 the answer passed the size bound: the file is removed).
    // Only the media host's own answer counts: a proxy's refusal of the
    // tunnel, or a forward proxy's answer of its own, is a failure (3).
    void start(http::HttpApplicationContext& context, const std::string& url,
               const std::string& filePath, const DownloadLimits& limits, bool video,
               const boost::function<void(int)>& callback);
    // Any thread; the download then ends with 5.
    void cancel();
    // The size bound of the download: the limits' one, or lower once the
    // answer announced its coded length. On the I/O thread after the end.
    std::uint64_t bound() const;

    struct Transfer;

private:
    boost::shared_ptr<Transfer> transfer_;
};

class DownloadManager : public boost::enable_shared_from_this<DownloadManager> {
public:
    enum State {
        Downloaded = 0,
        NoFreeSpace = 1,
        Stopped = 2,
        DownloadFailed = 3,
        DownloadError = 4,
        // The media host answered "not found" or "gone" (404, 410).
        DownloadGone = 5,
        // The media host refused the address (403): signed addresses expire.
        DownloadRefused = 6,
        // The answer is no picture or video of the kind asked for (another
        // format, an empty body, a page); the photo's refusal names it.
        NotMedia = 7
    };
    typedef boost::function<void(State, const PhotoImplPtr&)> Callback;
    // Available bytes of the volume of a path.
    typedef boost::function<std::uint64_t(const std::wstring&)> SpaceProbe;

    static const std::uint64_t requiredFreeSpace = 50000000;
    static const int maxRunning = 5;

    struct Task {
        PhotoImplPtr photo;
        Controller::ImplPtr controller;
        Callback callback;
    };

    static boost::shared_ptr<DownloadManager> create(http::HttpApplicationContext& context);
    ~DownloadManager();

    void addTask(const std::string& key, const PhotoImplPtr& photo,
                 const Controller::ImplPtr& controller, const Callback& callback);
    // Drops the waiting tasks unreported and cancels the running downloads.
    void clear();
    // clear(), then lets go of the HTTP context, whose I/O thread may then
    // end; nothing is started or reported after it.
    void shutdown();
    // Replaces the free-space probe (tests).
    void setSpaceProbe(const SpaceProbe& probe);
    // Replaces the limits of the downloads started from now on.
    void setLimits(const DownloadLimits& limits);

    // The media file's temporary name while it downloads.
    static std::string temporaryPath(const std::string& filePath);

protected:
    explicit DownloadManager(http::HttpApplicationContext& context);

private:
    void startNextTask();
    void downloadPhoto(const Task& task);
    void finishTask(const Task& task, State state, const boost::shared_ptr<Downloader>& downloader);
    void onFinish(const Task& task, const boost::weak_ptr<Downloader>& downloader, int code);
    // False once shut down.
    bool postOnIoThread(boost::function<void()> task);

    boost::mutex mutex_;
    boost::optional<http::HttpApplicationContext> context_;
    std::set<boost::shared_ptr<Downloader>> running_;
    std::vector<std::string> keys_;
    std::int64_t nextKey_ = -1;
    std::map<std::string, std::int64_t> waitingPerKey_;
    std::multimap<std::string, Task> waiting_;
    int runningCount_ = 0;
    SpaceProbe spaceProbe_;
    DownloadLimits limits_;
};

// What a completed download holds: Downloaded for a JPEG that decodes whole
// or an MP4 whose container opens with a video stream; DownloadFailed for one
// of the kind asked for that is cut or damaged (asked again); NotMedia for
// anything else. `what` names the answer when it is not kept.
struct AnswerCheck {
    DownloadManager::State state;
    std::string what;
};
AnswerCheck checkAnswer(const std::string& path, bool video);

}  // namespace instagram2
}  // namespace corvane
