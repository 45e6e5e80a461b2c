// Random bytes through the HTTP text helpers and the URL splitter. Only the
// documented exceptions may leave them: std::out_of_range from references
// beyond 64 bits and the "Can't build Url" text.
#include "corvane/http/download_stream.h"
#include "corvane/http/entities.h"
#include "corvane/http/http_utils.h"
#include "corvane/make_shared_helper.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace http = corvane::http;

namespace {

// Built on the first call and shared by every later input; this target never calls run() on it, so
// the stream below is only set up.
boost::asio::io_context& context() {
    static boost::asio::io_context instance;
    return instance;
}

// Swallows std::out_of_range alone; any other exception leaves the target and ends the run.
template <class Call>
void allowOutOfRange(Call call) {
    try {
        call();
    } catch (const std::out_of_range&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Encoding must be reversible for any bytes, embedded NULs included, since text is built with
    // an explicit size.
    if (http::urlDecode(http::urlEncode(text)) != text) std::abort();
    http::urlDecode(text);
    http::parseQuery(text);
    http::encodeNonAscii(text);

    // A separate copy, so that text still holds the input for the comparison after a failure.
    std::string url = text;
    try {
        http::buildUrl(url);
    } catch (const std::string& error) {
        // The error is thrown as a plain std::string; besides the exact message, a failed build
        // must leave url as it was.
        if (error != "Can't build Url" || url != text) std::abort();
    }

    allowOutOfRange([&] { http::decodeHtmlEntities(text); });
    allowOutOfRange([&] { http::decodeHexReferences(text); });
    allowOutOfRange([&] { http::decodeDecimalReferences(text); });
    http::decodeNamedEntities(text);
    http::decodeBasicEntities(text);
    http::unescapeBackslashes(text);
    http::unescapeHexBytes(text);
    http::unescapeUnicode(text);

    const http::HttpHeaders headers{
        {"Content-Range", text}, {"Content-Length", text}, {"Set-Cookie", text}};
    http::parseContentRange(headers);
    http::contentLength(headers);
    http::cookiesFromHeaders(headers);
    http::cookiesFromText(text);

    const auto stream =
        boost::make_shared<MakeSharedHelper<http::DownloadStream>>(context(), nullptr);
    stream->setUrl(text);
    // Whatever setUrl was given, even an empty input, the request target must not be empty.
    if (stream->options().get<std::string>("target").empty()) std::abort();
    return 0;
}
