#include "corvane/instagram2/update_media_info_async.h"

#include "corvane/http/request.h"
#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram2/http_request_perform.h"
#include "corvane/instagram2/parse_process.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

namespace corvane {
namespace instagram2 {

namespace {

std::string rawId(const std::string& id) {
    return id.substr(0, id.find('_'));
}

// The shortcode of a post's page address ".../p/<shortcode>/", or "".
std::string shortcodeOf(const std::string& address) {
    const std::string marker = "/p/";
    const std::size_t at = address.find(marker);
    if (at == std::string::npos) return std::string();
    std::string code = address.substr(at + marker.size());
    code = code.substr(0, code.find_first_of("?#"));
    if (!code.empty() && code.back() == '/') code.pop_back();
    return code;
}

// The path of an address, without its query.
std::string pathOf(const std::string& address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return address.substr(start, address.find_first_of("?#", start) - start);
}

// The host of an absolute address in lower case, without a port; "" for
// another.
std::string hostOf(const std::string& address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return std::string();
    const std::size_t start = scheme + 3;
    std::string host = address.substr(start, address.find_first_of("/?#", start) - start);
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    return boost::algorithm::to_lower_copy(host);
}

// The service's own host: its domain or a name under it.
bool isServiceHost(const std::string& host) {
    const std::string domain =
        boost::algorithm::to_lower_copy(instagram::serviceAddresses().hostName);
    return !domain.empty() && (host == domain || boost::algorithm::ends_with(host, "." + domain));
}

// One of the photos of a multi-photo post, not the post itself.
bool isPhotoOfPost(const instagram::InstagramElementDescription& element) {
    return element.in_sidecar.value_or(false) &&
           !boost::algorithm::iequals(element.type_name, "GraphSidecar");
}

}  // namespace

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
    // The post the page must show: its shortcode, and its id unless the
    // element is one photo of a multi-photo post (whose own id is no post's).
    askedShortcode_ = element_->shortcode.empty() ? shortcodeOf(url) : element_->shortcode;
    askedId_ = isPhotoOfPost(*element_) ? std::string() : rawId(element_->id);
    askedPath_ = pathOf(url);
    url += "?__a=1";
    const boost::shared_ptr<UpdateMediaInfoAsync> self = shared_from_this();
    const auto executor = HttpRequestPerform::create(core_, controller_);
    *found_ = false;
    if (word_) *word_ = PostWord();
    executor->perform(instagram::createPageRequest(url, http::StringMap()),
                      [self](http::HttpSimpleResponse&& response) { self->onResponse(response); });
}

bool UpdateMediaInfoAsync::showsAskedPost(
    const instagram::InstagramElementDescription& page) const {
    if (askedShortcode_.empty() && askedId_.empty()) return false;
    if (!askedShortcode_.empty() && page.shortcode != askedShortcode_) return false;
    return askedId_.empty() || rawId(page.id) == askedId_;
}

void UpdateMediaInfoAsync::onResponse(const http::HttpSimpleResponse& response) {
    // Only the service's own answer says anything of the post: the address
    // asked for answered it itself, with no redirect before it, inside TLS
    // verified for the service's host, directly or through a proxy's
    // tunnel. A proxy's refusal of the tunnel or its answer to a request it
    // forwarded is the proxy's word, plain HTTP proves no speaker, and a
    // redirect leads to another address. The address asked for is on a
    // host of the service.
    const std::string answered = response.url.empty() ? std::string() : http::answeredUrl(response);
    const bool servicesWord =
        http::fromAskedAddress(response.source) &&
        (answered.empty() || (pathOf(answered) == askedPath_ && isServiceHost(hostOf(answered))));
    if (word_ && servicesWord && instagram::isNotFound(response.error)) word_->notFound = true;
    if (!response.error && !response.content.empty()) {
        try {
            std::string json = instagram::extractMediaJson(response.content);
            if (json.empty()) json = response.content;
            // Read on top of the element, and taken only when the page is of
            // the post asked for: another post's page says nothing of it.
            instagram::InstagramElementDescription page = *element_;
            page.id.clear();
            page.shortcode.clear();
            page.children.clear();
            const bool parsed =
                instagram::parseElementJsonGraphql(json, page, true, fillThumbnail_);
            if (showsAskedPost(page)) {
                take(page);
                if (word_ && parsed && servicesWord) {
                    word_->read = true;
                    word_->taggedUsers = instagram::parseTaggedUserIds(json);
                }
                *found_ = true;
            } else if (Log* log = core_->logger()) {
                log->write_format(3, boost::format("[UpdateMediaInfoAsync] the page of another "
                                                   "post: '%1%' (id '%2%') for '%3%' (id '%4%')") %
                                         page.shortcode % page.id % askedShortcode_ % askedId_);
            }
        } catch (const std::exception& e) {
            if (Log* log = core_->logger())
                log->write_format(2, boost::format("[UpdateMediaInfoAsync] error: %1%") % e.what());
        } catch (...) {
            if (Log* log = core_->logger()) log->write_message(2, "[UpdateMediaInfoAsync] error");
        }
    }
    callback_();
}

void UpdateMediaInfoAsync::take(instagram::InstagramElementDescription& page) {
    const instagram::InstagramElementDescription& before = *element_;
    if (page.shortcode.empty()) page.shortcode = before.shortcode;
    if (isPhotoOfPost(before) && !before.id.empty()) {
        // One photo of the post: its own node among the post's photos gives
        // its media, never the post's first photo.
        const std::string own = rawId(before.id);
        const instagram::InstagramElementDescription* node = &before;
        for (const auto& child : page.children)
            if (rawId(child.id) == own) node = &child;
        page.display_url = node->display_url;
        page.video_url = node->video_url;
        page.is_video = node->is_video;
        page.thumbnail_src =
            node->thumbnail_src.empty() ? before.thumbnail_src : node->thumbnail_src;
        page.width = node->width;
        page.height = node->height;
        page.type_name = before.type_name;
        page.in_sidecar = before.in_sidecar;
        page.children = before.children;
        page.id = before.id;
        *element_ = page;
        return;
    }
    // The id as the post page gives it becomes a stored one; without one
    // the element keeps the id it had.
    page.id = page.id.empty() ? before.id : storedElementId(page, page.owner_id);
    *element_ = page;
}

}  // namespace instagram2
}  // namespace corvane
