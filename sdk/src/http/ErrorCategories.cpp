/*
 * Gives the numbers of HTTP statuses, SOCKS replies, limits and content codings their names, texts
 * and portable meanings in Boost.System. Each category has one constant object, which the accessor
 * functions return and the make_error_code functions attach to their values. The HTTP and SOCKS
 * categories also translate some numbers into generic conditions, so callers can test for a kind
 * of failure without knowing the protocol.
 */
#include "corvane/http/error_categories.h"

#include <boost/beast/http/status.hpp>

namespace corvane {
namespace http {

namespace {

using boost::system::error_condition;
using boost::system::errc::errc_t;

// Builds a condition in the generic category, the one that comparisons with errc values look at.
error_condition generic(errc_t value) {
    return error_condition(value, boost::system::generic_category());
}

// An error_code refers to its category object and does not copy it, so these have static storage
// and stay the only objects the functions here hand out.
const detail::http_category http_instance{};
const error::socks4_category socks4_instance{};
const error::socks5_category socks5_instance{};
const error::limits_category limits_instance{};
const error::coding_category coding_instance{};

}  // namespace

namespace detail {

const char* http_category::name() const noexcept {
    return "corvane.http";
}

// Both 401 and 403 compare equal to errc::permission_denied, and 404 to
// errc::no_such_file_or_directory. Any other status keeps its number and this category, so 500
// matches no generic condition.
error_condition http_category::default_error_condition(int ev) const noexcept {
    switch (ev) {
        case 401:
        case 403:
            return generic(boost::system::errc::permission_denied);
        case 404:
            return generic(boost::system::errc::no_such_file_or_directory);
        default:
            return error_condition(ev, *this);
    }
}

std::string http_category::message(int ev) const {
    try {
        // Any unsigned value is a valid status object; Beast answers
        // "<unknown-status>" for the numbers it does not know.
        const auto status = static_cast<boost::beast::http::status>(static_cast<unsigned>(ev));
        // The reason is a view into text owned by Beast, so it is copied by pointer and size and
        // not read as a zero-terminated string.
        const auto reason = boost::beast::http::obsolete_reason(status);
        return std::string(reason.data(), reason.size());
    } catch (...) {
        return "Unknown HTTP error";
    }
}

const boost::system::error_category& httpCategory() {
    return http_instance;
}

}  // namespace detail

namespace error {

const char* socks4_category::name() const noexcept {
    return "corvane.http.socks4";
}

// Reply 90 means the request was granted, so it maps to success although its value is not zero.
// Both identd failures, 92 and 93, count as denied permission, while 91 has no generic counterpart
// and stays in this category.
error_condition socks4_category::default_error_condition(int ev) const noexcept {
    switch (ev) {
        case 90:
            return generic(boost::system::errc::success);
        case 92:
        case 93:
            return generic(boost::system::errc::permission_denied);
        default:
            return error_condition(ev, *this);
    }
}

// Covers the four replies of the protocol; any other number gets the general text, so the result
// is never empty.
std::string socks4_category::message(int ev) const {
    switch (ev) {
        case 90:
            return "request granted";
        case 91:
            return "request rejected or failed";
        case 92:
            return "server can't connect to identd on the client";
        case 93:
            return "client program and identd report different user-ids";
        default:
            return "general socks4 error";
    }
}

const char* socks5_category::name() const noexcept {
    return "corvane.http.socks5";
}

// Here zero is the success reply, unlike SOCKS4. Reply 1, a general failure, says too little for a
// generic condition and falls to the default with its own number.
error_condition socks5_category::default_error_condition(int ev) const noexcept {
    using namespace boost::system::errc;
    switch (ev) {
        case 0:
            return generic(success);
        case 2:
            return generic(permission_denied);
        case 3:
            return generic(network_unreachable);
        case 4:
            return generic(host_unreachable);
        case 5:
            return generic(connection_refused);
        case 6:
            return generic(stream_timeout);
        case 7:
        // An unsupported command and an unsupported address type share one condition; only the
        // message tells them apart.
        case 8:
            return generic(no_protocol_option);
        default:
            return error_condition(ev, *this);
    }
}

std::string socks5_category::message(int ev) const {
    switch (ev) {
        case 0:
            return "succeeded";
        case 1:
            return "general server failure";
        case 2:
            return "connection not allowed by ruleset";
        case 3:
            return "network unreachable";
        case 4:
            return "host unreachable";
        case 5:
            return "connection refused";
        case 6:
            return "TTL expired";
        case 7:
            return "command not supported";
        case 8:
            return "address type not supported";
        default:
            return "socks5 error";
    }
}

const boost::system::error_category& socks4Category() {
    return socks4_instance;
}

const boost::system::error_category& socks5Category() {
    return socks5_instance;
}

const char* limits_category::name() const noexcept {
    return "corvane.http.limits";
}

// Uses the enumerators of limit_errors, so a new one needs a case here or it reads as "limit
// error".
std::string limits_category::message(int ev) const {
    switch (ev) {
        case too_many_redirects:
            return "too many redirects";
        case content_too_large:
            return "answer larger than maxContentSize";
        default:
            return "limit error";
    }
}

const boost::system::error_category& limitsCategory() {
    return limits_instance;
}

// The attached category supplies the text: make_error_code(too_many_redirects).message() gives
// "too many redirects".
boost::system::error_code make_error_code(limit_errors value) {
    return boost::system::error_code(static_cast<int>(value), limits_instance);
}

const char* coding_category::name() const noexcept {
    return "corvane.http.coding";
}

// Data that ends early and data that is damaged have separate codes, and so do gzip and deflate,
// which lets a log show which of the four happened.
std::string coding_category::message(int ev) const {
    switch (ev) {
        case gzip_cut:
            return "gzip data cut short";
        case deflate_cut:
            return "deflate data cut short";
        case gzip_corrupt:
            return "gzip data corrupt";
        case deflate_corrupt:
            return "deflate data corrupt";
        case transfer_coding_unsupported:
            return "transfer coding not supported";
        case length_beside_transfer_coding:
            return "Content-Length beside Transfer-Encoding";
        default:
            return "content coding error";
    }
}

const boost::system::error_category& codingCategory() {
    return coding_instance;
}

// Shares its name with the overload for limits; the type of the enumerator decides which category
// the code gets.
boost::system::error_code make_error_code(coding_errors value) {
    return boost::system::error_code(static_cast<int>(value), coding_instance);
}

}  // namespace error
}  // namespace http
}  // namespace corvane
