/*
 * Builds the request of one exchange from an option tree, and renders request and response headers
 * as text with secret values hidden. makeRequest fills the message in a fixed order: the caller's
 * additional fields come before the defaults, which fill gaps only, and the length is computed
 * last, from the finished body. None of the functions touches a stream's members, so they need no
 * state mutex.
 */
#include "ReadHeadersCoro.h"

#include "corvane/http/basic_authorization.h"
#include "corvane/http/uri.h"

#include <boost/algorithm/string/predicate.hpp>

namespace corvane {
namespace http {
namespace detail {

namespace beast_http = boost::beast::http;

namespace {

// The host as the Host field names it: an IPv6 literal (kept without its
// brackets in the options) in brackets, and the URL's port after it unless
// it is the scheme's own.
std::string hostField(const std::string& host, const DownloadStream::Options& options) {
    // A colon cannot occur in a host name, so it marks an IPv6 literal: "::1" becomes "[::1]".
    std::string field = host.find(':') == std::string::npos ? host : "[" + host + "]";
    const std::string service = options.get<std::string>("service", "");
    // The service may be a name instead of a port number, and then no port is written. The limit
    // of five digits also keeps stoul from overflowing.
    if (service.empty() || service.size() > 5 ||
        service.find_first_not_of("0123456789") != std::string::npos)
        return field;
    const unsigned long port = std::stoul(service);
    const std::string scheme = options.get<std::string>("scheme", "");
    // An unknown scheme gets 0, so its port is written unless it is 0 itself. With https, 443 is
    // left out and 8443 gives "host:8443"; with http, 443 is written.
    const unsigned long own = boost::algorithm::iequals(scheme, "https")  ? 443
                              : boost::algorithm::iequals(scheme, "http") ? 80
                                                                          : 0;
    if (port != own) field += ":" + std::to_string(port);
    return field;
}

}  // namespace

HttpBase::Request HttpBase::makeRequest(const std::string& target,
                                        const DownloadStream::Options& options, bool proxyRequest) {
    const auto method = static_cast<beast_http::verb>(
        options.get<int>("method", static_cast<int>(beast_http::verb::get)));
    // Beast's form of the version: major times ten plus minor, so 11 is HTTP/1.1.
    const int version = options.get<int>("version", 11);
    Request request(method, target.empty() ? std::string("/") : target,
                    static_cast<unsigned>(version));
    request.body() = boost::beast::span<const char>();

    // Needs the version set above, as Beast writes Connection only where the wish differs from
    // that version's default: for 1.1, true adds nothing and false adds "close".
    if (const auto keep_alive = options.get_optional<bool>("keep_alive"))
        request.keep_alive(*keep_alive);

    if (const auto host = options.get_optional<std::string>("host"))
        request.set(beast_http::field::host, hostField(*host, options));

    if (const auto additional = options.get_child_optional("additional")) {
        // insert keeps fields of the same name side by side, where set would leave just the last.
        for (const auto& child : *additional) request.insert(child.first, child.second.data());
    }

    if (proxyRequest) {
        if (const auto user = options.get_optional<std::string>("proxy.user")) {
            // set replaces a Proxy-Authorization that came with the additional fields.
            request.set(
                beast_http::field::proxy_authorization,
                makeBasicAuthorization(*user, options.get<std::string>("proxy.password", "")));
        }
    }

    if (request.find(beast_http::field::accept) == request.end())
        request.set(beast_http::field::accept, "*/*");
    if (request.find(beast_http::field::accept_encoding) == request.end())
        request.set(beast_http::field::accept_encoding, "gzip, deflate");

    const auto content = options.find("content");
    if (content != options.not_found()) {
        const std::string& text = content->second.data();
        // `text` must stay a reference into `options`: a local copy would leave the body pointing
        // at freed memory once this returns. The options must outlive the request, with their
        // content unchanged.
        request.body() = boost::beast::span<const char>(text.data(), text.size());
    }
    // Must follow the body, whose size it turns into Content-Length. An empty body gets "0" for
    // methods such as POST and no field for GET.
    request.prepare_payload();
    return request;
}

namespace {

// Ignores case, as HTTP field names do, so "cookie" is hidden like "Cookie".
bool isSecret(boost::beast::string_view name, std::initializer_list<const char*> secrets) {
    for (const char* secret : secrets)
        if (boost::algorithm::iequals(name, secret)) return true;
    return false;
}

// Hides the value but keeps the name, so the dump still shows that the field was there. The blank
// line that ends a header is added here for both dumps.
template <class Fields>
void appendFields(std::string& dump, const Fields& fields,
                  std::initializer_list<const char*> secrets) {
    for (const auto& field : fields) {
        dump.append(field.name_string().data(), field.name_string().size());
        dump += ": ";
        if (isSecret(field.name_string(), secrets))
            dump += hiddenValue;
        else
            dump.append(field.value().data(), field.value().size());
        dump += "\r\n";
    }
    dump += "\r\n";
}

std::string versionText(unsigned version) {
    return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

}  // namespace

std::string requestDump(const beast_http::request_header<>& request) {
    std::string dump(request.method_string());
    dump += ' ';
    // A proxy's request target is the whole URL.
    dump += hideUrlPassword(std::string(request.target()));
    dump += ' ' + versionText(request.version()) + "\r\n";
    // Other fields are printed in full, so a new field that carries a credential has to be added
    // here.
    appendFields(dump, request, {"Authorization", "Proxy-Authorization", "Cookie", "X-CSRFToken"});
    return dump;
}

// Uses the number from the status line, so a status that Beast has no name for is still shown as
// received.
std::string responseDump(const beast_http::response_header<>& header) {
    std::string dump =
        versionText(header.version()) + ' ' + std::to_string(header.result_int()) + ' ';
    dump.append(header.reason().data(), header.reason().size());
    dump += "\r\n";
    appendFields(dump, header, {"Set-Cookie"});
    return dump;
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
