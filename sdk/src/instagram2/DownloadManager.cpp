// The photo download manager, its downloader and the free-space test.
#include "corvane/instagram2/download_manager.h"

#include "corvane/http/downloader.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/headers.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/request_perform.h"
#include "corvane/make_shared_helper.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace corvane {
namespace instagram2 {

std::uint64_t DiskSpaceInfo::availableDiskSpace(const std::wstring& path) {
    try {
        boost::filesystem::path folder(path);
        if (!boost::filesystem::is_directory(folder)) folder = folder.parent_path();
        return boost::filesystem::space(folder).available;
    } catch (...) {
        throw std::runtime_error("DiskSpaceInfo::availableDiskSpaceMoreThan error for " +
                                 to_utf8(path) + "\n" +
                                 boost::current_exception_diagnostic_information());
    }
}

bool DiskSpaceInfo::availableDiskSpaceMoreThan(const std::wstring& path, std::uint64_t bytes) {
    return availableDiskSpace(path) > bytes;
}

namespace {

// Counts the bytes that reach the file, to hold the body to its length.
class CountingStream : public OutputStream {
public:
    explicit CountingStream(boost::shared_ptr<OutputStream> inner) : inner_(std::move(inner)) {}
    std::size_t write(std::size_t size, const char* data) override {
        const std::size_t taken = inner_->write(size, data);
        written_ += taken;
        return taken;
    }
    void close() override { inner_->close(); }
    void flush() override { inner_->flush(); }
    std::uint64_t written() const { return written_; }

private:
    boost::shared_ptr<OutputStream> inner_;
    std::atomic<std::uint64_t> written_{0};
};

// Whether a file starts as its kind does: a JPEG with FF D8 FF, an MP4 with
// its "ftyp" box.
bool hasMediaSignature(const std::string& path, bool video) {
    std::ifstream file(path, std::ios::binary);
    char head[8] = {};
    file.read(head, sizeof head);
    const std::streamsize read = file.gcount();
    if (video) return read >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
    return read >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
           static_cast<unsigned char>(head[1]) == 0xD8 &&
           static_cast<unsigned char>(head[2]) == 0xFF;
}

}  // namespace

bool isWholeJpeg(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t mark[2] = {};
    const auto next = [&file](std::uint8_t& byte) {
        const int c = file.get();
        if (c == std::char_traits<char>::eof()) return false;
        byte = static_cast<std::uint8_t>(c);
        return true;
    };
    if (!next(mark[0]) || !next(mark[1]) || mark[0] != 0xFF || mark[1] != 0xD8) return false;
    // Marker segments up to the first scan, then the entropy-coded data up
    // to the end-of-image marker (FF D9); anything after it is tolerated.
    for (;;) {
        std::uint8_t byte = 0;
        if (!next(byte)) return false;
        if (byte != 0xFF) return false;
        std::uint8_t marker = 0;
        do {
            if (!next(marker)) return false;
        } while (marker == 0xFF);
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        std::uint8_t size[2] = {};
        if (!next(size[0]) || !next(size[1])) return false;
        const int length = size[0] * 256 + size[1];
        if (length < 2) return false;
        file.seekg(length - 2, std::ios::cur);
        if (!file) return false;
        if (marker != 0xDA) continue;
        // Scan data: FF 00 is a data byte and FF D0..D7 a restart marker;
        // any other marker ends the scan (FF D9 the image).
        for (;;) {
            if (!next(byte)) return false;
            if (byte != 0xFF) continue;
            do {
                if (!next(marker)) return false;
            } while (marker == 0xFF);
            if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            if (marker == 0xD9) return true;
            // A marker between scans (progressive pictures): its segment.
            if (!next(size[0]) || !next(size[1])) return false;
            const int between = size[0] * 256 + size[1];
            if (between < 2) return false;
            file.seekg(between - 2, std::ios::cur);
            if (!file) return false;
            if (marker != 0xDA) break;
        }
    }
}

namespace {

std::string schemeOf(const std::string& url) {
    const std::size_t end = url.find("://");
    return end == std::string::npos ? std::string()
                                    : boost::algorithm::to_lower_copy(url.substr(0, end));
}

}  // namespace

// The state of one download; its events and its timer run on the context's
// I/O thread, cancel on any.
struct Downloader::Transfer {
    bool onEvent(http::HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
        switch (event) {
            case http::HttpDownloaderEvent::Redirect: {
                const auto running = downloader.lock();
                if (!running) return false;
                const std::string next =
                    http::resolveLocation(url, http::locationHeader(running->responseHeaders()));
                if (++redirects > limits.maxRedirects) return false;
                // An https address never leads to a plain one.
                if (schemeOf(url) == "https" && schemeOf(next) != "https") return false;
                url = next;
                return true;
            }
            case http::HttpDownloaderEvent::Open: {
                const auto running = downloader.lock();
                if (running && ec.category() == http::detail::httpCategory() &&
                    answeredByHost(*running))
                    status = ec.value();
                if (ec || !running) return false;
                const http::HttpHeaders headers = running->responseHeaders();
                const std::string length = http::headerValue(headers, "Content-Length");
                // A decoded body has another length than the one announced.
                if (!length.empty() && http::headerValue(headers, "Content-Encoding").empty()) {
                    try {
                        expected = std::stoull(length);
                    } catch (const std::exception&) {
                    }
                }
                return true;
            }
            case http::HttpDownloaderEvent::Finish:
                end(ec);
                return true;
            default:
                return true;
        }
    }

