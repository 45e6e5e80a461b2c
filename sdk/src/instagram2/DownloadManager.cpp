// The photo download manager, its downloader and the free-space test.
#include "corvane/instagram2/download_manager.h"

#include "corvane/http/downloader_multi.h"
#include "corvane/http/output_stream.h"
#include "corvane/make_shared_helper.h"
#include "corvane/text_convert.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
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

void Downloader::start(http::HttpApplicationContext& context, const std::string& url,
                       const std::string& filePath, const boost::function<void(int)>& callback) {
    stream_ = boost::make_shared<FileStreamLazy>(filePath, 0);
    const boost::shared_ptr<OutputStream> stream = stream_;
    // The transfer may report an end again when it is torn down after a
    // failure: only the first end reaches the caller.
    const auto ended = boost::make_shared<std::atomic<bool>>(false);
    http::HttpStatusCallback status = [stream, callback, ended](int code) {
        if (code >= 2 && code <= 5) {
            if (ended->exchange(true)) return;
            try {
                stream->close();
            } catch (...) {
                // The code already says how the download ended.
            }
        }
        callback(code);
    };
    http::HttpProgressCallback progress;
    downloader_ = http::createHttpDownloader(context, url, http::StringMap(), http::HttpHeaders(),
                                             stream_, status, progress, 0, http::unboundedRange);
}

void Downloader::cancel() {
    if (downloader_) downloader_->cancel();
}

boost::shared_ptr<DownloadManager> DownloadManager::create(http::HttpApplicationContext& context) {
    return boost::make_shared<MakeSharedHelper<DownloadManager>>(context);
}

DownloadManager::DownloadManager(http::HttpApplicationContext& context)
    : context_(context), spaceProbe_(&DiskSpaceInfo::availableDiskSpace) {
    // A copy of the context has settings of its own: share the core's, so
    // that the proxy the application sets applies to downloads too.
    context_.setConnectionSettings(context.connectionSettings());
}

DownloadManager::~DownloadManager() {
    clear();
}

std::string DownloadManager::temporaryPath(const std::string& filePath) {
    return filePath + ".part";
}

void DownloadManager::setSpaceProbe(const SpaceProbe& probe) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    spaceProbe_ = probe;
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
    boost::asio::post(context_.ioContext(), [self, downloader] {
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
        boost::asio::post(context_.ioContext(),
                          [self, task, refused] { self->finishTask(task, refused, nullptr); });
        return;
    }
    const auto downloader = boost::make_shared<Downloader>();
    const boost::weak_ptr<Downloader> weak = downloader;
    const std::string target = to_utf8(task.photo->filePathWide());
    boost::lock_guard<boost::mutex> lock(mutex_);
    downloader->start(context_, task.photo->mediaUrl(), temporaryPath(target),
                      [self, weak, task](int code) { self->onFinish(task, weak, code); });
    running_.insert(downloader);
}

void DownloadManager::onFinish(const Task& task, const boost::weak_ptr<Downloader>& downloader,
                               int code) {
    if (code < 2 || code > 5) return;
    const std::string target = to_utf8(task.photo->filePathWide());
    const boost::filesystem::path temporary(temporaryPath(target));
    boost::system::error_code error;
    State state = DownloadError;
    if (code == 2) {
        boost::filesystem::rename(temporary, target, error);
        state = error ? DownloadError : Downloaded;
        if (!error) {
            task.photo->writeTags();
            task.photo->setFileTime();
        }
    } else {
        state = code == 3 ? DownloadFailed : code == 4 ? DownloadError : Stopped;
    }
    if (state != Downloaded) boost::filesystem::remove(temporary, error);
    const boost::shared_ptr<Downloader> running = downloader.lock();
    if (task.callback) task.callback(state, task.photo);
    if (!running) return;  // cleared: start nothing
    const boost::shared_ptr<DownloadManager> self = shared_from_this();
    boost::asio::post(context_.ioContext(), [self, running] {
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
