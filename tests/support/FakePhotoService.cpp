/*
 * Runs a fake HTTPS photo service inside the test process on two loopback ports: one expects a
 * CONNECT request and then TLS, as a proxy does, the other expects TLS at once. Each accepted
 * connection gets its own thread, which logs every request it reads, looks up a handler by path
 * and writes the answer. Handlers, logs, open sockets and the stopping flag are shared under one
 * mutex, which is not held while a handler runs. Other helpers open passwords encrypted to the
 * service's key pair and build a home page that publishes that key. While a LocalServiceNames
 * lives, the getaddrinfo defined at the end resolves the test names to loopback.
 */
#include "FakePhotoService.h"

#include "ScratchFolder.h"

#include <dlfcn.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvane_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// ---------------------------------------------------------------- records

std::string FakeRequest::header(const std::string& name) const {
    // The first match wins when a header is repeated. A missing header and one with an empty value
    // both give "", so use hasHeader to tell them apart.
    for (const auto& h : headers)
        if (boost::iequals(h.first, name)) return h.second;
    return "";
}

bool FakeRequest::hasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (boost::iequals(h.first, name)) return true;
    return false;
}

namespace {

FakeResponse typed(const char* contentType, const std::string& body, int status) {
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.emplace_back("Content-Type", contentType);
    return response;
}

}  // namespace

FakeResponse FakeResponse::json(const std::string& body, int status) {
    return typed("application/json; charset=utf-8", body, status);
}

FakeResponse FakeResponse::html(const std::string& body, int status) {
    return typed("text/html; charset=utf-8", body, status);
}

FakeResponse& FakeResponse::cookie(const std::string& name, const std::string& value,
                                   const std::string& attributes) {
    // cookie("a", "1", "Path=/") adds the line "a=1; Path=/". Each call appends its own Set-Cookie
    // header, so several cookies can be chained on one answer.
    std::string line = name + "=" + value;
    if (!attributes.empty()) line += "; " + attributes;
    headers.emplace_back("Set-Cookie", line);
    return *this;
}

FakeResponse& FakeResponse::header(const std::string& name, const std::string& value) {
    // Appends and never replaces: a Content-Type given here goes out beside the one that json() or
    // html() already set.
    headers.emplace_back(name, value);
    return *this;
}

// ------------------------------------------------------------ passwords

namespace {

void initSodium() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Decoded bytes never outnumber the base64 characters, so a buffer of the text's size is enough
// and is cut to the real length afterwards. Malformed text gives an empty vector, the same as
// empty text, so callers must check the size.
std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    bytes.resize(length);
    return bytes;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        // At the last part `end` is npos, and substr clamps the huge count to the rest of the
        // text. Empty parts are kept: "a::b" gives "a", "" and "b", and empty text gives one empty
        // part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Decrypts and authenticates in one go: the text is returned only if the tag matches both the data
// and `aad`, and any failing step gives none.
boost::optional<std::string> aesGcmOpen(const std::uint8_t* key, const std::string& aad,
                                        const std::uint8_t* tag, const std::uint8_t* data,
                                        std::size_t size) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    const unsigned char iv[12] = {};
    std::string plain(size, '\0');
    unsigned char scratch[16];
    int length = 0;
    // The order matters. A null output pointer tells OpenSSL that the input is additional data,
    // which must go in before the ciphertext, and the tag must be set before the final call, which
    // is the one that checks it. The scratch buffer keeps the second update's output non-null when
    // there is no data.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(context.get(),
                          plain.empty() ? scratch : reinterpret_cast<unsigned char*>(&plain[0]),
                          &length, data, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<std::uint8_t*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), scratch, &length) != 1)
        return boost::none;
    return plain;
}

}  // namespace