    // Whether the refusing status is the media host's own: a proxy that
    // refuses the tunnel leaves no answer of the host, and a forward proxy
    // marks what it relays with Via.
    bool answeredByHost(http::HttpDownloaderImpl& running) const {
        if (!running.hasResponse()) return false;
        if (!forwardProxy || schemeOf(url) != "http") return true;
        return !http::headerValue(running.responseHeaders(), "Via").empty();
    }

    void end(const boost::system::error_code& ec) {
        if (const auto deadline = timer.lock()) deadline->cancel();
        int code = 3;
        if (ec == boost::system::errc::operation_canceled)
            code = timedOut ? 3 : 5;
        else if (ec == boost::system::errc::io_error)
            code = 4;
        else if (status == 404 || status == 410)
            code = 6;
        else if (status == 403)
            code = 7;
        else if (!ec || ec == boost::asio::error::eof)
            code = expected && *expected != stream->written() ? 3 : 2;
        try {
            stream->close();
        } catch (...) {
            // The code already says how the download ended.
        }
        if (callback) callback(code);
    }

    // The time limit's timer belongs to its wait, which the context may end
    // with before this object.
    boost::weak_ptr<boost::asio::steady_timer> timer;
    DownloadLimits limits;
    boost::function<void(int)> callback;
    boost::shared_ptr<CountingStream> stream;
    // Weak: the downloader holds this object through its callback until its
    // Finish, and its own operations hold it.
    boost::weak_ptr<http::HttpDownloaderImpl> downloader;
    std::string url;
    std::uint64_t redirects = 0;
    boost::optional<std::uint64_t> expected;
    // The refusing HTTP status of the media host's answer, 0 for none.
    int status = 0;
    // Plain addresses go through an HTTP proxy as forward requests.
    bool forwardProxy = false;
    std::atomic<bool> timedOut{false};
};

void Downloader::start(http::HttpApplicationContext& context, const std::string& url,
                       const std::string& filePath, const DownloadLimits& limits,
                       const boost::function<void(int)>& callback) {
    const auto transfer = boost::make_shared<Transfer>();
    transfer->limits = limits;
    transfer->callback = callback;
    transfer->url = url;
    transfer->stream =
        boost::make_shared<CountingStream>(boost::make_shared<FileStreamLazy>(filePath, 0));
    // The transport stops at the limit too, whatever the shared settings say.
    auto settings = boost::make_shared<http::HttpConnectionSettings>(*context.connectionSettings());
    settings->maxRedirects = std::min<std::uint64_t>(settings->maxRedirects, limits.maxRedirects);
    const http::HttpProxySettings& proxy = settings->proxy;
    transfer->forwardProxy =
        proxy.enabled && !proxy.address.empty() &&
        (proxy.type == http::ProxyType::HTTP || proxy.type == http::ProxyType::HTTPS);
    // The downloader's callback holds the transfer until Finish, which comes
    // exactly once.
    const auto downloader = boost::make_shared<http::HttpDownloaderImpl>(
        context.ioContext(), settings, url, transfer->stream,
        [transfer](http::HttpDownloaderEvent::Event event, const boost::system::error_code& ec) {
            return transfer->onEvent(event, ec);
        },
        context.session());
    transfer->downloader = downloader;
    http::HttpHeaders headers = context.headers();
    if (context.session()) context.session()->prepareHeaders(url, headers);
    downloader->setMethod(static_cast<int>(boost::beast::http::verb::get));
    downloader->addHeaders(headers);
    downloader->setBandwidth(context.bandwidth());
    const boost::weak_ptr<Transfer> weak = transfer;
    const auto timer = boost::make_shared<boost::asio::steady_timer>(context.ioContext());
    transfer->timer = timer;
    timer->expires_after(limits.timeLimit);
    timer->async_wait([weak, timer](const boost::system::error_code& ec) {
        if (ec) return;
        const auto expired = weak.lock();
        if (!expired) return;
        expired->timedOut = true;
        if (const auto running = expired->downloader.lock()) running->cancel();
    });
    transfer_ = transfer;
    downloader->Start();
}

void Downloader::cancel() {
    if (!transfer_) return;
    if (const auto running = transfer_->downloader.lock()) running->cancel();
}

boost::shared_ptr<DownloadManager> DownloadManager::create(http::HttpApplicationContext& context) {
    return boost::make_shared<MakeSharedHelper<DownloadManager>>(context);
}

DownloadManager::DownloadManager(http::HttpApplicationContext& context)
    : context_(context), spaceProbe_(&DiskSpaceInfo::availableDiskSpace) {
    // A copy of the context has settings of its own: share the core's, so
    // that the proxy the application sets applies to downloads too.
    context_->setConnectionSettings(context.connectionSettings());
}

DownloadManager::~DownloadManager() {
    clear();
}

void DownloadManager::shutdown() {
    clear();
    boost::optional<http::HttpApplicationContext> context;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        context.swap(context_);
    }
}

