// What the feed tests talk to: nginx on 127.0.0.1 serving files the test
// writes (feeds, banner images), and a listener that takes connections but
// never answers.
#pragma once

#include "AnalyticsCollector.h"
#include "http/HttpTestServers.h"

#include <boost/asio.hpp>

#include <QString>

#include <sstream>
#include <string>

namespace corvane_test {

// nginx serving the files put into its root.
class FeedServer {
public:
    void put(const std::string& name, const std::string& bytes) const {
        writeFile(nginx_.file(name), bytes);
    }
    std::string url(const std::string& name) const { return nginx_.url("/" + name); }
    QString qurl(const std::string& name) const { return QString::fromStdString(url(name)); }
    // How many GET requests for `name` the server has logged.
    int requests(const std::string& name) const {
        std::istringstream log(nginx_.accessLog());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.rfind("GET /" + name + " ", 0) == 0) ++count;
        return count;
    }
    // The first access-log line holding `text`, waiting a few seconds.
    std::string logLine(const std::string& text) const { return nginx_.logLine(text); }

private:
    Nginx nginx_;
};

// Listens on 127.0.0.1 and never answers: connections wait in the backlog
// until accepted, and accepted ones are held open without a byte.
class SilentListener {
public:
    SilentListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        acceptor_.non_blocking(true);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    // Takes the next connection, waiting a few seconds; false when none came.
    bool acceptOne() {
        return waitFor([&] {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec) return false;
            held_.push_back(std::move(socket));
            return true;
        });
    }
    // Closes every connection taken, so waiting requests end.
    void closeAll() { held_.clear(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<boost::asio::ip::tcp::socket> held_;
};

}  // namespace corvane_test
