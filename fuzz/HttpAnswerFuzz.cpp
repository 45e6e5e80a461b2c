// Whole answers (status line, header, body with its framing and content
// codings) served over loopback to the synchronous request, which reads
// them as it reads any server's: it must end, with the answer or an error,
// and keep no more than its bound in memory.
//
// An input is either the answer as served, or a recipe whose body the
// target codes itself with zlib, so that the decoded body can be checked:
//   CODED <framing> <piece> <codings> [empty=N] [cut=N] [lines] [te=T]\n<body>
// framing: length, chunked (in chunks of <piece> bytes) or close; codings:
// a comma-separated list in the order applied, of gzip, x-gzip, deflate
// (zlib-wrapped), raw (raw deflate, sent as "deflate") and identity, or "-"
// for none; empty=N adds N empty gzip members after a last gzip coding;
// cut=N drops the last N coded bytes; lines lists each coding on a
// Content-Encoding line of its own; te=T applies the transfer codings T
// (the same names, and br, which the target leaves undone) after all that,
// sent as Transfer-Encoding before a last "chunked" when the framing is
// chunked. Such an answer must decode to the body, fail when a coding was
// cut, a transfer coding cannot be undone or a length stands beside one, and
// fail with the bound's error when its coded or decoded size passes the
// bound.
#include "corvane/http/error_categories.h"
#include "corvane/http/http_request.h"
#include "corvane/http/output_stream.h"

#include <boost/log/core/core.hpp>
#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace http = corvane::http;

namespace {

const std::uint64_t contentLimit = 1 << 20;

// Serves the current input on every connection: reads the request head,
// writes the input and closes.
class AnswerServer {
public:
    AnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/answer";
        std::thread([this] { serve(); }).detach();
    }

