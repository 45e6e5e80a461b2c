/*
 * Keeps the settings of a download stream in one set of options and guards the names that callers
 * may use. setUrl splits a URL into the entries that describe the connection, and addHeader stores
 * extra request headers under the "additional." prefix. The reserved names are the same five
 * entries that setUrl writes, so checkOptionName can turn away a name that would overwrite them.
 */
#include "corvane/http/download_stream.h"
#include "corvane/http/uri.h"

#include <boost/algorithm/string/compare.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <set>

namespace corvane {
namespace http {

namespace {

// Orders names without regard to case, so a lookup of "Content-Length" finds "content-length".
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return boost::algorithm::ilexicographical_compare(a, b);
    }
};
typedef std::set<std::string, CaseInsensitiveLess> NameSet;

const NameSet& reservedOptions() {
    static const NameSet names{"scheme", "host", "service", "target", "original_url"};
    return names;
}

const NameSet& forbiddenHeaders() {
    static const NameSet names{"connection", "proxy-connection", "content-length",
                               "transfer-encoding", "upgrade"};
    return names;
}

}  // namespace

DownloadStream::DownloadStream(boost::asio::io_context& context, const void* tag)
    : context_(context), tag_(tag) {}

DownloadStream::DownloadStream(boost::asio::io_context& context, const Options& options,
                               const void* tag)
    : context_(context), options_(options), tag_(tag) {}

DownloadStream::~DownloadStream() = default;

bool DownloadStream::isReservedOption(const std::string& name) {
    return reservedOptions().count(name) != 0;
}

bool DownloadStream::isForbiddenHeader(const std::string& name) {
    return forbiddenHeaders().count(name) != 0;
}

void DownloadStream::checkOptionName(const std::string& name) {
    if (isReservedOption(name))
        BOOST_THROW_EXCEPTION(
            std::logic_error((boost::format("reserved option %1%") % name).str()));
}

void DownloadStream::addHeader(const std::string& name, const std::string& value) {
    // The prefix below uses a dot to separate levels, so a dotted name would be split instead of
    // stored as one header.
    if (name.find('.') != std::string::npos)
        BOOST_THROW_EXCEPTION(std::logic_error("header name shouldn't contain dots"));
    if (isForbiddenHeader(name))
        BOOST_THROW_EXCEPTION(
            std::logic_error((boost::format("unexpected header %1%") % name).str()));
    addOption("additional." + name, value);
}

// Replaces the whole set without checking names, so whatever an earlier setUrl or addHeader stored
// is gone.
void DownloadStream::replaceOptions(const Options& options) {
    options_ = options;
}

void DownloadStream::setUrl(const std::string& url) {
    // Path and query as written; an unparsable URL leaves everything empty.
    std::string scheme, host, port, target;
    if (const boost::optional<UriParts> parts = parseUri(url)) {
        scheme = parts->scheme;
        host = parts->host;
        port = parts->port;
        target = parts->path;
        if (!parts->query.empty()) target += "?" + parts->query;
    }

    options_.put("scheme", scheme);
    if (!host.empty()) options_.put("host", host);
    options_.put("service", port.empty() ? scheme : port);
    options_.put("target", target.empty() ? std::string("/") : target);
    options_.put("original_url", url);
}

}  // namespace http
}  // namespace corvane