ServiceKeyPair ServiceKeyPair::generate() {
    initSodium();
    ServiceKeyPair keys;
    keys.publicKey.resize(crypto_box_PUBLICKEYBYTES);
    keys.secretKey.resize(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(keys.publicKey.data(), keys.secretKey.data());
    return keys;
}

std::string ServiceKeyPair::publicKeyHex() const {
    return toHex(publicKey);
}

// Reverses the client's password encryption. The text has four parts split by colons: marker,
// version, time and a base64 payload. The payload is a byte 1, the key id, the sealed key's length
// in two bytes with the low one first, the sealed AES key, a 16-byte GCM tag and the ciphertext.
// Whatever does not fit this form or fails to decrypt gives none.
boost::optional<OpenedPassword> openEncryptedPassword(const std::string& text,
                                                      const ServiceKeyPair& keys) {
    initSodium();
    const auto parts = split(text, ':');
    if (parts.size() != 4 || parts[0] != "#PWD_INSTAGRAM_BROWSER") return boost::none;
    const auto payload = fromBase64(parts[3]);
    // A sealed box adds 48 bytes to its message, so the 32-byte AES key takes 80 bytes here, and
    // the length bytes must read 80 and 0.
    const std::size_t sealedSize = crypto_box_SEALBYTES + 32;
    // The size test comes first so that the byte reads after it stay in range. The least size is 4
    // + 80 + 16 = 100 bytes, which is an empty password.
    if (payload.size() < 4 + sealedSize + 16 || payload[0] != 1 ||
        payload[2] + 256u * payload[3] != sealedSize)
        return boost::none;
    std::uint8_t aesKey[32];
    if (crypto_box_seal_open(aesKey, payload.data() + 4, sealedSize, keys.publicKey.data(),
                             keys.secretKey.data()) != 0)
        return boost::none;
    // The tag starts at 84 and the ciphertext at 100, so a 108-byte payload holds an 8-byte
    // password. The time part is the additional data: a message whose time was changed after
    // encryption does not open.
    const std::size_t tagAt = 4 + sealedSize;
    auto plain = aesGcmOpen(aesKey, parts[2], payload.data() + tagAt, payload.data() + tagAt + 16,
                            payload.size() - tagAt - 16);
    if (!plain) return boost::none;
    OpenedPassword opened;
    // The key id is only handed back, not compared with anything, so a test that cares about it
    // must check it.
    opened.keyId = payload[1];
    opened.version = parts[1];
    opened.time = parts[2];
    opened.password = *plain;
    return opened;
}

// Undoes form encoding: "a%2Bb+c" becomes "a+b c". A percent sign without two hex digits after it
// is kept as it stands, so "100%" stays "100%".
std::string formDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
                   std::isxdigit(text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ----------------------------------------------------------------- server

bool isServiceName(const std::string& host) {
    // The dot in the suffix keeps a name such as "notphotos.test" out. Both the CONNECT check and
    // getaddrinfo rely on this test.
    return boost::iequals(host, "photos.test") || boost::iends_with(host, ".photos.test");
}

namespace {

// The CA and the server certificate, made once per process.
class ServicePki {
public:
    static const ServicePki& get() {
        static const ServicePki pki;
        return pki;
    }
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    // The CA must exist before it can sign the server's request. The names come from server.ext
    // because clients match the host against subjectAltName. The wildcard covers a single label:
    // "a.photos.test" verifies, while "a.b.photos.test" passes isServiceName but does not match
    // the certificate.
    ServicePki() : folder_("photo-service-pki") {
        std::ofstream(file("server.ext")) << "subjectAltName=DNS:photos.test,DNS:*.photos.test\n";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509" + ec + " -days 2 -subj '/CN=photo service test CA' -keyout " +
            file("ca.key") + " -out " + file("ca.pem"));
        run("openssl req" + ec + " -subj '/CN=photos.test' -keyout " + file("server.key") +
            " -out " + file("server.csr"));
        run("openssl x509 -req -days 2 -in " + file("server.csr") + " -CA " + file("ca.pem") +
            " -CAkey " + file("ca.key") + " -CAcreateserial -extfile " + file("server.ext") +
            " -out " + file("server.pem"));
        // Makes OpenSSL clients in this process that load the default verify paths trust the test
        // CA. It has to be set before such a client loads them.
        setenv("SSL_CERT_FILE", file("ca.pem").c_str(), 1);
    }
    void run(const std::string& line) const {
        // The output of openssl goes to a log file in the scratch folder, and a non-zero exit
        // status stops the setup with the command in the message.
        if (std::system((line + " >> " + file("openssl.log") + " 2>&1").c_str()) != 0)
            throw std::runtime_error("failed: " + line);
    }
    ScratchFolder folder_;
};

// Splits "a=1=2; b" at ';' into a → "1=2" and b → "". Decoding comes after both splits, so an
// encoded separator or equals sign stays part of its value. When a name repeats, the first value
// is kept.
std::map<std::string, std::string> parsePairs(const std::string& text, char separator,
                                              bool decode) {
    std::map<std::string, std::string> pairs;
    for (auto item : split(text, separator)) {
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        if (item.empty()) continue;
        const auto equals = item.find('=');
        std::string name = item.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (decode) {
            name = formDecode(name);
            value = formDecode(value);
        }
        pairs.emplace(name, value);
    }
    return pairs;
}

}  // namespace

// All socket work here is blocking, so nothing runs `io`; it only has to outlive the acceptors,
// which is why it is declared first. `mutex` guards the members declared below it.
struct FakePhotoService::Impl {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    tcp::acceptor directAcceptor{io};
    std::thread acceptThread;
    std::thread directThread;

    mutable std::mutex mutex;
    std::map<std::string, FakeHandler> handlers;
    std::vector<FakeRequest> log;
    std::vector<std::string> tunnels;
    std::map<std::string, int> refusedTunnels;
    std::map<std::string, std::string> addressNames;
    std::map<std::string, HeaderList> marks;
    // Native handles of the connections being served, kept so that the destructor can shut down
    // sockets their threads are blocked on.
    std::set<int> openSockets;
    std::vector<std::thread> connections;
    bool stopping = false;

    void acceptLoop(tcp::acceptor& listener, bool direct) {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            listener.accept(*socket, ec);
            // Checking `stopping` and adding the thread happen under one lock. Once the destructor
            // has set the flag, no further connection can start, and a socket accepted too late is
            // simply dropped.
            std::lock_guard<std::mutex> lock(mutex);
            if (ec || stopping) return;
            openSockets.insert(socket->native_handle());
            connections.emplace_back([this, socket, direct] {
                // A failed handshake or read throws, as may a handler. An exception leaving a
                // thread would terminate the whole test process, so it ends just this connection.
                try {
                    if (direct) {
                        asio::ssl::stream<tcp::socket&> stream(*socket, tls);
                        stream.handshake(asio::ssl::stream_base::server);
                        serveHttps(stream);
                    } else {
                        serveTunnel(*socket);
                    }
                } catch (const std::exception&) {
                }
                // The handle is removed before the close, under the lock, so the destructor never
                // shuts down a descriptor number that the system has since given to something
                // else.
                std::lock_guard<std::mutex> lock(mutex);
                openSockets.erase(socket->native_handle());
                boost::system::error_code ignored;
                socket->close(ignored);
            });
        }
    }

    void serveTunnel(tcp::socket& socket) {
        beast::flat_buffer buffer;
        http::request<http::empty_body> connect;
        http::read(socket, buffer, connect);
        const std::string target(connect.target());
        std::string host = target.substr(0, target.rfind(':'));
        int refused = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // From here on an address registered with nameAddress counts as its service name, for
            // the refusal lookup and for the name check. The tunnel log still gets the target as
            // the client sent it.
            const auto named = addressNames.find(host);
            if (named != addressNames.end()) host = named->second;
            tunnels.push_back(target);
            const auto found = refusedTunnels.find(host);
            if (found != refusedTunnels.end()) refused = found->second;
        }
        // Comes before the method and name checks, so a host set to be refused gets its own status
        // even if it is not a service name.
        if (refused) {
            const std::string page = "<html><body>Not Found</body></html>";
            asio::write(socket, asio::buffer("HTTP/1.1 " + std::to_string(refused) +
                                             " Not Found\r\nContent-Type: text/html\r\n"
                                             "Content-Length: " +
                                             std::to_string(page.size()) + "\r\n\r\n" + page));
            return;
        }
        if (connect.method() != http::verb::connect || !isServiceName(host)) {
            asio::write(
                socket,
                asio::buffer(std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")));
            return;
        }
        // This reply is still plain text; TLS starts on the same socket right after it. The client
        // must wait for it before sending TLS bytes, since what `buffer` has already read is not
        // passed on to the stream.
        asio::write(socket,
                    asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")));
        asio::ssl::stream<tcp::socket&> stream(socket, tls);
        stream.handshake(asio::ssl::stream_base::server);
        serveHttps(stream);
    }

    void serveHttps(asio::ssl::stream<tcp::socket&>& stream) {
        // Lives across the loop because a read may take in the start of the next request on a
        // kept-alive connection.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            boost::system::error_code ec;
            http::read(stream, buffer, request, ec);
            if (ec) return;
            FakeRequest logged = record(request);
            // The handler is copied out and called without the lock, so it may itself call the
            // service's methods. It can also run on several connection threads at once, so state
            // it shares needs its own protection. The request is logged first, so a handler finds
            // it in requests().
            FakeHandler handler;
            {
                std::lock_guard<std::mutex> lock(mutex);
                log.push_back(logged);
                auto found = handlers.find(logged.path);
                if (found != handlers.end()) handler = found->second;
            }
            FakeResponse answer = handler ? handler(logged) : FakeResponse::json("{}", 404);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Marks are looked up by the Host header without its port, so "photos.test:8443"
                // uses those of "photos.test". This happens after the handler, so marks it sets
                // apply to its own answer.
                const auto marked = marks.find(logged.host.substr(0, logged.host.rfind(':')));
                if (marked != marks.end())
                    answer.headers.insert(answer.headers.end(), marked->second.begin(),
                                          marked->second.end());
            }
            if (answer.slice > 0) {
                writeSlowly(stream, answer);
                break;
            }
            http::response<http::string_body> response;
            response.version(11);
            response.result(static_cast<unsigned>(answer.status));
            // insert, unlike set, keeps repeated names, so several Set-Cookie headers all reach
            // the client.
            for (const auto& header : answer.headers) response.insert(header.first, header.second);
            response.body() = std::move(answer.body);
            response.keep_alive(request.keep_alive());
            // Sets Content-Length from the body, so it must come after the body is in place.
            response.prepare_payload();
            http::write(stream, response, ec);
            if (ec || !request.keep_alive()) break;
        }
        boost::system::error_code ignored;
        stream.shutdown(ignored);
    }

    // The head, then the body a slice at a time until it is all out, the
    // client is gone or the service stops.
    void writeSlowly(asio::ssl::stream<tcp::socket&>& stream, const FakeResponse& answer) {
        http::response<http::empty_body> head;
        head.version(11);
        head.result(static_cast<unsigned>(answer.status));
        for (const auto& header : answer.headers) head.insert(header.first, header.second);
        // The full length is announced up front, so a client cut off midway can tell that the body
        // is incomplete.
        head.content_length(answer.body.size());
        head.keep_alive(false);
        boost::system::error_code ec;
        http::write(stream, head, ec);
        // A 12-byte body with a slice of 5 goes out as 5, 5 and 2 bytes, and `progress` hears the
        // running totals 5, 10 and 12.
        for (std::size_t sent = 0; !ec && sent < answer.body.size();) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) return;
            }
            const std::size_t size = std::min(answer.slice, answer.body.size() - sent);
            asio::write(stream, asio::buffer(answer.body.data() + sent, size), ec);
            if (ec) break;
            sent += size;
            if (answer.progress) answer.progress(sent);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Reports only a failed write, of the head or of a slice. A finished body does not call
        // it, nor does the return above when the service stops.
        if (ec && answer.closed) answer.closed();
    }

    static FakeRequest record(const http::request<http::string_body>& request) {
        FakeRequest logged;
        logged.method = std::string(request.method_string());
        logged.target = std::string(request.target());
        logged.path = logged.target.substr(0, logged.target.find('?'));
        // The headers must be copied before the lines below, which look up Host, Content-Type and
        // Cookie in them.
        for (const auto& field : request)
            logged.headers.emplace_back(std::string(field.name_string()),
                                        std::string(field.value()));
        logged.host = logged.header("Host");
        logged.body = request.body();
        if (boost::icontains(logged.header("Content-Type"), "x-www-form-urlencoded"))
            logged.form = parsePairs(logged.body, '&', true);
        logged.cookies = parsePairs(logged.header("Cookie"), ';', false);
        return logged;
    }
};

