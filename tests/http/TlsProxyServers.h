// What the HTTPS and proxy tests need besides nginx and tinyproxy: a test
// CA with its certificates, made once per test process with the openssl
// command and trusted through SSL_CERT_FILE; the TLS server blocks of an
// nginx; dante and microsocks as SOCKS proxies. Everything on 127.0.0.1,
// with free ports and files in scratch folders.
#pragma once

#include "../support/LogCapture.h"
#include "HttpTestServers.h"

#include <cstdlib>
#include <map>
#include <set>

namespace corvane_test {

// Runs a shell command line; false when it fails.
inline bool runCommand(const std::string& line) {
    return std::system(line.c_str()) == 0;
}

// Fails the test for every captured record that holds one of `secrets`;
// true when some record starts with `dump`, the message that would show
// them first.
inline bool dumpedWithout(const LogCapture& capture, const std::string& dump,
                          const std::vector<std::string>& secrets) {
    bool dumped = false;
    for (const auto& record : capture.records()) {
        if (record.message.rfind(dump, 0) == 0) dumped = true;
        for (const auto& secret : secrets)
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
    return dumped;
}

// A name that only proxies started with `proxyOnlyHosts` resolve, to
// 127.0.0.1 as localhost; this process's resolver does not know it.
constexpr const char* proxyOnlyName = "proxy-only.test";
inline std::string proxyOnlyHosts() {
    return std::string("127.0.0.1 localhost\n127.0.0.1 ") + proxyOnlyName + "\n";
}

// Whether this process's resolver finds `name`.
inline bool resolvesHere(const std::string& name) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::system::error_code ec;
    resolver.resolve(name, "80", ec);
    return !ec;
}

// Two CAs and the server certificates signed by them. The first CA becomes
// the process's trusted store the first time the set is asked for.
class TestPki {
public:
    static const TestPki& get() {
        static const TestPki pki;
        return pki;
    }

    std::string ca() const { return folder_.file("ca.pem"); }
    std::string cert(const std::string& name) const { return folder_.file(name + ".pem"); }
    std::string key(const std::string& name) const { return folder_.file(name + ".key"); }

private:
    TestPki() : folder_("pki") {
        makeCa("ca");
        makeCa("second-ca");
        // name -> (signing CA, subject alternative names)
        const std::map<std::string, std::pair<std::string, std::string>> servers = {
            {"localhost", {"ca", "DNS:localhost,IP:127.0.0.1"}},
            {"name-only", {"ca", "DNS:localhost"}},
            {"ip-only", {"ca", "IP:127.0.0.1"}},
            {"other-name", {"ca", "DNS:other.test"}},
            {"proxy-only", {"ca", std::string("DNS:") + proxyOnlyName}},
            {"unknown-ca", {"second-ca", "DNS:localhost,IP:127.0.0.1"}},
        };
        for (const auto& server : servers)
            makeServer(server.first, server.second.first, server.second.second);
        setenv("SSL_CERT_FILE", ca().c_str(), 1);
    }

    void makeCa(const std::string& name) {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj '/CN=" +
            name + "' -keyout " + key(name) + " -out " + cert(name));
    }

    void makeServer(const std::string& name, const std::string& ca, const std::string& names) {
        const std::string extensions = folder_.file(name + ".ext");
        writeFile(extensions, "subjectAltName=" + names + "\n");
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" +
            name + "' -keyout " + key(name) + " -out " + folder_.file(name + ".csr"));
        run("openssl x509 -req -days 2 -in " + folder_.file(name + ".csr") + " -CA " + cert(ca) +
            " -CAkey " + key(ca) + " -CAcreateserial -extfile " + extensions + " -out " +
            cert(name));
    }

    void run(const std::string& line) const {
        if (!runCommand(line + " >> " + folder_.file("openssl.log") + " 2>&1"))
            ADD_FAILURE() << "failed: " << line << "\n" << readFile(folder_.file("openssl.log"));
    }

    ScratchFolder folder_;
};

// The TLS listeners of one nginx, each on a port of its own:
//   sni: the server name "localhost" with a certificate for that name
//        alone; other names get a certificate for another name, and a
//        handshake without a server name one for 127.0.0.1 alone;
//   wrong_name: a certificate for another name;
//   unknown_ca: a certificate from a CA nobody trusts;
//   tls13: TLS 1.3 only;
//   proxy_only: a certificate for `proxyOnlyName`.
struct TlsSites {
    unsigned short sni = 0, wrong_name = 0, unknown_ca = 0, tls13 = 0, proxy_only = 0;

