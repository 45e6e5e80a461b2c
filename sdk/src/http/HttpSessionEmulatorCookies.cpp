#include "corvane/http/cookie_session.h"

#include "corvane/make_shared_helper.h"

#include "UriText.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string_view>

namespace corvane {
namespace http {

namespace {

// What the cookie code needs of a URL: its host, path and whether the scheme
// is exactly "https". Texts are as written.
struct UrlParts {
    std::string host;
    std::string path;
    bool secure = false;
};

// False for a URL that does not parse as a whole or has no (or an empty) host.
bool splitUrl(const std::string& url, UrlParts& parts) {
    UriUriA uri;
    const char* error = nullptr;
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &error) != URI_SUCCESS) {
        return false;
    }
    const std::string_view host = uriText(uri.hostText);
    const bool secure = uriText(uri.scheme) == "https";
    const char* host_end = uri.hostText.afterLast;
    uriFreeUriMembersA(&uri);
    if (host.empty()) return false;

    // The path runs from the first "/" after the host (a port or the bracket
    // of an IPv6 literal may lie between) up to the query or fragment.
    const std::string_view rest(host_end,
                                static_cast<std::size_t>(url.data() + url.size() - host_end));
    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view path;
    if (authority_end != std::string_view::npos && rest[authority_end] == '/') {
        path = rest.substr(authority_end);
        path = path.substr(0, path.find_first_of("?#"));
    }
    parts.host.assign(host);
    parts.path.assign(path);
    parts.secure = secure;
    return true;
}

}  // namespace

HttpSessionEmulatorCookiesExt::HttpSessionEmulatorCookiesExt(
    const std::shared_ptr<cookie_store>& store)
    : store_(store) {
    if (!store_) {
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "Cannot create HttpSessionEmulatorCookiesExt without cookie storage"));
    }
}

HttpSessionEmulatorCookiesExt::HttpSessionEmulatorCookiesExt(cookie_store store)
    : store_(std::make_shared<cookie_store>(std::move(store))) {}

boost::shared_ptr<HttpSessionEmulatorCookiesExt> HttpSessionEmulatorCookiesExt::create(
    const std::shared_ptr<cookie_store>& store) {
    return boost::make_shared<MakeSharedHelper<HttpSessionEmulatorCookiesExt>>(store);
}

boost::shared_ptr<HttpSessionEmulatorCookiesExt> HttpSessionEmulatorCookiesExt::create(
    cookie_store store) {
    return boost::make_shared<MakeSharedHelper<HttpSessionEmulatorCookiesExt>>(std::move(store));
}

boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulatorCookiesExt::clone() {
    return create(cookie_store(*store_));
}

void HttpSessionEmulatorCookiesExt::prepareRequest(HttpSimpleRequest& request) {
    UrlParts url;
    if (!splitUrl(request.url, url)) return;
    cookie_store::iterator_range found;
    try {
        found = store_->find(std::move(url.host), std::move(url.path), url.secure);
    } catch (const std::range_error&) {
        return;  // more labels than any stored domain has
    } catch (const std::length_error&) {
        return;  // longer than a host name can be
    }
    for (const cookie& c : found) {
        setMapValue(request.cookies, std::string(c.name()), std::string(c.value()));
    }
}

void HttpSessionEmulatorCookiesExt::processResponse(const HttpSimpleResponse& response) {
    UrlParts url;
    if (!splitUrl(answeredUrl(response), url)) return;
    for (const auto& header : response.headers) {
        if (!headerNameEquals(header.first, "set-cookie")) continue;
        cookie c;
        try {
            if (!c.parse(header.second, url.host, url.secure, url.path)) continue;
        } catch (const std::range_error&) {
            continue;  // too many attributes or domain labels: refused like any other
        } catch (const std::overflow_error&) {
            continue;  // larger than a cookie can hold
        }
        store_->insert(std::move(c));
    }
}

void HttpSessionEmulatorCookiesExt::reset() {
    store_->clear();
}

HttpSessionEmulatorLock::HttpSessionEmulatorLock(
    const boost::shared_ptr<HttpSessionEmulator>& wrapped)
    : wrapped_(wrapped) {}

boost::shared_ptr<HttpSessionEmulatorLock> HttpSessionEmulatorLock::create(
    const boost::shared_ptr<HttpSessionEmulator>& wrapped) {
    return boost::make_shared<MakeSharedHelper<HttpSessionEmulatorLock>>(wrapped);
}

boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulatorLock::clone() {
    boost::shared_lock<boost::shared_mutex> lock(mutex_);
    return create(wrapped_->clone());
}

void HttpSessionEmulatorLock::processResponse(const HttpSimpleResponse& response) {
    boost::unique_lock<boost::shared_mutex> lock(mutex_);
    wrapped_->process(response);
}

void HttpSessionEmulatorLock::prepareRequest(HttpSimpleRequest& request) {
    boost::shared_lock<boost::shared_mutex> lock(mutex_);
    wrapped_->prepare(request);
}

void HttpSessionEmulatorLock::reset() {
    boost::unique_lock<boost::shared_mutex> lock(mutex_);
    wrapped_->resetSession();
}

boost::shared_ptr<HttpSessionEmulator> createLockedCookieSession(
    const std::shared_ptr<cookie_store>& store) {
    return HttpSessionEmulatorLock::create(HttpSessionEmulatorCookiesExt::create(store));
}

boost::shared_ptr<HttpSessionEmulator> createLockedCookieSession(cookie_store store) {
    return HttpSessionEmulatorLock::create(HttpSessionEmulatorCookiesExt::create(std::move(store)));
}

}  // namespace http
}  // namespace corvane