FakePhotoService::FakePhotoService()
    : keys_(ServiceKeyPair::generate()), impl_(std::make_shared<Impl>()) {
    const auto& pki = ServicePki::get();
    // The TLS context is set up before any thread starts, since the connection threads then share
    // it without the lock.
    impl_->tls.use_certificate_chain_file(pki.file("server.pem"));
    impl_->tls.use_private_key_file(pki.file("server.key"), asio::ssl::context::pem);
    // Port 0 lets the system pick free ports, so services can run side by side. Both sockets
    // listen before the constructor returns, so a client may connect at once.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->directAcceptor.open(endpoint.protocol());
    impl_->directAcceptor.bind(endpoint);
    impl_->directAcceptor.listen();
    impl_->acceptThread =
        std::thread([impl = impl_.get()] { impl->acceptLoop(impl->acceptor, false); });
    impl_->directThread =
        std::thread([impl = impl_.get()] { impl->acceptLoop(impl->directAcceptor, true); });
}

FakePhotoService::~FakePhotoService() {
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        // Wakes the blocked accept and every blocked read.
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        ::shutdown(impl_->directAcceptor.native_handle(), SHUT_RDWR);
        for (int socket : impl_->openSockets) ::shutdown(socket, SHUT_RDWR);
    }
    // The accept threads are joined first because only they add to `connections`; after that the
    // list is final.
    impl_->acceptThread.join();
    impl_->directThread.join();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        connections.swap(impl_->connections);
    }
    // Joined without the lock, because each connection thread takes it to finish and would
    // otherwise deadlock. A handler that does not return holds up the destructor here.
    for (auto& connection : connections) connection.join();
}

