// The download stream: the front of the HTTP transport, one per download.
//
// It is configured by an option tree (keys compared without regard to
// case, dotted paths for nested keys):
//   URL keys, written only by setUrl at each opening: scheme, host,
//     service (the port, else the scheme), target (path and query, "/" when
//     both are empty), original_url;
//   request keys: method (Beast's verb number, default GET), version (11),
//     keep_alive, content, additional.<name> (extra header fields, may
//     repeat);
//   proxy keys: proxy (bool), proxy.type (0 HTTP, 1 HTTPS, 2 SOCKS4,
//     3 SOCKS5), proxy.address, proxy.port, proxy.user, proxy.password;
//   max_redirects (unsigned, default 0), and interruptOnHeaders and
//     interruptOnFinishRange, which only the downloader reads.
// Values are stored as text (bool as "true"/"false", enumerations as their
// numbers); a value that does not convert on reading counts as absent.
//
// The tree has no lock: its owner writes it before an opening, the opening
// reads it on the I/O context's thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>
#include <boost/throw_exception.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace corvane {
namespace http {

class DownloadStream : public boost::enable_shared_from_this<DownloadStream> {
public:
    typedef boost::property_tree::iptree Options;

    virtual ~DownloadStream();

    // Puts `value` at the path `name` (the first node there, created when
    // missing). Throws std::logic_error "reserved option <name>" for a URL
    // key and then leaves the tree as it was.
    template <class T>
    void setOption(const std::string& name, const T& value) {
        checkOptionName(name);
        options_.put(name, storable(value));
    }

    // As setOption, but always adds a new node, so the key may repeat.
    template <class T>
    void addOption(const std::string& name, const T& value) {
        checkOptionName(name);
        options_.add(name, storable(value));
    }

    // Adds the request field `name: value` as option "additional.<name>".
    // Throws std::logic_error "header name shouldn't contain dots" or
    // "unexpected header <name>" for a field the transport sets itself.
    void addHeader(const std::string& name, const std::string& value);

    // Splits an absolute URL into the URL keys. Nothing is decoded. The
    // host is kept without brackets for an IPv6 literal; a URL without a
    // host leaves the previous host. A URL that does not parse leaves an
    // empty scheme, so that no stream kind matches it.
    void setUrl(const std::string& url);

    // scheme, host, service, target, original_url (any case).
    static bool isReservedOption(const std::string& name);
    // connection, proxy-connection, content-length, transfer-encoding,
    // upgrade (any case).
    static bool isForbiddenHeader(const std::string& name);

    const Options& options() const { return options_; }

protected:
    DownloadStream(boost::asio::io_context& context, const void* tag);
    DownloadStream(boost::asio::io_context& context, const Options& options, const void* tag);

private:
    static void checkOptionName(const std::string& name);

    template <class T>
    static auto storable(const T& value) {
        if constexpr (std::is_enum<T>::value)
            return static_cast<typename std::underlying_type<T>::type>(value);
        else
            return value;
    }

    [[maybe_unused]] boost::asio::io_context& context_;
    Options options_;
    [[maybe_unused]] const void* tag_;
};

}  // namespace http
}  // namespace corvane