bool DownloadManager::postOnIoThread(boost::function<void()> task) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!context_) return false;
    boost::asio::post(context_->ioContext(), std::move(task));
    return true;
}

std::string DownloadManager::temporaryPath(const std::string& filePath) {
    return filePath + ".part";
}

void DownloadManager::setSpaceProbe(const SpaceProbe& probe) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    spaceProbe_ = probe;
}

void DownloadManager::setLimits(const DownloadLimits& limits) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    limits_ = limits;
}

void DownloadManager::addTask(const std::string& key, const PhotoImplPtr& photo,
                              const Controller::ImplPtr& controller, const Callback& callback) {
    if (!photo) return;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        const auto counted = waitingPerKey_.find(key);
        if (counted == waitingPerKey_.end() || counted->second == 0) {
            keys_.push_back(key);
            waitingPerKey_[key] = 0;
            if (nextKey_ == -1) nextKey_ = 0;
        }
        ++waitingPerKey_[key];
        waiting_.emplace(key, Task{photo, controller, callback});
    }
    startNextTask();
}

void DownloadManager::clear() {
    std::vector<std::string> keys;
    std::map<std::string, std::int64_t> waitingPerKey;
    std::multimap<std::string, Task> waiting;
    std::set<boost::shared_ptr<Downloader>> running;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        keys.swap(keys_);
        nextKey_ = -1;
        waitingPerKey.swap(waitingPerKey_);
        waiting.swap(waiting_);
        running.swap(running_);
    }
    // Outside the lock: a cancel may report at once.
    for (const auto& downloader : running) downloader->cancel();
}