void FakePhotoService::handle(const std::string& path, FakeHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replaces an earlier handler for the path. Connections already open use the new one from
    // their next request on.
    impl_->handlers[path] = std::move(handler);
}

unsigned short FakePhotoService::proxyPort() const {
    return impl_->acceptor.local_endpoint().port();
}

unsigned short FakePhotoService::directPort() const {
    return impl_->directAcceptor.local_endpoint().port();
}

void FakePhotoService::nameAddress(const std::string& address, const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The address must be spelled exactly as in the CONNECT target, without the port.
    impl_->addressNames[address] = name;
}

void FakePhotoService::markAnswers(const std::string& host, const HeaderList& headers) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // An empty list removes the host's marks; otherwise the new list replaces the old one. The
    // host is matched exactly, including case.
    if (headers.empty())
        impl_->marks.erase(host);
    else
        impl_->marks[host] = headers;
}

std::string FakePhotoService::caFile() {
    // Makes the certificates if nothing has done so yet, so it does not depend on a service having
    // been started.
    return ServicePki::get().file("ca.pem");
}

std::vector<FakeRequest> FakePhotoService::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<FakeRequest> FakePhotoService::requests(const std::string& path) const {
    std::vector<FakeRequest> found;
    // Filters a copy of the log, so the lock is not held meanwhile. The path is compared without
    // the query string.
    for (auto& request : requests())
        if (request.path == path) found.push_back(request);
    return found;
}

