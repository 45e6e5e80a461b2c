// Refreshes one post from its own page on the service, asked for in its
// JSON form ("/p/<shortcode>/?__a=1"). The element is updated in place: the
// answer is read on top of its current values, so fields the answer lacks
// keep them, and its id gets the "_<owner id>" form the service uses for
// media. Only a page shown to be the post asked for counts (its shortcode,
// and its id unless the element is one photo of a multi-photo post, which
// takes the media of its own node among the post's photos); another post's
// page, reached directly or through a redirect, leaves the element alone.
//
// Made with boost::make_shared and started on the core's working pool; the
// pending request holds the operation, so the creator may drop it at once.
// The callback runs once, where the request executor delivers the answer
// (the core's working pool), and not at all once the core shuts down. The
// element and the found flag belong to the caller, who leaves them alone
// until the callback.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram/records.h"
#include "corvane/instagram2/picloom_core_fwd.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace http {
struct HttpSimpleResponse;
}

namespace instagram2 {

// What a post's own page said of it.
struct PostWord {
    // The service itself answered that the post is not there (its own 404,
    // not a proxy's refusal).
    bool notFound = false;
    // The page was read as the post, with its id.
    bool read = false;
    // The ids of the users the page tags, when it lists them.
    boost::optional<std::vector<std::string>> taggedUsers;
};

class UpdateMediaInfoAsync : public boost::enable_shared_from_this<UpdateMediaInfoAsync> {
public:
    // `found` turns true once an answer with a body went through the parser;
    // `fillThumbnail` lets a missing thumbnail take the display address.
    UpdateMediaInfoAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                         instagram::InstagramElementDescription* element, bool* found,
                         bool fillThumbnail, const boost::function<void()>& callback);

    // Before start: `word` takes what the page said of the post.
    void reportWord(PostWord* word) { word_ = word; }

    // Sends the request and returns at once; throws boost::bad_weak_ptr when
    // the operation is not held by a shared pointer.
    void start();

private:
    void onResponse(const http::HttpSimpleResponse& response);
    // The page read is of the post asked for: its shortcode where the
    // address gives one, and its id where the element is the post.
    bool showsAskedPost(const instagram::InstagramElementDescription& page) const;
    void take(instagram::InstagramElementDescription& page);

    PicloomCorePtr core_;
    Controller::ImplPtr controller_;
    instagram::InstagramElementDescription* element_;
    boost::function<void()> callback_;
    bool* found_;
    bool fillThumbnail_;
    PostWord* word_ = nullptr;
    std::string askedShortcode_;
    std::string askedId_;
    std::string askedPath_;
};

}  // namespace instagram2
}  // namespace corvane