void DownloadManager::startNextTask() {
    boost::optional<Task> taken;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        while (!waiting_.empty() && runningCount_ < maxRunning) {
            std::string key;
            if (nextKey_ >= 0) {
                key = keys_[static_cast<std::size_t>(nextKey_)];
                nextKey_ = (nextKey_ + 1) % static_cast<std::int64_t>(keys_.size());
            }
            const auto found = waiting_.find(key);
            if (found == waiting_.end()) continue;
            taken = std::move(found->second);
            waiting_.erase(found);
            if (--waitingPerKey_[key] == 0) {
                waitingPerKey_.erase(key);
                const auto position = std::find(keys_.begin(), keys_.end(), key);
                const auto index = position - keys_.begin();
                keys_.erase(position);
                if (keys_.empty())
                    nextKey_ = -1;
                else if (index < nextKey_)
                    --nextKey_;
                else if (nextKey_ >= static_cast<std::int64_t>(keys_.size()))
                    nextKey_ = 0;
            }
            ++runningCount_;
            break;
        }
    }
    if (taken) downloadPhoto(*taken);
}

void DownloadManager::finishTask(const Task& task, State state,
                                 const boost::shared_ptr<Downloader>& downloader) {
    if (task.callback) task.callback(state, task.photo);
    const boost::shared_ptr<DownloadManager> self = shared_from_this();
    postOnIoThread([self, downloader] {
        {
            boost::lock_guard<boost::mutex> lock(self->mutex_);
            if (downloader) self->running_.erase(downloader);
            --self->runningCount_;
        }
        self->startNextTask();
    });
}

void DownloadManager::downloadPhoto(const Task& task) {
    const boost::shared_ptr<DownloadManager> self = shared_from_this();
    SpaceProbe probe;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        probe = spaceProbe_;
    }
    State refused = Downloaded;
    try {
        if (probe(task.photo->storageFolder()) <= requiredFreeSpace) refused = NoFreeSpace;
    } catch (const std::exception&) {
        // Without an answer nothing is written, and the task is not lost.
        refused = DownloadError;
    }
    if (refused == Downloaded && task.controller && task.controller->is_stopped())
        refused = Stopped;
    if (refused != Downloaded) {
        // Once shut down, nothing more is reported.
        postOnIoThread([self, task, refused] { self->finishTask(task, refused, nullptr); });
        return;
    }
    const auto downloader = boost::make_shared<Downloader>();
    const boost::weak_ptr<Downloader> weak = downloader;
    const std::string target = to_utf8(task.photo->filePathWide());
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!context_) return;  // shut down: nothing more is reported
    downloader->start(*context_, task.photo->mediaUrl(), temporaryPath(target), limits_,
                      [self, weak, task](int code) { self->onFinish(task, weak, code); });
    running_.insert(downloader);
}

void DownloadManager::onFinish(const Task& task, const boost::weak_ptr<Downloader>& downloader,
                               int code) {
    if (code < 2 || code > 7) return;
    const std::string target = to_utf8(task.photo->filePathWide());
    const boost::filesystem::path temporary(temporaryPath(target));
    boost::system::error_code error;
    State state = DownloadError;
    const bool video = task.photo->videoFlag();
    if (code == 2 && !hasMediaSignature(temporary.string(), video)) {
        // An error page or another kind of file answered with 200.
        state = DownloadFailed;
    } else if (code == 2 && !video && !isWholeJpeg(temporary.string())) {
        // Cut short, whatever length the answer announced.
        state = DownloadFailed;
    } else if (code == 6) {
        state = DownloadGone;
    } else if (code == 2) {
        boost::filesystem::rename(temporary, target, error);
        state = error ? DownloadError : Downloaded;
        if (!error) {
            task.photo->writeTags();
            task.photo->setFileTime();
        }
    } else {
        state = code == 3   ? DownloadFailed
                : code == 4 ? DownloadError
                : code == 7 ? DownloadRefused
                            : Stopped;
    }
    if (state != Downloaded) boost::filesystem::remove(temporary, error);
    const boost::shared_ptr<Downloader> running = downloader.lock();
    if (task.callback) task.callback(state, task.photo);
    if (!running) return;  // cleared: start nothing
    const boost::shared_ptr<DownloadManager> self = shared_from_this();
    postOnIoThread([self, running] {
        bool known = false;
        {
            boost::lock_guard<boost::mutex> lock(self->mutex_);
            known = self->running_.erase(running) != 0;
            if (known) --self->runningCount_;
        }
        if (known) self->startNextTask();
    });
}

}  // namespace instagram2
}  // namespace corvane
