// Error categories for refusals from the far side: HTTP statuses and the
// reply bytes of SOCKS4 and SOCKS5 proxies.
//
// Each category has one immutable, constant-initialised instance; codes
// compare equal by (value, instance). Value 0 never counts as failed. Some
// values map onto generic conditions (HTTP 404 == errc::no_such_file_or_
// directory, SOCKS5 5 == errc::connection_refused); the rest keep their own
// category as condition.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <type_traits>

namespace corvane {
namespace http {
namespace detail {

// "corvane.http": the value is an HTTP status; texts are the reason phrases.
class http_category : public boost::system::error_category {
public:
    constexpr http_category() noexcept = default;
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int ev) const noexcept override;
    std::string message(int ev) const override;
};

const boost::system::error_category& httpCategory();

}  // namespace detail

namespace error {

// "corvane.http.socks4": the result byte of a SOCKS4 reply (90-93).
class socks4_category : public boost::system::error_category {
public:
    constexpr socks4_category() noexcept = default;
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int ev) const noexcept override;
    std::string message(int ev) const override;
};

// "corvane.http.socks5": the reply byte of a SOCKS5 reply (0-8).
class socks5_category : public boost::system::error_category {
public:
    constexpr socks5_category() noexcept = default;
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int ev) const noexcept override;
    std::string message(int ev) const override;
};

const boost::system::error_category& socks4Category();
const boost::system::error_category& socks5Category();

// "corvane.http.limits": a request ended because the server went past a
// bound of the connection settings.
enum limit_errors {
    too_many_redirects = 1,  // "too many redirects" (maxRedirects)
    content_too_large = 2,   // "answer larger than maxContentSize"
};

class limits_category : public boost::system::error_category {
public:
    constexpr limits_category() noexcept = default;
    const char* name() const noexcept override;
    std::string message(int ev) const override;
};

const boost::system::error_category& limitsCategory();
boost::system::error_code make_error_code(limit_errors value);

// "corvane.http.coding": a body whose coding cannot be undone, named by the
// coding, or whose transfer codings make its framing unsure.
enum coding_errors {
    gzip_cut = 1,                       // "gzip data cut short"
    deflate_cut = 2,                    // "deflate data cut short"
    gzip_corrupt = 3,                   // "gzip data corrupt"
    deflate_corrupt = 4,                // "deflate data corrupt"
    transfer_coding_unsupported = 5,    // "transfer coding not supported"
    length_beside_transfer_coding = 6,  // "Content-Length beside Transfer-Encoding"
};

class coding_category : public boost::system::error_category {
public:
    constexpr coding_category() noexcept = default;
    const char* name() const noexcept override;
    std::string message(int ev) const override;
};

const boost::system::error_category& codingCategory();
boost::system::error_code make_error_code(coding_errors value);

}  // namespace error
}  // namespace http
}  // namespace corvane

namespace boost {
namespace system {
template <>
struct is_error_code_enum<corvane::http::error::limit_errors> : std::true_type {};
template <>
struct is_error_code_enum<corvane::http::error::coding_errors> : std::true_type {};
}  // namespace system
}  // namespace boost
