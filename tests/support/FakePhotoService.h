// A local fake of the photo service for tests: an in-process HTTPS server
// on 127.0.0.1 whose certificate (for "photos.test" and "*.photos.test")
// is signed by a test CA made with the openssl command and trusted through
// SSL_CERT_FILE. Clients reach it as an HTTP proxy: a CONNECT to one of the
// test names gets "200" and the tunnel is served by the TLS server; any
// other CONNECT gets 403. Tests install handlers per path; every request is
// logged. Its password-encryption key pair opens "enc_password" fields.
//
// The client hands a tunnel's target name to the proxy, so the test names
// need no resolver of their own. A test that reaches a local server under
// such a name directly, without the proxy, keeps a LocalServiceNames. The
// same TLS service also listens on a port of its own, for clients that come
// straight to it (directPort(), with a LocalServiceNames on that port), and
// a proxy in front of it that names the target by address (as dante does
// after resolving the name) is served under the name given that address.
//
// The server runs on threads of its own; handlers run there, one request at
// a time per connection. handle() is meant for set-up, before requests;
// requests() may be read at any time.
#pragma once

#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane_test {

typedef std::vector<std::pair<std::string, std::string>> HeaderList;

struct FakeRequest {
    std::string method;  // "GET", "POST", ...
    std::string host;    // the Host header
    std::string target;  // path and query
    std::string path;    // the target before "?"
    HeaderList headers;
    std::string body;
    // The body's form fields, decoded ("+" is a blank); empty for other bodies.
    std::map<std::string, std::string> form;
    // The pairs of the Cookie header.
    std::map<std::string, std::string> cookies;

    // The first header of that name (any case), or "".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct FakeResponse {
    int status = 200;
    HeaderList headers;  // Set-Cookie may repeat
    std::string body;
    // When above 0, the body goes out slowly: this many bytes every 50 ms,
    // `progress` told the bytes written after each slice, and `closed` once a
    // write fails because the client went away (the rest is not sent).
    std::size_t slice = 0;
    std::function<void(std::size_t)> progress;
    std::function<void()> closed;

    static FakeResponse json(const std::string& body, int status = 200);
    static FakeResponse html(const std::string& body, int status = 200);
    // Appends "Set-Cookie: <name>=<value>; <attributes>".
    FakeResponse& cookie(const std::string& name, const std::string& value,
                         const std::string& attributes = "Path=/; Secure");
    FakeResponse& header(const std::string& name, const std::string& value);
};

typedef std::function<FakeResponse(const FakeRequest&)> FakeHandler;

// An X25519 key pair in the form the service publishes (hex public key).
struct ServiceKeyPair {
    std::vector<std::uint8_t> publicKey;
    std::vector<std::uint8_t> secretKey;

    static ServiceKeyPair generate();
    std::string publicKeyHex() const;
};

struct OpenedPassword {
    int keyId = -1;
    std::string version;
    std::string time;
    std::string password;
};

// Opens "#PWD_INSTAGRAM_BROWSER:<version>:<time>:<Base64>" with the service's
// secret key: the sealed box gives the AES key, AES-256-GCM with the zero IV
// and the time as additional data gives the password. Nothing when the text,
// the box or the tag does not check out.
boost::optional<OpenedPassword> openEncryptedPassword(const std::string& text,
                                                      const ServiceKeyPair& keys);

// A home page whose window._sharedData holds the CSRF token, the rollout
// hash and an "encryption" member with the key id and the hex public key.
std::string homePageHtml(const std::string& csrfToken, const std::string& rolloutHash, int keyId,
                         const std::string& publicKeyHex);

// "%XX" and "+" decoded.
std::string formDecode(const std::string& text);

class FakePhotoService {
public:
    FakePhotoService();
    ~FakePhotoService();
    FakePhotoService(const FakePhotoService&) = delete;
    FakePhotoService& operator=(const FakePhotoService&) = delete;

    // The handler of every request whose path equals `path` (any method).
    // Paths without handler answer 404 with "{}".
    void handle(const std::string& path, FakeHandler handler);

    // The port of the proxy listener on 127.0.0.1.
    unsigned short proxyPort() const;
    // The port on 127.0.0.1 where the service speaks TLS at once.
    unsigned short directPort() const;
    // A CONNECT to `address` (an address literal) counts as one to `name`.
    void nameAddress(const std::string& address, const std::string& name);
    // Every answer to a request for `host` (its Host field, without a port)
    // carries `headers` too, as a delivery network in front of the host
    // marks them; an empty list ends it.
    void markAnswers(const std::string& host, const HeaderList& headers);
    // The test CA's certificate file (also in SSL_CERT_FILE).
    static std::string caFile();

    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requests(const std::string& path) const;
    // CONNECT targets seen, refused ones included.
    std::vector<std::string> tunnels() const;
    // A CONNECT to `host` is answered with `status` and an HTML page, as a
    // proxy that cannot reach the host does; 0 opens the tunnel again.
    void refuseTunnel(const std::string& host, int status);
    void clearLog();

    const ServiceKeyPair& keys() const { return keys_; }

    // A home page whose window._sharedData holds the CSRF token, the rollout
    // hash and the encryption key of `keys()` with `keyId`.
    std::string homePage(const std::string& csrfToken, const std::string& rolloutHash,
                         int keyId = 7) const;

    struct Impl;

private:
    ServiceKeyPair keys_;
    std::shared_ptr<Impl> impl_;
};

// While one exists, "photos.test" and its subdomains resolve to 127.0.0.1
// in this process, as a hosts entry would make them; every other name
// resolves as before. With a port, the service's TLS port (443) on those
// names is that one, as a forward of it to a local listener would make it;
// an address that names another port reaches that port on 127.0.0.1. Not
// nested.
class LocalServiceNames {
public:
    explicit LocalServiceNames(unsigned short port = 0);
    ~LocalServiceNames();
    LocalServiceNames(const LocalServiceNames&) = delete;
    LocalServiceNames& operator=(const LocalServiceNames&) = delete;
};

}  // namespace corvane_test