    TlsSites() {
        std::set<unsigned short> taken;
        for (auto* port : {&sni, &wrong_name, &unknown_ca, &tls13, &proxy_only}) {
            do *port = freePort();
            while (!taken.insert(*port).second);
        }
    }

    // Server blocks for Nginx; `locations` go into the two named servers.
    std::string servers(const std::string& locations = "") const {
        const auto& pki = TestPki::get();
        auto block = [&](unsigned short port, const std::string& head, const std::string& cert,
                         const std::string& body) {
            return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl" + head +
                   ";\n    ssl_certificate " + pki.cert(cert) + ";\n    ssl_certificate_key " +
                   pki.key(cert) + ";\n" + body + "  }\n";
        };
        return block(sni, " default_server;\n    server_name 127.0.0.1", "ip-only", locations) +
               block(sni, ";\n    server_name localhost", "name-only", locations) +
               block(sni, ";\n    server_name ~.", "other-name", "") +
               block(wrong_name, "", "other-name", "") + block(unknown_ca, "", "unknown-ca", "") +
               block(tls13, "", "localhost", "    ssl_protocols TLSv1.3;\n") +
               block(proxy_only, "", "proxy-only", locations);
    }

    static std::string url(const std::string& host, unsigned short port, const std::string& path) {
        return "https://" + host + ":" + std::to_string(port) + path;
    }
};

// dante as a SOCKS4 and SOCKS5 proxy without authentication.
class Dante {
public:
    // Refuses every connection to `blocked_port`.
    explicit Dante(unsigned short blocked_port)
        : Dante("socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = " +
                std::to_string(blocked_port) +
                " log: connect }\n"
                "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 log: connect }\n") {}
    // With `rules` (its socks and route lines) after the rule that lets in
    // clients of loopback; non-empty `hosts` is its /etc/hosts.
    explicit Dante(const std::string& rules, const std::string& hosts = "")
        : folder_("dante"), port_(freePort()) {
        std::ostringstream conf;
        conf << "logoutput: " << folder_.file("dante.log") << "\n"
             << "internal: 127.0.0.1 port = " << port_ << "\n"
             << "external: 127.0.0.1\n"
             << "clientmethod: none\nsocksmethod: none\n";
        if (geteuid() == 0) conf << "user.privileged: root\nuser.unprivileged: root\n";
        conf << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n" << rules;
        writeFile(folder_.file("dante.conf"), conf.str());
        std::vector<std::string> argv = {"/usr/sbin/danted", "-f", folder_.file("dante.conf"), "-p",
                                         folder_.file("dante.pid")};
        if (!hosts.empty()) {
            writeFile(folder_.file("hosts"), hosts);
            argv = withHosts(folder_.file("hosts"), argv);
        }
        process_.reset(new ChildProcess(argv, folder_.file("stdout.log")));
        if (!waitFor([&] { return accepts(port_); }))
            ADD_FAILURE() << "dante did not start: " << log();
    }
    unsigned short port() const { return port_; }
    std::string log() const {
        return readFile(folder_.file("stdout.log")) + readFile(folder_.file("dante.log"));
    }

private:
    ScratchFolder folder_;
    unsigned short port_;
    std::unique_ptr<ChildProcess> process_;
};

// microsocks as a SOCKS5 proxy that asks for a user name and password.
// Non-empty `hosts` is its /etc/hosts.
class Microsocks {
public:
    Microsocks(const std::string& user, const std::string& password, const std::string& hosts = "")
        : folder_("microsocks"), port_(freePort()) {
        std::vector<std::string> argv = {"/usr/bin/microsocks",
                                         "-i",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port_),
                                         "-u",
                                         user,
                                         "-P",
                                         password};
        if (!hosts.empty()) {
            writeFile(folder_.file("hosts"), hosts);
            argv = withHosts(folder_.file("hosts"), argv);
        }
        process_.reset(new ChildProcess(argv, folder_.file("microsocks.log")));
        if (!waitFor([&] { return accepts(port_); }))
            ADD_FAILURE() << "microsocks did not start: " << log();
    }
    unsigned short port() const { return port_; }
    std::string log() const { return readFile(folder_.file("microsocks.log")); }

private:
    ScratchFolder folder_;
    unsigned short port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace corvane_test
