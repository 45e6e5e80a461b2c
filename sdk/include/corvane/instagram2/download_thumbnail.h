// Fetches one thumbnail into memory for a parse process: a GET through the
// import's request executor (no retry after 429, but the core's gate is
// kept), then, for a JFIF JPEG, a recoding to a JPEG whose longest side is
// at most 300 pixels. The bytes go into the caller's holder, which must
// outlive the callback; the callback is posted to the core's working pool.
// Nothing is called once the core is shutting down.
#pragma once

#include "corvane/controller.h"
#include "corvane/instagram2/picloom_core.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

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

    // The bytes to keep for an answer: a JFIF JPEG recoded, anything else as
    // it came. Recoding failures keep the answer and are logged.
    static Bytes recode(const Bytes& bytes, Log* log);

protected:
    DownloadThumbnailAsync(const PicloomCorePtr& core, const Controller::ImplPtr& controller,
                           const std::string& url, Bytes* result,
                           const boost::function<void()>& callback);

private:
    PicloomCorePtr core_;
    Controller::ImplPtr controller_;
    std::string url_;
    Bytes* result_;
    boost::function<void()> callback_;
};

}  // namespace instagram2
}  // namespace corvane