    void set(std::string answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    const std::string& url() const { return url_; }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string head;
            char c;
            while (head.size() < 65536 && ::recv(fd, &c, 1, 0) == 1) {
                head += c;
                if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = answer_;
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n =
                    ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::string url_;
    std::mutex mutex_;
    std::string answer_;
};

AnswerServer& server() {
    static AnswerServer* instance = new AnswerServer();
    return *instance;
}

// `data` coded with zlib: window bits 15 + 16 gzip, 15 zlib, -15 raw.
std::string code(const std::string& data, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// What a recipe input makes: the answer to serve and what reading it gives.
struct Recipe {
    std::string answer;
    std::string body;  // the decoded body, when it decodes
    bool decodes = true;
    bool tooLarge = false;
    bool refused = false;  // more codings than a pipeline takes
};

// Reads a recipe input; false for an input that is served as it is.
bool makeRecipe(const std::string& input, Recipe& recipe) {
    if (input.compare(0, 6, "CODED ") != 0) return false;
    const std::size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos || lineEnd > 200) return false;
    std::istringstream line(input.substr(6, lineEnd - 6));
    std::string framing, codings, option;
    std::size_t piece = 0;
    if (!(line >> framing >> piece >> codings)) return false;
    if (framing != "length" && framing != "chunked" && framing != "close") return false;
    std::size_t empty = 0, cut = 0;
    bool lines = false;
    std::string transfer;
    while (line >> option) {
        lines = lines || option == "lines";
        if (option.compare(0, 3, "te=") == 0) transfer = option.substr(3);
        if (option.compare(0, 6, "empty=") == 0)
            empty = std::min<std::size_t>(std::strtoul(option.c_str() + 6, nullptr, 10), 100000);
        else if (option.compare(0, 4, "cut=") == 0)
            cut = std::strtoul(option.c_str() + 4, nullptr, 10);
    }
    piece = std::max<std::size_t>(1, std::min<std::size_t>(piece, 1 << 20));

    recipe.body = input.substr(lineEnd + 1);
    std::string coded = recipe.body;
    std::string header;
    std::vector<std::string> names;
    bool coding = false;
    bool lastGzip = false;
    std::istringstream list(codings == "-" ? std::string() : codings);
    for (std::string name; std::getline(list, name, ',');) {
        if (names.size() == 8) return false;
        lastGzip = name == "gzip" || name == "x-gzip";
        if (lastGzip)
            coded = code(coded, 15 + 16);
        else if (name == "deflate")
            coded = code(coded, 15);
        else if (name == "raw")
            coded = code(coded, -15);
        else if (name != "identity")
            return false;
        coding = coding || name != "identity";
        names.push_back(name == "raw" ? "deflate" : name);
    }
    if (cut != 0) {
        // A coding cut short fails; a body without one is only shorter.
        if (coding && !coded.empty()) recipe.decodes = false;
        coded.resize(coded.size() - std::min(cut, coded.size()));
        if (!coding) recipe.body = coded;
        if (coded.empty()) {
            recipe.body.clear();
            recipe.decodes = true;
        }
    }
    if (lastGzip && empty != 0) {
        const std::string member = code(std::string(), 15 + 16);
        for (std::size_t i = 0; i < empty; ++i) coded += member;
    }
    // Transfer codings, applied last; each one undone counts with the
    // content codings against the pipeline's limit.
    std::vector<std::string> transferNames;
    std::size_t undone = names.size();
    bool undoable = true;
    std::istringstream transferList(transfer);
    for (std::string name; std::getline(transferList, name, ',');) {
        if (transferNames.size() == 8) return false;
        if (name == "gzip" || name == "x-gzip")
            coded = code(coded, 15 + 16);
        else if (name == "deflate")
            coded = code(coded, 15);
        else if (name == "raw")
            coded = code(coded, -15);
        else if (name == "br")
            undoable = false;
        else if (name != "identity")
            return false;
        ++undone;
        transferNames.push_back(name == "raw" ? "deflate" : name);
    }
    const bool transferCoded = !transferNames.empty();
    recipe.refused = undone > http::detail::maxContentCodings || !undoable ||
                     (transferCoded && framing == "length");
    recipe.tooLarge = !recipe.refused && (coded.size() > contentLimit ||
                                          (recipe.decodes && recipe.body.size() > contentLimit));

    std::string& answer = recipe.answer;
    answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (lines) answer += "Content-Encoding: " + names[i] + "\r\n";
        header += (i == 0 ? "" : ", ") + names[i];
    }
    if (!lines && !names.empty()) answer += "Content-Encoding: " + header + "\r\n";
    std::string transferHeader;
    for (const std::string& name : transferNames)
        transferHeader += (transferHeader.empty() ? "" : ", ") + name;
    if (transferCoded && framing != "chunked")
        answer += "Transfer-Encoding: " + transferHeader + "\r\n";
    if (framing == "length") {
        answer += "Content-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded;
    } else if (framing == "chunked") {
        answer += "Transfer-Encoding: " + (transferCoded ? transferHeader + ", " : "") +
                  "chunked\r\n\r\n";
        for (std::size_t at = 0; at < coded.size(); at += piece) {
            const std::string part = coded.substr(at, piece);
            std::ostringstream size;
            size << std::hex << part.size();
            answer += size.str() + "\r\n" + part + "\r\n";
        }
        answer += "0\r\n\r\n";
    } else {
        answer += "\r\n" + coded;
    }
    return true;
}

// Whether a recipe answer was read as it must be.
bool readAsMade(const Recipe& recipe, const http::HttpRequest& request, bool ok) {
    if (recipe.refused || !recipe.decodes) return !ok;
    if (recipe.tooLarge) return request.error() == http::error::content_too_large;
    return ok && request.content() == recipe.body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boost::log::core::get()->set_logging_enabled(false);
    signal(SIGPIPE, SIG_IGN);
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Recipe recipe;
    const bool made = makeRecipe(input, recipe);
    server().set(made ? recipe.answer : input);
    auto settings = boost::make_shared<http::HttpConnectionSettings>();
    settings->proxy.enabled = false;
    // Nothing but the loopback server is ever asked: redirects are not
    // followed. Every answer ends with its connection; the time-outs only
    // catch a client that would not see that.
    settings->maxRedirects = 0;
    settings->openTimeout = 10000;
    settings->readTimeout = 10000;
    settings->maxContentSize = contentLimit;
    for (bool interruptOnError : {true, false}) {
        http::HttpRequest request = http::HttpRequest::fromContext(settings, {}, nullptr);
        request.setInterruptOnError(interruptOnError);
        const bool ok = request.get(server().url(), false);
        if (ok == static_cast<bool>(request.error())) std::abort();
        if (request.content().size() > contentLimit) std::abort();
        if (request.error() == boost::system::errc::timed_out) std::abort();
        if (made && !readAsMade(recipe, request, ok)) std::abort();
    }
    return 0;
}
