// Thumbnail download and recoding.
#include "corvane/instagram2/download_thumbnail.h"

#include "corvane/image/jpeg_writer.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/make_shared_helper.h"

#include "corvane/http/headers.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

namespace corvane {
namespace instagram2 {

namespace {

// Passed with fit_longer_side, so this bounds the longer side, not the width.
const unsigned kThumbnailSide = 300;
const int kThumbnailQuality = 85;

bool isJfifJpeg(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 5 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           (bytes[3] == 0xE0 || bytes[3] == 0x01);
}

}  // namespace

// The object keeps the raw result pointer without owning it, so what it points to must stay valid
// until the callback runs. The pointer is written only when usable bytes arrive; after a failure
// or timeout the caller finds its old value there.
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

// Gives one of three results: null for empty or undecodable input, the input pointer itself for a
// picture that isJfifJpeg does not match, or a new buffer with the scaled JPEG. The log may be
// null.
DownloadThumbnailAsync::Bytes DownloadThumbnailAsync::recode(const Bytes& bytes, Log* log) {
    if (!bytes || bytes->empty()) return Bytes();
    try {
        image::photo_desc source;
        source.set_data(boost::make_shared<image::photo_bytes>(bytes->begin(), bytes->end()));
        image::photo_desc destination;
        // Decoding proves the bytes a picture; only a JFIF JPEG keeps the
        // recoded form.
        image::gil::save_scaled_jpeg(source, destination, kThumbnailSide, kThumbnailQuality,
                                     image::gil::fit_longer_side, {}, 1.0);
        if (!isJfifJpeg(*bytes)) return bytes;
        const image::photo_bytes_ptr written = destination.data();
        if (!written || written->empty()) return Bytes();
        return boost::make_shared<std::vector<unsigned char>>(written->begin(), written->end());
    } catch (const std::exception& error) {
        if (log)
            log->write_format(
                2, boost::format("[DownloadThumbnailAsync] unexpected error: %1%") % error.what());
    } catch (...) {
        if (log) log->write_format(2, boost::format("[DownloadThumbnailAsync] unexpected error"));
    }
    // Reached only after an exception; the null tells start() to leave the caller's result alone.
    return Bytes();
}

// Turns an answer into a byte copy, or null when it must not be used. A failed or empty answer
// returns null without a log line from here; the two refusals below are logged with their reason.
DownloadThumbnailAsync::Bytes DownloadThumbnailAsync::acceptedBytes(
    const http::HttpSimpleResponse& response) const {
    if (response.error || response.content.empty()) return Bytes();
    const auto refuse = [this](const std::string& why) {
        if (Log* log = core_->logger())
            log->write_format(3, boost::format("[DownloadThumbnailAsync] %1%: %2%") % why % url_);
        return Bytes();
    };
    // Stays 0 when the header is missing or does not parse, and then the received size alone
    // decides.
    std::uint64_t announced = 0;
    try {
        const std::string length = http::headerValue(response.headers, "Content-Length");
        if (!length.empty()) announced = std::stoull(length);
    } catch (const std::exception&) {
    }
    // Exactly maxBytes still passes. Either number above it is enough to refuse, so a small body
    // announced as too large is refused too.
    if (announced > maxBytes || response.content.size() > maxBytes)
        return refuse("answer too large");
    // Applies only when https was asked for: an answer whose url starts with "http:" is then
    // refused, while one with an empty url passes. The scheme's case does not matter.
    if (boost::algorithm::istarts_with(url_, "https:") && !response.url.empty() &&
        !boost::algorithm::istarts_with(response.url, "https:"))
        return refuse("answer not over https");
    return boost::make_shared<std::vector<unsigned char>>(response.content.begin(),
                                                          response.content.end());
}

// Ends the wait once, for whichever of answer and time limit comes first; later calls do nothing.
// Cancelling a timer that has already expired may not stop its handler, and the flag makes that
// late call harmless.
void DownloadThumbnailAsync::resume() {
    if (resumed_) return;
    resumed_ = true;
    if (const auto deadline = deadline_.lock()) deadline->cancel();
    if (callback_) core_->post(callback_);
}

// Needs an object already held by a shared_ptr, as create() returns, because of
// shared_from_this().
void DownloadThumbnailAsync::start() {
    const boost::shared_ptr<DownloadThumbnailAsync> self = shared_from_this();
    HttpRequestPerform::RetryPolicy policy;
    policy.maxRetries = 0;
    policy.delaySeconds = 70;
    const auto performer = HttpRequestPerform::create(core_, policy, controller_);
    // The answer and the time limit meet on the working pool: the first one
    // resumes the caller.
    // The waiting request holds this object; the timer does not, so a core
    // let go during the request still ends when the answer comes.
    const boost::weak_ptr<DownloadThumbnailAsync> weak = self;
    // The answer may be handled before this task runs; then no timer is set.
    core_->post([self, weak] {
        if (self->resumed_) return;
        boost::shared_ptr<boost::asio::steady_timer> deadline;
        try {
            deadline =
                boost::make_shared<boost::asio::steady_timer>(self->core_->getWorkingService());
        } catch (const std::runtime_error&) {
            // The request goes on without a time limit, and its answer alone can resume the
            // caller.
            return;  // the core is shutting down
        }
        // The member is only a weak reference; the wait's handler below owns the timer and frees
        // it once it has run.
        self->deadline_ = deadline;
        deadline->expires_after(timeLimit);
        deadline->async_wait([weak, deadline](const boost::system::error_code& ec) {
            const auto waiting = weak.lock();
            if (ec || !waiting) return;
            if (Log* log = waiting->core_->logger())
                log->write_format(3,
                                  boost::format("[DownloadThumbnailAsync] no answer in time: %1%") %
                                      waiting->url_);
            // The request itself is not cancelled here. The result stays untouched, and an answer
            // that comes later is dropped by the resumed_ test.
            waiting->resume();
        });
    });
    performer->perform(instagram::createPageRequest(url_, http::StringMap()),
                       [self](http::HttpSimpleResponse&& response) {
                           // Holds the core for the rest of this handler, independently of the
                           // object.
                           const PicloomCorePtr core = self->core_;
                           const Bytes bytes = self->acceptedBytes(response);
                           if (!bytes) {
                               core->post([self] { self->resume(); });
                               return;
                           }
                           // Decoding runs in the posted task, not in the response handler. The
                           // test comes first so that a late answer neither costs a decode nor
                           // writes through result_ after the caller has gone on.
                           core->post([self, bytes] {
                               if (self->resumed_) return;
                               const Bytes kept = recode(bytes, self->core_->logger());
                               // Written before resume(), so the callback finds the new bytes in
                               // place.
                               if (kept) *self->result_ = kept;
                               self->resume();
                           });
                       });
}

}  // namespace instagram2
}  // namespace corvane