void FakePhotoService::refuseTunnel(const std::string& host, int status) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Status 0 lifts the refusal. Only new CONNECT requests are affected; tunnels already open
    // carry on.
    if (status)
        impl_->refusedTunnels[host] = status;
    else
        impl_->refusedTunnels.erase(host);
}

std::vector<std::string> FakePhotoService::tunnels() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tunnels;
}

void FakePhotoService::clearLog() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Forgets what was recorded but keeps the handlers, marks, address names and refusals.
    impl_->log.clear();
    impl_->tunnels.clear();
}

std::string FakePhotoService::homePage(const std::string& csrfToken, const std::string& rolloutHash,
                                       int keyId) const {
    // Publishes this service's own public key, so a password encrypted with the page's key can be
    // opened with `keys_`.
    return homePageHtml(csrfToken, rolloutHash, keyId, keys_.publicKeyHex());
}

std::string homePageHtml(const std::string& csrfToken, const std::string& rolloutHash, int keyId,
                         const std::string& publicKeyHex) {
    // The values go into the JSON without escaping, so they must not contain quotes or
    // backslashes.
    return "<html><head><script type=\"text/javascript\">window._sharedData = "
           "{\"config\":{\"csrf_token\":\"" +
           csrfToken + "\",\"viewer\":null},\"rollout_hash\":\"" + rolloutHash +
           "\",\"encryption\":{\"key_id\":\"" + std::to_string(keyId) + "\",\"public_key\":\"" +
           publicKeyHex + "\",\"version\":\"10\"}};</script></head><body></body></html>";
}

