// Thumbnail download and recoding.
#include "corvane/instagram2/download_thumbnail.h"

#include "corvane/image/jpeg_writer.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/make_shared_helper.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

namespace corvane {
namespace instagram2 {

namespace {

const unsigned kThumbnailSide = 300;
const int kThumbnailQuality = 85;

bool isJfifJpeg(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 5 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           (bytes[3] == 0xE0 || bytes[3] == 0x01);
}

}  // namespace

boost::shared_ptr<DownloadThumbnailAsync> DownloadThumbnailAsync::create(
    const PicloomCorePtr& core, const Controller::ImplPtr& controller, const std::string& url,
    Bytes* result, const boost::function<void()>& callback) {
    return boost::make_shared<MakeSharedHelper<DownloadThumbnailAsync>>(core, controller, url,
                                                                        result, callback);
}

DownloadThumbnailAsync::DownloadThumbnailAsync(const PicloomCorePtr& core,
                                               const Controller::ImplPtr& controller,
                                               const std::string& url, Bytes* result,
                                               const boost::function<void()>& callback)
    : core_(core), controller_(controller), url_(url), result_(result), callback_(callback) {}

DownloadThumbnailAsync::Bytes DownloadThumbnailAsync::recode(const Bytes& bytes, Log* log) {
    if (!isJfifJpeg(*bytes)) return bytes;
    try {
        image::photo_desc source;
        source.set_data(boost::make_shared<image::photo_bytes>(bytes->begin(), bytes->end()));
        image::photo_desc destination;
        image::gil::save_scaled_jpeg(source, destination, kThumbnailSide, kThumbnailQuality,
                                     image::gil::fit_longer_side, {}, 1.0);
        const image::photo_bytes_ptr written = destination.data();
        if (!written || written->empty()) return bytes;
        return boost::make_shared<std::vector<unsigned char>>(written->begin(), written->end());
    } catch (const std::exception& error) {
        if (log)
            log->write_format(
                2, boost::format("[DownloadThumbnailAsync] unexpected error: %1%") % error.what());
    } catch (...) {
        if (log) log->write_format(2, boost::format("[DownloadThumbnailAsync] unexpected error"));
    }
    return bytes;
}

void DownloadThumbnailAsync::start() {
    const boost::shared_ptr<DownloadThumbnailAsync> self = shared_from_this();
    HttpRequestPerform::RetryPolicy policy;
    policy.maxRetries = 0;
    policy.delaySeconds = 70;
    const auto performer = HttpRequestPerform::create(core_, policy, controller_);
    performer->perform(instagram::createPageRequest(url_, http::StringMap()),
                       [self](http::HttpSimpleResponse&& response) {
                           const PicloomCorePtr core = self->core_;
                           if (response.error || response.content.empty()) {
                               if (self->callback_) core->post(self->callback_);
                               return;
                           }
                           const auto bytes = boost::make_shared<std::vector<unsigned char>>(
                               response.content.begin(), response.content.end());
                           core->post([self, bytes] {
                               *self->result_ = recode(bytes, self->core_->logger());
                               if (self->callback_) self->core_->post(self->callback_);
                           });
                       });
}

}  // namespace instagram2
}  // namespace corvane
