// A TLS peer that closes without close_notify ends the stream the way a
// plain peer's FIN does; what that means for a message depends on how far
// the parser got, as Beast decides for plain TCP.
#pragma once

#include "corvane/http/http_utils.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

namespace corvane {
namespace http {
namespace detail {

// For a truncation `ec` after the header: a close-delimited body is
// complete (success, the parser done); a body with a length or chunks that
// has not arrived whole is "partial message". Other codes pass unchanged.
template <bool isRequest>
boost::system::error_code bodyTruncation(boost::beast::http::basic_parser<isRequest>& parser,
                                         const boost::system::error_code& ec) {
    if (!isStreamTruncated(ec)) return ec;
    boost::system::error_code eof;
    parser.put_eof(eof);
    return eof;
}

// For a truncation `ec` while the header is read: "end of stream" before
// the first byte, "partial message" after it.
template <bool isRequest>
boost::system::error_code headerTruncation(
    const boost::beast::http::basic_parser<isRequest>& parser,
    const boost::system::error_code& ec) {
    if (!isStreamTruncated(ec)) return ec;
    return parser.got_some() ? boost::beast::http::error::partial_message
                             : boost::beast::http::error::end_of_stream;
}

}  // namespace detail
}  // namespace http
}  // namespace corvane