namespace {

// Atomic because any thread may resolve a name while a test switches this on or off.
std::atomic<bool> localServiceNames{false};
// The port every service name resolves with; 0 keeps the one asked for.
std::atomic<unsigned short> localServicePort{0};

}  // namespace

LocalServiceNames::LocalServiceNames(unsigned short port) {
    // The port is stored before the flag, so a lookup that sees the flag set also sees the port;
    // the destructor undoes them in reverse. The state is global, so instances must not overlap:
    // the first one destroyed switches the names off for the other too.
    localServicePort = port;
    localServiceNames = true;
}

LocalServiceNames::~LocalServiceNames() {
    localServiceNames = false;
    localServicePort = 0;
}

}  // namespace corvane_test

// The service's test names as LocalServiceNames makes them resolve; every
// other name, and every name without one, goes to the C library's resolver
// unchanged.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
    typedef int (*Resolver)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the definition that this one hides; a plain call would come back here. It is
    // looked up once and kept.
    static const Resolver next = reinterpret_cast<Resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!next) return EAI_SYSTEM;
    if (node && corvane_test::localServiceNames && corvane_test::isServiceName(node)) {
        struct addrinfo loopback = {};
        if (hints) loopback = *hints;
        loopback.ai_flags &= ~AI_ADDRCONFIG;
        loopback.ai_family = AF_INET;
        // Only the service's TLS port is forwarded; an address that names
        // a port of its own reaches that port.
        const unsigned short port = corvane_test::localServicePort;
        const bool tlsPort =
            !service || std::string(service) == "https" || std::string(service) == "443";
        // With port 40001 set, a lookup for "443", "https" or no service gets 40001, while one for
        // "8080" keeps 8080. A set port of 0 leaves every service as asked, and only the host
        // changes.
        if (port && tlsPort) {
            const std::string text = std::to_string(port);
            loopback.ai_flags |= AI_NUMERICSERV;
            return next("127.0.0.1", text.c_str(), &loopback, result);
        }
        return next("127.0.0.1", service, &loopback, result);
    }
    return next(node, service, hints, result);
}
