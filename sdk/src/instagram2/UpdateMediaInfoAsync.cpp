#include "corvane/instagram2/update_media_info_async.h"

#include "corvane/http/request.h"
#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/parse_process.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/format.hpp>

namespace corvane {
namespace instagram2 {

UpdateMediaInfoAsync::UpdateMediaInfoAsync(const PicloomCorePtr& core,
                                           const Controller::ImplPtr& controller,
                                           instagram::InstagramElementDescription* element,
                                           bool* found, bool fillThumbnail,
                                           const boost::function<void()>& callback)
    : core_(core),
      controller_(controller),
      element_(element),
      callback_(callback),
      found_(found),
      fillThumbnail_(fillThumbnail) {}

void UpdateMediaInfoAsync::start() {
    std::string url =
        element_->shortcode.empty() ? element_->post_url : instagram::postUrl(element_->shortcode);
    url += "?__a=1";
    const boost::shared_ptr<UpdateMediaInfoAsync> self = shared_from_this();
    const auto executor = HttpRequestPerform::create(core_, controller_);
    *found_ = false;
    if (word_) *word_ = PostWord();
    executor->perform(instagram::createPageRequest(url, http::StringMap()),
                      [self](http::HttpSimpleResponse&& response) { self->onResponse(response); });
}

void UpdateMediaInfoAsync::onResponse(const http::HttpSimpleResponse& response) {
    // A proxy that refuses the tunnel with 404 leaves no head of the
    // service's own.
    if (word_ && instagram::isNotFound(response.error) && !response.headers.empty())
        word_->notFound = true;
    if (!response.error && !response.content.empty()) {
        try {
            std::string json = instagram::extractMediaJson(response.content);
            if (json.empty()) json = response.content;
            // The id as the post page gives it becomes a stored one; without
            // one the element keeps the id it had.
            const std::string before = element_->id;
            element_->id.clear();
            bool parsed = false;
            try {
                parsed = instagram::parseElementJsonGraphql(json, *element_, true, fillThumbnail_);
            } catch (...) {
                if (element_->id.empty()) element_->id = before;
                throw;
            }
            const bool ownId = !element_->id.empty();
            element_->id = ownId ? storedElementId(*element_, element_->owner_id) : before;
            if (word_ && parsed && ownId) {
                word_->read = true;
                word_->taggedUsers = instagram::parseTaggedUserIds(json);
            }
            *found_ = true;
        } catch (const std::exception& e) {
            if (Log* log = core_->logger())
                log->write_format(2, boost::format("[UpdateMediaInfoAsync] error: %1%") % e.what());
        } catch (...) {
            if (Log* log = core_->logger()) log->write_message(2, "[UpdateMediaInfoAsync] error");
        }
    }
    callback_();
}

}  // namespace instagram2
}  // namespace corvane
