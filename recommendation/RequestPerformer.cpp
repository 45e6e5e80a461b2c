/*
 * Turns key/value pairs into statistics URLs and hands the requests to the shared pool. create
 * resolves the server once and puts the installation's facts into the base URL; requestFor then
 * appends one event's pairs to it. The three sending methods differ in whether they wait for the
 * response and who receives it.
 */
#include "recommendation/RequestPerformer.h"

#include "base/Platform.h"
#include "base/TextEncoding.h"

#include <corvane/http/http_utils.h>
#include <corvane/http/requests_pool.h>

#include <QSettings>

#include <cstdlib>

namespace Recommendation {

std::string RequestPerformer::server() {
    const char* test = std::getenv("RECO_TEST_SERVER");
    if (test && *test) return test;
    return Base::utf8(QSettings().value(QString::fromLatin1(serverSettingsKey())).toString());
}

std::string RequestPerformer::appendQuery(const std::string& url,
                                          const EventParameters& parameters) {
    if (parameters.empty()) return url;
    std::string result = url;
    // Only the first pair may need "?". For "h/vdr" with a=1 and b=2 the result is
    // "h/vdr?a=1&b=2", or with the pairs swapped, as the map has no fixed order.
    char separator = corvane::http::hasQuery(url) ? '&' : '?';
    for (const auto& pair : parameters) {
        result += separator;
        result +=
            corvane::http::urlEncode(pair.first) + "=" + corvane::http::urlEncode(pair.second);
        separator = '&';
    }
    return result;
}

std::unique_ptr<RequestPerformer> RequestPerformer::create(
    QSharedPointer<corvane::http::HttpRequestsPool> pool, const std::string& clientId,
    const std::string& applicationName, const std::string& applicationVersion) {
    if (!pool) return nullptr;
    const std::string host = server();
    // Callers must expect null here; the service then drops its events.
    if (host.empty()) return nullptr;
    const EventParameters common = {{"cid", clientId},
                                    {"an", applicationName},
                                    {"av", applicationVersion},
                                    {"_platform", Base::utf8(Base::Platform::platform())},
                                    {"_os_name", Base::utf8(Base::Platform::os())},
                                    {"_os_version", Base::utf8(Base::Platform::version())}};
    // "/vdr" is appended as is, so a server setting that ends in a slash yields "//vdr".
    return std::unique_ptr<RequestPerformer>(
        new RequestPerformer(appendQuery(host + "/vdr", common), std::move(pool)));
}

RequestPerformer::RequestPerformer(std::string baseUrl,
                                   QSharedPointer<corvane::http::HttpRequestsPool> pool)
    : baseUrl_(std::move(baseUrl)), pool_(std::move(pool)) {}

corvane::http::HttpSimpleRequest RequestPerformer::requestFor(
    const EventParameters& parameters) const {
    corvane::http::HttpSimpleRequest request;
    // The base URL already has a query, so event pairs follow after "&". An event key such as
    // "cid" does not replace the common one; both appear.
    request.url = appendQuery(baseUrl_, parameters);
    request.method = 2;
    request.version = 11;
    return request;
}

corvane::http::HttpSimpleResponse RequestPerformer::perform(EventParameters&& parameters) {
    corvane::http::HttpSimpleResponse result;
    // The callback writes to a local variable by reference, which works only because the request
    // runs in this thread and finishes before the call returns.
    pool_->performRequest(
        requestFor(parameters), false,
        [&result](const corvane::http::HttpSimpleResponse& response) { result = response; });
    return result;
}

void RequestPerformer::performAsync(EventParameters&& parameters, Callback callback) {
    // The callback is moved into the closure because this method returns before the response
    // arrives. An empty one would throw std::bad_function_call when invoked.
    pool_->performRequest(
        requestFor(parameters), true,
        [callback = std::move(callback)](const corvane::http::HttpSimpleResponse& response) {
            callback(response);
        });
}

// The pairs are only read to build the URL; despite the rvalue reference, the caller's map is not
// emptied.
void RequestPerformer::send(EventParameters&& parameters) {
    pool_->performRequest(requestFor(parameters), true);
}

}  // namespace Recommendation
