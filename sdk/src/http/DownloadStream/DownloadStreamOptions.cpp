#include "corvane/http/download_stream.h"

#include <boost/algorithm/string/compare.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <uriparser/Uri.h>

#include <memory>
#include <set>

namespace corvane {
namespace http {

namespace {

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

std::string text(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return std::string();
    return std::string(range.first, range.afterLast);
}

struct UriDeleter {
    void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};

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
    if (name.find('.') != std::string::npos)
        BOOST_THROW_EXCEPTION(std::logic_error("header name shouldn't contain dots"));
    if (isForbiddenHeader(name))
        BOOST_THROW_EXCEPTION(
            std::logic_error((boost::format("unexpected header %1%") % name).str()));
    addOption("additional." + name, value);
}

void DownloadStream::setUrl(const std::string& url) {
    UriUriA uri;
    const char* error_at = nullptr;
    const bool parsed =
        uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &error_at) == URI_SUCCESS;
    // The parser frees what it built when it fails.
    const std::unique_ptr<UriUriA, UriDeleter> owner(parsed ? &uri : nullptr);

    std::string scheme, host, port, target;
    if (parsed) {
        scheme = text(uri.scheme);
        host = text(uri.hostText);
        port = text(uri.portText);
        // Path and query as written: the path runs from the end of the
        // authority to the first "?" or "#".
        std::size_t path = scheme.empty() ? 0 : scheme.size() + 1;
        if (url.compare(path, 2, "//") == 0) {
            path = url.find_first_of("/?#", path + 2);
            if (path == std::string::npos) path = url.size();
        }
        const std::size_t path_end = std::min(url.find_first_of("?#", path), url.size());
        target = url.substr(path, path_end - path);
        if (path_end < url.size() && url[path_end] == '?') {
            const std::size_t query_end = std::min(url.find('#', path_end), url.size());
            if (query_end > path_end + 1) target += url.substr(path_end, query_end - path_end);
        }
    }

    options_.put("scheme", scheme);
    if (!host.empty()) options_.put("host", host);
    options_.put("service", port.empty() ? scheme : port);
    options_.put("target", target.empty() ? std::string("/") : target);
    options_.put("original_url", url);
}

}  // namespace http
}  // namespace corvane
