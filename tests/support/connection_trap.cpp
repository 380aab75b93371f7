/*
 * Listens on a free loopback port; a background thread polls the socket, accepting, counting and
 * at once closing each connection, until the destructor sets stop_ and joins it.
 */
#include "support/connection_trap.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

namespace zovane::test {

ConnectionTrap::ConnectionTrap() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // addr leaves the port at 0, so bind picks a free one, which getsockname then writes back into
    // addr.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll timeout bounds how long the destructor's join waits for the loop to
            // notice stop_.
            if (::poll(&p, 1, 50) > 0) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    ++count_;
                    ::close(c);
                }
            }
        }
    });
}

ConnectionTrap::~ConnectionTrap() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::string ConnectionTrap::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

}  // namespace zovane::test
