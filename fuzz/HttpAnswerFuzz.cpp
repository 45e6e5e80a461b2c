// Whole answers (status line, header, body with its framing and content
// codings) served over loopback to the synchronous request, which reads
// them as it reads any server's: it must end, with the answer or an error,
// and keep no more than its bound in memory.
#include "corvane/http/http_request.h"

#include <boost/log/core/core.hpp>
#include <boost/make_shared.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boost::log::core::get()->set_logging_enabled(false);
    signal(SIGPIPE, SIG_IGN);
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server().set(std::string(reinterpret_cast<const char*>(data), size));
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
    }
    return 0;
}
