// Fetches one thumbnail into memory for a parse process: a GET through the
// import's request executor (no retry after 429, but the core's gate is
// kept), then, for a JFIF JPEG, a recoding to a JPEG whose longest side is
// at most 300 pixels. The bytes go into the caller's holder, which must
// outlive the callback; the callback is posted to the core's working pool.
// Nothing is called once the core is shutting down.
//
// Bounded: an answer above maxBytes (by its Content-Length or its size),
// one that came over plain http for an https address, one that does not
// decode as a picture, and one that has not come within the time limit
// leave the holder empty; the caller is resumed all the same.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram2/picloom_core.h"

#include "corvane/http/request.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <chrono>

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {

class DownloadThumbnailAsync : public boost::enable_shared_from_this<DownloadThumbnailAsync> {
public:
    typedef boost::shared_ptr<std::vector<unsigned char>> Bytes;

    static boost::shared_ptr<DownloadThumbnailAsync> create(
        const PicloomCorePtr& core, const Controller::ImplPtr& controller, const std::string& url,
        Bytes* result, const boost::function<void()>& callback);
    void start();

    static const std::size_t maxBytes = 8 * 1024 * 1024;
    // From the request to the answer; the caller is resumed without bytes
    // after it.
    static constexpr std::chrono::seconds timeLimit{120};

    // The bytes to keep for an answer: a JFIF JPEG recoded, any other
    // picture as it came; empty (and logged) for bytes that do not decode.
    static Bytes recode(const Bytes& bytes, Log* log);

protected:
    DownloadThumbnailAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                           const std::string& url, Bytes* result,
                           const boost::function<void()>& callback);

private:
    PicloomCorePtr core_;
    Controller::ImplPtr controller_;
    std::string url_;
    void resume();
    // The bytes of an answer the thumbnail may be made from, or empty.
    Bytes acceptedBytes(const http::HttpSimpleResponse& response) const;

    Bytes* result_;
    boost::function<void()> callback_;
    // The caller was resumed (the answer, or the time limit); on the working
    // pool only.
    bool resumed_ = false;
    // The time limit's timer belongs to its wait, which the working pool's
    // context may outlive this object with.
    boost::weak_ptr<boost::asio::steady_timer> deadline_;
};

}  // namespace instagram2
}  // namespace corvane
