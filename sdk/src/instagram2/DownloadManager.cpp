// The photo download manager, its downloader and the free-space test.
#include "corvane/instagram2/download_manager.h"

#include "corvane/http/downloader.h"
#include "corvane/http/error_categories.h"
#include "corvane/http/headers.h"
#include "corvane/http/http_utils.h"
#include "corvane/http/output_stream.h"
#include "corvane/http/request_perform.h"
#include "corvane/image/file_kind.h"
#include "corvane/make_shared_helper.h"
#include "corvane/media/decoder.h"
#include "corvane/media/media_splitter.h"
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
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <atomic>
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

// Counts the bytes that reach the file, to hold the body to its length,
// and bounds them as the file does, or lower once the answer announced its
// coded length.
class CountingStream : public OutputStream {
public:
    explicit CountingStream(boost::shared_ptr<OutputStream> inner)
        : inner_(std::move(inner)), limit_(inner_->limit()) {}
    std::size_t write(std::size_t size, const char* data) override {
        if (size > limit_ - written_) refuse();
        const std::size_t taken = inner_->write(size, data);
        written_ += taken;
        return taken;
    }
    void close() override { inner_->close(); }
    void flush() override { inner_->flush(); }
    void expect(std::uint64_t size) override {
        if (size > limit_) refuse();
        inner_->expect(size);
    }
    std::uint64_t limit() const override { return limit_; }
    void discard() override { inner_->discard(); }

    std::uint64_t written() const { return written_; }
    // Before the first byte.
    void lowerLimit(std::uint64_t limit) { limit_ = std::min(limit_, limit); }

private:
    [[noreturn]] void refuse() const {
        throw boost::system::system_error(http::error::content_too_large,
                                          "more than " + std::to_string(limit_) + " bytes");
    }

    boost::shared_ptr<OutputStream> inner_;
    std::atomic<std::uint64_t> written_{0};
    std::uint64_t limit_;
};

}  // namespace

AnswerCheck checkAnswer(const std::string& path, bool video) {
    using image::file_kind;
    const file_kind kind = image::kind_of_file(path);
    const file_kind wanted = video ? file_kind::iso_media : file_kind::jpeg;
    if (kind != wanted)
        return {DownloadManager::NotMedia, std::string(image::describe(kind)) + " where " +
                                               (video ? "a video" : "a JPEG picture") +
                                               " was asked for"};
    if (video) {
        // The container opens and holds a picture stream, or the video is cut
        // or damaged.
        try {
            const media::media_splitter_ptr splitter =
                media::ff_media_splitter::create(path.c_str());
            const int streams = splitter->file_info()->streams_count();
            for (int i = 0; i < streams; ++i) {
                const media::stream_info_ptr stream =
                    splitter->get_stream_info(static_cast<unsigned>(i));
                const media::decoder_info_ptr decoder = stream ? stream->decoder_info() : nullptr;
                if (decoder && decoder->media_type() == 0) return {DownloadManager::Downloaded, {}};
            }
            return {DownloadManager::NotMedia, "an MP4 file without a video stream"};
        } catch (const std::exception&) {
            return {DownloadManager::DownloadFailed, "an MP4 file whose container does not open"};
        }
    }
    switch (image::check_jpeg_file(path)) {
        case image::photo_refusal::none:
            return {DownloadManager::Downloaded, {}};
        case image::photo_refusal::colour_space:
        case image::photo_refusal::unsupported:
            return {DownloadManager::NotMedia, "a JPEG picture of a kind slideshows cannot show"};
        default:
            return {DownloadManager::DownloadFailed, "a JPEG picture that does not decode whole"};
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
                // Read as the parser framed the body, so that the bounds
                // below hold whatever the spelling.
                const http::DeclaredLength declared = http::declaredContentLength(headers);
                if (declared.state == http::DeclaredLength::absent) return true;
                if (declared.state == http::DeclaredLength::invalid) {
                    unreadableLength = true;
                    return false;
                }
                const std::uint64_t length = declared.value;
                if (http::combinedHeaderValue(headers, "Content-Encoding").empty()) {
                    expected = length;
                } else if (length <= stream->limit() / maxDecodedRatio) {
                    // A decoded body has another length than the one
                    // announced, yet within a bounded multiple of it.
                    stream->lowerLimit(length * maxDecodedRatio);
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

    // Whether the refusing status is the media host's own word on the
    // address asked for: that address answered it itself, with no redirect
    // before it, inside TLS verified for its host, directly or through a
    // proxy's tunnel. A proxy's refusal of the tunnel, its answer to a plain
    // request it forwarded, anything over plain HTTP (a captive portal
    // answers for any host) and whatever answers after a redirect say
    // nothing of the media.
    static bool answeredByHost(http::HttpDownloaderImpl& running) {
        return running.hasResponse() && http::fromAskedAddress(running.answerSource());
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
        else if (ec == http::error::content_too_large)
            code = 8;
        else if (unreadableLength)
            code = 3;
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
    // A Content-Length the parser could not have framed a body by.
    bool unreadableLength = false;
    // The refusing HTTP status of the media host's answer, 0 for none.
    int status = 0;
    std::atomic<bool> timedOut{false};
};

void Downloader::start(http::HttpApplicationContext& context, const std::string& url,
                       const std::string& filePath, const DownloadLimits& limits, bool video,
                       const boost::function<void(int)>& callback) {
    const auto transfer = boost::make_shared<Transfer>();
    transfer->limits = limits;
    transfer->callback = callback;
    transfer->url = url;
    transfer->stream = boost::make_shared<CountingStream>(boost::make_shared<FileStreamLazy>(
        filePath, 0, video ? limits.maxVideoBytes : limits.maxPhotoBytes));
    // The transport stops at the limit too, whatever the shared settings say.
    auto settings = boost::make_shared<http::HttpConnectionSettings>(*context.connectionSettings());
    settings->maxRedirects = std::min<std::uint64_t>(settings->maxRedirects, limits.maxRedirects);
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

std::uint64_t Downloader::bound() const {
    return transfer_ ? transfer_->stream->limit() : 0;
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
                      task.photo->videoFlag(),
                      [self, weak, task](int code) { self->onFinish(task, weak, code); });
    running_.insert(downloader);
}

void DownloadManager::onFinish(const Task& task, const boost::weak_ptr<Downloader>& downloader,
                               int code) {
    if (code < 2 || code > 8) return;
    const std::string target = to_utf8(task.photo->filePathWide());
    const boost::filesystem::path temporary(temporaryPath(target));
    boost::system::error_code error;
    State state = DownloadError;
    const bool video = task.photo->videoFlag();
    const boost::shared_ptr<Downloader> running = downloader.lock();
    AnswerCheck check{Downloaded, {}};
    if (code == 2) check = checkAnswer(temporary.string(), video);
    if (code == 8) {
        // No picture or video is that large.
        std::uint64_t bound = running ? running->bound() : 0;
        if (bound == 0) {
            boost::lock_guard<boost::mutex> lock(mutex_);
            bound = video ? limits_.maxVideoBytes : limits_.maxPhotoBytes;
        }
        check = {NotMedia, "an answer of more than " + std::to_string(bound) + " bytes where " +
                               (video ? "a video" : "a JPEG picture") + " was asked for"};
    }
    task.photo->setRefusal(check.what);
    if (check.state != Downloaded) {
        // Another kind of file, or one cut short or damaged whatever length
        // the answer announced.
        state = check.state;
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
