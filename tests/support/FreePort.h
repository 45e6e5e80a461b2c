// Ports for the servers a test starts on 127.0.0.1 (nginx, proxies, its own
// peers) and for addresses where nothing may listen.
//
// Test processes run side by side, and a port is free only until somebody
// binds it: two processes that asked the system for a free port (bind to
// port 0) at nearly the same time could be handed the same one, and one
// test then talked to the other's server. So the ports come from below the
// system's ephemeral range, which bind to port 0 and outgoing connections
// draw from, and each is claimed for the life of the process by a lock on a
// file of its own in a folder every test process shares.
#pragma once

#include <boost/asio.hpp>
#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace corvane_test {

namespace detail {

// The first port of the system's ephemeral range.
inline unsigned ephemeralStart() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned first = 0;
    return range >> first && first > 2048 ? first : 32768;
}

// Nothing listens on 127.0.0.1:`port` (a socket in TIME_WAIT does not count).
inline bool bindable(unsigned short port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(boost::asio::ip::tcp::v4(), ec);
    if (!ec) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

// A port that the system gave as free; only unique within this process.
inline unsigned short systemPort(std::set<unsigned short>& given) {
    for (;;) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(
            io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        const unsigned short port = acceptor.local_endpoint().port();
        if (given.insert(port).second) return port;
    }
}

}  // namespace detail

// A port nobody listens on now, that no other test process holds and that
// this process has not been given before. The claim lasts until the process
// ends: its lock goes with the process, however that ends.
inline unsigned short freePort() {
    static std::mutex mutex;
    static std::set<unsigned short> given;
    std::lock_guard<std::mutex> lock(mutex);

    static const std::string folder = [] {
        const std::string path = "/tmp/corvane-test-ports";
        boost::system::error_code ec;
        if (boost::filesystem::create_directories(path, ec)) chmod(path.c_str(), 01777);
        return path;
    }();
    const unsigned last = detail::ephemeralStart() - 1;
    const unsigned first = last > 12000 ? last - 10000 : 1024;
    static std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<unsigned> pick(first, last);
    // A full range, or a folder this user cannot write, leaves the system's
    // choice.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<unsigned short>(pick(random));
        if (given.count(port)) continue;
        const std::string file = folder + "/" + std::to_string(port);
        const int fd = open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) break;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !detail::bindable(port)) {
            close(fd);
            continue;
        }
        // The descriptor stays open: it holds the claim.
        given.insert(port);
        return port;
    }
    return detail::systemPort(given);
}

}  // namespace corvane_test
